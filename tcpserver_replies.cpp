// The reply slots: each turns a worker's results into the reply line of its command.
#include "tcpserver.h"

#include "general.h"
#include "workers/ipmitoolrun.h"

#include <QTcpSocket>

static const char* const LogFileName = "tcpserver";

void TcpServer::dumpResults(const char* function, int line,
                            std::initializer_list<std::pair<const char*, QString>> values) const
{
    for (const auto& value : values)
        eventToLog(QStringLiteral("%1: %2").arg(QLatin1String(value.first), value.second), NOT_COMMAND " ",
                   function, LogFileName, line);
}

void TcpServer::getDataFrom_GETMEM_Worker(QTcpSocket* socket, long memorySize, int code, const QString& errorMessage)
{
    DUMP_RESULTS({"memorySize", QString::number(memorySize)}, {"code", QString::number(code)},
                 {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, QString::number(memorySize)));
}

void TcpServer::getDataFrom_GETPROCLIST_Worker(QTcpSocket* socket, const QStringList& processes, int code,
                                               const QString& errorMessage)
{
    DUMP_RESULTS({"data", processes.join(sTextTab)}, {"code", QString::number(code)}, {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, processes.join(sTextTab)));
}

void TcpServer::getDataFrom_GETCPUUSAGE_Worker(QTcpSocket* socket, int cpuUsage, int code, const QString& errorMessage)
{
    DUMP_RESULTS({"cpuUsage", QString::number(cpuUsage)}, {"code", QString::number(code)},
                 {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, QString::number(cpuUsage)));
}

void TcpServer::getDataFrom_GETPROCCOUNT_Worker(QTcpSocket* socket, unsigned int processesCount, int code,
                                                const QString& errorMessage)
{
    DUMP_RESULTS({"data", QString::number(processesCount)}, {"code", QString::number(code)},
                 {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, QString::number(processesCount)));
}

void TcpServer::getDataFrom_GETWORKTIME_Worker(QTcpSocket* socket, unsigned int worktime, int code,
                                               const QString& errorMessage)
{
    DUMP_RESULTS({"data", QString::number(worktime)}, {"code", QString::number(code)}, {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, QString::number(worktime)));
}

void TcpServer::getDataFrom_GETDSPACE_Worker(QTcpSocket* socket, long freeSize, long totalSize, int code,
                                             const QString& errorMessage)
{
    DUMP_RESULTS({"freeSize", QString::number(freeSize)}, {"totalSize", QString::number(totalSize)},
                 {"code", QString::number(code)}, {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, QString::number(freeSize) + sTextTab + QString::number(totalSize)));
}

void TcpServer::getDataFrom_GETFILEAGE_Worker(QTcpSocket* socket, int creationDate, int accessDate, int writeDate,
                                              bool result, int code, const QString& errorMessage)
{
    DUMP_RESULTS({"creationDate", QString::number(creationDate)}, {"accessDate", QString::number(accessDate)},
                 {"writeDate", QString::number(writeDate)}, {"result", QString::number(int(result))},
                 {"code", QString::number(code)}, {"errorMessage", errorMessage});
    answer(socket, code != 0 ? errorReply(errorMessage)
                             : replyFrame({result ? QStringLiteral("-1") : QStringLiteral("0"),
                                           QString::number(creationDate) + sTextTab + QString::number(accessDate) +
                                               sTextTab + QString::number(writeDate)}));
}

void TcpServer::getDataFrom_GETFILESIZE_Worker(QTcpSocket* socket, long fileSize, int code,
                                               const QString& errorMessage)
{
    DUMP_RESULTS({"fileSize", QString::number(fileSize)}, {"code", QString::number(code)},
                 {"errorMessage", errorMessage});
    answer(socket, replyFrame({QString::number(code), QString::number(fileSize)}));
}

void TcpServer::getDataFrom_FOLDEREXISTS_Worker(QTcpSocket* socket, unsigned int count, unsigned int code,
                                                const QString& errorMessage)
{
    DUMP_RESULTS({"count", QString::number(count)}, {"code", QString::number(code)}, {"errorMessage", errorMessage});
    answer(socket, replyFrame({QString::number(code), QString::number(count)}));
}

void TcpServer::getDataFrom_FILEEXISTS_Worker(QTcpSocket* socket, const QString& filename, long long offset,
                                              unsigned int code, const QString& errorMessage)
{
    DUMP_RESULTS({"filename", filename}, {"offset", QString::number(offset)}, {"code", QString::number(code)},
                 {"errorMessage", errorMessage});
    answer(socket, replyFrame({QString::number(code), filename + sTextTab + QString::number(offset)}));
}

void TcpServer::getDataFrom_GETDISKLIST_Worker(QTcpSocket* socket, const QStringList& disks, int code,
                                               const QString& errorMessage)
{
    DUMP_RESULTS({"disks", disks.join(sTextTab)}, {"code", QString::number(code)}, {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, disks.join(sTextTab)));
}

void TcpServer::getDataFrom_GETDISKUSAGE_Worker(QTcpSocket* socket, int disksUsage, int code,
                                                const QString& errorMessage)
{
    DUMP_RESULTS({"disksUsage", QString::number(disksUsage)}, {"code", QString::number(code)},
                 {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, QString::number(disksUsage)));
}

void TcpServer::getDataFrom_FOLDERSIZE_Worker(QTcpSocket* socket, long long size, int code,
                                              const QString& errorMessage)
{
    DUMP_RESULTS({"size", QString::number(size)}, {"code", QString::number(code)}, {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, QString::number(size)));
}

void TcpServer::getDataFrom_GETAGENTVERSION_Worker(QTcpSocket* socket, const QString& agentVersion, int code,
                                                   const QString& errorMessage)
{
    DUMP_RESULTS({"agentVersion", agentVersion}, {"code", QString::number(code)}, {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, agentVersion));
}

void TcpServer::getDataFrom_PING_Worker(QTcpSocket* socket, int pingResult, unsigned int ttl, double summary_rtt,
                                        int code, const QString& errorMessage)
{
    DUMP_RESULTS({"pingResult", QString::number(pingResult)}, {"ttl", QString::number(ttl)},
                 {"summary_rtt", QString::number(summary_rtt, 'g', 6)}, {"code", QString::number(code)},
                 {"errorMessage", errorMessage});
    // The ping result stands in the status field; the last line that was no reply follows the times.
    answer(socket, code != 0 ? errorReply(errorMessage)
                             : replyFrame({QString::number(pingResult), QString::number(ttl) + sTextTab +
                                                                            QString::number(summary_rtt, 'g', 6) +
                                                                            sTextTab + errorMessage}));
}

void TcpServer::getDataFrom_RUNAPP_Worker(QTcpSocket* socket, int exitCode, int code, const QString& errorMessage)
{
    DUMP_RESULTS({"exitCode", QString::number(exitCode)}, {"code", QString::number(code)},
                 {"errorMessage", errorMessage});
    // Never an error reply: the outcome tells the console what went wrong.
    answer(socket, replyFrame({QString::number(code), QString::number(exitCode)}));
}

void TcpServer::getDataFrom_RUNSCRIPT_Worker(QTcpSocket* socket, const QString& result, int code,
                                             const QString& errorMessage)
{
    DUMP_RESULTS({"result", result}, {"code", QString::number(code)}, {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, result));
}

void TcpServer::getDataFrom_TURNOFF_Worker(QTcpSocket* socket, int result, int code, const QString& errorMessage)
{
    DUMP_RESULTS({"result", QString::number(result)}, {"code", QString::number(code)},
                 {"errorMessage", errorMessage});
    // A shutdown that did not run to an end is answered with an empty line.
    answer(socket, code != 0 ? QString() : replyFrame({QString::number(result)}));
}

void TcpServer::getDataFrom_GETSMARTDRVLIST_Worker(QTcpSocket* socket, const QStringList& drives, int code,
                                                   const QString& errorMessage)
{
    DUMP_RESULTS({"drives", drives.join(sTextTab)}, {"code", QString::number(code)}, {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, drives.join(sTextTab)));
}

void TcpServer::getDataFrom_GETSMART_Worker(QTcpSocket* socket, const QString& failedList, bool smartStatus, int code,
                                            const QString& errorMessage)
{
    DUMP_RESULTS({"failedList", failedList}, {"smartStatus", QString::number(int(smartStatus))},
                 {"code", QString::number(code)}, {"errorMessage", errorMessage});
    // A healthy drive: status 0 and a single blank; a failing one: status 1 and its failing attributes.
    if (code != 0)
        answer(socket, errorReply(errorMessage));
    else if (smartStatus)
        answer(socket, replyFrame({QStringLiteral("0"), QStringLiteral(" ")}));
    else
        answer(socket, replyFrame({QStringLiteral("1"), failedList}));
}

void TcpServer::getDataFrom_GETSMARTATTRLIST_Worker(QTcpSocket* socket, const QMultiMap<uint, QString>& smartAttributes,
                                                    int code, const QString& errorMessage)
{
    DUMP_RESULTS({"code", QString::number(code)}, {"errorMessage", errorMessage});
    if (code != 0) {
        answer(socket, errorReply(errorMessage));
        return;
    }
    // Every entry "name$:ID$%", the last one included.
    QString list;
    for (auto entry = smartAttributes.cbegin(); entry != smartAttributes.cend(); ++entry) {
        DUMP_RESULTS({"key", QStringLiteral("%1, value: %2").arg(entry.key()).arg(entry.value())});
        list += entry.value() + sIdxDiv + QString::number(entry.key()) + sTextTab;
    }
    answer(socket, replyFrame({QStringLiteral("0"), list}));
}

void TcpServer::getDataFrom_GETSMARTPARAM_Worker(QTcpSocket* socket, const QString& currentTemperature,
                                                 const QString& attributeValue, int code, const QString& errorMessage)
{
    DUMP_RESULTS({"currentTemperature", currentTemperature}, {"attributeValue", attributeValue},
                 {"code", QString::number(code)}, {"errorMessage", errorMessage});
    // The field after the header is the temperature, not a status.
    answer(socket, code != 0 ? errorReply(errorMessage) : replyFrame({currentTemperature, attributeValue}));
}

void TcpServer::getDataFrom_GETMBSENSORSTREE_Worker(QTcpSocket* socket, const QString& sensorsData, int code,
                                                    const QString& errorMessage)
{
    DUMP_RESULTS({"sensorsData", sensorsData}, {"code", QString::number(code)}, {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, sensorsData));
}

void TcpServer::getDataFrom_GETMBSENSORVALUE_Worker(QTcpSocket* socket, const QString& sensorValue, int code,
                                                    const QString& errorMessage)
{
    DUMP_RESULTS({"sensorValue", sensorValue}, {"code", QString::number(code)}, {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, sensorValue));
}

void TcpServer::getDataFrom_GETIPMILIST_Worker(QTcpSocket* socket, const QString& sensorsData, int code,
                                               const QString& errorMessage)
{
    DUMP_RESULTS({"sensorsData", sensorsData}, {"code", QString::number(code)},
                 {"errorMessage", ipmitoolErrorForLog(errorMessage)});
    answer(socket, resultReply(code, errorMessage, sensorsData));
}

void TcpServer::getDataFrom_GETIPMIPARAM_Worker(QTcpSocket* socket, const QString& sensorValue, int code,
                                                const QString& errorMessage)
{
    DUMP_RESULTS({"sensorValue", sensorValue}, {"code", QString::number(code)},
                 {"errorMessage", ipmitoolErrorForLog(errorMessage)});
    answer(socket, resultReply(code, errorMessage, sensorValue));
}

void TcpServer::getDataFrom_GETUSERLIST_Worker(QTcpSocket* socket, const QStringList& users, int code,
                                               const QString& errorMessage)
{
    DUMP_RESULTS({"users", users.join(sTextTab)}, {"code", QString::number(code)}, {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, users.join(sTextTab)));
}

void TcpServer::getDataFrom_GETSVCLIST_Worker(QTcpSocket* socket, const QStringList& services, int code,
                                              const QString& errorMessage)
{
    DUMP_RESULTS({"services", services.join(sTextTab)}, {"code", QString::number(code)},
                 {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, services.join(sTextTab)));
}

void TcpServer::getDataFrom_GETSVCSTATE_Worker(QTcpSocket* socket, int serviceState, int code,
                                               const QString& errorMessage)
{
    DUMP_RESULTS({"serviceState", QString::number(serviceState)}, {"code", QString::number(code)},
                 {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, QString::number(serviceState)));
}

void TcpServer::getDataFrom_GETPRRNLIST_Worker(QTcpSocket* socket, const QStringList& printers, int code,
                                               const QString& errorMessage)
{
    DUMP_RESULTS({"printers", printers.join(sTextTab)}, {"code", QString::number(code)},
                 {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, printers.join(sTextTab)));
}

void TcpServer::getDataFrom_GETPRNSTATE_Worker(QTcpSocket* socket, int printerState, int code,
                                               const QString& errorMessage)
{
    DUMP_RESULTS({"printerState", QString::number(printerState)}, {"code", QString::number(code)},
                 {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, QString::number(printerState)));
}

void TcpServer::getDataFrom_SVCOPER_Worker(QTcpSocket* socket, int result, int code, const QString& errorMessage)
{
    // The operation's reply carries the tool's exit status alone, without a status field before it.
    DUMP_RESULTS({"result", QString::number(result)}, {"code", QString::number(code)}, {"errorMessage", errorMessage});
    answer(socket, code != 0 ? errorReply(errorMessage) : replyFrame({QString::number(result)}));
}

void TcpServer::getDataFrom_GETSOFTLIST_Worker(QTcpSocket* socket, const QStringList& softlist, int code,
                                               const QString& errorMessage)
{
    DUMP_RESULTS({"data", softlist.join(sTextTab)}, {"code", QString::number(code)}, {"errorMessage", errorMessage});
    answer(socket, resultReply(code, errorMessage, softlist.join(sTextTab)));
}
