// Echoes every datagram on the agent's port, so the console can see the agent is alive.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;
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
    // Binds the port, as Qt binds "any address" (IPv6 and IPv4); the echo then runs on its own copy
    // of the descriptor (see readData).
    QUdpSocket* udpSocket = nullptr;
    quint16 port;
    int echoDescriptor = -1;
    QSocketNotifier* echoNotifier = nullptr;
    // Room for a batch of datagrams of the largest size, touched only as far as datagrams fill it.
    std::unique_ptr<char[]> datagrams;
};
