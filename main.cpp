// hostalyxd: start-up, daemonising, signals, the two servers and the event loop.
#include "general.h"
#include "tcpserver.h"
#include "udpserver.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTranslator>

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

static void writePidFile(QFile& pidFile)
{
    if (!pidFile.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    {
        QTextStream stream(&pidFile);
        stream << ::getpid();
    }
    pidFile.close();
    pidFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

static bool isDebugSwitch(const QString& argument)
{
    return argument.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || argument == QLatin1String("1");
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTranslator translator;
    translator.load(QStringLiteral(":/translations/") + QCoreApplication::applicationName() + QLatin1Char('_') +
                        QLocale::system().name(),
                    QString(), QString(), QString());
    app.installTranslator(&translator);

    const pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child > 0)
        ::_exit(0);
    // Files the daemon or its tools create are never world-writable.
    ::umask(022);
    if (::setsid() < 0)
        return 1;

    QFile pidFile(QString::fromLatin1(PidFileName));
    writePidFile(pidFile);

    if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* quitNotifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(quitNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    }
    installHandler(SIGTERM, handler_terminate);
    installHandler(SIGINT, handler_interrupt);
    installHandler(SIGHUP, handler_hup);

    quint16 port = DefaultPort;
    if (argc >= 2) {
        bool ok = false;
        port = QString::fromLocal8Bit(argv[1]).toUShort(&ok);
        if (!ok) {
            port = DefaultPort;
            eventToLog(QCoreApplication::translate("main", "Incorrect server port, using the default port %1")
                           .arg(DefaultPort),
                       NOT_COMMAND, "int main(int, char**)", "main", __LINE__);
        }
    }
    if (argc == 3)
        global::debugMode = isDebugSwitch(QString::fromLocal8Bit(argv[2]));

    auto* tcpServer = new TcpServer(port);
    auto* udpServer = new UdpServer(port);

    app.exec();

    delete udpServer;
    if (global::debugMode)
        eventToLog(QCoreApplication::translate("main", "UDP server stopped on port %1").arg(port));
    delete tcpServer;
    if (global::debugMode)
        eventToLog(QCoreApplication::translate("main", "TCP server stopped on port %1").arg(port));
    return 0;
}
