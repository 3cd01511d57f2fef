#include "udpserver.h"

#include "general.h"

#include <QNetworkProxy>
#include <QUdpSocket>

#include <cstdlib>

static const char* const LogFileName = "udpserver";

// The port always comes from the settings, which the TCP server has loaded by now.
UdpServer::UdpServer(quint16) : QObject(nullptr), port(global::agentPrefs.AGENT_TCPPort)
{
    udpSocket = new QUdpSocket();
    udpSocket->setProxy(QNetworkProxy::NoProxy);
    if (!udpSocket->bind(QHostAddress::Any, port)) {
        if (global::debugMode)
            eventToLog(tr("Failed to start the UDP server: %1").arg(udpSocket->errorString()), NOT_COMMAND,
                       "UdpServer::UdpServer(quint16)", LogFileName, __LINE__);
        ::exit(1);
    }
    connect(udpSocket, &QUdpSocket::readyRead, this, &UdpServer::readData);
    if (global::debugMode)
        eventToLog(tr("UDP server is running on port %1").arg(port));
}

UdpServer::~UdpServer()
{
    udpSocket->disconnect();
    udpSocket->close();
    udpSocket->deleteLater();
}

void UdpServer::readData()
{
    // Read straight into one buffer as large as any datagram: asking first whether a datagram is
    // there and how large it is would cost two more system calls per echo.
    char buffer[65536];
    for (;;) {
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 size = udpSocket->readDatagram(buffer, sizeof buffer, &sender, &senderPort);
        if (size < 0)
            break;
        if (global::debugMode)
            eventToLog(tr("Received via UDP: %1")
                           .arg(QString::fromLatin1(QByteArray::fromRawData(buffer, int(size)).toHex(' '))),
                       NOT_COMMAND, "void UdpServer::readData()", LogFileName, __LINE__);
        if (udpSocket->writeDatagram(buffer, size, sender, senderPort) == -1 && global::debugMode)
            eventToLog(tr("Failed to send an echo datagram to host %1 on port %2")
                           .arg(QHostAddress(sender.toIPv4Address()).toString())
                           .arg(senderPort),
                       NOT_COMMAND, "void UdpServer::readData()", LogFileName, __LINE__);
    }
}
