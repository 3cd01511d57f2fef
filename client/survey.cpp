/*
 * Builds the requests of a read-only host survey from a fixed table of steps, learns from listing
 * replies the objects that later steps ask about, and turns each exchange into a classified,
 * shortened result for a text table or a JSON document. The caller walks surveyCommands in order,
 * asks surveyRequest for each with the current SurveyFindings, sends it, then passes the reply to
 * learnFromReply and surveyResult. The order matters: each step about one object comes after the
 * listing that fills its finding, or it is sent with an empty argument. Once all results are in,
 * servedWithoutPassword checks them and passwordWarning gives the message to show.
 */
#include "client/survey.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

namespace {

// Both headers include the "$#" field separator, so a success line reads
// "AgentReply$#field$#field$#" and its first field starts right after the header.
const QString ReplyHeader = QStringLiteral("AgentReply$#");
const QString ErrorHeader = QStringLiteral("AgentError$#");
// Longer details are cut: the whole reply is in the JSON output.
const int MaxDetailLength = 100;

// One survey step: the command word shown in the results, and a capture-free lambda that builds
// the whole request line from the findings gathered so far.
struct SurveyStep
{
    const char* command;
    QString (*request)(const SurveyFindings& found);
};

// Harmless arguments: the root's own files and folders, the agent host's loopback for ping, the
// in-band IPMI interface of the agent's host (no address to reach over the network), and the first
// object of each listing.
const SurveyStep surveySteps[] = {
    {"GETVER", [](const SurveyFindings&) { return QStringLiteral("GETVER#"); }},
    {"GETWORKTIME", [](const SurveyFindings&) { return QStringLiteral("GETWORKTIME#"); }},
    {"GETMEM", [](const SurveyFindings&) { return QStringLiteral("GETMEM#0"); }},
    {"GETCPUUSAGE", [](const SurveyFindings&) { return QStringLiteral("GETCPUUSAGE#"); }},
    {"GETPROCCOUNT", [](const SurveyFindings&) { return QStringLiteral("GETPROCCOUNT#"); }},
    {"GETPROCLIST", [](const SurveyFindings&) { return QStringLiteral("GETPROCLIST#"); }},
    {"GETDISKLIST", [](const SurveyFindings&) { return QStringLiteral("GETDISKLIST#"); }},
    {"GETDSPACE", [](const SurveyFindings& f) { return QStringLiteral("GETDSPACE#") + f.disk; }},
    {"GETDISKUSAGE", [](const SurveyFindings&) { return QStringLiteral("GETDISKUSAGE#"); }},
    {"FILEEXISTS", [](const SurveyFindings&) { return QStringLiteral("FILEEXISTS#/etc/passwd#0#0#0##-1#-1#0"); }},
    {"GETFILESIZE", [](const SurveyFindings&) { return QStringLiteral("GETFILESIZE#/etc/passwd#0#0#0"); }},
    {"GETFILEAGE", [](const SurveyFindings&) { return QStringLiteral("GETFILEAGE#/etc/passwd"); }},
    {"FOLDEREXISTS", [](const SurveyFindings&) { return QStringLiteral("FOLDEREXISTS#/etc#0#0#0#0#0"); }},
    {"FOLDERSIZE", [](const SurveyFindings&) { return QStringLiteral("FOLDERSIZE#/etc"); }},
    {"GETSMARTDRVLIST", [](const SurveyFindings&) { return QStringLiteral("GETSMARTDRVLIST#"); }},
    {"GETSMART", [](const SurveyFindings& f) { return QStringLiteral("GETSMART#") + f.drive; }},
    {"GETSMARTATTRLIST", [](const SurveyFindings& f) { return QStringLiteral("GETSMARTATTRLIST#") + f.drive; }},
    {"GETSMARTPARAM",
     [](const SurveyFindings& f) { return QStringLiteral("GETSMARTPARAM#%1#%2").arg(f.drive, f.smartAttribute); }},
    {"GETMBSENSORSTREE", [](const SurveyFindings&) { return QStringLiteral("GETMBSENSORSTREE#"); }},
    {"GETMBSENSORVALUE", [](const SurveyFindings& f) { return QStringLiteral("GETMBSENSORVALUE#") + f.sensor; }},
    {"GETIPMILIST", [](const SurveyFindings&) { return QStringLiteral("GETIPMILIST#localhost#open###623"); }},
    {"GETIPMIPARAM",
     [](const SurveyFindings& f) { return QStringLiteral("GETIPMIPARAM#localhost#open###%1#623").arg(f.ipmiSensor); }},
    {"GETSVCLIST", [](const SurveyFindings&) { return QStringLiteral("GETSVCLIST#"); }},
    {"GETSVCSTATE", [](const SurveyFindings& f) { return QStringLiteral("GETSVCSTATE#") + f.service; }},
    {"GETPRRNLIST", [](const SurveyFindings&) { return QStringLiteral("GETPRRNLIST#"); }},
    {"GETPRNSTATE", [](const SurveyFindings& f) { return QStringLiteral("GETPRNSTATE#") + f.printer; }},
    {"GETUSERLIST", [](const SurveyFindings&) { return QStringLiteral("GETUSERLIST#"); }},
    {"GETSOFTLIST", [](const SurveyFindings&) { return QStringLiteral("GETSOFTLIST#"); }},
    {"PING", [](const SurveyFindings&) { return QStringLiteral("PING#127.0.0.1#32#1000#1"); }},
};

// The fields of a success reply after its header; none for anything else.
QStringList replyFields(const QString& reply)
{
    // Anything that is not a success reply, error replies and null included, yields no fields, so
    // every helper built on this returns an empty result for it.
    if (!reply.startsWith(ReplyHeader))
        return {};
    QString body = reply.mid(ReplyHeader.size());
    // One trailing separator is chopped so that the split does not end in an empty field:
    // "AgentReply$#0$#a$%b$%$#" gives the fields "0" and "a$%b$%".
    if (body.endsWith(QLatin1String("$#")))
        body.chop(2);
    return body.split(QStringLiteral("$#"));
}

// The first non-blank item of a "$%" list in field `index` of a success reply.
QString firstListed(const QString& reply, int index)
{
    const QStringList fields = replyFields(reply);
    if (index >= fields.size())
        return QString();
    // Blank and whitespace-only items are skipped, but the item returned keeps its own blanks, so
    // callers trim where they need to. For field 1 "a$%b$%" the result is "a".
    for (const QString& item : fields.at(index).split(QStringLiteral("$%")))
        if (!item.trimmed().isEmpty())
            return item;
    return QString();
}

// The identifier of the first reading of the sensor tree: chip\label:reading.
QString firstSensor(const QString& tree)
{
    QXmlStreamReader xml(tree);
    QString chip, label, name;
    // A parse error ends the walk, and then nothing has been found, so the result is empty.
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef element = xml.name();
        if (element == QLatin1String("HardwareName"))
            chip = xml.readElementText().trimmed();
        else if (element == QLatin1String("SensorType"))
            label = xml.readElementText().trimmed();
        else if (element == QLatin1String("SensorName")) {
            // chip and label carry over between elements, so a reading takes the last HardwareName
            // and SensorType seen before it. The label may be empty, but the chip and the name may
            // not. For example, chip "chipA", type "Temperature" and name "CPU" give
            // "chipA\Temperature:CPU".
            name = xml.readElementText().trimmed();
            if (!chip.isEmpty() && !name.isEmpty())
                return chip + QLatin1Char('\\') + label + QLatin1Char(':') + name;
        }
    }
    return QString();
}

// Shortens one reply field. For example, "a$%b$%c$%d$%" splits into five items, loses the empty
// last one and becomes "4 items: a, b, ...". A field without "$%", such as "0", stays "0".
QString shortList(const QString& field)
{
    QStringList items = field.split(QStringLiteral("$%"));
    // The size guard keeps the single item of an empty field, so an empty field shows as empty.
    if (items.size() > 1 && items.last().isEmpty())
        items.removeLast();  // the accumulated form ends every item with "$%"
    for (QString& item : items)
        item.replace(QLatin1String("$:"), QLatin1String(":"));
    // A few values (free and total space, three file times) are shown whole; a list is counted.
    if (items.size() <= 3)
        return items.join(QStringLiteral(", "));
    return QStringLiteral("%1 items: %2, %3, ...").arg(items.size()).arg(items.at(0), items.at(1));
}

// Counts the literal tags "<Hardware>" and "<Sensor>" as substrings, so a tag written with
// attributes is not counted.
QString shortTree(const QString& field)
{
    return QStringLiteral("sensor tree: %1 chips, %2 readings")
        .arg(field.count(QLatin1String("<Hardware>")))
        .arg(field.count(QLatin1String("<Sensor>")));
}

// Turns line breaks into spaces and keeps at most MaxDetailLength characters: a 150-character text
// becomes its first 97 characters plus "...", which is exactly 100.
QString cut(const QString& text)
{
    QString oneLine = text;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (oneLine.size() <= MaxDetailLength)
        return oneLine;
    return oneLine.left(MaxDetailLength - 3) + QStringLiteral("...");
}

} // namespace

QStringList surveyCommands()
{
    // The order is the order of the surveySteps table, which puts each listing before the steps
    // that use what it found.
    QStringList commands;
    for (const SurveyStep& step : surveySteps)
        commands << QLatin1String(step.command);
    return commands;
}

QString surveyRequest(const QString& command, const SurveyFindings& found)
{
    for (const SurveyStep& step : surveySteps)
        if (command == QLatin1String(step.command))
            return step.request(found);
    // A command word that is not in the table gives a null string.
    return QString();
}

void learnFromReply(const QString& command, const QString& reply, SurveyFindings& found)
{
    // Only the seven listing commands below update the findings. Each one overwrites its field, so
    // an error or an empty listing sets the field to empty and the dependent request goes out with
    // an empty argument.
    if (command == QLatin1String("GETDISKLIST")) {
        found.disk = firstListed(reply, 1);
    } else if (command == QLatin1String("GETSMARTDRVLIST")) {
        // serial=model sn: serial - 500 GB%/dev/sda
        const QString entry = firstListed(reply, 1);
        // The drive is the part after the last '%'; an entry without '%' gives no drive.
        found.drive = entry.contains(QLatin1Char('%')) ? entry.section(QLatin1Char('%'), -1) : QString();
    } else if (command == QLatin1String("GETSMARTATTRLIST")) {
        // ATA: Raw Read Error Rate$:1 (asked by its number); NVMe: Critical Warning$:0 (by its name).
        const QString entry = firstListed(reply, 1);
        const QString id = entry.section(QStringLiteral("$:"), -1);
        // The last "$:" part is the attribute's number, and "0" means the attribute is asked for
        // by its name: "Critical Warning$:0" yields "Critical Warning", while "Raw Read Error
        // Rate$:1" yields "1".
        found.smartAttribute = id == QLatin1String("0") ? entry.section(QStringLiteral("$:"), 0, 0) : id;
    } else if (command == QLatin1String("GETMBSENSORSTREE")) {
        // value(1) gives an empty string when the reply has fewer than two fields, and firstSensor
        // then finds nothing.
        found.sensor = firstSensor(replyFields(reply).value(1));
    } else if (command == QLatin1String("GETIPMILIST")) {
        // Only the part before the first comma of the first IPMI item is kept.
        found.ipmiSensor = firstListed(reply, 1).section(QLatin1Char(','), 0, 0).trimmed();
    } else if (command == QLatin1String("GETSVCLIST")) {
        found.service = firstListed(reply, 1).trimmed();
    } else if (command == QLatin1String("GETPRRNLIST")) {
        found.printer = firstListed(reply, 1).trimmed();
    }
}

QString shortReply(const QString& reply)
{
    QStringList fields = replyFields(reply);
    for (QString& field : fields)
        field = field.startsWith(QLatin1String("<?xml")) ? shortTree(field) : shortList(field);
    return fields.join(QStringLiteral(" | "));
}

QString errorDetail(const QString& reply)
{
    // Assumes that the reply begins with ErrorHeader; the text after it is the agent's error.
    const QString text = reply.mid(ErrorHeader.size());
    // Only the bare codes 5 and 6, the server's own refusals, are spelt out; any other text is
    // passed on.
    if (text == QLatin1String("5"))
        return QStringLiteral("5: password refused");
    if (text == QLatin1String("6"))
        return QStringLiteral("6: this address is not on the agent's IP filter");
    if (text.isEmpty())
        return QStringLiteral("(no error text)");
    // Tool reports travel with their line feeds written as "$%".
    return QString(text).replace(QLatin1String("$%"), QLatin1String(" / "));
}

SurveyResult surveyResult(const QString& command, const QString& request, const QString& reply,
                          const QString& failure, qint64 elapsedMs)
{
    SurveyResult result;
    result.command = command;
    result.request = request;
    result.reply = reply;
    result.elapsedMs = elapsedMs;
    // A null reply means nothing was received, and the failure text becomes the detail. This test
    // must come before the isEmpty test, because a null string is also empty.
    if (reply.isNull()) {
        result.status = SurveyStatus::NoReply;
        result.detail = failure;
    } else if (reply.startsWith(ReplyHeader)) {
        result.status = SurveyStatus::Answered;
        result.detail = shortReply(reply);
    } else if (reply.startsWith(ErrorHeader) || reply.isEmpty()) {
        // TURNOFF's failure is an empty line; no surveyed command sends one, but a line is a reply.
        result.status = SurveyStatus::Error;
        result.detail = reply.isEmpty() ? QStringLiteral("(empty reply)") : errorDetail(reply);
    } else {
        result.status = SurveyStatus::Error;
        // Any other line is an error, shown whole before it is cut.
        result.detail = QStringLiteral("not a reply of the agent: ") + reply;
    }
    // Every detail, the failure text included, ends up as one line of at most 100 characters.
    result.detail = cut(result.detail);
    return result;
}

QString statusText(SurveyStatus status)
{
    // NoReply falls through to the "no reply" after the switch, and so would any value outside the
    // enum.
    switch (status) {
    case SurveyStatus::Answered:
        return QStringLiteral("answered");
    case SurveyStatus::Error:
        return QStringLiteral("error");
    case SurveyStatus::NoReply:
        break;
    }
    return QStringLiteral("no reply");
}

bool servedWithoutPassword(const QList<SurveyResult>& results, bool passwordGiven)
{
    if (passwordGiven)
        return false;
    // Null replies say nothing about the server and are skipped. Any other reply, even an agent
    // error other than the exact refusals 5 and 6, shows that a request without a password was
    // accepted. With no replies at all the result is false.
    for (const SurveyResult& result : results) {
        if (result.reply.isNull())
            continue;
        if (result.reply != QLatin1String("AgentError$#5") && result.reply != QLatin1String("AgentError$#6"))
            return true;
    }
    return false;
}

QString passwordWarning(quint16 port)
{
    return QStringLiteral("warning: the agent served requests without a password: anyone who reaches port %1 can "
                          "query it (see SECURITY in hostalyxd(8))")
        .arg(port);
}

QString surveyTable(const QList<SurveyResult>& results)
{
    // The command column is at least as wide as its heading, 7 characters, and grows to the
    // longest command, for example 16 for "GETSMARTATTRLIST".
    int commandWidth = int(qstrlen("COMMAND"));
    for (const SurveyResult& result : results)
        commandWidth = qMax(commandWidth, result.command.size());
    const auto row = [commandWidth](const QString& command, const QString& status, const QString& time,
                                    const QString& detail) {
        // Negative widths left-align the command and the status, and the time is right-aligned in
        // 8 columns. trimmed drops the trailing padding when the detail is empty.
        return QStringLiteral("%1  %2  %3  %4")
                   .arg(command, -commandWidth)
                   .arg(status, -8)
                   .arg(time, 8)
                   .arg(detail)
                   .trimmed() +
               QLatin1Char('\n');
    };
    QString table = row(QStringLiteral("COMMAND"), QStringLiteral("RESULT"), QStringLiteral("TIME"),
                        QStringLiteral("DETAIL"));
    for (const SurveyResult& result : results)
        table += row(result.command, statusText(result.status), QStringLiteral("%1 ms").arg(result.elapsedMs),
                     result.detail);
    return table;
}

QByteArray surveyJson(const QString& agent, bool passwordGiven, const QList<SurveyResult>& results,
                      const QStringList& warnings)
{
    QJsonArray commands;
    int answered = 0;
    for (const SurveyResult& result : results) {
        if (result.status == SurveyStatus::Answered)
            ++answered;
        // A missing reply is written as JSON null rather than as an empty string, which keeps it
        // apart from an empty reply line.
        commands.append(QJsonObject{
            {QStringLiteral("command"), result.command},
            {QStringLiteral("request"), result.request},
            {QStringLiteral("result"), statusText(result.status)},
            {QStringLiteral("ms"), result.elapsedMs},
            {QStringLiteral("detail"), result.detail},
            {QStringLiteral("reply"), result.reply.isNull() ? QJsonValue() : QJsonValue(result.reply)},
        });
    }
    // answered counts only Answered results, while total counts every result.
    const QJsonObject survey{
        {QStringLiteral("agent"), agent},
        {QStringLiteral("password"), passwordGiven},
        {QStringLiteral("answered"), answered},
        {QStringLiteral("total"), results.size()},
        {QStringLiteral("commands"), commands},
        {QStringLiteral("warnings"), QJsonArray::fromStringList(warnings)},
    };
    return QJsonDocument(survey).toJson(QJsonDocument::Indented);
}
