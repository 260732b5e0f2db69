#include "dialogs/ForceIpCommand.h"

#include <QUdpSocket>
#include <QtEndian>

#include <cstring>

void initForceIPStruct(_GigE_ForceIP& command)
{
    std::memset(&command, 0, sizeof(command));
    command.key = 0x42;
    command.flag = 0x01;
    command.command = qToBigEndian<uint16_t>(0x0004);
    command.length = qToBigEndian<uint16_t>(0x0038);
    command.requestId = qToBigEndian<uint16_t>(0x0001);
}

void setForceIPStructMAC(_GigE_ForceIP& command, const unsigned char* mac)
{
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
