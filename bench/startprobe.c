/*
 * startprobe.c - start-up timing and port picking for bench/run.sh.
 *
 *   startprobe port LO HI
 *       prints a port in [LO, HI] that is free for TCP and UDP, on the IPv4
 *       and IPv6 wildcard addresses (at most 500 tries)
 *
 *   startprobe exit -- CMD [ARG...]
 *       runs CMD (standard streams on /dev/null) and prints how long it took
 *       from just before the fork to its exit (seen by a blocking wait; at
 *       most 10 s)
 *
 *   startprobe reply PORT [--request STR] [--interval-us US] [--deadline-ms MS]
 *                    [--stop-child] -- CMD [ARG...]
 *       runs CMD, then connects to 127.0.0.1:PORT every US µs (200), sends STR
 *       ("GETVER#") and reads a line; prints the time from just before the
 *       fork to the first reply line starting with "Agent", and when CMD
 *       itself exited (a daemon's launcher exits once it has forked).
 *       --stop-child: send CMD SIGTERM after the reply (for a program that
 *       does not detach). Gives up after MS ms (10000).
 *
 * Every result is one JSON line on stdout; times in µs.
 * Build: gcc -O2 -o startprobe startprobe.c
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int64_t now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void sleep_us(long us) {
    struct timespec t = {us / 1000000, (us % 1000000) * 1000};
    nanosleep(&t, NULL);
}

/* 1 when PORT can be bound for TCP and UDP on 0.0.0.0 and on [::]. */
static int port_is_free(int port) {
    static const int types[] = {SOCK_STREAM, SOCK_DGRAM};
    for (int v6 = 0; v6 < 2; v6++) {
        for (int k = 0; k < 2; k++) {
            int fd = socket(v6 ? AF_INET6 : AF_INET, types[k] | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                if (v6) continue; /* no IPv6 on this host: the IPv4 test decides */
                return 0;
            }
            int rc;
            if (v6) {
                struct sockaddr_in6 a = {0};
                int only = 1; /* the IPv4 half is tested on its own */
                setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
                a.sin6_family = AF_INET6;
                a.sin6_port = htons((uint16_t)port);
                a.sin6_addr = in6addr_any;
                rc = bind(fd, (struct sockaddr *)&a, sizeof a);
            } else {
                struct sockaddr_in a = {0};
                a.sin_family = AF_INET;
                a.sin_port = htons((uint16_t)port);
                a.sin_addr.s_addr = htonl(INADDR_ANY);
                rc = bind(fd, (struct sockaddr *)&a, sizeof a);
            }
            close(fd);
            if (rc != 0) return 0;
        }
    }
    return 1;
}

static int cmd_port(int lo, int hi) {
    if (lo < 1 || hi > 65535 || hi < lo) { fprintf(stderr, "startprobe: bad port range\n"); return 2; }
    int span = hi - lo + 1;
    srand((unsigned)(now_ns() ^ getpid()));
    for (int i = 0; i < 500 && i < span * 2; i++) {
        int p = lo + rand() % span;
        if (port_is_free(p)) { printf("%d\n", p); return 0; }
    }
    fprintf(stderr, "startprobe: no free port in %d-%d\n", lo, hi);
    return 1;
}

static pid_t spawn(char **argv) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int nul = open("/dev/null", O_RDWR);
    if (nul >= 0) { dup2(nul, 0); dup2(nul, 1); dup2(nul, 2); if (nul > 2) close(nul); }
    execvp(argv[0], argv);
    _exit(127);
}

/* Waits up to max_ms for the child; on time-out ends it (SIGKILL) and reaps it. */
static int reap(pid_t pid, int max_ms, int *status) {
    for (int i = 0; i < max_ms; i++) {
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid) return 1;
        if (r < 0) return 0;
        sleep_us(1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    return 0;
}

static void on_alarm(int sig) { (void)sig; }

/* Waits for the child in a blocking waitpid, so that its exit is seen at once (polling would add up
 * to a polling interval to every figure); an alarm after max_s ends the wait, and the child is then
 * ended (SIGKILL) and reaped. */
static int wait_exit(pid_t pid, unsigned max_s, int *status) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_alarm; /* no SA_RESTART: the alarm interrupts waitpid */
    sigaction(SIGALRM, &sa, NULL);
    alarm(max_s);
    pid_t r = waitpid(pid, status, 0);
    alarm(0);
    if (r == pid) return 1;
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    return 0;
}

static int cmd_exit(char **argv) {
    int64_t t0 = now_ns();
    pid_t pid = spawn(argv);
    if (pid < 0) { perror("fork"); return 1; }
    int status = 0;
    int ok = wait_exit(pid, 10, &status);
    int64_t t1 = now_ns();
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    printf("{\"probe\": \"exit\", \"us\": %.1f, \"exit_code\": %d, \"ok\": %s}\n", (t1 - t0) / 1e3, code,
           ok && code == 0 ? "true" : "false");
    return ok && code == 0 ? 0 : 1;
}

/* One attempt: 1 reply, 0 no reply (refused, closed, or time-out). */
static int try_request(int port, const char *req) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    struct timeval tv = {0, 500000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int got = 0;
    if (connect(fd, (struct sockaddr *)&a, sizeof a) == 0 &&
        send(fd, req, strlen(req), MSG_NOSIGNAL) == (ssize_t)strlen(req)) {
        char buf[512];
        size_t have = 0;
        for (int reads = 0; reads < 16 && have < sizeof buf - 1; reads++) {
            ssize_t r = recv(fd, buf + have, sizeof buf - 1 - have, 0);
            if (r <= 0) break;
            have += (size_t)r;
            buf[have] = 0;
            if (strstr(buf, "\r\n")) { got = strncmp(buf, "Agent", 5) == 0; break; }
        }
    }
    close(fd);
    return got;
}

static int cmd_reply(int port, const char *req, long interval_us, long deadline_ms, int stop_child, char **argv) {
    int64_t t0 = now_ns();
    pid_t pid = spawn(argv);
    if (pid < 0) { perror("fork"); return 1; }
    int64_t deadline = t0 + deadline_ms * 1000000LL, t_reply = -1, t_child = -1;
    long attempts = 0;
    int status = 0;
    while (now_ns() < deadline) {
        attempts++;
        if (try_request(port, req)) { t_reply = now_ns(); break; }
        if (t_child < 0 && waitpid(pid, &status, WNOHANG) == pid) t_child = now_ns();
        sleep_us(interval_us);
    }
    if (t_child < 0 && waitpid(pid, &status, WNOHANG) == pid) t_child = now_ns();
    if (t_child < 0) {
        if (stop_child) kill(pid, SIGTERM);
        if (reap(pid, 2000, &status) && !stop_child) t_child = now_ns();
    }
    printf("{\"probe\": \"reply\", \"port\": %d, \"ok\": %s, \"us\": %.1f, \"attempts\": %ld, \"child_exit_us\": %.1f}\n",
           port, t_reply >= 0 ? "true" : "false", t_reply >= 0 ? (t_reply - t0) / 1e3 : -1.0, attempts,
           t_child >= 0 ? (t_child - t0) / 1e3 : -1.0);
    return t_reply >= 0 ? 0 : 1;
}

static int usage(void) {
    fprintf(stderr, "usage: startprobe port LO HI | exit -- CMD... | reply PORT [--request STR] [--interval-us US]"
                    " [--deadline-ms MS] [--stop-child] -- CMD...\n");
    return 2;
}

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    if (!strcmp(argv[1], "port")) return argc == 4 ? cmd_port(atoi(argv[2]), atoi(argv[3])) : usage();
    if (!strcmp(argv[1], "exit")) return argc >= 4 && !strcmp(argv[2], "--") ? cmd_exit(argv + 3) : usage();
    if (strcmp(argv[1], "reply") != 0 || argc < 3) return usage();
    int port = atoi(argv[2]);
    const char *req = "GETVER#";
    long interval_us = 200, deadline_ms = 10000;
    int stop_child = 0, i = 3;
    for (; i < argc && strcmp(argv[i], "--") != 0; i++) {
        if (!strcmp(argv[i], "--stop-child")) stop_child = 1;
        else if (i + 1 >= argc) return usage();
        else if (!strcmp(argv[i], "--request")) req = argv[++i];
        else if (!strcmp(argv[i], "--interval-us")) interval_us = atol(argv[++i]);
        else if (!strcmp(argv[i], "--deadline-ms")) deadline_ms = atol(argv[++i]);
        else return usage();
    }
    if (i + 1 >= argc || port < 1 || port > 65535 || interval_us < 1 || deadline_ms < 1) return usage();
    return cmd_reply(port, req, interval_us, deadline_ms, stop_child, argv + i + 1);
}
