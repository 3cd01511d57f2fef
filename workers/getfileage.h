#pragma once

#include <QObject>
#include <QString>

class QTcpSocket;

// GETFILEAGE: creation, access and modification times of a file, in seconds since the epoch.
class GETFILEAGE_Worker : public QObject
{
    Q_OBJECT
public:
    GETFILEAGE_Worker(QTcpSocket* socket, const QString& path);

public slots:
    void process();
    bool getFileAge(const QString& path, int& creationDate, int& accessDate, int& writeDate);

signals:
    void finished(QTcpSocket* socket, int creationDate, int accessDate, int writeDate, bool result, int code,
                  QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QString path;
    int creationDate = 0;
    int accessDate = 0;
    int writeDate = 0;
};
