// Echoes every datagram on the agent's port, so the console can see the agent is alive.
#pragma once

#include <QObject>

#include <atomic>
#include <memory>
#include <thread>

class QUdpSocket;

class UdpServer : public QObject
{
    Q_OBJECT
public:
    explicit UdpServer(quint16 port);
    // Stops the echo and waits for its thread.
    ~UdpServer() override;

private slots:
    // The echo loop: runs on a thread of its own until the server is deleted.
    void readData();

private:
    // Binds the port, as Qt binds "any address" (IPv6 and IPv4); the echo then runs on its own copy
    // of the descriptor.
    QUdpSocket* udpSocket = nullptr;
    quint16 port;
    int echoDescriptor = -1;
    // Room for the largest datagram, touched only as far as datagrams fill it.
    std::unique_ptr<char[]> datagram;
    std::atomic<bool> stopping{false};
    std::thread echoThread;
};
