/*
 * Turns the host's network interfaces into the adapter list of the Force-IP dialog and works out a
 * free address for a camera in an adapter's subnet. ForceIpHost reads the live system through Qt
 * and hands plain ForceIpInterface records to selectEthernetAdapters. The text and address
 * functions keep no state and take what they need as arguments, the seed and the host's own
 * addresses included, so the same input gives the same suggestion.
 */
#include "dialogs/ForceIpNetwork.h"

#include <QHostInfo>
#include <QRandomGenerator>
#include <QTime>

namespace {

// Enough draws to miss a few own addresses; only a subnet whose every
// address is the host's own runs out of them.
constexpr int maximumDraws = 1000;

} // namespace

QList<adapterInfo> selectEthernetAdapters(const QList<ForceIpInterface>& interfaces)
{
    QList<adapterInfo> adapters;
    for (const ForceIpInterface& iface : interfaces) {
        if (iface.type != QNetworkInterface::Ethernet)
            continue;
        if (!iface.flags.testFlag(QNetworkInterface::IsUp) || !iface.flags.testFlag(QNetworkInterface::IsRunning))
            continue;
        adapterInfo adapter;
        adapter.name = iface.name;
        adapter.status = QStringLiteral("Connected");
        for (const auto& entry : iface.entries) {
            if (entry.first.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            adapter.ip = entry.first.toString();
            adapter.mask = entry.second.toString();
        }
        adapters.append(adapter);
    }
    return adapters;
}

Octets parseDottedOctets(const QString& text)
{
    Octets octets{};
    if (text.isEmpty())
        return octets;
    const QStringList parts = text.split(QLatin1Char('.'));
    // A failed toInt gives 0 and the mask keeps the low eight bits, so "10.0.300.x" becomes 10, 0,
    // 44, 0. Parts after the fourth are ignored.
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        octets[i] = static_cast<uint8_t>(parts.at(i).toInt(nullptr, 10) & 0xFF);
    return octets;
}

QString dottedText(const Octets& octets)
{
    return QStringLiteral("%1.%2.%3.%4").arg(octets[0]).arg(octets[1]).arg(octets[2]).arg(octets[3]);
}

bool parseOctetText(const QString& text, uint8_t* octet)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 3)
        return false;
    // isDigit also accepts digits of other scripts, hence the second test. Signs fail here too,
    // and with at most three digits the number cannot exceed 999.
    for (QChar c : trimmed)
        if (!c.isDigit() || c.unicode() > '9')
            return false;
    const int number = trimmed.toInt(nullptr, 10);
    if (number > 255)
        return false;
    *octet = static_cast<uint8_t>(number);
    return true;
}

AddressSuggestion suggestAddress(const Octets& adapter, const Octets& mask, quint32 seed,
                                 const QStringList& hostAddresses)
{
    AddressSuggestion suggestion;
    int k = 0;
    while (k < 4 && mask[k] == 255)
        ++k;
    if (k == 4) {
        suggestion.status = AddressSuggestion::FullMask;
        return suggestion;
    }
    QRandomGenerator generator(seed);
    for (int draw = 0; draw < maximumDraws; ++draw) {
        // From octet k on, the mask's network bits stay the adapter's and
        // only the host bits are drawn: a drawn network bit would put the
        // camera outside the subnet, where the adapter cannot reach it.
        Octets candidate = adapter;
        for (int i = k; i < 4; ++i) {
            const uint8_t drawn = static_cast<uint8_t>(generator.generate() % 256);
            candidate[i] = static_cast<uint8_t>((adapter[i] & mask[i]) | (drawn & ~mask[i]));
        }
        // The subnet's own network address (host bits all 0) and its
        // broadcast address (host bits all 1) are never a camera's address.
        bool hostBitsZero = true;
        bool hostBitsOne = true;
        for (int i = 0; i < 4; ++i) {
            const uint8_t hostMask = static_cast<uint8_t>(~mask[i]);
            hostBitsZero = hostBitsZero && (candidate[i] & hostMask) == 0;
            hostBitsOne = hostBitsOne && (candidate[i] & hostMask) == hostMask;
        }
        if (!hostBitsZero && !hostBitsOne && !hostAddresses.contains(dottedText(candidate))) {
            suggestion.address = candidate;
            return suggestion;
        }
    }
    suggestion.status = AddressSuggestion::NoFreeAddress;
    return suggestion;
}

ForceIpHost::~ForceIpHost() = default;

QList<adapterInfo> ForceIpHost::ethernetAdapters() const
{
    QList<ForceIpInterface> interfaces;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        ForceIpInterface entry;
        entry.name = iface.humanReadableName();
        entry.type = iface.type();
        entry.flags = iface.flags();
        for (const QNetworkAddressEntry& address : iface.addressEntries())
            entry.entries.append(qMakePair(address.ip(), address.netmask()));
        interfaces.append(entry);
    }
    return selectEthernetAdapters(interfaces);
}

QStringList ForceIpHost::allAddresses() const
{
    QStringList addresses;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& address : iface.addressEntries())
            addresses.append(address.ip().toString());
    return addresses;
}

bool ForceIpHost::localHostHasIPv4() const
{
    // A failed lookup yields an empty address list, which ends as false like a name with IPv6
    // addresses alone.
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    for (const QHostAddress& address : info.addresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return true;
    return false;
}

quint32 ForceIpHost::suggestionSeed() const
{
    // The value runs from 0 to 86399, and two requests within the same second draw the same
    // sequence.
    return static_cast<quint32>(QTime::currentTime().msecsSinceStartOfDay() / 1000);
}

ForceIpTarget ForceIpHost::commandTarget() const
{
    return ForceIpTarget();
}
