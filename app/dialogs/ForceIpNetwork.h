#pragma once

// What the Force-IP dialog needs to know of the host's network: its Ethernet
// adapters, its own addresses, an address suggestion for an adapter's subnet,
// and where the command goes.

#include "dialogs/ForceIpCommand.h"

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// One listed adapter: name, IPv4 address, subnet mask and status, as texts.
struct adapterInfo {
    QString name;
    QString ip;
    QString mask;
    QString status;
};

// One network interface of the host as the adapter list reads it.
struct ForceIpInterface {
    QString name;
    QNetworkInterface::InterfaceType type = QNetworkInterface::Unknown;
    QNetworkInterface::InterfaceFlags flags;
    // Address and netmask of every address entry.
    QList<QPair<QHostAddress, QHostAddress>> entries;
};

// The adapters to list: Ethernet interfaces that are up and running, with the
// last IPv4 entry's address and mask (empty without one), status "Connected".
QList<adapterInfo> selectEthernetAdapters(const QList<ForceIpInterface>& interfaces);

using Octets = std::array<uint8_t, 4>;

// The four octets of a dotted text: each part read as a decimal number taken
// modulo 256; missing or unreadable parts give 0.
Octets parseDottedOctets(const QString& text);
QString dottedText(const Octets& octets);

// One octet typed into an edit: a decimal number from 0 to 255. False for an
// empty text, a text that is no number and a number above 255.
bool parseOctetText(const QString& text, uint8_t* octet);

struct AddressSuggestion {
    enum Status {
        Suggested,     // `address` holds the suggestion
        FullMask,      // the mask is 255.255.255.255: there is no subnet to pick from
        NoFreeAddress, // every address drawn is one of the host's own
    };
    Status status = Suggested;
    Octets address{};
};

// An address in the subnet of an adapter at `adapter` with `mask`: the
// octets before the first mask octet that is not 255 are the adapter's own;
// from that octet on, the bits the mask sets are the adapter's and the others
// are drawn. A draw that is one of `hostAddresses`, or the subnet's network
// or broadcast address, is drawn again, from the same sequence of `seed`.
AddressSuggestion suggestAddress(const Octets& adapter, const Octets& mask, quint32 seed,
                                 const QStringList& hostAddresses);

// The host as the Force-IP dialog sees it. The dialog reads the real host
// through this class; tests give it a host of their own.
class ForceIpHost
{
public:
    virtual ~ForceIpHost();

    // The host's Ethernet adapters that are up and running.
    virtual QList<adapterInfo> ethernetAdapters() const;
    // Every address of every network interface of the host, as text.
    virtual QStringList allAddresses() const;
    // Whether the host's own name resolves to an IPv4 address (a blocking lookup).
    virtual bool localHostHasIPv4() const;
    // The seed of an address suggestion: the whole seconds since local midnight.
    virtual quint32 suggestionSeed() const;
    // Where the Force-IP command goes.
    virtual ForceIpTarget commandTarget() const;
};
