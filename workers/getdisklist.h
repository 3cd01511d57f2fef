#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QTcpSocket;

// GETDISKLIST: the device names of the mounted real file systems, each once.
class GETDISKLIST_Worker : public QObject
{
    Q_OBJECT
public:
    explicit GETDISKLIST_Worker(QTcpSocket* socket);

public slots:
    void process();
    void getDisks(QStringList& disks);

signals:
    void finished(QTcpSocket* socket, QStringList disks, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QStringList disks;
};
