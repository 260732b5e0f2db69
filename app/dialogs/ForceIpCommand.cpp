/*
 * Fills the packed command struct, sends its raw bytes as one UDP datagram and judges the answer.
 * A caller fills the struct first and then picks one of two senders: a function that binds, writes
 * and closes without listening, or the exchange object, which keeps its socket open and needs a
 * running event loop. In the exchange, an answer, the timeout and a failed send all end in
 * finish(), which lets only the first of them through and emits the outcome.
 */
#include "dialogs/ForceIpCommand.h"

#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>
#include <cstring>

void initForceIPStruct(_GigE_ForceIP& command)
{
    std::memset(&command, 0, sizeof(command));
    command.key = 0x42;
    command.flag = 0x01;
    // The struct is sent as it lies in memory, so these fields are stored in network order here:
    // the length 0x0038, 64 bytes less the 8 of the header, becomes the bytes 00 38 on any host.
    command.command = qToBigEndian<uint16_t>(0x0004);
    command.length = qToBigEndian<uint16_t>(0x0038);
    command.requestId = qToBigEndian<uint16_t>(0x0001);
}

void setForceIPStructMAC(_GigE_ForceIP& command, const unsigned char* mac)
{
    // The MAC 00:11:22:33:44:55 puts 00 11 into macHigh and 22 33 44 55 into macLow; the caller
    // must pass six readable bytes.
    std::memcpy(command.macHigh, mac, 2);
    std::memcpy(command.macLow, mac + 2, 4);
}

void setForceIPStructNewIP(_GigE_ForceIP& command, const unsigned char* ip)
{
    std::memcpy(command.staticIp, ip, 4);
}

void setForceIPStructSubnet(_GigE_ForceIP& command, const unsigned char* mask)
{
    std::memcpy(command.staticSubnetMask, mask, 4);
}

void setForceIPStructGateway(_GigE_ForceIP& command, const unsigned char* gateway)
{
    std::memcpy(command.staticGateway, gateway, 4);
}

void setForceIPStruct(_GigE_ForceIP* command, const unsigned char* mac, const unsigned char* ip,
                      const unsigned char* mask, const unsigned char* gateway)
{
    // Has to come first: it clears the whole struct and would wipe out addresses set before it.
    initForceIPStruct(*command);
    setForceIPStructMAC(*command, mac);
    setForceIPStructNewIP(*command, ip);
    setForceIPStructSubnet(*command, mask);
    setForceIPStructGateway(*command, gateway);
}

bool sendForceIpCommand(const _GigE_ForceIP& command, const ForceIpTarget& target)
{
    QUdpSocket socket;
    // A camera answers to whatever port the command came from, so a busy GVCP
    // port does not stop the command: the send then binds a free one.
    socket.bind(target.bindAddress, target.bindPort);
    const qint64 sent = socket.writeDatagram(reinterpret_cast<const char*>(&command), sizeof(command),
                                             target.destination, target.destinationPort);
    socket.close();
    return sent == static_cast<qint64>(sizeof(command));
}

bool parseForceIpAcknowledge(const QByteArray& datagram, uint16_t* status)
{
    // The reads below reach up to byte 7, so a shorter datagram is turned away before it is
    // touched.
    if (datagram.size() < 8)
        return false;
    const auto* bytes = reinterpret_cast<const uchar*>(datagram.constData());
    // The bytes 00 00 00 05 00 00 00 01 pass with status 0. The command itself begins 42 01 00 04
    // and fails on the 4. On failure *status is left as it was.
    if (qFromBigEndian<uint16_t>(bytes + 2) != 0x0005 || qFromBigEndian<uint16_t>(bytes + 6) != 0x0001)
        return false;
    *status = qFromBigEndian<uint16_t>(bytes);
    return true;
}

ForceIpExchange::ForceIpExchange(QObject* parent)
    : QObject(parent)
{
    m_wait.setSingleShot(true);
    connect(&m_wait, &QTimer::timeout, this, [this] {
        ForceIpOutcome outcome;
        outcome.result = ForceIpOutcome::Unconfirmed;
        finish(outcome);
    });
}

void ForceIpExchange::start(const _GigE_ForceIP& command, const ForceIpTarget& target, int waitMs)
{
    // A second start during an exchange is dropped silently; the finished() that follows belongs
    // to the first command.
    if (m_running)
        return;
    m_running = true;
    m_socket = new QUdpSocket(this);
    // A camera answers to the port the command came from: when another
    // program holds the GVCP port, the command goes from a port the system
    // picks, and the acknowledge is awaited there.
    if (!m_socket->bind(target.bindAddress, target.bindPort))
        m_socket->bind(target.bindAddress, 0);
    connect(m_socket, &QUdpSocket::readyRead, this, &ForceIpExchange::readAnswers);
    const qint64 sent = m_socket->writeDatagram(reinterpret_cast<const char*>(&command), sizeof(command),
                                                target.destination, target.destinationPort);
    if (sent == static_cast<qint64>(sizeof(command))) {
        m_wait.start(waitMs);
        return;
    }
    ForceIpOutcome outcome;
    outcome.result = ForceIpOutcome::NotSent;
    outcome.error = m_socket->errorString();
    // Reported from the event loop, as every other outcome.
    QTimer::singleShot(0, this, [this, outcome] { finish(outcome); });
}

void ForceIpExchange::readAnswers()
{
    while (m_running && m_socket != nullptr && m_socket->hasPendingDatagrams()) {
        QByteArray datagram(static_cast<int>(std::max<qint64>(m_socket->pendingDatagramSize(), 0)), '\0');
        m_socket->readDatagram(datagram.data(), datagram.size());
        // The broadcast command comes back to its own socket too.
        uint16_t status = 0;
        // The timer runs only after a complete send. While a failed send waits for its queued
        // report, answers are read and thrown away, so they cannot replace NotSent.
        if (!m_wait.isActive() || !parseForceIpAcknowledge(datagram, &status))
            continue;
        ForceIpOutcome outcome;
        outcome.result = status == 0 ? ForceIpOutcome::Confirmed : ForceIpOutcome::Refused;
        outcome.status = status;
        finish(outcome);
    }
}

void ForceIpExchange::finish(const ForceIpOutcome& outcome)
{
    if (!m_running)
        return;
    // Cleared before the signal, so that a slot sees isRunning() as false and may start the next
    // exchange at once.
    m_running = false;
    m_wait.stop();
    if (m_socket != nullptr) {
        m_socket->close();
        // finish() can be running inside this socket's own readyRead signal, so the socket must
        // outlive the call.
        m_socket->deleteLater();
    }
    emit finished(outcome);
}

int testQtSocket(const ForceIpTarget& target)
{
    const unsigned char mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const unsigned char ip[4] = {169, 254, 100, 133};
    const unsigned char mask[4] = {255, 255, 0, 0};
    const unsigned char gateway[4] = {0, 0, 0, 0};
    _GigE_ForceIP command;
    setForceIPStruct(&command, mac, ip, mask, gateway);
    sendForceIpCommand(command, target);
    return 0;
}
