#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

class QTcpSocket;

// The totals and free amounts that `free` reports; -1 where the table gave no value.
struct MemoryTable
{
    qint64 ramTotal = -1;
    qint64 ramFree = -1;
    qint64 swapTotal = -1;
    qint64 swapFree = -1;
};

MemoryTable parseFreeOutput(const QString& output);

// The figure the console asks for: 0 RAM in use (%), 2 swap in use (%), 3 swap in use (bytes),
// 4 RAM and swap free (bytes), 1 and anything else RAM free (MiB). False when the table lacks a
// value or has no RAM total.
bool memoryValue(const MemoryTable& table, uint selector, qint64& value);

// GETMEM: one memory figure of the host, from `free -b`.
class GETMEM_Worker : public QObject
{
    Q_OBJECT
public:
    GETMEM_Worker(QTcpSocket* socket, const unsigned int& selector);

public slots:
    void process();
    void getMemoryInfo(uint selector, long& value);
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, long memorySize, int code, QString errorMessage);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    uint selector;
};
