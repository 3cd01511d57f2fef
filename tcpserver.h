// The console's command server: admission, request parsing, dispatch to worker threads, replies.
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHash>
#include <QMultiMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

class QHostAddress;
class QTcpServer;
class QTcpSocket;
class QThread;

// One request as the console sent it, cut at the first NUL and split at "#", with an optional
// "CHKPASS#password#" prefix taken off.
struct ParsedRequest
{
    QStringList fields;  // command word first; empty when the request is malformed
    bool chkPassGiven = false;
    QString chkPassword;

    bool isWellFormed() const { return fields.size() >= 2; }
};

ParsedRequest parseRequest(const QByteArray& bytes);

// The request as the debug log shows it: all of it, past any NUL, but with the CHKPASS password
// and the new password of SENDSETS masked.
QString requestLogText(const QByteArray& bytes);

// With protection on, only a request carrying the right, non-empty password gets through.
bool passwordAdmits(const ParsedRequest& request, bool usePasswd, const QString& storedPasswd);

// "AgentReply" + "$#field" for each field + "$#".
QString replyFrame(const QStringList& fields);
// The usual reply: status 0 and one payload field on success, the error text otherwise.
QString resultReply(int code, const QString& errorMessage, const QString& payload);
QString errorReply(const QString& message);

// The dotted IPv4 form the filter compares with; a true IPv6 peer shows as 0.0.0.0.
QString filterAddressText(const QHostAddress& address);
bool addressInList(const QString& dottedAddress, const QString& ipList);

class TcpServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int WorkerSlotCount = 33;
    // Replies a client leaves unread before the agent gives up on it.
    static constexpr qint64 MaxUnsentBytes = 1024 * 1024;
    // How long shutdown waits for the worker threads, all together.
    static constexpr int ShutdownWaitMs = 5000;
    // Set when a worker thread did not stop within that time: the process must then end without
    // running its static destructors.
    static inline bool threadsLeftRunning = false;

    // Listens on the settings port: LoadIni() must have run first.
    explicit TcpServer(quint16 port);
    ~TcpServer() override;

    static void LoadIni();
    static void SaveIni();

private slots:
    void newConnection();
    void appendToSocketList(QTcpSocket* socket);
    void readSocket();
    void discardSocket();
    void displayError(QAbstractSocket::SocketError socketError);
    void sendMessage(QTcpSocket* socket, QString data);

    void getDataFrom_GETMEM_Worker(QTcpSocket* socket, long memorySize, int code, const QString& errorMessage);
    void getDataFrom_GETPROCLIST_Worker(QTcpSocket* socket, const QStringList& processes, int code,
                                        const QString& errorMessage);
    void getDataFrom_GETCPUUSAGE_Worker(QTcpSocket* socket, int cpuUsage, int code, const QString& errorMessage);
    void getDataFrom_GETPROCCOUNT_Worker(QTcpSocket* socket, unsigned int processesCount, int code,
                                         const QString& errorMessage);
    void getDataFrom_GETWORKTIME_Worker(QTcpSocket* socket, unsigned int worktime, int code,
                                        const QString& errorMessage);
    void getDataFrom_GETDSPACE_Worker(QTcpSocket* socket, long freeSize, long totalSize, int code,
                                      const QString& errorMessage);
    void getDataFrom_GETFILEAGE_Worker(QTcpSocket* socket, int creationDate, int accessDate, int writeDate, bool result,
                                       int code, const QString& errorMessage);
    void getDataFrom_GETFILESIZE_Worker(QTcpSocket* socket, long fileSize, int code, const QString& errorMessage);
    void getDataFrom_FOLDEREXISTS_Worker(QTcpSocket* socket, unsigned int count, unsigned int code,
                                         const QString& errorMessage);
    void getDataFrom_FILEEXISTS_Worker(QTcpSocket* socket, const QString& filename, long long offset, unsigned int code,
                                       const QString& errorMessage);
    void getDataFrom_GETDISKLIST_Worker(QTcpSocket* socket, const QStringList& disks, int code,
                                        const QString& errorMessage);
    void getDataFrom_GETDISKUSAGE_Worker(QTcpSocket* socket, int disksUsage, int code, const QString& errorMessage);
    void getDataFrom_FOLDERSIZE_Worker(QTcpSocket* socket, long long size, int code, const QString& errorMessage);
    void getDataFrom_GETAGENTVERSION_Worker(QTcpSocket* socket, const QString& agentVersion, int code,
                                            const QString& errorMessage);
    void getDataFrom_PING_Worker(QTcpSocket* socket, int pingResult, unsigned int ttl, double summary_rtt, int code,
                                 const QString& errorMessage);
    void getDataFrom_RUNAPP_Worker(QTcpSocket* socket, int exitCode, int code, const QString& errorMessage);
    void getDataFrom_RUNSCRIPT_Worker(QTcpSocket* socket, const QString& result, int code,
                                      const QString& errorMessage);
    void getDataFrom_TURNOFF_Worker(QTcpSocket* socket, int result, int code, const QString& errorMessage);
    void getDataFrom_GETSMARTDRVLIST_Worker(QTcpSocket* socket, const QStringList& drives, int code,
                                            const QString& errorMessage);
    void getDataFrom_GETSMART_Worker(QTcpSocket* socket, const QString& failedList, bool smartStatus, int code,
                                     const QString& errorMessage);
    void getDataFrom_GETSMARTATTRLIST_Worker(QTcpSocket* socket, const QMultiMap<uint, QString>& smartAttributes,
                                             int code, const QString& errorMessage);
    void getDataFrom_GETSMARTPARAM_Worker(QTcpSocket* socket, const QString& currentTemperature,
                                          const QString& attributeValue, int code, const QString& errorMessage);
    void getDataFrom_GETMBSENSORSTREE_Worker(QTcpSocket* socket, const QString& sensorsData, int code,
                                             const QString& errorMessage);
    void getDataFrom_GETMBSENSORVALUE_Worker(QTcpSocket* socket, const QString& sensorValue, int code,
                                             const QString& errorMessage);
    void getDataFrom_GETIPMILIST_Worker(QTcpSocket* socket, const QString& sensorsData, int code,
                                        const QString& errorMessage);
    void getDataFrom_GETIPMIPARAM_Worker(QTcpSocket* socket, const QString& sensorValue, int code,
                                         const QString& errorMessage);
    void getDataFrom_GETUSERLIST_Worker(QTcpSocket* socket, const QStringList& users, int code,
                                        const QString& errorMessage);
    void getDataFrom_GETSVCLIST_Worker(QTcpSocket* socket, const QStringList& services, int code,
                                       const QString& errorMessage);
    void getDataFrom_GETSVCSTATE_Worker(QTcpSocket* socket, int serviceState, int code, const QString& errorMessage);
    void getDataFrom_GETPRRNLIST_Worker(QTcpSocket* socket, const QStringList& printers, int code,
                                        const QString& errorMessage);
    void getDataFrom_GETPRNSTATE_Worker(QTcpSocket* socket, int printerState, int code, const QString& errorMessage);
    void getDataFrom_SVCOPER_Worker(QTcpSocket* socket, int result, int code, const QString& errorMessage);
    void getDataFrom_GETSOFTLIST_Worker(QTcpSocket* socket, const QStringList& softlist, int code,
                                        const QString& errorMessage);

    // Lets go of a slot thread that has ended. It hides QObject::deleteLater and never deletes the server.
    void deleteLater();
    void applySettings(const bool& passEnabled, const QString& newPasswd, const bool& filterEnabled,
                       const QString& ipFilter, const int& getSmartMode);
    bool isClientInFilter(QTcpSocket* socket);

private:
    struct Command
    {
        const char* word;
        int minFields;
        int slot;          // thread slot; -1 for a command answered inline
        const char* type;  // worker type name, for the thread label
        // Creates the worker from the request's fields and launches it on the thread.
        void (*start)(TcpServer& server, const Command& command, QTcpSocket* socket, const QStringList& fields);
        // Acts on the host (runs a program or script, controls a service, powers off): refused
        // when the administrator has switched actions off.
        bool isAction = false;
        // A worker that only hands back a constant runs where the request was read: its thread's
        // round trip would cost more than the whole request.
        bool runsHere = false;
    };
    static const Command commandTable[];
    static const Command* findCommand(const QString& word);

    template <class Worker, class... Results>
    void launch(const Command& command, Worker* worker, void (TcpServer::*reply)(QTcpSocket*, Results...));

    void dispatch(const Command& command, QTcpSocket* socket, const QStringList& fields);
    QThread* slotThread(const Command& command);
    void answerSendSets(QTcpSocket* socket, const QStringList& fields);
    static void dumpSettings(const char* function, int line);
    void dumpResults(const char* function, int line,
                     std::initializer_list<std::pair<const char*, QString>> values) const;
    // Sends a worker's reply and lets go of the socket the request came from.
    void answer(QTcpSocket* socket, const QString& reply);
    void releaseSocketIfDone(QTcpSocket* socket);
    void returnMemoryAfterBurst();

    QTcpServer* server = nullptr;
    quint16 port;
    QSet<QTcpSocket*> socketList;
    bool chkPassGiven = false;
    QString chkPassword;
    // One long-lived thread per command type, and whether a request of that type is being served.
    QThread* workerThreads[WorkerSlotCount] = {};
    bool slotBusy[WorkerSlotCount] = {};
    // Requests still running per socket: a socket whose client left is deleted only once its last
    // reply has been dropped, so a late reply never touches a deleted or reused object.
    QHash<QTcpSocket*, int> repliesOwed;
    // The most clients connected at once since the allocator last gave memory back.
    int socketPeak = 0;
    bool trimPending = false;
};

// The reply slots' debug dump; its values are not even built when debug mode is off.
#define DUMP_RESULTS(...)                                                                           \
    do {                                                                                            \
        if (global::debugMode)                                                                      \
            dumpResults(Q_FUNC_INFO, __LINE__, {__VA_ARGS__});                                      \
    } while (false)
