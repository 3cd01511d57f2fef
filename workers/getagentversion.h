#pragma once

#include <QObject>
#include <QString>

class QTcpSocket;

// GETVER: the agent's own version.
class GETAGENTVERSION_Worker : public QObject
{
    Q_OBJECT
public:
    explicit GETAGENTVERSION_Worker(QTcpSocket* socket);

public slots:
    void process();

signals:
    void finished(QTcpSocket* socket, QString agentVersion, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
};
