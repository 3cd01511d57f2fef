#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

class QTcpSocket;

// The XML inventory of `sensors -A -u` output, on one line: a Hardware element per chip (its name in
// HardwareName), a Sensor per reading (label, sub-feature name and value as printed). Empty output
// gives an empty text.
QString buildSensorsTree(const QString& output);

// GETMBSENSORSTREE: every chip and reading of the host's hardware monitoring sensors, as XML.
class GETMBSENSORSTREE_Worker : public QObject
{
    Q_OBJECT
public:
    explicit GETMBSENSORSTREE_Worker(QTcpSocket* socket);

public slots:
    void process();
    void getSensorsTree(QString& sensorsTree);
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, QString sensorsTree, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QString sensorsTree;
};
