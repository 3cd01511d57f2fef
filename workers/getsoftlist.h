#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QTcpSocket;

// The query the shell runs: every installed package's summary on a line of its own (the query
// format ends with a real line feed inside the quotes).
extern const QString SoftwareListQuery;

// The summaries, one a line, as they stand (leading blanks kept); empty lines dropped, repeats kept.
QStringList parseSoftList(const QString& output);

// GETSOFTLIST: the summary of every installed RPM package.
class GETSOFTLIST_Worker : public QObject
{
    Q_OBJECT
public:
    explicit GETSOFTLIST_Worker(QTcpSocket* socket);

public slots:
    void process();
    void getSoftList(QStringList& list);
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, QStringList softlist, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QStringList softlist;
};
