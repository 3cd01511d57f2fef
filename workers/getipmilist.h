#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QTcpSocket;

// GETIPMILIST: every sensor of a baseboard management controller with its reading and unit, read
// over the network with ipmitool.
class GETIPMILIST_Worker : public QObject
{
    Q_OBJECT
public:
    // The password as the request carries it: encoded, "%" in place of "#".
    GETIPMILIST_Worker(QTcpSocket* socket, const QString& host, const QString& interface, const QString& user,
                       const QString& password, unsigned int port);

    // The rows of `ipmitool sensor` as "name,reading,unit", in the tool's order.
    static QStringList parseSensors(const QString& output);
    // The sensor list of the reply, entries joined by "$%"; the password is the decoded one.
    QString getSensorsList(const QString& host, const QString& interface, const QString& user,
                           const QString& password, unsigned int port);

public slots:
    void process();
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, const QString& sensorsList, int code, const QString& error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QString host;
    QString interface;
    QString user;
    QString password;
    unsigned int port;
    QString sensorsList;
};
