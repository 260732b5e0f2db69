// The Force-IP command's wire layout, its sending on loopback, and the network
// helpers of the Force-IP dialog: adapter selection, octet reading and the
// address suggestion.
#include "dialogs/ForceIpCommand.h"
#include "dialogs/ForceIpNetwork.h"

#include <QUdpSocket>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The same four arrays feed both setForceIPStruct and expectedCommand, so an edit here changes
// both sides of a comparison. The test of testQtSocket also relies on them: its fixed command has
// to match kMac, kMask and kGateway, with a different address only.
const unsigned char kMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const unsigned char kIp[4] = {192, 168, 1, 10};
const unsigned char kMask[4] = {255, 255, 0, 0};
const unsigned char kGateway[4] = {0, 0, 0, 0};

// Copies the object's raw memory, padding included. As the vector takes its length from sizeof, a
// struct that is not exactly 64 bytes long fails the comparison even when each field is right.
std::vector<uint8_t> bytesOf(const _GigE_ForceIP& command)
{
    const auto* begin = reinterpret_cast<const uint8_t*>(&command);
    return std::vector<uint8_t>(begin, begin + sizeof(command));
}

// The command for kMac, kIp, kMask, kGateway, written out byte by byte.
std::vector<uint8_t> expectedCommand()
{
    // 64 bytes are the 8 header bytes plus 56 more, and that 56 is the 0x0038 inside the header.
    // Bytes not written below stay zero and are compared as well.
    std::vector<uint8_t> bytes(64, 0);
    const uint8_t header[8] = {0x42, 0x01, 0x00, 0x04, 0x00, 0x38, 0x00, 0x01};
    std::memcpy(bytes.data(), header, 8);
    // The MAC takes bytes 10 to 15, after two zero bytes. Each four-byte value fills the end of a
    // 16-byte block: the address 28 to 31, the mask 44 to 47, the gateway 60 to 63.
    std::memcpy(bytes.data() + 10, kMac, 6);
    std::memcpy(bytes.data() + 28, kIp, 4);
    std::memcpy(bytes.data() + 44, kMask, 4);
    std::memcpy(bytes.data() + 60, kGateway, 4);
    return bytes;
}

// A receiver on the loopback address and a command target that sends to it.
struct Loopback {
    QUdpSocket receiver;
    ForceIpTarget target;

    // The order matters: port 0 lets the system pick a free port, and localPort() knows it only
    // after bind(). A constructor cannot report a failed bind through ASSERT, so tests check
    // bound() first.
    Loopback()
    {
        receiver.bind(QHostAddress(QHostAddress::LocalHost), 0);
        target.bindAddress = QHostAddress(QHostAddress::LocalHost);
        target.bindPort = 0;
        target.destination = QHostAddress(QHostAddress::LocalHost);
        target.destinationPort = receiver.localPort();
    }
    bool bound() const { return receiver.state() == QAbstractSocket::BoundState; }
    // The next datagram; false when none comes.
    bool receive(std::vector<uint8_t>& datagram)
    {
        // A datagram that is already queued is taken without waiting. Otherwise the call blocks
        // for at most 10 seconds, so a lost command fails the test instead of hanging it.
        if (!receiver.hasPendingDatagrams() && !receiver.waitForReadyRead(10000))
            return false;
        // The buffer gets the exact size of the datagram because readDatagram() discards whatever
        // does not fit. A command that is too long therefore shows up as a difference in length.
        datagram.resize(static_cast<size_t>(receiver.pendingDatagramSize()));
        receiver.readDatagram(reinterpret_cast<char*>(datagram.data()), static_cast<qint64>(datagram.size()));
        return true;
    }
};

} // namespace

TEST(ForceIpCommand, LaysOutTheCommandByteForByte)
{
    _GigE_ForceIP command;
    std::memset(&command, 0xAB, sizeof(command)); // whatever was there before
    // With the struct prefilled, the call has to clear the unused bytes itself. One 0xAB left
    // over, for instance in bytes 8 and 9 or 16 to 27, would differ from the zeros in
    // expectedCommand().
    setForceIPStruct(&command, kMac, kIp, kMask, kGateway);
    EXPECT_EQ(bytesOf(command), expectedCommand());
}

TEST(ForceIpCommand, EachSetterWritesOnlyItsField)
{
    _GigE_ForceIP command;
    initForceIPStruct(command);
    // After initForceIPStruct the command is the header followed by 56 zero bytes. That is the
    // baseline into which each case below patches its own field.
    std::vector<uint8_t> expected(64, 0);
    const uint8_t header[8] = {0x42, 0x01, 0x00, 0x04, 0x00, 0x38, 0x00, 0x01};
    std::memcpy(expected.data(), header, 8);
    EXPECT_EQ(bytesOf(command), expected);

    // No byte value repeats within an array, so a setter that reverses or shifts its input cannot
    // pass by accident.
    const unsigned char mac[6] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
    const unsigned char four[4] = {1, 2, 3, 4};
    struct Case {
        const char* field;
        void (*set)(_GigE_ForceIP&, const unsigned char*);
        const unsigned char* bytes;
        int offset;
        int size;
    };
    const Case cases[] = {
        {"MAC", setForceIPStructMAC, mac, 10, 6},
        {"address", setForceIPStructNewIP, four, 28, 4},
        {"mask", setForceIPStructSubnet, four, 44, 4},
        {"gateway", setForceIPStructGateway, four, 60, 4},
    };
    for (const Case& c : cases) {
        // Starting again from the empty command keeps the field of the previous case out of this
        // one. Without it the address case would still carry the MAC and differ from its
        // expectation.
        initForceIPStruct(command);
        c.set(command, c.bytes);
        std::vector<uint8_t> withField = expected;
        std::memcpy(withField.data() + c.offset, c.bytes, c.size);
        EXPECT_EQ(bytesOf(command), withField) << c.field;
    }
}

TEST(ForceIpCommand, SendsOneDatagramOfTheCommand)
{
    Loopback loop;
    ASSERT_TRUE(loop.bound());

    _GigE_ForceIP command;
    setForceIPStruct(&command, kMac, kIp, kMask, kGateway);
    // A true result says that the send was accepted. What went over the wire is established by the
    // receive and the byte comparison that follow.
    ASSERT_TRUE(sendForceIpCommand(command, loop.target));
    std::vector<uint8_t> received;
    ASSERT_TRUE(loop.receive(received));
    EXPECT_EQ(received, expectedCommand());
}

TEST(ForceIpCommand, TestRoutineSendsItsFixedCommand)
{
    Loopback loop;
    ASSERT_TRUE(loop.bound());

    // The routine returns 0 for success. It takes the target as an argument, which is how its
    // command ends up at the loopback receiver here.
    EXPECT_EQ(testQtSocket(loop.target), 0);
    std::vector<uint8_t> received;
    ASSERT_TRUE(loop.receive(received));
    std::vector<uint8_t> expected = expectedCommand();
    const uint8_t ip[4] = {169, 254, 100, 133};
    // Only bytes 28 to 31 are replaced, so header, MAC, mask and gateway must still equal those of
    // expectedCommand().
    std::memcpy(expected.data() + 28, ip, 4);
    EXPECT_EQ(received, expected);
    EXPECT_FALSE(loop.receiver.hasPendingDatagrams()); // one datagram
}

TEST(ForceIpCommand, ReportsAFailedSend)
{
    ForceIpTarget target;
    target.bindAddress = QHostAddress(QHostAddress::LocalHost);
    target.bindPort = 0;
    target.destination = QHostAddress(QHostAddress::LocalHostIPv6); // unreachable from an IPv4 socket
    // The port number makes no difference: the send fails because the address families do not
    // match, so no receiver has to exist or stay silent for this test.
    target.destinationPort = 9;
    _GigE_ForceIP command;
    initForceIPStruct(command);
    EXPECT_FALSE(sendForceIpCommand(command, target));
}

TEST(ForceIpCommand, GoesFromAndToTheGvcpPortByBroadcast)
{
    // Just the target's values are read and no socket is opened, so the test puts no broadcast on
    // the network. The other sending tests replace this target with a loopback one.
    const ForceIpTarget target = ForceIpHost().commandTarget();
    EXPECT_EQ(target.bindAddress, QHostAddress(QHostAddress::AnyIPv4));
    EXPECT_EQ(target.bindPort, 3956);
    EXPECT_EQ(target.destination, QHostAddress(QStringLiteral("255.255.255.255")));
    EXPECT_EQ(target.destinationPort, 3956);
}

TEST(ForceIpNetwork, ListsEthernetAdaptersThatAreUpAndRunning)
{
    const auto upRunning = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    const QHostAddress v4(QStringLiteral("169.254.204.150"));
    const QHostAddress v4Mask(QStringLiteral("255.255.0.0"));
    const QHostAddress v4b(QStringLiteral("192.168.7.5"));
    const QHostAddress v4bMask(QStringLiteral("255.255.240.0"));
    const QHostAddress v6(QStringLiteral("fe80::1"));
    const QHostAddress v6Mask(QStringLiteral("ffff:ffff:ffff:ffff::"));
    // The rejected entries each carry an IPv4 address, so a missing address cannot be what
    // excludes them. The kind of interface rules out lo, wlan0 and virbr0; eth-down lacks IsUp and
    // eth-unplugged lacks IsRunning. In eth0 an IPv6 entry follows the last IPv4 one and must not
    // replace it.
    const QList<ForceIpInterface> interfaces = {
        {QStringLiteral("lo"), QNetworkInterface::Loopback, upRunning | QNetworkInterface::IsLoopBack, {{QHostAddress(QHostAddress::LocalHost), QHostAddress(QStringLiteral("255.0.0.0"))}}},
        {QStringLiteral("wlan0"), QNetworkInterface::Wifi, upRunning, {{v4, v4Mask}}},
        {QStringLiteral("eth-down"), QNetworkInterface::Ethernet, QNetworkInterface::IsRunning, {{v4, v4Mask}}},
        {QStringLiteral("eth-unplugged"), QNetworkInterface::Ethernet, QNetworkInterface::IsUp, {{v4, v4Mask}}},
        {QStringLiteral("virbr0"), QNetworkInterface::Virtual, upRunning, {{v4, v4Mask}}},
        {QStringLiteral("eth0"), QNetworkInterface::Ethernet, upRunning, {{v4, v4Mask}, {v6, v6Mask}, {v4b, v4bMask}, {v6, v6Mask}}},
        {QStringLiteral("eth1"), QNetworkInterface::Ethernet, upRunning, {{v6, v6Mask}}},
    };
    const QList<adapterInfo> adapters = selectEthernetAdapters(interfaces);
    // The count is asserted because the at() calls below need both entries. The adapters keep the
    // order of the input, and eth1 is listed with empty texts although it has no IPv4 address.
    ASSERT_EQ(adapters.size(), 2);
    EXPECT_EQ(adapters.at(0).name, QStringLiteral("eth0"));
    EXPECT_EQ(adapters.at(0).ip, QStringLiteral("192.168.7.5")); // the last IPv4 entry
    EXPECT_EQ(adapters.at(0).mask, QStringLiteral("255.255.240.0"));
    EXPECT_EQ(adapters.at(0).status, QStringLiteral("Connected"));
    EXPECT_EQ(adapters.at(1).name, QStringLiteral("eth1"));
    EXPECT_TRUE(adapters.at(1).ip.isEmpty());
    EXPECT_TRUE(adapters.at(1).mask.isEmpty());
}

TEST(ForceIpNetwork, RealHostListsNoLoopbackAdapter)
{
    // The result depends on the machine that runs the test. With no Ethernet adapter up, the loop
    // body does not run and the test passes.
    for (const adapterInfo& adapter : ForceIpHost().ethernetAdapters()) {
        EXPECT_NE(adapter.ip, QStringLiteral("127.0.0.1")) << adapter.name.toStdString();
        EXPECT_EQ(adapter.status, QStringLiteral("Connected"));
    }
}

TEST(ForceIpNetwork, ReadsOctetsOfTypedText)
{
    struct Case {
        const char* text;
        bool ok;
        int octet;
    };
    // Text is read as plain decimal digits: "010" is 10 and not octal 8, and a sign is refused
    // even where the value would fit, as in "+5". Empty text is an error and does not count as 0.
    const Case cases[] = {
        {"0", true, 0},     {"7", true, 7},      {"255", true, 255}, {"010", true, 10},
        {"256", false, 0},  {"300", false, 0},   {"999", false, 0},  {"", false, 0},
        {"-1", false, 0},   {"+5", false, 0},    {"abc", false, 0},  {"1.5", false, 0},
        {"0x1F", false, 0}, {"1000", false, 0},
    };
    for (const Case& c : cases) {
        // 77 is not the value of any accepted case, so it reveals both a missing write on success
        // and a stray write on failure.
        uint8_t octet = 77;
        EXPECT_EQ(parseOctetText(QString::fromLatin1(c.text), &octet), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(octet, c.octet) << c.text;
        else
            EXPECT_EQ(octet, 77) << c.text; // untouched
    }
}

TEST(ForceIpNetwork, ReadsDottedTextModulo256)
{
    struct Case {
        const char* text;
        Octets octets;
    };
    // Unlike parseOctetText this reader reports no error. A missing or non-numeric part becomes 0,
    // and a number that is too large wraps: 300 - 256 = 44.
    const Case cases[] = {
        {"169.254.204.150", {169, 254, 204, 150}}, {"255.255.240.0", {255, 255, 240, 0}},
        {"", {0, 0, 0, 0}},                         {"300.1.2.3", {44, 1, 2, 3}},
        {"10.0", {10, 0, 0, 0}},                    {"a.b.c.d", {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseDottedOctets(QString::fromLatin1(c.text)), c.octets) << c.text;
    EXPECT_EQ(dottedText({192, 168, 7, 5}), QStringLiteral("192.168.7.5"));
}

TEST(ForceIpNetwork, SuggestsAnAddressInTheAdaptersSubnet)
{
    // The seed is the only thing that varies between rounds. Since equal inputs give equal
    // results, the dialog tests can compute the address they expect to see in the edits.
    for (quint32 seed : {0u, 1u, 4711u, 86399u}) {
        const AddressSuggestion linkLocal = suggestAddress({169, 254, 204, 150}, {255, 255, 0, 0}, seed, {});
        ASSERT_EQ(linkLocal.status, AddressSuggestion::Suggested);
        EXPECT_EQ(linkLocal.address[0], 169);
        EXPECT_EQ(linkLocal.address[1], 254);

        const AddressSuggestion partial = suggestAddress({192, 168, 7, 5}, {255, 255, 240, 0}, seed, {});
        ASSERT_EQ(partial.status, AddressSuggestion::Suggested);
        EXPECT_EQ(partial.address[0], 192);
        EXPECT_EQ(partial.address[1], 168);
        // Mask octet 240 is 0xF0, and the adapter's 7 has none of those bits set. The upper four
        // bits of the suggestion must be 0 too, which leaves 0 to 15 for the third octet.
        EXPECT_EQ(partial.address[2] & 0xF0, 0); // 192.168.0.0/20
    }
    // The same seed gives the same suggestion.
    EXPECT_EQ(suggestAddress({10, 1, 2, 3}, {255, 0, 0, 0}, 99, {}).address,
              suggestAddress({10, 1, 2, 3}, {255, 0, 0, 0}, 99, {}).address);
}

TEST(ForceIpNetwork, NeverSuggestsOneOfTheHostsOwnAddresses)
{
    const Octets adapter{169, 254, 204, 150};
    const Octets mask{255, 255, 0, 0};
    const AddressSuggestion first = suggestAddress(adapter, mask, 7, {});
    ASSERT_EQ(first.status, AddressSuggestion::Suggested);
    const QStringList own = {dottedText(first.address), QStringLiteral("169.254.204.150")};
    // The seed is the one that produced the first suggestion, which is now in the host's list. The
    // function thus meets a taken address and has to move on to another one within the same
    // subnet.
    const AddressSuggestion second = suggestAddress(adapter, mask, 7, own);
    ASSERT_EQ(second.status, AddressSuggestion::Suggested);
    EXPECT_FALSE(own.contains(dottedText(second.address)));
    EXPECT_EQ(second.address[0], 169);
    EXPECT_EQ(second.address[1], 254);
}

TEST(ForceIpNetwork, SuggestsOnlyUsableAddressesInsideTheSubnet)
{
    struct Case {
        Octets adapter;
        Octets mask;
    };
    const Case cases[] = {
        {{192, 168, 1, 20}, {255, 255, 255, 0}},   // x.x.x.0 and x.x.x.255
        {{10, 0, 0, 0}, {255, 255, 255, 252}},     // of four, only .1 and .2 remain
        {{172, 16, 0, 9}, {255, 255, 255, 248}},   // .9 to .14
        {{10, 20, 30, 40}, {255, 255, 192, 0}},    // 10.20.0.1 to 10.20.63.254
    };
    for (const Case& c : cases) {
        // Many seeds are tried because the forbidden addresses would turn up for some of them
        // only. The smallest subnet here has four addresses, two of them unusable.
        for (quint32 seed = 0; seed < 300; ++seed) {
            const AddressSuggestion s = suggestAddress(c.adapter, c.mask, seed, {});
            ASSERT_EQ(s.status, AddressSuggestion::Suggested) << dottedText(c.mask).toStdString();
            uint32_t host = 0;
            uint32_t hostMask = 0;
            for (int i = 0; i < 4; ++i) {
                host = (host << 8) | static_cast<uint8_t>(s.address[i] & ~c.mask[i]);
                hostMask = (hostMask << 8) | static_cast<uint8_t>(~c.mask[i]);
            }
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(s.address[i] & c.mask[i], c.adapter[i] & c.mask[i]) << dottedText(s.address).toStdString();
            // Host bits that are all zero name the subnet itself, and host bits that are all one
            // are its broadcast address. A camera can use neither.
            EXPECT_NE(host, 0u) << dottedText(s.address).toStdString();
            EXPECT_NE(host, hostMask) << dottedText(s.address).toStdString();
        }
    }
}

TEST(ForceIpNetwork, RefusesAFullMaskAndASubnetWithoutAFreeAddress)
{
    // Four octets of 255 leave no host bits to draw. This has a status of its own, apart from
    // NoFreeAddress, and the dialog shows a different message for each.
    EXPECT_EQ(suggestAddress({10, 0, 0, 1}, {255, 255, 255, 255}, 1, {}).status, AddressSuggestion::FullMask);
    // Mask octet 254 over the adapter's own 255: the adapter's address is the only candidate.
    EXPECT_EQ(suggestAddress({10, 0, 0, 255}, {255, 255, 255, 254}, 1, {QStringLiteral("10.0.0.255")}).status,
              AddressSuggestion::NoFreeAddress);
    // Without an IPv4 address: four free octets.
    EXPECT_EQ(suggestAddress({0, 0, 0, 0}, {0, 0, 0, 0}, 3, {}).status, AddressSuggestion::Suggested);
}
