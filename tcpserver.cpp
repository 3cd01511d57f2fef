#include "tcpserver.h"

#include "general.h"
#include "workers/fileexists.h"
#include "workers/folderexists.h"
#include "workers/foldersize.h"
#include "workers/getagentversion.h"
#include "workers/getcpuusage.h"
#include "workers/getmem.h"
#include "workers/getproccount.h"
#include "workers/getproclist.h"
#include "workers/getworktime.h"
#include "workers/getdiskusage.h"
#include "workers/getdisklist.h"
#include "workers/getdspace.h"
#include "workers/getfileage.h"
#include "workers/getfilesize.h"
#include "workers/ping.h"
#include "workers/runapp.h"
#include "workers/runscript.h"
#include "workers/turnoff.h"
#include "workers/getsmart.h"
#include "workers/getsmartattrlist.h"
#include "workers/getsmartdrvlist.h"
#include "workers/getsmartparam.h"
#include "workers/getipmilist.h"
#include "workers/getipmiparam.h"
#include "workers/getmbsensorstree.h"
#include "workers/getmbsensorvalue.h"
#include "workers/getprnstate.h"
#include "workers/getprrnlist.h"
#include "workers/getsoftlist.h"
#include "workers/getsvclist.h"
#include "workers/getsvcstate.h"
#include "workers/getuserlist.h"
#include "workers/svcoper.h"
#include "workers/toolrunner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMultiMap>
#include <QNetworkProxy>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTime>
#include <QTimer>

#include <utility>

#include <fcntl.h>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* const LogFileName = "tcpserver";

// ---------------------------------------------------------------------------------------------
// Requests and replies

ParsedRequest parseRequest(const QByteArray& bytes)
{
    ParsedRequest request;
    const int nul = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
    QStringList fields = text.split(QLatin1Char('#'), Qt::KeepEmptyParts);
    if (fields.size() < 2)
        return request;
    if (fields.at(0) == QLatin1String("CHKPASS")) {
        request.chkPassGiven = true;
        request.chkPassword = fields.at(1);
        fields.erase(fields.begin(), fields.begin() + 2);
        if (fields.size() < 2)
            return request;
    }
    request.fields = fields;
    return request;
}

QString requestLogText(const QByteArray& bytes)
{
    QStringList fields = QString::fromUtf8(bytes.constData(), bytes.size()).split(QLatin1Char('#'));
    int word = 0;
    if (fields.size() > 1 && fields.at(0) == QLatin1String("CHKPASS")) {
        fields[1] = maskedSecret(fields.at(1));
        word = 2;
    }
    if (fields.size() > word + 2 && fields.at(word) == QLatin1String("SENDSETS"))
        fields[word + 2] = maskedSecret(fields.at(word + 2));
    // The encoded IPMI password is as good as clear: its salt travels with it.
    if (fields.size() > word + 4 &&
        (fields.at(word) == QLatin1String("GETIPMILIST") || fields.at(word) == QLatin1String("GETIPMIPARAM")))
        fields[word + 4] = maskedSecret(fields.at(word + 4));
    return fields.join(QLatin1Char('#'));
}

bool passwordAdmits(const ParsedRequest& request, bool usePasswd, const QString& storedPasswd)
{
    // A request without the prefix is refused too while protection is on; otherwise the
    // password would protect nothing.
    if (!usePasswd)
        return true;
    return request.chkPassGiven && !request.chkPassword.isEmpty() && request.chkPassword == storedPasswd;
}

QString replyFrame(const QStringList& fields)
{
    QString reply = sAgentReplyHdr;
    for (const QString& field : fields)
        reply += sDivider + field;
    return reply + sDivider;
}

QString errorReply(const QString& message)
{
    return sAgentErrorHdr + sDivider + message;
}

QString resultReply(int code, const QString& errorMessage, const QString& payload)
{
    return code != 0 ? errorReply(errorMessage) : replyFrame({QStringLiteral("0"), payload});
}

QString filterAddressText(const QHostAddress& address)
{
    return QHostAddress(address.toIPv4Address()).toString();
}

bool addressInList(const QString& dottedAddress, const QString& ipList)
{
    return ipList.split(sDivider, Qt::SkipEmptyParts).contains(dottedAddress);
}

// ---------------------------------------------------------------------------------------------
// The command table, in the order requests are compared. Each row: command word, fewest fields
// (command word included), thread slot, worker type, and how the worker is made from the fields.

template <class Worker, class... Results>
void TcpServer::launch(const Command& command, Worker* worker, void (TcpServer::*reply)(QTcpSocket*, Results...))
{
    const int slot = command.slot;
    // The slot is free again as soon as the reply has been handed to the socket: a console that
    // sends its next request the moment a reply arrives is always served.
    const auto answerAndFree = [this, slot, reply](QTcpSocket* socket, Results... results) {
        (this->*reply)(socket, results...);
        slotBusy[slot] = false;
    };
    if (command.runsHere) {
        connect(worker, &Worker::finished, this, answerAndFree, Qt::DirectConnection);
        worker->process();
        delete worker;
        return;
    }
    worker->moveToThread(slotThread(command));
    connect(worker, &Worker::finished, this, answerAndFree);
    // The worker is done once process() has emitted its results: it goes right there, on its own
    // thread, without another trip through that thread's event loop.
    QMetaObject::invokeMethod(
        worker,
        [worker] {
            worker->process();
            delete worker;
        },
        Qt::QueuedConnection);
}

const TcpServer::Command TcpServer::commandTable[] = {
    {"GETMEM", 2, 0, "GETMEM",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new GETMEM_Worker(c, requestUInt(f.at(1), 1)), &TcpServer::getDataFrom_GETMEM_Worker);
     }},
    {"GETDSPACE", 2, 1, "GETDSPACE",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new GETDSPACE_Worker(c, f.at(1)), &TcpServer::getDataFrom_GETDSPACE_Worker);
     }},
    {"GETSMARTDRVLIST", 2, 2, "GETSMARTDRVLIST",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETSMARTDRVLIST_Worker(c), &TcpServer::getDataFrom_GETSMARTDRVLIST_Worker);
     }},
    {"GETSMART", 2, 3, "GETSMART",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new GETSMART_Worker(c, f.at(1)), &TcpServer::getDataFrom_GETSMART_Worker);
     }},
    {"GETSMARTATTRLIST", 2, 4, "GETSMARTATTRLIST",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new GETSMARTATTRLIST_Worker(c, f.at(1)), &TcpServer::getDataFrom_GETSMARTATTRLIST_Worker);
     }},
    {"GETSMARTPARAM", 3, 5, "GETSMARTPARAM",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new GETSMARTPARAM_Worker(c, f.at(1), f.at(2)), &TcpServer::getDataFrom_GETSMARTPARAM_Worker);
     }},
    {"GETMBSENSORSTREE", 2, 6, "GETMBSENSORSTREE",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETMBSENSORSTREE_Worker(c), &TcpServer::getDataFrom_GETMBSENSORSTREE_Worker);
     }},
    {"GETMBSENSORVALUE", 2, 7, "GETMBSENSORVALUE",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new GETMBSENSORVALUE_Worker(c, f.at(1)), &TcpServer::getDataFrom_GETMBSENSORVALUE_Worker);
     }},
    {"GETUSERLIST", 2, 8, "GETUSERLIST",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETUSERLIST_Worker(c), &TcpServer::getDataFrom_GETUSERLIST_Worker);
     }},
    {"GETSVCLIST", 2, 9, "GETSVCLIST",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETSVCLIST_Worker(c), &TcpServer::getDataFrom_GETSVCLIST_Worker);
     }},
    {"GETSVCSTATE", 2, 10, "GETSVCSTATE",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new GETSVCSTATE_Worker(c, f.at(1)), &TcpServer::getDataFrom_GETSVCSTATE_Worker);
     }},
    {"GETPRRNLIST", 2, 11, "GETPRRNLIST",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETPRRNLIST_Worker(c), &TcpServer::getDataFrom_GETPRRNLIST_Worker);
     }},
    {"GETPRNSTATE", 2, 12, "GETPRNSTATE",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new GETPRNSTATE_Worker(c, f.at(1)), &TcpServer::getDataFrom_GETPRNSTATE_Worker);
     }},
    {"PING", 5, 13, "PING",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t,
                  new PING_Worker(c, f.at(1), requestUInt(f.at(2), 32), requestUInt(f.at(3), 2000),
                                  requestUInt(f.at(4), 4)),
                  &TcpServer::getDataFrom_PING_Worker);
     }},
    {"SVCOPER", 3, 14, "SVCOPER",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new SVCOPER_Worker(c, f.at(1), requestUInt(f.at(2), 0)), &TcpServer::getDataFrom_SVCOPER_Worker);
     },
     true},
    {"GETSOFTLIST", 2, 15, "GETSOFTLIST",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETSOFTLIST_Worker(c), &TcpServer::getDataFrom_GETSOFTLIST_Worker);
     }},
    {"GETPROCLIST", 2, 16, "GETPROCLIST",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETPROCLIST_Worker(c), &TcpServer::getDataFrom_GETPROCLIST_Worker);
     }},
    {"TURNOFF", 2, 17, "TURNOFF",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new TURNOFF_Worker(c, requestUInt(f.at(1), 0)), &TcpServer::getDataFrom_TURNOFF_Worker);
     },
     true},
    {"SENDSETS", 6, -1, "SENDSETS", nullptr},
    {"GETFILEAGE", 2, 18, "GETFILEAGE",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new GETFILEAGE_Worker(c, f.at(1)), &TcpServer::getDataFrom_GETFILEAGE_Worker);
     }},
    {"GETFILESIZE", 5, 19, "GETFILESIZE",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t,
                  new GETFILESIZE_Worker(c, f.at(1), requestUInt(f.at(2), 0), long(requestLongLong(f.at(3), 0)),
                                         requestUInt(f.at(4), 0)),
                  &TcpServer::getDataFrom_GETFILESIZE_Worker);
     }},
    {"FOLDEREXISTS", 7, 20, "FOLDEREXISTS",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t,
                  new FOLDEREXISTS_Worker(c, f.at(1), requestFlag(f.at(2), false), requestFlag(f.at(3), false),
                                          requestUInt(f.at(4), 0), requestUInt(f.at(5), 0),
                                          requestFlag(f.at(6), false)),
                  &TcpServer::getDataFrom_FOLDEREXISTS_Worker);
     }},
    {"FILEEXISTS", 9, 21, "FILEEXISTS",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t,
                  new FILEEXISTS_Worker(c, f.at(1), requestFlag(f.at(2), false), requestFlag(f.at(3), false),
                                        requestFlag(f.at(4), false), f.at(5), requestFlag(f.at(6), true),
                                        requestFlag(f.at(7), true), requestLongLong(f.at(8), 0)),
                  &TcpServer::getDataFrom_FILEEXISTS_Worker);
     }},
    {"RUNAPP", 4, 22, "RUNAPP",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new RUNAPP_Worker(c, f.at(1), f.at(2), runAppTimeoutMs(f.at(3))),
                  &TcpServer::getDataFrom_RUNAPP_Worker);
     },
     true},
    {"GETDISKLIST", 2, 23, "GETDISKLIST",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETDISKLIST_Worker(c), &TcpServer::getDataFrom_GETDISKLIST_Worker);
     }},
    {"GETCPUUSAGE", 2, 24, "GETCPUUSAGE",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETCPUUSAGE_Worker(c), &TcpServer::getDataFrom_GETCPUUSAGE_Worker);
     }},
    {"GETDISKUSAGE", 2, 25, "GETDISKUSAGE",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETDISKUSAGE_Worker(c), &TcpServer::getDataFrom_GETDISKUSAGE_Worker);
     }},
    {"FOLDERSIZE", 2, 26, "FOLDERSIZE",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new FOLDERSIZE_Worker(c, f.at(1)), &TcpServer::getDataFrom_FOLDERSIZE_Worker);
     }},
    {"RUNSCRIPT", 5, 27, "RUNSCRIPT",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new RUNSCRIPT_Worker(c, f.at(1), f.at(2), f.at(3), scriptTimeoutMs(f.at(4))),
                  &TcpServer::getDataFrom_RUNSCRIPT_Worker);
     },
     true},
    {"GETPROCCOUNT", 2, 28, "GETPROCCOUNT",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETPROCCOUNT_Worker(c), &TcpServer::getDataFrom_GETPROCCOUNT_Worker);
     }},
    {"GETWORKTIME", 2, 29, "GETWORKTIME",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETWORKTIME_Worker(c), &TcpServer::getDataFrom_GETWORKTIME_Worker);
     }},
    {"GETVER", 2, 30, "GETAGENTVERSION",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETAGENTVERSION_Worker(c), &TcpServer::getDataFrom_GETAGENTVERSION_Worker);
     },
     false, true},
    {"GETIPMILIST", 6, 31, "GETIPMILIST",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new GETIPMILIST_Worker(c, f.at(1), f.at(2), f.at(3), f.at(4), requestUInt(f.at(5), 623)),
                  &TcpServer::getDataFrom_GETIPMILIST_Worker);
     }},
    {"GETIPMIPARAM", 7, 32, "GETIPMIPARAM",
     [](TcpServer& s, const Command& t, QTcpSocket* c, const QStringList& f) {
         s.launch(t,
                  new GETIPMIPARAM_Worker(c, f.at(1), f.at(2), f.at(3), f.at(4), f.at(5), requestUInt(f.at(6), 623)),
                  &TcpServer::getDataFrom_GETIPMIPARAM_Worker);
     }},
};

const TcpServer::Command* TcpServer::findCommand(const QString& word)
{
    for (const Command& command : commandTable)
        if (word == QLatin1String(command.word))
            return &command;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Life of the server

TcpServer::TcpServer(quint16 port) : QObject(nullptr), port(port)
{
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
    qsrand(uint(QTime::currentTime().msec()));
QT_WARNING_POP
    qRegisterMetaType<QMultiMap<unsigned int, QString>>("QMultiMap<unsigned int, QString>");
    // The settings are already loaded: main reads them before it forks.

    server = new QTcpServer();
    // Console connections come in; no proxy is ever looked up for them.
    server->setProxy(QNetworkProxy::NoProxy);
    chkPassGiven = false;
    this->port = global::agentPrefs.AGENT_TCPPort;
    chkPassword.clear();

    if (!server->listen(QHostAddress::Any, this->port)) {
        if (global::debugMode)
            eventToLog(tr("Failed to start TCP server: %1").arg(server->errorString()), NOT_COMMAND,
                       "TcpServer::TcpServer(quint16)", LogFileName, __LINE__);
        ::exit(1);
    }
    // Qt listens with a backlog of 50: a burst of consoles (or of clients that reset at once) fills
    // it, and the kernel then drops connection requests that wait a second for their retry.
    // Listening again on the same socket only raises the backlog.
    ::listen(int(server->socketDescriptor()), SOMAXCONN);
    connect(server, &QTcpServer::newConnection, this, &TcpServer::newConnection);
    if (global::debugMode)
        eventToLog(tr("TCP server is running on port %1").arg(this->port));
}

TcpServer::~TcpServer()
{
    // A worker may still be waiting on a tool or walking a file: end the tools, ask every thread
    // to stop, and give them a bounded time to run out before they are deleted.
    endAllTools();
    for (QThread* thread : workerThreads) {
        if (thread) {
            disconnect(thread, nullptr, this, nullptr);
            thread->requestInterruption();
            thread->quit();
        }
    }
    QDeadlineTimer deadline(ShutdownWaitMs);
    for (QThread*& thread : workerThreads) {
        if (!thread)
            continue;
        if (thread->wait(deadline))
            delete thread;
        else
            threadsLeftRunning = true;
        thread = nullptr;
    }
    const QSet<QTcpSocket*> sockets = std::exchange(socketList, {});
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        socket->close();
        socket->deleteLater();
    }
    disconnect(server, nullptr, nullptr, nullptr);
    server->close();
    server->QObject::deleteLater();
}

// ---------------------------------------------------------------------------------------------
// Settings

// The settings file holds the password: readable by its owner only, whatever mode an older install
// or a hand edit left it with. QSettings keeps an existing file's mode when it rewrites it, so the
// mode is set before anything is written.
static void restrictSettingsFile(bool create)
{
    const QByteArray path = QFile::encodeName(AgentIniFile);
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    ::close(fd);
}

void TcpServer::LoadIni()
{
    restrictSettingsFile(false);
    QSettings ini(AgentIniFile, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("AGENT"));
    AgentPrefs& prefs = global::agentPrefs;
    prefs.AGENT_TCPPort = ini.value(QStringLiteral("TCPPort"), 45668).toString().toUShort();
    prefs.AGENT_UsePasswd = ini.value(QStringLiteral("UsePasswd"), false).toBool();
    prefs.AGENT_Passwd = decode(ini.value(QStringLiteral("Passwd"), QString()).toString());
    prefs.AGENT_UseIPFilter = ini.value(QStringLiteral("UseIPFilter"), false).toBool();
    prefs.AGENT_IPList = ini.value(QStringLiteral("IPList"), QString()).toString();
    prefs.AGENT_LogFile = ini.value(QStringLiteral("LogFile"), AgentLogFile).toString();
    prefs.AGENT_GetSMARTMode = ini.value(QStringLiteral("GetSMARTMode"), 0).toInt();
    // Set by the administrator only: no request ever changes them.
    prefs.AGENT_AllowActions = ini.value(QStringLiteral("AllowActions"), true).toBool();
    prefs.AGENT_AllowSendSets = ini.value(QStringLiteral("AllowSendSets"), true).toBool();
    ini.endGroup();

    if (global::debugMode)
        dumpSettings("void TcpServer::LoadIni()", __LINE__);
}

void TcpServer::SaveIni()
{
    QDir().mkpath(QFileInfo(AgentIniFile).absolutePath());
    restrictSettingsFile(true);
    {
        const AgentPrefs& prefs = global::agentPrefs;
        QSettings ini(AgentIniFile, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("AGENT"));
        ini.setValue(QStringLiteral("TCPPort"), int(prefs.AGENT_TCPPort));
        ini.setValue(QStringLiteral("UsePasswd"), prefs.AGENT_UsePasswd);
        ini.setValue(QStringLiteral("Passwd"), encode(prefs.AGENT_Passwd));
        ini.setValue(QStringLiteral("UseIPFilter"), prefs.AGENT_UseIPFilter);
        ini.setValue(QStringLiteral("IPList"), prefs.AGENT_IPList);
        ini.setValue(QStringLiteral("LogFile"), prefs.AGENT_LogFile);
        ini.setValue(QStringLiteral("GetSMARTMode"), prefs.AGENT_GetSMARTMode);
        ini.setValue(QStringLiteral("AllowActions"), prefs.AGENT_AllowActions);
        ini.setValue(QStringLiteral("AllowSendSets"), prefs.AGENT_AllowSendSets);
        ini.endGroup();
    }
    QFile::setPermissions(AgentIniFile, QFile::ReadOwner | QFile::WriteOwner);
}

void TcpServer::applySettings(const bool& passEnabled, const QString& newPasswd, const bool& filterEnabled,
                              const QString& ipFilter, const int& getSmartMode)
{
    AgentPrefs& prefs = global::agentPrefs;
    prefs.AGENT_UsePasswd = passEnabled;
    if (!newPasswd.isEmpty())
        prefs.AGENT_Passwd = newPasswd;
    prefs.AGENT_UseIPFilter = filterEnabled;
    prefs.AGENT_IPList = QString(ipFilter).replace(QLatin1Char(';'), sDivider);
    prefs.AGENT_GetSMARTMode = getSmartMode;
    if (global::debugMode)
        dumpSettings("void TcpServer::applySettings(const bool&, const QString&, const bool&, const QString&, "
                     "const int&)",
                     __LINE__);
    SaveIni();
}

void TcpServer::dumpSettings(const char* function, int line)
{
    const AgentPrefs& prefs = global::agentPrefs;
    const std::pair<const char*, QString> lines[] = {
        {"global::agentPrefs.AGENT_TCPPort: %1", QString::number(prefs.AGENT_TCPPort)},
        {"global::agentPrefs.AGENT_UsePasswd: %1", QString::number(int(prefs.AGENT_UsePasswd))},
        {"global::agentPrefs.AGENT_Passwd: %1", maskedSecret(prefs.AGENT_Passwd)},
        {"global::agentPrefs.AGENT_UseIPFilter: %1", QString::number(int(prefs.AGENT_UseIPFilter))},
        {"global::agentPrefs.AGENT_IPList: %1", prefs.AGENT_IPList},
        {"global::agentPrefs.AGENT_LogFile: %1", prefs.AGENT_LogFile},
        {"global::agentPrefs.AGENT_GetSMARTMode: %1", QString::number(prefs.AGENT_GetSMARTMode)},
        {"global::agentPrefs.AGENT_AllowActions: %1", QString::number(int(prefs.AGENT_AllowActions))},
        {"global::agentPrefs.AGENT_AllowSendSets: %1", QString::number(int(prefs.AGENT_AllowSendSets))},
    };
    for (const auto& entry : lines)
        eventToLog(QString::fromLatin1(entry.first).arg(entry.second), NOT_COMMAND, function, LogFileName, line);
}

void TcpServer::answerSendSets(QTcpSocket* socket, const QStringList& fields)
{
    if (!global::agentPrefs.AGENT_AllowSendSets) {
        sendMessage(socket, errorReply(tr("Changing the settings remotely is disabled on this host")));
        return;
    }
    applySettings(requestFlag(fields.at(1), false), fields.at(2), requestFlag(fields.at(3), false), fields.at(4),
                  fields.at(5).toInt());
    sendMessage(socket, replyFrame({QStringLiteral("0"), QStringLiteral("OK")}));
}

// ---------------------------------------------------------------------------------------------
// Clients

void TcpServer::newConnection()
{
    while (server->hasPendingConnections())
        appendToSocketList(server->nextPendingConnection());
}

void TcpServer::appendToSocketList(QTcpSocket* socket)
{
    if (global::agentPrefs.AGENT_UseIPFilter && !isClientInFilter(socket)) {
        // Close once the refusal is flushed, so a refused address cannot pile up open connections.
        // The deletion is wired first: a client that has already reset the connection makes the
        // refusal's write fail, and the socket disconnects right there.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        sendMessage(socket, sAgentErrorHdr + sDivider + QStringLiteral("6"));
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
        else
            socket->disconnectFromHost();
        return;
    }
    socketList.insert(socket);
    socketPeak = qMax(socketPeak, socketList.size());
    // Kept for the debug line at disconnect, when the socket no longer reports it.
    if (global::debugMode)
        socket->setProperty("descriptor", qlonglong(socket->socketDescriptor()));
    connect(socket, &QTcpSocket::readyRead, this, &TcpServer::readSocket);
    connect(socket, &QTcpSocket::disconnected, this, &TcpServer::discardSocket);
    connect(socket, &QAbstractSocket::errorOccurred, this, &TcpServer::displayError);
    if (global::debugMode)
        eventToLog(tr("Client %1 with descriptor %2 has connected to the server")
                       .arg(filterAddressText(socket->peerAddress()))
                       .arg(socket->socketDescriptor()));
}

bool TcpServer::isClientInFilter(QTcpSocket* socket)
{
    return addressInList(filterAddressText(socket->peerAddress()), global::agentPrefs.AGENT_IPList);
}

void TcpServer::discardSocket()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        return;
    // Once disconnected the socket reports no descriptor any more: log the one it was admitted with.
    if (socketList.remove(socket) && global::debugMode)
        eventToLog(tr("Client %1 with descriptor %2 has disconnected from the server")
                       .arg(filterAddressText(socket->peerAddress()))
                       .arg(socket->property("descriptor").toLongLong()));
    releaseSocketIfDone(socket);
    returnMemoryAfterBurst();
}

void TcpServer::returnMemoryAfterBurst()
{
    // A burst of a thousand consoles leaves tens of megabytes of freed socket buffers that the
    // allocator keeps for itself; hand them back once most of those clients have gone (a moment
    // later, when their sockets have been deleted).
    if (trimPending || socketPeak < 64 || socketList.size() > socketPeak / 4)
        return;
    trimPending = true;
    QTimer::singleShot(1000, this, [this] {
        trimPending = false;
        socketPeak = socketList.size();
        ::malloc_trim(0);
    });
}

void TcpServer::releaseSocketIfDone(QTcpSocket* socket)
{
    if (!socketList.contains(socket) && !repliesOwed.contains(socket))
        socket->deleteLater();
}

void TcpServer::displayError(QAbstractSocket::SocketError socketError)
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    switch (socketError) {
    case QAbstractSocket::RemoteHostClosedError:
        break;
    case QAbstractSocket::HostNotFoundError:
        eventToLog(tr("Host not found. Check the host name and port settings"));
        break;
    case QAbstractSocket::ConnectionRefusedError:
        eventToLog(tr("Connection failed. Make sure the server is running and the server settings are correct"));
        break;
    default:
        eventToLog(tr("Unknown Error: %1").arg(socket ? socket->errorString() : QString()));
    }
}

void TcpServer::sendMessage(QTcpSocket* socket, QString data)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        eventToLog(tr("Connection failed"), NOT_COMMAND, "void TcpServer::sendMessage(QTcpSocket*, QString)",
                   LogFileName, __LINE__);
        return;
    }
    if (!socket->isOpen()) {
        eventToLog(tr("Failed to open socket"), NOT_COMMAND, "void TcpServer::sendMessage(QTcpSocket*, QString)",
                   LogFileName, __LINE__);
        return;
    }
    QByteArray bytes = data.toUtf8();
    bytes.append("\r\n");
    const int nul = bytes.indexOf('\0');
    const qint64 written = socket->write(bytes.constData(), nul < 0 ? bytes.size() : nul);
    const bool flushed = socket->flush();
    if (global::debugMode)
        eventToLog((flushed ? tr("Successfully sent %1 bytes to socket") : tr("Error sending %1 bytes to socket"))
                       .arg(written));
    // A client that keeps sending but never reads would make the unsent replies grow without bound.
    if (socket->bytesToWrite() > MaxUnsentBytes) {
        eventToLog(tr("Client %1 does not read its replies, connection closed")
                       .arg(filterAddressText(socket->peerAddress())));
        socket->abort();
    }
}

// ---------------------------------------------------------------------------------------------
// Requests and dispatch

void TcpServer::readSocket()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket || socket->bytesAvailable() <= 0)
        return;
    const QByteArray bytes = socket->readAll();
    if (global::debugMode)
        eventToLog(tr("Request text: %1")
                       .arg(QStringLiteral("%1 :: %2")
                                .arg(socket->socketDescriptor())
                                .arg(requestLogText(bytes))));

    const ParsedRequest request = parseRequest(bytes);
    if (!request.isWellFormed()) {
        if (global::debugMode)
            eventToLog(tr("Incorrect query text"));
        return;
    }
    chkPassGiven = request.chkPassGiven;
    chkPassword = request.chkPassword;
    if (!passwordAdmits(request, global::agentPrefs.AGENT_UsePasswd, global::agentPrefs.AGENT_Passwd)) {
        sendMessage(socket, sAgentErrorHdr + sDivider + QStringLiteral("5"));
        return;
    }

    const Command* command = findCommand(request.fields.at(0));
    if (!command || request.fields.size() < command->minFields)
        return;
    if (command->slot < 0)
        answerSendSets(socket, request.fields);
    else if (command->isAction && !global::agentPrefs.AGENT_AllowActions)
        sendMessage(socket, errorReply(tr("Actions are disabled on this host")));
    else
        dispatch(*command, socket, request.fields);
}

void TcpServer::dispatch(const Command& command, QTcpSocket* socket, const QStringList& fields)
{
    if (slotBusy[command.slot]) {
        if (global::debugMode)
            eventToLog(tr("Thread %1 is already in progress, operation canceled")
                           .arg(QStringLiteral("thread_") + QLatin1String(command.type)));
        return;
    }
    slotBusy[command.slot] = true;
    ++repliesOwed[socket];
    command.start(*this, command, socket, fields);
}

QThread* TcpServer::slotThread(const Command& command)
{
    // One long-lived thread per command type, started when the type is first asked for: a thread
    // per request costs more than the whole round trip of a cheap command.
    QThread*& thread = workerThreads[command.slot];
    if (!thread) {
        thread = new QThread();
        thread->setObjectName(QStringLiteral("thread_") + QLatin1String(command.type));
        connect(thread, &QThread::finished, this, &TcpServer::deleteLater);
        thread->start(QThread::InheritPriority);
    }
    return thread;
}

void TcpServer::deleteLater()
{
    // Slot threads live as long as the server; one that has ended all the same is let go here, and
    // the next request of its type starts a new one.
    for (int slot = 0; slot < WorkerSlotCount; ++slot) {
        QThread*& thread = workerThreads[slot];
        if (thread && thread->isFinished()) {
            delete thread;
            thread = nullptr;
            slotBusy[slot] = false;
            return;
        }
    }
}

void TcpServer::answer(QTcpSocket* socket, const QString& reply)
{
    sendMessage(socket, reply);
    auto owed = repliesOwed.find(socket);
    if (owed != repliesOwed.end() && --owed.value() <= 0) {
        repliesOwed.erase(owed);
        releaseSocketIfDone(socket);
    }
}
