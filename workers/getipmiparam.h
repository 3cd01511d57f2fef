#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

class QTcpSocket;

// GETIPMIPARAM: the reading of one named sensor of a baseboard management controller, read over the
// network with ipmitool.
class GETIPMIPARAM_Worker : public QObject
{
    Q_OBJECT
public:
    // The password as the request carries it: encoded, "%" in place of "#".
    GETIPMIPARAM_Worker(QTcpSocket* socket, const QString& host, const QString& interface, const QString& user,
                        const QString& password, const QString& sensor, unsigned int port);

    // The first word of the "Sensor Reading" line of `ipmitool sensor get`, a decimal number written
    // without trailing zeros ("1.300" gives "1.3"); "na" for a sensor that has no reading now,
    // "0x0" when there is no such line.
    static QString parseSensorValue(const QString& output);
    // The value of the reply; the password is the decoded one.
    QString getSensorValue(const QString& host, const QString& interface, const QString& user,
                           const QString& password, unsigned int port, const QString& sensor);

public slots:
    void process();
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, const QString& sensorValue, int code, const QString& error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QString host;
    QString interface;
    QString user;
    QString password;
    QString sensor;
    unsigned int port;
};
