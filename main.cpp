// hostalyxd: start-up, daemonising, signals, the two servers and the event loop.
#include "general.h"
#include "tcpserver.h"
#include "udpserver.h"
#include "usage.h"
#include "workers/toolrunner.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const quint16 DefaultPort = 45668;
const char* const PidFileName = "/var/run/hostalyxd.pid";

// SIGTERM and SIGINT only write a byte here; the event loop reads it and quits.
int quitPipe[2] = {-1, -1};

void requestQuit()
{
    const char byte = 1;
    const ssize_t ignored = ::write(quitPipe[1], &byte, 1);
    (void)ignored;
}

} // namespace

void handler_terminate(int)
{
    requestQuit();
}

void handler_interrupt(int)
{
    requestQuit();
}

void handler_hup(int)
{
}

static void installHandler(int signalNumber, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = 0;
    sigaction(signalNumber, &action, nullptr);
}

// Plain system calls: a text stream here would load the locale's codec into the daemon for good.
static void writePidFile()
{
    const int fd = ::open(PidFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const QByteArray pid = QByteArray::number(qlonglong(::getpid()));
    const ssize_t ignored = ::write(fd, pid.constData(), size_t(pid.size()));
    (void)ignored;
    ::fchmod(fd, 0644);
    ::close(fd);
}

static bool isDebugSwitch(const QString& argument)
{
    return argument.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || argument == QLatin1String("1");
}

int main(int argc, char** argv)
{
    // Asked for the usage or the version: answer and leave before anything is forked or written.
    if (argc >= 2) {
        const int status = printUsageOrVersion(argv[1]);
        if (status >= 0)
            return status;
    }
    // Files the daemon or its tools create are never group- or world-writable (the log may already be
    // created before the fork, by the settings dump).
    ::umask(022);
    raiseOpenFileLimit();
    // Qt's own event loop instead of the GLib one, in every thread: about half a megabyte less
    // resident and a few microseconds less per event. The tools still get the environment the
    // agent was started with.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", "1");
        keepFromTools(QStringLiteral("QT_NO_GLIB"));
    }
    QCoreApplication app(argc, argv);
    QTranslator translator;
    translator.load(QStringLiteral(":/translations/") + QCoreApplication::applicationName() + QLatin1Char('_') +
                        QLocale::system().name(),
                    QString(), QString(), QString());
    app.installTranslator(&translator);

    // The arguments and the settings are read before the fork: the code that reads them is then never
    // touched by the daemon itself and stays out of its resident memory.
    quint16 port = DefaultPort;
    bool portArgumentValid = true;
    if (argc >= 2) {
        port = QString::fromLocal8Bit(argv[1]).toUShort(&portArgumentValid);
        if (!portArgumentValid)
            port = DefaultPort;
    }
    if (argc == 3)
        global::debugMode = isDebugSwitch(QString::fromLocal8Bit(argv[2]));
    TcpServer::LoadIni();

    // The starting process leaves only once the daemon listens (0) or has failed to (1): a service
    // manager that waits for it then finds the PID file written and the port open.
    int ready[2] = {-1, -1};
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child > 0) {
        ::close(ready[1]);
        char byte = 0;
        ssize_t got;
        while ((got = ::read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        ::_exit(got == 1 ? 0 : 1);
    }
    ::close(ready[0]);
    if (::setsid() < 0)
        return 1;

    writePidFile();

    if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* quitNotifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(quitNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    }
    installHandler(SIGTERM, handler_terminate);
    installHandler(SIGINT, handler_interrupt);
    installHandler(SIGHUP, handler_hup);

    if (!portArgumentValid)
        eventToLog(QCoreApplication::translate("main", "Incorrect server port, using the default port %1")
                       .arg(DefaultPort),
                   NOT_COMMAND, "int main(int, char**)", "main", __LINE__);
    auto* tcpServer = new TcpServer(port);
    auto* udpServer = new UdpServer(port);
    const ssize_t told = ::write(ready[1], "1", 1);
    (void)told;
    ::close(ready[1]);

    app.exec();

    delete udpServer;
    if (global::debugMode)
        eventToLog(QCoreApplication::translate("main", "UDP server stopped on port %1").arg(port));
    delete tcpServer;
    if (global::debugMode)
        eventToLog(QCoreApplication::translate("main", "TCP server stopped on port %1").arg(port));
    // A worker stuck past the shutdown wait still runs: leave without tearing down what it uses.
    if (TcpServer::threadsLeftRunning)
        ::_exit(0);
    return 0;
}
