#pragma once

#include <QFileInfo>
#include <QObject>
#include <QString>

class QTcpSocket;

// FILEEXISTS: existence and readability of a file, and a search for a text in what was appended
// to it since the offset the console hands back.
class FILEEXISTS_Worker : public QObject
{
    Q_OBJECT
public:
    FILEEXISTS_Worker(QTcpSocket* socket, const QString& fileName, const bool& detailedCheck, const bool& checkContent,
                      const bool& expectFound, const QString& searchString, const bool& caseIgnore,
                      const bool& isUnicode, long long lastReadPos);

public slots:
    void process();
    void getFileInfo(const QString& fileName, const bool& detailedCheck, const bool& checkContent,
                     const bool& expectFound, const QString& searchString, const bool& caseIgnore,
                     const bool& isUnicode, QString& filename, long long& offset);
    bool isFileExist(const QFileInfo& fi, QString& filename);
    int scanFile(const QString& fileName, const QString& searchString, const bool& caseIgnore, const bool& isUnicode,
                 long long& lastReadPos);

signals:
    void finished(QTcpSocket* socket, QString filename, qlonglong offset, uint code, QString error);

private:
    uint code = 0;
    QString error;
    QTcpSocket* socket;
    QString fileName;
    bool detailedCheck;
    bool checkContent;
    bool expectFound;
    QString searchString;
    bool caseIgnore;
    bool isUnicode;
    long long lastReadPos;
    QString filename;
};
