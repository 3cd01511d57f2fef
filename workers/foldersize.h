#pragma once

#include <QFileInfo>
#include <QObject>
#include <QString>

class QTcpSocket;

// FOLDERSIZE: the total size of the files under a directory, subdirectories included.
class FOLDERSIZE_Worker : public QObject
{
    Q_OBJECT
public:
    FOLDERSIZE_Worker(QTcpSocket* socket, const QString& path);

public slots:
    void process();
    qlonglong getDirSize(const QString& path);
    bool isDirectoryExist(const QFileInfo& fi);

signals:
    void finished(QTcpSocket* socket, qlonglong size, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QString path;
};
