#include "workers/getprnstate.h"

#include "workers/toolrunner.h"

// lpoptions -p MeinPDFDrucker
//   copies=1 device-uri=file:///dev/null ... printer-info='Ein Super Printer' printer-location
//   marker-names='tri-color\ ink,black\ ink' ... printer-state=3 printer-state-change-time=1601461118 ...
// One line of options; values with blanks are quoted, blanks inside quotes may be escaped too, and
// an option without a value stands alone.
bool lpoptionsValue(const QString& output, const QString& key, QString& value)
{
    QString word;
    int equals = -1;  // where the first "=" outside quotes is in `word`
    bool inWord = false;
    QChar quote;
    bool escaped = false;
    const auto endOfWord = [&]() {
        const bool found = inWord && equals >= 0 && word.left(equals) == key;
        if (found)
            value = word.mid(equals + 1);
        word.clear();
        equals = -1;
        inWord = false;
        return found;
    };
    for (const QChar c : output) {
        if (escaped) {
            word += c;
            escaped = false;
        } else if (c == QLatin1Char('\\')) {
            escaped = true;
            inWord = true;
        } else if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            inWord = true;
        } else if (c.isSpace()) {
            if (endOfWord())
                return true;
        } else {
            if (c == QLatin1Char('=') && equals < 0)
                equals = word.size();
            word += c;
            inWord = true;
        }
    }
    return endOfWord();
}

int printerStateFromValue(int value)
{
    static const int states[] = {3, 4, 6};
    // Compared before subtracting, so that no value can overflow.
    if (value < 3 || value > 5)
        return 1;
    return states[value - 3];
}

int printerStateFromOptions(const QString& output)
{
    QString text;
    if (!lpoptionsValue(output, QStringLiteral("printer-state"), text))
        return 1;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? printerStateFromValue(value) : 1;
}

GETPRNSTATE_Worker::GETPRNSTATE_Worker(QTcpSocket* socket, const QString& printer)
    : QObject(nullptr), socket(socket), printer(printer)
{
}

void GETPRNSTATE_Worker::process()
{
    error.clear();
    const int state = getPrinterState(printer);
    emit finished(socket, state, code, error);
}

int GETPRNSTATE_Worker::getPrinterState(QString& printer)
{
    const ToolRun run = runTool(this, ToolCommand::tool(QStringLiteral("lpoptions"), {QStringLiteral("-p"), printer}),
                                LOG_PLACE("GETPRNSTATE", "workers/getprnstate"));
    if (!run.ended) {
        code = -1;
        error = run.failureText;
        return -1;
    }
    // The code keeps lpoptions' exit status: a printer it does not know gives an error reply with an
    // empty text, whatever the output said.
    return printerStateFromOptions(run.text());
}

void GETPRNSTATE_Worker::finishedProcess(int exitCode, QProcess::ExitStatus)
{
    code = exitCode;
}
