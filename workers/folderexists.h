#pragma once

#include <QFileInfo>
#include <QObject>
#include <QString>

class QTcpSocket;

// FOLDEREXISTS: existence of a directory and its file count compared with a threshold.
class FOLDEREXISTS_Worker : public QObject
{
    Q_OBJECT
public:
    FOLDEREXISTS_Worker(QTcpSocket* socket, const QString& path, const bool& detailedCheck, const bool& countFiles,
                        unsigned int compareMode, unsigned int threshold, const bool& recursive);

public slots:
    void process();
    uint getDirInfo(const QString& path, const bool& detailedCheck, const bool& countFiles, unsigned int compareMode,
                    unsigned int threshold, const bool& recursive);
    bool isDirectoryExist(const QFileInfo& fi);
    uint getDirCountFiles(const QString& path, const bool& recursive);

signals:
    void finished(QTcpSocket* socket, uint count, uint code, QString error);

private:
    uint code = 0;
    QString error;
    QTcpSocket* socket;
    QString path;
    bool detailedCheck;
    bool countFiles;
    unsigned int compareMode;
    unsigned int threshold;
    bool recursive;
    uint count = 0;
};
