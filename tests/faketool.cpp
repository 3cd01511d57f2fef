// A stand-in for an external tool, driven by its arguments in order:
//   --out TEXT   write TEXT to standard output ("\0" in TEXT writes a NUL byte)
//   --err TEXT   write TEXT to standard error
//   --sleep MS   sleep that long
//   --signal N   die by signal N
//   --exit N     exit with status N (default 0)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

static std::string unescape(const char* text)
{
    std::string bytes;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '\\' && p[1] == '0') {
            bytes.push_back('\0');
            ++p;
        } else if (p[0] == '\\' && p[1] == 'n') {
            bytes.push_back('\n');
            ++p;
        } else {
            bytes.push_back(*p);
        }
    }
    return bytes;
}

int main(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* option = argv[i];
        const char* value = argv[i + 1];
        if (!std::strcmp(option, "--out") || !std::strcmp(option, "--err")) {
            const std::string bytes = unescape(value);
            FILE* stream = option[2] == 'o' ? stdout : stderr;
            fwrite(bytes.data(), 1, bytes.size(), stream);
            fflush(stream);
        } else if (!std::strcmp(option, "--sleep")) {
            usleep(useconds_t(std::atoi(value)) * 1000);
        } else if (!std::strcmp(option, "--signal")) {
            raise(std::atoi(value));
        } else if (!std::strcmp(option, "--exit")) {
            return std::atoi(value);
        }
    }
    return 0;
}
