#pragma once

#include <QObject>
#include <QString>

class QTcpSocket;

// GETDSPACE: available and total bytes of the file system mounted from one device.
class GETDSPACE_Worker : public QObject
{
    Q_OBJECT
public:
    GETDSPACE_Worker(QTcpSocket* socket, const QString& device);

public slots:
    void process();

signals:
    void finished(QTcpSocket* socket, long freeSize, long totalSize, int code, QString errorMessage);

private:
    int code = 0;
    QTcpSocket* socket;
    QString device;
};
