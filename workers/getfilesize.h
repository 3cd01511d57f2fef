#pragma once

#include <QObject>
#include <QString>

class QTcpSocket;

// GETFILESIZE: the size of a file in a chosen unit, compared with a threshold.
class GETFILESIZE_Worker : public QObject
{
    Q_OBJECT
public:
    GETFILESIZE_Worker(QTcpSocket* socket, const QString& path, unsigned int compareMode, long threshold,
                       unsigned int sizeUnit);

public slots:
    void process();
    long getFileSize(const QString& path, unsigned int compareMode, long threshold, unsigned int sizeUnit);

signals:
    void finished(QTcpSocket* socket, long totalFileSize, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QString path;
    unsigned int compareMode;
    long threshold;
    unsigned int sizeUnit;
    long totalFileSize = -1;
};
