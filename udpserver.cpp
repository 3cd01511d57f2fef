#include "udpserver.h"

#include "general.h"

#include <QNetworkProxy>
#include <QUdpSocket>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

static const char* const LogFileName = "udpserver";

namespace {

constexpr int LargestDatagram = 65536;

QHostAddress senderAddress(const sockaddr_storage& address)
{
    return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
}

quint16 senderPort(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

} // namespace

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
    // The echo waits for datagrams on a thread of its own, in a blocking read, and answers each at
    // once: a round trip through the event loop would cost more than the echo itself. It keeps the
    // bound socket through a copy of the descriptor; Qt's own is let go, so that nothing else reads
    // from it.
    echoDescriptor = ::fcntl(int(udpSocket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (echoDescriptor < 0)
        ::exit(1);
    udpSocket->close();
    ::fcntl(echoDescriptor, F_SETFL, ::fcntl(echoDescriptor, F_GETFL) & ~O_NONBLOCK);
    datagram.reset(new char[LargestDatagram]);
    echoThread = std::thread([this] { readData(); });
    if (global::debugMode)
        eventToLog(tr("UDP server is running on port %1").arg(port));
}

UdpServer::~UdpServer()
{
    // Shutting the socket down wakes the read that waits on it, even for a socket that has no peer.
    stopping = true;
    ::shutdown(echoDescriptor, SHUT_RDWR);
    if (echoThread.joinable())
        echoThread.join();
    ::close(echoDescriptor);
    udpSocket->disconnect();
    udpSocket->close();
    udpSocket->deleteLater();
}

void UdpServer::readData()
{
    char* const datagram = this->datagram.get();
    while (!stopping) {
        sockaddr_storage sender;
        socklen_t senderLength = sizeof sender;
        const ssize_t size = ::recvfrom(echoDescriptor, datagram, LargestDatagram, 0,
                                        reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (stopping)
            return;
        if (size < 0) {
            // Interrupted, or a passing shortage: never a busy loop on an error that stays.
            if (errno != EINTR)
                ::usleep(10000);
            continue;
        }
        if (global::debugMode)
            eventToLog(tr("Received via UDP: %1")
                           .arg(QString::fromLatin1(QByteArray::fromRawData(datagram, int(size)).toHex(' '))),
                       NOT_COMMAND, "void UdpServer::readData()", LogFileName, __LINE__);
        // It goes back as it came, to where it came from.
        if (::sendto(echoDescriptor, datagram, size_t(size), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender),
                     senderLength) < 0 &&
            global::debugMode)
            eventToLog(tr("Failed to send an echo datagram to host %1 on port %2")
                           .arg(QHostAddress(senderAddress(sender).toIPv4Address()).toString())
                           .arg(senderPort(sender)),
                       NOT_COMMAND, "void UdpServer::readData()", LogFileName, __LINE__);
    }
}
