#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

class QTcpSocket;

// The value `sensors -A -u` prints for one reading, named "chip\label:sub-feature"
// ("coretemp-isa-0000\Core 0:temp2_input"); blanks around the three parts do not count, the label
// is compared without regard to case. Only the first chip of that name is searched, and in it only
// the first label of that name. Empty when nothing matches.
QString findSensorValue(const QString& output, const QString& sensor);

// GETMBSENSORVALUE: the current reading of one hardware monitoring sensor.
class GETMBSENSORVALUE_Worker : public QObject
{
    Q_OBJECT
public:
    GETMBSENSORVALUE_Worker(QTcpSocket* socket, const QString& sensor);

public slots:
    void process();
    void getSensorValue(const QString& sensor, QString& sensorValue);
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, QString sensorValue, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QString sensor;
};
