#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>

class QTcpSocket;
struct ToolRun;

// The console sends a multi-line script as one field, with "$%" for each line feed.
QString scriptTextFromRequest(const QString& field);

// A request's time-out field in seconds, as milliseconds. One that is no number, or negative
// (which would mean waiting for ever), gives 10000; a very large one is capped at INT_MAX.
int scriptTimeoutMs(const QString& field);

// "<tempPath>/script_<msecs>", or "<tempPath>/script_<msecs>_<suffix>" when that name is taken.
QString scriptFileName(const QString& tempPath, qint64 msecs, const QString& suffix = QString());

// The file: "#!/bin/bash", a blank line, the script, and "echo $<name>" when a variable is to be
// returned; UTF-8, as the console sent it.
QByteArray scriptContent(const QString& scriptText, const QString& returnValueName);

// The error code of a script run that did not end normally: -3 not started, -4 timed out,
// -5 crashed.
int scriptFailureCode(const ToolRun& run);

// RUNSCRIPT: writes the console's bash script to a file of its own in the temporary directory,
// runs it within a time-out, returns what it printed when a variable was asked for, and removes
// the file.
class RUNSCRIPT_Worker : public QObject
{
    Q_OBJECT
public:
    RUNSCRIPT_Worker(QTcpSocket* socket, const QString& scriptText, const QString& language,
                     const QString& returnValueName, int timeoutMs);

public slots:
    void process();
    QString runScript(QString scriptText, QString language, QString returnValueName, int timeoutMs);
    // The path of a new file that no one else could have planted or linked; empty on failure.
    QString createScriptFile(QString scriptText, QString language, QString returnValueName);
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, QString result, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QString scriptText;
    QString language;
    QString returnValueName;
    int timeoutMs;
};
