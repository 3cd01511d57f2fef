#include "workers/getprrnlist.h"

#include "workers/checkedtool.h"

const QString PrinterListCommand = QStringLiteral("/bin/sh -c \"lpstat -p | awk '{print $2}'\"");

// lpstat -p | awk '{print $2}'
// over lines such as
//   printer HP-Deskjet-9600 is idle.  enabled since Sat 27 Mar 2010 11:31:06 PM PDT
//   Drucker MeinPDFDrucker ist im Leerlauf.  Aktiviert seit ...
// prints the queue names:
//   HP-Deskjet-9600
QStringList parsePrinterList(const QString& output)
{
    QStringList names;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        names.append(line.trimmed());
    return names;
}

GETPRRNLIST_Worker::GETPRRNLIST_Worker(QTcpSocket* socket) : QObject(nullptr), socket(socket)
{
}

void GETPRRNLIST_Worker::process()
{
    printers.clear();
    error.clear();
    getPrinters(printers);
    emit finished(socket, printers, code, error);
}

void GETPRRNLIST_Worker::getPrinters(QStringList& list)
{
    // The status is awk's: a host without a print system has lpstat fail and awk print nothing,
    // which is an empty list.
    QString output;
    if (runCheckedTool(this, ToolCommand::commandString(PrinterListCommand),
                       LOG_PLACE("GETPRRNLIST", "workers/getprrnlist"), code, error, output))
        list += parsePrinterList(output);
}

void GETPRRNLIST_Worker::finishedProcess(int exitCode, QProcess::ExitStatus)
{
    code = exitCode;
}
