// Echoes every datagram on the agent's port, so the console can see the agent is alive.
#pragma once

#include <QObject>

class QUdpSocket;

class UdpServer : public QObject
{
    Q_OBJECT
public:
    explicit UdpServer(quint16 port);
    ~UdpServer() override;

private slots:
    void readData();

private:
    QUdpSocket* udpSocket = nullptr;
    quint16 port;
};
