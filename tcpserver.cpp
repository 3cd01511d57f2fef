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
#include "workers/getprnstate.h"
#include "workers/getprrnlist.h"
#include "workers/getsoftlist.h"
#include "workers/getsvclist.h"
#include "workers/getsvcstate.h"
#include "workers/getuserlist.h"
#include "workers/svcoper.h"
#include "workers/toolrunner.h"

#include <QCoreApplication>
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

#include <utility>

#include <fcntl.h>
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
void TcpServer::launch(QThread* thread, Worker* worker, void (TcpServer::*reply)(QTcpSocket*, Results...))
{
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &Worker::process);
    connect(worker, &Worker::finished, thread, &QThread::quit);
    connect(worker, &Worker::finished, this, reply);
    connect(worker, &Worker::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, &TcpServer::deleteLater);
    thread->start(QThread::InheritPriority);
}

const TcpServer::Command TcpServer::commandTable[] = {
    {"GETMEM", 2, 0, "GETMEM",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new GETMEM_Worker(c, requestUInt(f.at(1), 1)), &TcpServer::getDataFrom_GETMEM_Worker);
     }},
    {"GETDSPACE", 2, 1, "GETDSPACE",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new GETDSPACE_Worker(c, f.at(1)), &TcpServer::getDataFrom_GETDSPACE_Worker);
     }},
    {"GETUSERLIST", 2, 8, "GETUSERLIST",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETUSERLIST_Worker(c), &TcpServer::getDataFrom_GETUSERLIST_Worker);
     }},
    {"GETSVCLIST", 2, 9, "GETSVCLIST",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETSVCLIST_Worker(c), &TcpServer::getDataFrom_GETSVCLIST_Worker);
     }},
    {"GETSVCSTATE", 2, 10, "GETSVCSTATE",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new GETSVCSTATE_Worker(c, f.at(1)), &TcpServer::getDataFrom_GETSVCSTATE_Worker);
     }},
    {"GETPRRNLIST", 2, 11, "GETPRRNLIST",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETPRRNLIST_Worker(c), &TcpServer::getDataFrom_GETPRRNLIST_Worker);
     }},
    {"GETPRNSTATE", 2, 12, "GETPRNSTATE",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new GETPRNSTATE_Worker(c, f.at(1)), &TcpServer::getDataFrom_GETPRNSTATE_Worker);
     }},
    {"SVCOPER", 3, 14, "SVCOPER",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new SVCOPER_Worker(c, f.at(1), requestUInt(f.at(2), 0)), &TcpServer::getDataFrom_SVCOPER_Worker);
     }},
    {"GETSOFTLIST", 2, 15, "GETSOFTLIST",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETSOFTLIST_Worker(c), &TcpServer::getDataFrom_GETSOFTLIST_Worker);
     }},
    {"GETPROCLIST", 2, 16, "GETPROCLIST",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETPROCLIST_Worker(c), &TcpServer::getDataFrom_GETPROCLIST_Worker);
     }},
    {"SENDSETS", 6, -1, "SENDSETS", nullptr},
    {"GETFILEAGE", 2, 18, "GETFILEAGE",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new GETFILEAGE_Worker(c, f.at(1)), &TcpServer::getDataFrom_GETFILEAGE_Worker);
     }},
    {"GETFILESIZE", 5, 19, "GETFILESIZE",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList& f) {
         s.launch(t,
                  new GETFILESIZE_Worker(c, f.at(1), requestUInt(f.at(2), 0), long(requestLongLong(f.at(3), 0)),
                                         requestUInt(f.at(4), 0)),
                  &TcpServer::getDataFrom_GETFILESIZE_Worker);
     }},
    {"FOLDEREXISTS", 7, 20, "FOLDEREXISTS",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList& f) {
         s.launch(t,
                  new FOLDEREXISTS_Worker(c, f.at(1), requestFlag(f.at(2), false), requestFlag(f.at(3), false),
                                          requestUInt(f.at(4), 0), requestUInt(f.at(5), 0),
                                          requestFlag(f.at(6), false)),
                  &TcpServer::getDataFrom_FOLDEREXISTS_Worker);
     }},
    {"FILEEXISTS", 9, 21, "FILEEXISTS",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList& f) {
         s.launch(t,
                  new FILEEXISTS_Worker(c, f.at(1), requestFlag(f.at(2), false), requestFlag(f.at(3), false),
                                        requestFlag(f.at(4), false), f.at(5), requestFlag(f.at(6), true),
                                        requestFlag(f.at(7), true), requestLongLong(f.at(8), 0)),
                  &TcpServer::getDataFrom_FILEEXISTS_Worker);
     }},
    {"GETDISKLIST", 2, 23, "GETDISKLIST",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETDISKLIST_Worker(c), &TcpServer::getDataFrom_GETDISKLIST_Worker);
     }},
    {"GETCPUUSAGE", 2, 24, "GETCPUUSAGE",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETCPUUSAGE_Worker(c), &TcpServer::getDataFrom_GETCPUUSAGE_Worker);
     }},
    {"GETDISKUSAGE", 2, 25, "GETDISKUSAGE",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETDISKUSAGE_Worker(c), &TcpServer::getDataFrom_GETDISKUSAGE_Worker);
     }},
    {"FOLDERSIZE", 2, 26, "FOLDERSIZE",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList& f) {
         s.launch(t, new FOLDERSIZE_Worker(c, f.at(1)), &TcpServer::getDataFrom_FOLDERSIZE_Worker);
     }},
    {"GETPROCCOUNT", 2, 28, "GETPROCCOUNT",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETPROCCOUNT_Worker(c), &TcpServer::getDataFrom_GETPROCCOUNT_Worker);
     }},
    {"GETWORKTIME", 2, 29, "GETWORKTIME",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETWORKTIME_Worker(c), &TcpServer::getDataFrom_GETWORKTIME_Worker);
     }},
    {"GETVER", 2, 30, "GETAGENTVERSION",
     [](TcpServer& s, QThread* t, QTcpSocket* c, const QStringList&) {
         s.launch(t, new GETAGENTVERSION_Worker(c), &TcpServer::getDataFrom_GETAGENTVERSION_Worker);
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
    connect(server, &QTcpServer::newConnection, this, &TcpServer::newConnection);
    if (global::debugMode)
        eventToLog(tr("TCP server is running on port %1").arg(this->port));
}

TcpServer::~TcpServer()
{
    // A worker may still be waiting on a tool: end the tools so that every worker returns at once,
    // then let each thread run out before it is deleted.
    endAllTools();
    for (QThread*& thread : workerThreads) {
        if (!thread)
            continue;
        thread->quit();
        thread->wait();
        delete thread;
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

void TcpServer::LoadIni()
{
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
    ini.endGroup();

    if (global::debugMode)
        dumpSettings("void TcpServer::LoadIni()", __LINE__);
}

void TcpServer::SaveIni()
{
    // The file holds the password: it is created readable by its owner only, and QSettings keeps
    // the mode of an existing file when it rewrites it.
    QDir().mkpath(QFileInfo(AgentIniFile).absolutePath());
    const int fd = ::open(QFile::encodeName(AgentIniFile).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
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
    };
    for (const auto& entry : lines)
        eventToLog(QString::fromLatin1(entry.first).arg(entry.second), NOT_COMMAND, function, LogFileName, line);
}

void TcpServer::answerSendSets(QTcpSocket* socket, const QStringList& fields)
{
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
        sendMessage(socket, sAgentErrorHdr + sDivider + QStringLiteral("6"));
        // Close once the refusal is flushed, so a refused address cannot pile up open connections.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        return;
    }
    socketList.insert(socket);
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
    else
        dispatch(*command, socket, request.fields);
}

void TcpServer::dispatch(const Command& command, QTcpSocket* socket, const QStringList& fields)
{
    QThread*& slot = workerThreads[command.slot];
    if (slot) {
        if (global::debugMode)
            eventToLog(tr("Thread %1 is already in progress, operation canceled")
                           .arg(QStringLiteral("thread_") + QLatin1String(command.type)));
        return;
    }
    slot = new QThread();
    ++repliesOwed[socket];
    command.start(*this, slot, socket, fields);
}

void TcpServer::deleteLater()
{
    for (QThread*& thread : workerThreads) {
        if (thread && thread->isFinished()) {
            delete thread;
            thread = nullptr;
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
