#pragma once

// The GigE Vision Control Protocol command FORCEIP_CMD, which forces a static
// IPv4 address, subnet mask and default gateway onto the camera with a given
// MAC address. It is broadcast over UDP; the camera need not be reachable in
// the host's subnet.

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUdpSocket>

#include <cstdint>

#pragma pack(push, 1)
// The command as it goes on the wire: an 8-byte GVCP command header and 56
// bytes of payload, multi-byte fields big-endian, reserved bytes 0.
struct _GigE_ForceIP {
    uint8_t key;                // 0x42
    uint8_t flag;               // 0x01, acknowledge requested
    uint16_t command;           // 0x0004, FORCEIP_CMD
    uint16_t length;            // 0x0038, the payload bytes after the header
    uint16_t requestId;         // 0x0001
    uint8_t reserved0[2];
    uint8_t macHigh[2];         // first two MAC bytes
    uint8_t macLow[4];          // last four MAC bytes
    uint8_t reserved1[12];
    uint8_t staticIp[4];        // first octet first
    uint8_t reserved2[12];
    uint8_t staticSubnetMask[4];
    uint8_t reserved3[12];
    uint8_t staticGateway[4];
};
#pragma pack(pop)
static_assert(sizeof(_GigE_ForceIP) == 64, "FORCEIP_CMD is 64 bytes long");

// Writes the header and sets every other byte to 0.
void initForceIPStruct(_GigE_ForceIP& command);
// Six MAC bytes, most significant first.
void setForceIPStructMAC(_GigE_ForceIP& command, const unsigned char* mac);
// Four bytes each, in dotted order.
void setForceIPStructNewIP(_GigE_ForceIP& command, const unsigned char* ip);
void setForceIPStructSubnet(_GigE_ForceIP& command, const unsigned char* mask);
void setForceIPStructGateway(_GigE_ForceIP& command, const unsigned char* gateway);
// The whole command: header, MAC, address, mask and gateway.
void setForceIPStruct(_GigE_ForceIP* command, const unsigned char* mac, const unsigned char* ip,
                      const unsigned char* mask, const unsigned char* gateway);

// Where a command goes: from the GVCP port on any local address to the
// limited broadcast address, GVCP port.
struct ForceIpTarget {
    QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4);
    quint16 bindPort = 3956;
    QHostAddress destination = QHostAddress(QHostAddress::Broadcast);
    quint16 destinationPort = 3956;
};

// Sends the command as one datagram. The socket is bound to the target's
// local port when that port is free (otherwise the system picks one) and
// closed again after the send; no acknowledge is awaited. True when the
// datagram left the host.
bool sendForceIpCommand(const _GigE_ForceIP& command, const ForceIpTarget& target);

// The acknowledge of a Force-IP command: a GVCP acknowledge header of
// FORCEIP_ACK (0x0005) answering request id 1. Its status is 0 when the
// camera took the address. False for any other datagram.
bool parseForceIpAcknowledge(const QByteArray& datagram, uint16_t* status);

// How a Force-IP command ended.
struct ForceIpOutcome {
    enum Result {
        Confirmed,   // a camera acknowledged it with status 0
        Refused,     // a camera acknowledged it with another status
        Unconfirmed, // sent; no acknowledge came within the wait
        NotSent,     // the datagram did not leave the host
    };
    Result result = NotSent;
    uint16_t status = 0; // of the acknowledge
    QString error;       // the socket's error text, for NotSent
};

// One Force-IP command and its acknowledge. The command goes from the
// target's local port, or from one the system picks when that port is
// taken; the acknowledge is awaited on the sending socket for up to the
// given time, without blocking: finished() reports the outcome once, from
// the event loop.
class ForceIpExchange : public QObject
{
    Q_OBJECT

public:
    explicit ForceIpExchange(QObject* parent = nullptr);

    void start(const _GigE_ForceIP& command, const ForceIpTarget& target, int waitMs = 1000);
    bool isRunning() const { return m_running; }

signals:
    void finished(const ForceIpOutcome& outcome);

private:
    void readAnswers();
    void finish(const ForceIpOutcome& outcome);

    QPointer<QUdpSocket> m_socket;
    QTimer m_wait;
    bool m_running = false;
};

// A check of the sending path that nothing in the program calls: forces
// 169.254.100.133, mask 255.255.0.0 and gateway 0.0.0.0 onto the camera with
// the MAC address 00:11:22:33:44:55, sent as the Force-IP dialog sends its
// command (by default from and to the GVCP port by broadcast). Reports
// nothing and returns 0.
int testQtSocket(const ForceIpTarget& target = ForceIpTarget());
