#include "udpserver.h"

#include "general.h"

#include <QNetworkProxy>
#include <QSocketNotifier>
#include <QUdpSocket>

#include <cstdlib>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

static const char* const LogFileName = "udpserver";

namespace {

// Datagrams read, and echoed, with one system call each way.
constexpr int EchoBatch = 8;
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
    // The echo reads and answers whole batches of datagrams itself: Qt's socket asks the kernel
    // three times per datagram what one call can tell. It keeps the bound socket through a copy of
    // its descriptor; Qt's own is let go, so that its notifier never competes for the datagrams.
    echoDescriptor = ::fcntl(int(udpSocket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (echoDescriptor < 0)
        ::exit(1);
    udpSocket->close();
    datagrams.reset(new char[EchoBatch * LargestDatagram]);
    echoNotifier = new QSocketNotifier(echoDescriptor, QSocketNotifier::Read, this);
    connect(echoNotifier, &QSocketNotifier::activated, this, &UdpServer::readData);
    if (global::debugMode)
        eventToLog(tr("UDP server is running on port %1").arg(port));
}

UdpServer::~UdpServer()
{
    echoNotifier->setEnabled(false);
    ::close(echoDescriptor);
    udpSocket->disconnect();
    udpSocket->close();
    udpSocket->deleteLater();
}

void UdpServer::readData()
{
    mmsghdr messages[EchoBatch];
    iovec pieces[EchoBatch];
    sockaddr_storage senders[EchoBatch];
    for (;;) {
        for (int i = 0; i < EchoBatch; ++i) {
            pieces[i] = {datagrams.get() + i * LargestDatagram, LargestDatagram};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof senders[i];
            messages[i].msg_hdr.msg_iov = &pieces[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int received = ::recvmmsg(echoDescriptor, messages, EchoBatch, MSG_DONTWAIT, nullptr);
        if (received <= 0)
            return;
        // Each goes back as it came, to where it came from.
        for (int i = 0; i < received; ++i) {
            pieces[i].iov_len = messages[i].msg_len;
            if (global::debugMode)
                eventToLog(tr("Received via UDP: %1")
                               .arg(QString::fromLatin1(
                                   QByteArray::fromRawData(static_cast<const char*>(pieces[i].iov_base),
                                                           int(messages[i].msg_len))
                                       .toHex(' '))),
                           NOT_COMMAND, "void UdpServer::readData()", LogFileName, __LINE__);
        }
        for (int next = 0; next < received;) {
            const int sent = ::sendmmsg(echoDescriptor, messages + next, unsigned(received - next), MSG_DONTWAIT);
            if (sent > 0) {
                next += sent;
                continue;
            }
            // This one could not be sent: it is dropped, and the rest still go.
            if (global::debugMode)
                eventToLog(tr("Failed to send an echo datagram to host %1 on port %2")
                               .arg(QHostAddress(senderAddress(senders[next]).toIPv4Address()).toString())
                               .arg(senderPort(senders[next])),
                           NOT_COMMAND, "void UdpServer::readData()", LogFileName, __LINE__);
            ++next;
        }
        // A batch not filled up means nothing more was waiting.
        if (received < EchoBatch)
            return;
    }
}
