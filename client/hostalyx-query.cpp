// hostalyx-query: send one request to a hostalyxd agent, as the console does, and print the reply.
//
//   hostalyx-query [-p PASSWORD] [-t SECONDS] [-s SOURCE] HOST[:PORT] 'GETMEM#0'
//   hostalyx-query -u HOST[:PORT] [TEXT]          UDP echo: is the agent alive?
//   hostalyx-query -e PASSWORD                     an IPMI password in the form requests carry it
//   hostalyx-query --survey [--json] [-p PASSWORD] [-t SECONDS] HOST[:PORT]
//                                                  every read-only command once: what works there
//
// Exit status: 0 for an AgentReply (or an echo), 1 for an AgentError, 2 when no reply came in time,
// 3 when the connection failed, 64 for a usage error. The survey: 0 when every command answered,
// 1 when some did not, 3 when the agent could not be reached.
#include "client/survey.h"
#include "general.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTextStream>
#include <QUdpSocket>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

enum ExitStatus { Reply = 0, AgentError = 1, NoReply = 2, ConnectionFailed = 3, Usage = 64 };

struct Target
{
    QString host;
    quint16 port = 45668;
};

bool parseTarget(const QString& text, Target& target)
{
    QString host = text;
    QString port;
    if (host.startsWith(QLatin1Char('['))) {  // [::1]:45668
        const int close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        port = host.mid(close + 1).startsWith(QLatin1Char(':')) ? host.mid(close + 2) : QString();
        host = host.mid(1, close - 1);
    } else if (host.count(QLatin1Char(':')) == 1) {
        port = host.section(QLatin1Char(':'), 1);
        host = host.section(QLatin1Char(':'), 0, 0);
    }
    bool ok = true;
    if (!port.isEmpty())
        target.port = port.toUShort(&ok);
    target.host = host;
    return ok && !host.isEmpty();
}

void printError(const QString& text)
{
    QTextStream(stderr) << "hostalyx-query: " << text << Qt::endl;
}

int udpEcho(const Target& target, const QByteArray& payload, int timeoutMs)
{
    QUdpSocket socket;
    if (socket.writeDatagram(payload, QHostAddress(target.host), target.port) < 0) {
        printError(socket.errorString());
        return ConnectionFailed;
    }
    if (!socket.waitForReadyRead(timeoutMs)) {
        printError(QStringLiteral("no echo within %1 ms").arg(timeoutMs));
        return NoReply;
    }
    QByteArray echo(int(socket.pendingDatagramSize()), Qt::Uninitialized);
    socket.readDatagram(echo.data(), echo.size());
    QTextStream(stdout) << QString::fromUtf8(echo) << Qt::endl;
    return echo == payload ? Reply : AgentError;
}

// One request on a connection of its own, up to the first reply line.
struct Exchange
{
    enum Outcome { Line, NoLine, ConnectFailed } outcome = NoLine;
    QString line;         // the reply line, without "\r\n"
    QByteArray partial;   // what came before the time-out or the close, when no whole line did
    QString failure;      // why no line came
    qint64 elapsedMs = 0; // from sending the request to the reply (or giving up)
};

Exchange exchange(const Target& target, const QString& source, const QByteArray& request, int timeoutMs)
{
    Exchange result;
    QTcpSocket socket;
    if (!source.isEmpty() && !socket.bind(QHostAddress(source))) {
        result.outcome = Exchange::ConnectFailed;
        result.failure = QStringLiteral("cannot bind to %1: %2").arg(source, socket.errorString());
        return result;
    }
    socket.connectToHost(target.host, target.port);
    if (!socket.waitForConnected(timeoutMs)) {
        result.outcome = Exchange::ConnectFailed;
        result.failure = socket.errorString();
        return result;
    }
    socket.write(request);
    socket.flush();

    QElapsedTimer clock;
    clock.start();
    QByteArray received;
    while (!received.contains("\r\n")) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || !socket.waitForReadyRead(int(left))) {
            result.elapsedMs = clock.elapsed();
            result.partial = received;
            result.failure = socket.state() == QAbstractSocket::ConnectedState
                                 ? QStringLiteral("no reply within %1 ms").arg(timeoutMs)
                                 : QStringLiteral("the agent closed the connection");
            return result;
        }
        received += socket.readAll();
    }
    result.elapsedMs = clock.elapsed();
    result.outcome = Exchange::Line;
    result.line = QString::fromUtf8(received.left(received.indexOf("\r\n")));
    return result;
}

int tcpRequest(const Target& target, const QString& source, const QByteArray& request, int timeoutMs)
{
    const Exchange result = exchange(target, source, request, timeoutMs);
    switch (result.outcome) {
    case Exchange::ConnectFailed:
        printError(result.failure);
        return ConnectionFailed;
    case Exchange::NoLine:
        if (!result.partial.isEmpty())
            QTextStream(stdout) << QString::fromUtf8(result.partial) << Qt::endl;
        printError(result.failure);
        return NoReply;
    case Exchange::Line:
        break;
    }
    QTextStream(stdout) << result.line << Qt::endl;
    return result.line.startsWith(QLatin1String("AgentError")) ? AgentError : Reply;
}

// Every read-only command once, each on a connection of its own: a reply that comes after its
// time-out can then never be taken for the next command's, and a request the agent drops without
// a reply leaves nothing behind for the next one.
int survey(const Target& target, const QString& source, const QString& password, bool passwordGiven,
           int timeoutMs, bool json)
{
    QList<SurveyResult> results;
    SurveyFindings found;
    for (const QString& command : surveyCommands()) {
        const QString request = surveyRequest(command, found);
        QByteArray bytes = request.toUtf8();
        if (passwordGiven)
            bytes = "CHKPASS#" + password.toUtf8() + '#' + bytes;
        const Exchange result = exchange(target, source, bytes, timeoutMs);
        // An agent that cannot be reached at all would only fail the same way 29 times.
        if (results.isEmpty() && result.outcome == Exchange::ConnectFailed) {
            printError(
                QStringLiteral("cannot connect to %1:%2: %3").arg(target.host).arg(target.port).arg(result.failure));
            return ConnectionFailed;
        }
        const QString failure = result.outcome == Exchange::ConnectFailed
                                    ? QStringLiteral("connection failed: ") + result.failure
                                    : result.failure;
        results << surveyResult(command, request, result.outcome == Exchange::Line ? result.line : QString(),
                                failure, result.elapsedMs);
        learnFromReply(command, results.last().reply, found);
    }

    QStringList warnings;
    if (servedWithoutPassword(results, passwordGiven))
        warnings << passwordWarning(target.port);
    const QString agent = (target.host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2"))
                              .arg(target.host)
                              .arg(target.port);
    if (json)
        QTextStream(stdout) << QString::fromUtf8(surveyJson(agent, passwordGiven, results, warnings));
    else
        QTextStream(stdout) << surveyTable(results);
    for (const QString& warning : qAsConst(warnings))
        printError(warning);

    for (const SurveyResult& result : qAsConst(results))
        if (result.status != SurveyStatus::Answered)
            return AgentError;
    return Reply;
}

// The password encoded with a salt of its own, "%" in place of every "#" (which separates request
// fields): GETIPMILIST#host#lanplus#admin#<this>#623.
int printIpmiPassword(QString password)
{
    if (password == QLatin1String("-")) {
        QTextStream in(stdin);
        password = in.readLine();
    }
    if (password.isEmpty()) {
        printError(QStringLiteral("the IPMI password is empty"));
        return Usage;
    }
    // The form keeps one byte per character.
    for (const QChar c : qAsConst(password)) {
        if (c.unicode() > 0xFF) {
            printError(QStringLiteral("the IPMI password form carries only Latin-1 characters"));
            return Usage;
        }
    }
    QTextStream(stdout) << encode128(password).replace(QLatin1Char('#'), QLatin1Char('%')) << Qt::endl;
    return Reply;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hostalyx-query"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Send one request to a hostalyxd agent and print its reply."));
    parser.addHelpOption();
    const QCommandLineOption password({QStringLiteral("p"), QStringLiteral("password")},
                                      QStringLiteral("Prefix the request with CHKPASS and this password."),
                                      QStringLiteral("password"));
    const QCommandLineOption udp({QStringLiteral("u"), QStringLiteral("udp")},
                                 QStringLiteral("Send TEXT (default \"ping\") as a UDP datagram and wait for the echo."));
    const QCommandLineOption timeout({QStringLiteral("t"), QStringLiteral("timeout")},
                                     QStringLiteral("Seconds to wait for the reply (default 10)."),
                                     QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption source({QStringLiteral("s"), QStringLiteral("source")},
                                    QStringLiteral("Local address to connect from."), QStringLiteral("address"));
    const QCommandLineOption ipmiPassword(
        {QStringLiteral("e"), QStringLiteral("encode-ipmi-password")},
        QStringLiteral("Print the IPMI password in the form GETIPMILIST and GETIPMIPARAM requests carry it, and exit "
                       "(\"-\" reads it from standard input, keeping it off the command line)."),
        QStringLiteral("password"));
    const QCommandLineOption surveyOption(
        QStringLiteral("survey"),
        QStringLiteral("Send every read-only command once, with arguments that change nothing, and print a table: "
                       "command, answered / error / no reply, time, the reply in short or the agent's error text "
                       "(no request argument). Exit status 0 when every command answered."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("With --survey: print the survey as JSON."));
    parser.addOptions({password, udp, timeout, source, ipmiPassword, surveyOption, json});
    parser.addPositionalArgument(QStringLiteral("host[:port]"), QStringLiteral("The agent (port 45668 by default)."));
    parser.addPositionalArgument(QStringLiteral("request"), QStringLiteral("For example 'GETMEM#0' or 'GETVER#'."));
    parser.process(app);

    if (parser.isSet(ipmiPassword))
        return printIpmiPassword(parser.value(ipmiPassword));

    const QStringList arguments = parser.positionalArguments();
    Target target;
    bool timeoutOk = false;
    const double seconds = parser.value(timeout).toDouble(&timeoutOk);
    const bool surveying = parser.isSet(surveyOption);
    const bool needsRequest = !parser.isSet(udp) && !surveying;
    if (arguments.isEmpty() || arguments.size() > 2 || (needsRequest && arguments.size() != 2) ||
        (surveying && (arguments.size() != 1 || parser.isSet(udp))) || (parser.isSet(json) && !surveying) ||
        !parseTarget(arguments.at(0), target) || !timeoutOk || !(seconds > 0) || !std::isfinite(seconds)) {
        parser.showHelp(Usage);
    }
    // Past the int range Qt's waits would take the time-out for "wait forever".
    const int timeoutMs = int(qBound(1.0, seconds * 1000, double(std::numeric_limits<int>::max())));

    if (surveying)
        return survey(target, parser.value(source), parser.value(password), parser.isSet(password), timeoutMs,
                      parser.isSet(json));

    if (parser.isSet(udp))
        return udpEcho(target, arguments.size() > 1 ? arguments.at(1).toUtf8() : QByteArray("ping"), timeoutMs);

    QByteArray request = arguments.at(1).toUtf8();
    if (parser.isSet(password))
        request = "CHKPASS#" + parser.value(password).toUtf8() + '#' + request;
    return tcpRequest(target, parser.value(source), request, timeoutMs);
}
