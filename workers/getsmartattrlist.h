#pragma once

#include <QMultiMap>
#include <QObject>
#include <QProcess>
#include <QString>

class QTcpSocket;

// The attributes a report lists: ATA attribute ID -> the agent's own name for it; NVMe health
// fields all under key 0, by the name smartctl prints.
QMultiMap<uint, QString> parseSmartAttrList(const QString& report);

// GETSMARTATTRLIST: the attributes a drive reports, for the console to pick from.
class GETSMARTATTRLIST_Worker : public QObject
{
    Q_OBJECT
public:
    GETSMARTATTRLIST_Worker(QTcpSocket* socket, const QString& device);

public slots:
    void process();
    void getSmartAttrList(const QString& device, QMultiMap<uint, QString>& attributes);
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, QMultiMap<uint, QString> smartAttributesMap, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QString device;
};
