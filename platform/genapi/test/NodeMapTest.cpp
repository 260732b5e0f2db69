// Node map behaviour on a hand-made description that uses every node kind.
#include "MemoryPort.h"
#include "TestUtil.h"

#include <GenApi/GenApi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <thread>

using namespace GenApi;
using GenICam::GenericException;

namespace {

// Checks the node map through its public interfaces against a register space in memory. The
// fixture builds a fresh map from features.xml for each of its tests, connects it, and then sets
// the width, height and pixel format registers on which many expected numbers rest. Tests either
// write through nodes and look at the port's bytes and counters, or change the bytes directly and
// look at what the nodes report. Some later tests build small descriptions of their own, where a
// case needs an exact layout.
class Features : public ::testing::Test {
protected:
    void SetUp() override
    {
        map = makeMap(readFile(dataPath("features.xml")));
        ASSERT_TRUE(map);
        ASSERT_TRUE(map->Connect(&port, "Device"));
        // The width register is big-endian, the other two little-endian, so a decoder that ignores
        // the byte order of a register fails at once. The values go straight into memory and do
        // not count as port writes.
        port.putBE32(0x100, 640);
        port.putLE32(0x104, 480);
        port.putLE32(0x108, 0x01080001);
    }
    // Reports a missing node by its name but still returns null, since an EXPECT does not end the
    // test. A caller that goes on to use the pointer relies on the name being in the description.
    INode* node(const char* name)
    {
        INode* n = map->GetNode(name);
        EXPECT_NE(n, nullptr) << name;
        return n;
    }
    // Declared before the map and so destroyed after it: the map is connected to the address of
    // this port and must not outlive it.
    MemoryPort port;
    std::unique_ptr<INodeMap> map;
};

// Counts callbacks. The count is atomic because callbacks run on whichever thread causes them.
struct Counter {
    void onChange(INode*) { ++calls; }
    std::atomic<int> calls{0};
};

} // namespace

// Walks a table with one row per node. The feature flag is checked apart from the type: Width and
// WidthReg are both integers, but only the first is a feature.
TEST_F(Features, NodeKindsReportInterfaceTypesAndFeatureFlag)
{
    struct Case {
        const char* name;
        EInterfaceType type;
        bool feature;
    } cases[] = {
        {"Root", intfICategory, true},          {"Width", intfIInteger, true},
        {"WidthReg", intfIInteger, false},      {"PayloadSize", intfIInteger, true},
        {"PixelFormat", intfIEnumeration, true}, {"EnumEntry_PixelFormat_Mono8", intfIEnumEntry, false},
        {"Gain", intfIFloat, false},            {"ReverseX", intfIBoolean, true},
        {"AcquisitionStart", intfICommand, true}, {"DeviceUserID", intfIString, true},
        {"ModelName", intfIString, true},       {"Lut", intfIRegister, true},
        {"Device", intfIPort, false},           {"StatusCode", intfIInteger, false},
        {"Temperature", intfIFloat, true},      {"Counter", intfIInteger, true},
    };
    for (const Case& c : cases) {
        INode* n = node(c.name);
        // Ends the test here for a missing node, before the pointer is used below.
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->GetPrincipalInterfaceType(), c.type) << c.name;
        EXPECT_EQ(n->IsFeature(), c.feature) << c.name;
    }
    // The name with its namespace prefix and the bare name lead to the same node object, and an
    // unknown name gives null, not an exception.
    EXPECT_EQ(map->GetNode("Std::Width"), map->GetNode("Width"));
    EXPECT_EQ(map->GetNode("NoSuchNode"), nullptr);
    // The typed pointers convert by interface: asking an integer node for a float gives an invalid
    // pointer that has to be tested before use.
    EXPECT_FALSE(CFloatPtr(map->GetNode("Width")).IsValid());
    EXPECT_TRUE(CIntegerPtr(map->GetNode("Width")).IsValid());
}

// Covers the texts a user interface shows and the raw properties of the description. Height shows
// the fallback: its display name is the same as its node name.
TEST_F(Features, DisplayTextsAndProperties)
{
    INode* w = node("Width");
    EXPECT_EQ(w->GetName(false), "Width");
    EXPECT_EQ(w->GetName(true), "Std::Width");
    EXPECT_EQ(w->GetDisplayName(), "Image width");
    EXPECT_EQ(w->GetToolTip(), "Width of the image");
    EXPECT_EQ(w->GetDescription(), "Width of the image in pixels.");
    EXPECT_EQ(w->GetVisibility(), Beginner);
    EXPECT_EQ(node("Height")->GetVisibility(), Expert);
    EXPECT_EQ(node("Height")->GetDisplayName(), "Height");
    EXPECT_EQ(node("EnumEntry_PixelFormat_Mono8")->GetDisplayName(), "Mono8");

    gcstring_vector names;
    node("Gain")->GetPropertyNames(names);
    for (const char* p : {"DisplayNotation", "DisplayPrecision", "Unit", "Representation"})
        EXPECT_NE(std::find(names.begin(), names.end(), p), names.end()) << p;
    // GetProperty fills both strings, the second one with the attribute of the element. For pIndex
    // of GainRaw that is the value GainSelector and the attribute Offset=4, the step in bytes
    // between two indices.
    gcstring value, attr;
    EXPECT_TRUE(node("Gain")->GetProperty("DisplayPrecision", value, attr));
    EXPECT_EQ(value, "2");
    EXPECT_TRUE(node("Odd")->GetProperty("DisplayPrecision", value, attr));
    EXPECT_EQ(value, "300");
    EXPECT_TRUE(node("GainRaw")->GetProperty("pIndex", value, attr));
    EXPECT_EQ(value, "GainSelector");
    EXPECT_EQ(attr, "Offset=4");
    EXPECT_TRUE(node("StatusCode")->GetProperty("Address", value, attr));
    EXPECT_EQ(value, "0x800");
    // A property that the node does not have is answered with false, not with an exception.
    EXPECT_FALSE(node("Width")->GetProperty("DisplayNotation", value, attr));
    EXPECT_EQ(CFloatPtr(node("Gain"))->GetDisplayNotation(), fnFixed);
    EXPECT_EQ(CIntegerPtr(node("HexValue"))->GetRepresentation(), HexNumber);
    // The representation decides the text form: this node holds 255, which a HexNumber prints as
    // 0xff.
    EXPECT_EQ(CValuePtr(node("HexValue"))->ToString(), "0xff");
}

// Follows the links between nodes in both directions: from a category to its features, from a
// selector to what it selects and back, and from an enumeration to its entries.
TEST_F(Features, ChildrenSelectorsAndEntries)
{
    NodeList_t children;
    node("ImageFormat")->GetChildren(children, ctReadingChildren);
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[0]->GetName(), "Width");
    EXPECT_EQ(children[3]->GetName(), "PixelFormat");
    // This list is used for three calls in a row, and the sizes 2, 2 and 1 hold only because each
    // call replaces the content and does not append to it.
    FeatureList_t features;
    CCategoryPtr(node("Root"))->GetFeatures(features);
    EXPECT_EQ(features.size(), 2u);

    CSelectorPtr sel(node("GainSelector"));
    EXPECT_TRUE(sel->IsSelector());
    sel->GetSelectedFeatures(features);
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[0]->GetNode()->GetName(), "Gain");
    CSelectorPtr(node("Gain"))->GetSelectingFeatures(features);
    ASSERT_EQ(features.size(), 1u);
    EXPECT_EQ(features[0]->GetNode()->GetName(), "GainSelector");
    // Any node here can be asked for its selector interface; IsSelector tells whether it really
    // selects something.
    EXPECT_FALSE(CSelectorPtr(node("Width"))->IsSelector());

    CEnumerationPtr pf(node("PixelFormat"));
    NodeList_t entries;
    pf->GetEntries(entries);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[2]->GetAccessMode(), NA);  // RGB8 unavailable
    EXPECT_EQ(entries[3]->GetAccessMode(), NI);  // Secret not implemented
    StringList_t symbolics;
    // GetEntries lists all four entries, while the symbolics leave out the two that cannot be used
    // now, RGB8 and Secret, so only two names remain.
    pf->GetSymbolics(symbolics);
    EXPECT_EQ(symbolics, (StringList_t{"Mono8", "Mono16"}));
    EXPECT_EQ(pf->GetEntryByName("Mono16")->GetValue(), 0x01100007);
    EXPECT_EQ(pf->GetEntryByName("Nope"), nullptr);
    EXPECT_EQ(pf->GetCurrentEntry()->GetSymbolic(), "Mono8");
}

// Puts known bytes into the memory and checks what each kind of node makes of them. Registers are
// filled before the first read of the node concerned, since a value that is already cached would
// hide the new bytes.
TEST_F(Features, ReadsDecodeRegistersAndFormulas)
{
    EXPECT_EQ(CIntegerPtr(node("Width"))->GetValue(), 640);
    EXPECT_EQ(CIntegerPtr(node("Height"))->GetValue(), 480);
    // One byte per pixel with the format set up by the fixture, which gives 307200. The write test
    // below sees the factor become 2 with Mono16.
    EXPECT_EQ(CIntegerPtr(node("PayloadSize"))->GetValue(), 640 * 480);
    EXPECT_DOUBLE_EQ(CFloatPtr(node("Ratio"))->GetValue(), 320 * 2.5 + 4);

    // GainRaw is an array of 32-bit words from 0x200, one per selector index. Gain is half of the
    // raw number: index 0 holds 10 and reads 5.0, index 2 holds 30 and reads 15.0.
    port.putLE32(0x200 + 4 * 0, 10);
    port.putLE32(0x200 + 4 * 2, 30);
    CFloatPtr gain(node("Gain"));
    EXPECT_DOUBLE_EQ(gain->GetValue(), 5.0);
    // Choosing Blue moves GainRaw to index 2, so its address becomes 0x200 + 2 * 4 = 0x208. The
    // gain read before must not be served again from the cache.
    CEnumerationPtr(node("GainSelector"))->FromString("Blue");
    EXPECT_DOUBLE_EQ(gain->GetValue(), 15.0);
    EXPECT_EQ(CIntegerPtr(node("GainRaw"))->GetValue(), 30);
    EXPECT_EQ(CRegisterPtr(node("GainRaw"))->GetAddress(), 0x208);
    EXPECT_EQ(CIntegerPtr(node("BinningMode"))->GetValue(), 9);  // default for index 2
    CEnumerationPtr(node("GainSelector"))->SetIntValue(1);
    EXPECT_EQ(CIntegerPtr(node("BinningMode"))->GetValue(), 480);  // pValueIndexed

    // Bit fields: big-endian numbering in the status word, little-endian in 0x400.
    port.mem[0x800] = 0x00;
    port.mem[0x802] = 0xFE;  // bits 16..23 (big-endian numbering) = -2 signed
    port.mem[0x803] = 0x01;  // bit 31 (big-endian) is the lowest bit
    EXPECT_EQ(CIntegerPtr(node("StatusBusy"))->GetValue(), 1);
    EXPECT_EQ(CIntegerPtr(node("StatusCode"))->GetValue(), -2);
    // Two fields share this word. Bit 3 is ReverseX, set by the 8. Bits 8 to 11 are BinningField,
    // where 0xF is -1 as a signed number of four bits.
    port.putLE32(0x400, 0x0F08);
    EXPECT_TRUE(CBooleanPtr(node("ReverseX"))->GetValue());
    EXPECT_EQ(CIntegerPtr(node("BinningField"))->GetValue(), -1);

    double exposure = 1234.5;
    uint64_t bits;
    std::memcpy(&bits, &exposure, 8);
    // Stores the double most significant byte first. Shifting the integer copy of its bits makes
    // this independent of the byte order of the host.
    for (int i = 0; i < 8; ++i)
        port.mem[0x300 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    EXPECT_DOUBLE_EQ(CFloatPtr(node("ExposureTime"))->GetValue(), 1234.5);

    // The length of 13 is given by hand so that the bytes behind the zero are copied too. The
    // string value has to end at that zero, although the register is 16 bytes long.
    std::memcpy(&port.mem[0x600], "cam-1\0garbage", 13);
    EXPECT_EQ(CStringPtr(node("DeviceUserID"))->GetValue(), "cam-1");
    EXPECT_EQ(CStringPtr(node("DeviceUserID"))->GetMaxLength(), 16);
    EXPECT_EQ(CStringPtr(node("ModelName"))->GetValue(), "KYR-Test");
}

// Checks each write at the port's bytes, and each refused write by the type of its exception. The
// steps build on each other: the width left by an early step enters the payload size at the end.
TEST_F(Features, WritesEncodeAndVerifyRejectsBadValues)
{
    CIntegerPtr width(node("Width"));
    width->SetValue(1024);
    EXPECT_EQ(port.getBE32(0x100), 1024u);
    EXPECT_EQ(width->GetMin(), 16);
    EXPECT_EQ(width->GetMax(), 4096);
    EXPECT_EQ(width->GetInc(), 16);

    struct Bad {
        const char* node;
        int64_t value;
    } bad[] = {{"Width", 8}, {"Width", 4112}, {"Width", 1000}, {"Height", 0}, {"Offset", 3}};
    for (const Bad& b : bad) {
        int before = port.writes;
        EXPECT_THROW(CIntegerPtr(node(b.node))->SetValue(b.value), OutOfRangeException) << b.node << b.value;
        // The check comes before the transfer: a refused value must not reach the port at all, not
        // even to be put back afterwards.
        EXPECT_EQ(port.writes, before) << b.node;
    }
    EXPECT_EQ(width->GetValue(), 1024);
    // Without verification the range is not enforced, but the register size is.
    width->SetValue(1000, false);
    EXPECT_EQ(port.getBE32(0x100), 1000u);
    EXPECT_THROW(CIntegerPtr(node("OffsetReg"))->SetValue(70000), OutOfRangeException);

    CIntegerPtr offset(node("Offset"));
    EXPECT_EQ(offset->GetIncMode(), listIncrement);
    // The valid values are a list without an even step, so callers have to look at GetIncMode
    // before they rely on a single increment.
    EXPECT_EQ(offset->GetListOfValidValues(true), (int64_autovector_t{0, 2, 4, 8}));
    offset->SetValue(8);
    EXPECT_EQ(port.mem[0x904], 8);

    CFloatPtr exposure(node("ExposureTime"));
    EXPECT_TRUE(exposure->HasInc());
    // The first value is refused for its step and the second for its range. The value 2000.5
    // passes both checks.
    EXPECT_THROW(exposure->SetValue(10.25), OutOfRangeException);
    EXPECT_THROW(exposure->SetValue(5.0), OutOfRangeException);
    exposure->SetValue(2000.5);
    // The second argument skips the cache, so this value has made the way to the device and back.
    EXPECT_DOUBLE_EQ(exposure->GetValue(false, true), 2000.5);
    EXPECT_EQ(port.mem[0x300], 0x40);  // big-endian double

    CFloatPtr gain(node("Gain"));
    gain->SetValue(12.0);
    // The conversion runs backwards on a write: a gain of 12.0 becomes the raw number 24.
    EXPECT_EQ(port.getLE32(0x200), 24u);
    EXPECT_FALSE(gain->HasInc());
    EXPECT_THROW(gain->SetValue(30.0), OutOfRangeException);

    CBooleanPtr rev(node("ReverseX"));
    // Sets the neighbouring field to 0xF first, so that a write of the whole word by ReverseX
    // would show as lost bits. The change of BinningField to 3 then has to keep bit 3 in turn,
    // which gives 0x308.
    port.putLE32(0x400, 0xF00);
    rev->SetValue(true);
    EXPECT_EQ(port.getLE32(0x400), 0xF08u);  // read-modify-write keeps other bits
    CIntegerPtr binning(node("BinningField"));
    binning->SetValue(3);
    EXPECT_EQ(port.getLE32(0x400), 0x308u);
    // Four signed bits reach from -8 to 7, so 8 is the first value that does not fit.
    EXPECT_THROW(binning->SetValue(8), OutOfRangeException);  // 4-bit signed field
    EXPECT_TRUE(rev->GetValue());  // the shared word was invalidated, not stale

    CStringPtr id(node("DeviceUserID"));
    id->SetValue("hello");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&port.mem[0x600])), "hello");
    // The text has 17 characters and the register 16 bytes. The refused write leaves the old text
    // in place, which the next line reads.
    EXPECT_THROW(id->SetValue("seventeen chars!!"), OutOfRangeException);
    EXPECT_EQ(id->GetValue(), "hello");

    CRegisterPtr lut(node("Lut"));
    uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    lut->Set(bytes, 8);
    uint8_t back[8] = {};
    lut->Get(back, 8, false, true);
    EXPECT_EQ(0, std::memcmp(bytes, back, 8));
    EXPECT_EQ(lut->GetLength(), 8);
    // The buffer holds only 8 bytes, so the length has to be refused before the ninth is touched.
    EXPECT_THROW(lut->Set(bytes, 9), OutOfRangeException);

    CEnumerationPtr pf(node("PixelFormat"));
    // Three failures, three types: the entry exists but is not available, the name is unknown, and
    // the number belongs to no entry.
    EXPECT_THROW(pf->FromString("RGB8"), AccessException);
    EXPECT_THROW(pf->FromString("Bogus"), InvalidArgumentException);
    EXPECT_THROW(pf->SetIntValue(12345), OutOfRangeException);
    pf->FromString("Mono16");
    EXPECT_EQ(port.getLE32(0x108), 0x01100007u);
    // The width is still the 1000 written without verification above, the height is the 480 of the
    // fixture since its write was refused, and Mono16 takes two bytes per pixel: 960000.
    EXPECT_EQ(CIntegerPtr(node("PayloadSize"))->GetValue(), 1000 * 480 * 2);
}

// Starts with the modes at rest, then tries the forbidden direction on each kind of node, and at
// last changes the nodes that control locking and availability.
TEST_F(Features, AccessModesAndWritesToNonWritableNodes)
{
    EXPECT_EQ(node("Width")->GetAccessMode(), RW);
    EXPECT_EQ(node("PayloadSize")->GetAccessMode(), RO);
    EXPECT_EQ(node("StatusCode")->GetAccessMode(), RO);
    EXPECT_EQ(node("WriteOnly")->GetAccessMode(), WO);
    EXPECT_EQ(node("Odd")->GetAccessMode(), RO);
    EXPECT_EQ(node("Root")->GetAccessMode(), RO);

    EXPECT_THROW(CIntegerPtr(node("PayloadSize"))->SetValue(1), AccessException);
    EXPECT_THROW(CIntegerPtr(node("StatusCode"))->SetValue(1), AccessException);
    EXPECT_THROW(CFloatPtr(node("Odd"))->SetValue(2.0), AccessException);
    EXPECT_THROW(CIntegerPtr(node("WriteOnly"))->GetValue(), AccessException);
    // The other direction works: the value cannot be read back through the node, so the test looks
    // into the port's memory.
    CIntegerPtr(node("WriteOnly"))->SetValue(7);
    EXPECT_EQ(port.getLE32(0xA00), 7u);

    // Locking turns RW into RO; availability follows the referenced node.
    CIntegerPtr(node("TLParamsLocked"))->SetValue(1);
    EXPECT_EQ(node("Height")->GetAccessMode(), RO);
    EXPECT_THROW(CIntegerPtr(node("Height"))->SetValue(100), AccessException);
    // Unlocking has to bring RW back. An access mode that was worked out once and kept would still
    // say RO here.
    CIntegerPtr(node("TLParamsLocked"))->SetValue(0);
    EXPECT_EQ(node("Height")->GetAccessMode(), RW);
    CIntegerPtr(node("ColorAvailable"))->SetValue(1);
    // The same entry was NA as long as ColorAvailable was not set. Entries can be read but not
    // written, hence RO and not RW.
    EXPECT_EQ(CEnumerationPtr(node("PixelFormat"))->GetEntryByName("RGB8")->GetAccessMode(), RO);

    // Unconnected map: registers are not implemented and reads raise.
    auto other = makeMap(readFile(dataPath("features.xml")));
    EXPECT_EQ(other->GetNode("Width")->GetAccessMode(), NI);
    EXPECT_THROW(CIntegerPtr(other->GetNode("Width"))->GetValue(), AccessException);
    // An unknown port name is reported by the return value, and the map stays unconnected.
    EXPECT_FALSE(other->Connect(&port, "NoSuchPort"));
}

// Separates cached from real reads by the port's read counter. Changes made with the put helpers
// go past the map, so they stay unseen until something drops the cache or a read skips it.
TEST_F(Features, CacheAndIgnoreCache)
{
    CIntegerPtr width(node("Width"));
    EXPECT_EQ(width->GetValue(), 640);
    int reads = port.reads;
    EXPECT_EQ(width->GetValue(), 640);
    EXPECT_EQ(port.reads, reads);  // cached
    port.putBE32(0x100, 800);
    EXPECT_EQ(width->GetValue(), 640);
    EXPECT_EQ(width->GetValue(false, true), 800);  // IgnoreCache reads the device
    EXPECT_EQ(port.reads, reads + 1);
    // The cache belongs to the register behind the feature, and the forced read above has filled
    // it again.
    EXPECT_TRUE(CValuePtr(node("WidthReg"))->IsValueCacheValid());

    // Write-through: a write fills the cache.
    width->SetValue(320);
    reads = port.reads;
    EXPECT_EQ(width->GetValue(), 320);
    EXPECT_EQ(port.reads, reads);

    // NoCache registers are read every time.
    CFloatPtr temp(node("Temperature"));
    // A first read outside the count, so that the next one would find a filled cache if this
    // register had one.
    temp->GetValue();
    reads = port.reads;
    temp->GetValue();
    EXPECT_EQ(port.reads, reads + 1);
    EXPECT_EQ(node("Temperature")->GetCachingMode(), NoCache);

    // pInvalidator: executing the command drops the counter's cache.
    port.putLE32(0x504, 10);
    CIntegerPtr counter(node("Counter"));
    // The counter shows half of its register: 10 reads as 5. The new 20 stays hidden until the
    // command runs and then reads as 10.
    EXPECT_EQ(counter->GetValue(), 5);
    port.putLE32(0x504, 20);
    EXPECT_EQ(counter->GetValue(), 5);
    CCommandPtr(node("AcquisitionStart"))->Execute();
    EXPECT_EQ(counter->GetValue(), 10);

    // A selector change reaches the register at its new address.
    port.putLE32(0x204, 4);
    CEnumerationPtr(node("GainSelector"))->SetIntValue(1);
    EXPECT_DOUBLE_EQ(CFloatPtr(node("Gain"))->GetValue(), 2.0);
}

// Registers that share bytes: a write through one of them, or through the
// port, drops the cached bytes of every other register it overlaps (which is
// read again and told), and of no other. The cases run one after the other
// on one map, each after every register has filled its cache again.
TEST(RegisterCaches, AWriteDropsTheCachesOfOverlappingRegistersOnly)
{
    // Builds the description of a readable and writable register, so that the registers below
    // differ only in name, address and length.
    auto intReg = [](const char* name, const char* address, int length) {
        return std::string("<IntReg Name=\"") + name + "\"><Address>" + address + "</Address><Length>" +
               std::to_string(length) + "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
               "<Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>";
    };
    // The layout: Whole covers 0x10 to 0x17, Low its first half, High its second half from 0x14,
    // and Block 0x10 to 0x1F. Apart at 0x40 touches none of them and shows whether a write drops
    // too much.
    const std::string xml =
        "<RegisterDescription xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">"
        "<Category Name=\"Root\"><pFeature>Whole</pFeature></Category>" +
        intReg("Whole", "0x10", 8) + intReg("Low", "0x10", 4) + intReg("High", "0x14", 4) + intReg("Apart", "0x40", 4) +
        "<Register Name=\"Block\"><Address>0x10</Address><Length>16</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort></Register><Port Name=\"Device\"/></RegisterDescription>";
    std::unique_ptr<INodeMap> map = makeMap(xml);
    ASSERT_TRUE(map);
    MemoryPort port;
    ASSERT_TRUE(map->Connect(&port, "Device"));
    const std::vector<std::string> names = {"Whole", "Low", "High", "Apart", "Block"};
    // The callbacks count into these very objects. A std::map keeps its elements in place while
    // others are added, so the addresses stay valid.
    std::map<std::string, Counter> told;
    for (const std::string& name : names)
        Register(map->GetNode(name.c_str()), told[name], &Counter::onChange, cbPostOutsideLock);
    // Reads every register; returns those that went to the port.
    auto readAll = [&] {
        // Compares the read counter around each access. The result follows the order of names, so
        // the lists of dropped registers in the cases below must keep that order too, or the
        // comparison fails.
        std::vector<std::string> fromPort;
        for (const std::string& name : names) {
            const int before = port.reads;
            if (name == "Block") {
                uint8_t bytes[16];
                CRegisterPtr(map->GetNode("Block"))->Get(bytes, 16);
            } else {
                CIntegerPtr(map->GetNode(name.c_str()))->GetValue();
            }
            if (port.reads != before)
                fromPort.push_back(name);
        }
        return fromPort;
    };

    struct Case {
        const char* writer;  // "Device": a write of the port itself, at 0x14, 4 bytes
        std::vector<std::string> dropped;
    };
    // The writer itself is not listed: its write fills its own cache, so it is not read again. The
    // write at the port covers 0x14 to 0x17 and therefore spares Low.
    const Case cases[] = {
        {"Low", {"Whole", "Block"}},
        {"High", {"Whole", "Block"}},
        {"Whole", {"Low", "High", "Block"}},
        {"Apart", {}},
        {"Block", {"Whole", "Low", "High"}},
        {"Device", {"Whole", "High", "Block"}},
    };
    // With the second round, the first case also runs after the last one, so no case depends on
    // the map being new.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.writer) + " in round " + std::to_string(round));
            // The first pass fills every cache that the previous case dropped; the second one
            // proves it by not reaching the port.
            readAll();
            EXPECT_TRUE(readAll().empty()) << "every cache filled";
            std::map<std::string, int> before;
            // Taken after the reads, so the differences below belong to the write alone.
            for (const std::string& name : names)
                before[name] = told[name].calls;
            const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
            if (std::string(c.writer) == "Device")
                CPortPtr(map->GetNode("Device"))->Write(bytes, 0x14, 4);
            else if (std::string(c.writer) == "Block")
                CRegisterPtr(map->GetNode("Block"))->Set(bytes, 16);
            else
                CIntegerPtr(map->GetNode(c.writer))->SetValue(round * 100 + 7);
            // The writer is told as well, although its cache stays. The port has no counter
            // registered in this test and is left out.
            std::vector<std::string> expectedTold = c.dropped;
            if (std::string(c.writer) != "Device")
                expectedTold.push_back(c.writer);
            for (const std::string& name : names) {
                const bool tell = std::find(expectedTold.begin(), expectedTold.end(), name) != expectedTold.end();
                // Exactly one call for each register told, and none for the rest: a register that
                // is told twice for one write fails too.
                EXPECT_EQ(told[name].calls - before[name], tell ? 1 : 0) << name;
            }
            EXPECT_EQ(readAll(), c.dropped);
        }
    }
    // What the port holds is what every register reads.
    EXPECT_EQ(uint64_t(CIntegerPtr(map->GetNode("Whole"))->GetValue()),
              uint64_t(port.getLE32(0x10)) | (uint64_t(port.getLE32(0x14)) << 32));
}

// A command counts as running while its register still holds the command value. The test plays the
// device and clears the register itself.
TEST_F(Features, CommandIsDoneWhileRegisterStillHoldsCommandValue)
{
    CCommandPtr cmd(node("AcquisitionStart"));
    cmd->Execute(true);
    EXPECT_EQ(port.getLE32(0x500), 1u);
    EXPECT_FALSE(cmd->IsDone(true));
    EXPECT_FALSE(cmd->IsDone(true));  // still running: the cache must not answer
    port.putLE32(0x500, 0);           // device finished
    EXPECT_TRUE(cmd->IsDone(true));
}

// PayloadSize is computed from Width and so must be told about its change; Height is not and must
// stay silent. Each counter starts at zero, so the numbers below are totals over both writes.
TEST_F(Features, CallbacksFireForWrittenNodeAndDependants)
{
    Counter width, payload, height, inside;
    CallbackHandleType hw = Register(node("Width"), width, &Counter::onChange, cbPostOutsideLock);
    CallbackHandleType hp = Register(node("PayloadSize"), payload, &Counter::onChange, cbPostOutsideLock);
    Register(node("Height"), height, &Counter::onChange, cbPostOutsideLock);
    Register(node("Width"), inside, &Counter::onChange, cbPostInsideLock);
    ASSERT_NE(hw, 0);

    CIntegerPtr(node("Width"))->SetValue(1024);
    EXPECT_EQ(width.calls, 1);
    EXPECT_EQ(payload.calls, 1);
    EXPECT_EQ(inside.calls, 1);
    EXPECT_EQ(height.calls, 0);

    // A handle is good for one removal, and the second try returns false. The same can be done at
    // the node, as shown for the payload.
    EXPECT_TRUE(Deregister(hw));
    EXPECT_FALSE(Deregister(hw));
    EXPECT_TRUE(node("PayloadSize")->DeregisterCallback(hp));
    CIntegerPtr(node("Width"))->SetValue(512);
    EXPECT_EQ(width.calls, 1);
    EXPECT_EQ(payload.calls, 1);
    // The callback inside the lock was never removed, so it alone counts the second write.
    EXPECT_EQ(inside.calls, 2);
}

TEST_F(Features, OutsideLockCallbacksRunWithTheLockReleased)
{
    // A callback of type 2 must be able to use the map from another thread
    // while it runs; with the lock still held this would dead-lock.
    bool otherThreadGotValue = false;
    // The join keeps the callback from returning before the other thread has its value. It also
    // makes the plain bool enough: the thread has ended before the flag is read.
    auto cb = [&](INode*) {
        std::thread t([&] { otherThreadGotValue = CIntegerPtr(map->GetNode("Height"))->GetValue() == 480; });
        t.join();
    };
    Register(node("Width"), cb, cbPostOutsideLock);
    CIntegerPtr(node("Width"))->SetValue(2048);
    EXPECT_TRUE(otherThreadGotValue);
}

// Poll takes the time that has passed as an argument, so the test needs no waiting and gives the
// same result on each run.
TEST_F(Features, PollRereadsPolledNodesAndFiresCallbacks)
{
    Counter temp;
    Register(node("Temperature"), temp, &Counter::onChange, cbPostOutsideLock);
    float t = 36.5f;
    uint32_t bits;
    std::memcpy(&bits, &t, 4);
    // The register holds a 32-bit float: 36.5 is 0x42120000, stored in little-endian order as 00
    // 00 12 42.
    port.putLE32(0x308, bits);
    int reads = port.reads;
    map->Poll(50);
    EXPECT_EQ(temp.calls, 0);
    EXPECT_EQ(port.reads, reads);
    // The first call leaves the register alone. With this one, 110 in sum, the node is due: one
    // read at the port and one callback.
    map->Poll(60);
    EXPECT_EQ(temp.calls, 1);
    EXPECT_EQ(port.reads, reads + 1);
    EXPECT_FLOAT_EQ(static_cast<float>(CFloatPtr(node("Temperature"))->GetValue()), 36.5f);
}

// One thread writes widths while another reads the width and the payload size, which is computed
// from it. A reader must see only values that belong to some complete write.
TEST_F(Features, ConcurrentReadersAndWritersStayConsistent)
{
    CIntegerPtr width(node("Width"));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop) {
            int64_t w = width->GetValue();
            int64_t p = CIntegerPtr(map->GetNode("PayloadSize"))->GetValue();
            // The two reads may fall on either side of a write, so w and p are not compared with
            // each other. Each has its own rule: widths are multiples of 16, and payloads are
            // multiples of the height 480.
            if (w % 16 != 0 || p % 480 != 0)
                ++bad;
        }
    });
    // Runs from 16 to 3200, all on the step and below the maximum of 4096, so no write raises.
    for (int i = 1; i <= 200; ++i)
        width->SetValue(16 * i);
    // The reader must end before the test does, as it uses local variables and the fixture's map
    // by reference.
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

// Follows who owns what: the factory gives its map away once, the map needs neither the factory
// nor the text, and maps of one description do not share values.
TEST(GenApiFactory, CacheUsageAndOwnership)
{
    std::string xml = readFile(dataPath("features.xml"));
    MemoryPort port;
    INodeMap* a;
    {
        CNodeMapFactory f(ContentType_Xml, xml);
        EXPECT_TRUE(f.IsLoaded());
        // A plain pointer, declared outside the block to outlive the factory. The test has to free
        // it itself through Destroy.
        a = f.CreateNodeMap();
        EXPECT_FALSE(f.IsLoaded());  // released after creation
        EXPECT_EQ(f.CreateNodeMap(), nullptr);
    }
    // The map outlives its factory and the text it was built from.
    xml.assign(xml.size(), ' ');
    ASSERT_TRUE(a->Connect(&port));
    EXPECT_EQ(CStringPtr(a->GetNode("ModelName"))->GetValue(), "KYR-Test");
    EXPECT_EQ(a->GetDeviceName(), "Device");
    dynamic_cast<IDestroy*>(a)->Destroy();

    // Two maps from one description are independent.
    std::string text = readFile(dataPath("features.xml"));
    auto m1 = makeMap(text);
    auto m2 = makeMap(text, CacheUsage_Ignore);
    MemoryPort p1, p2;
    m1->Connect(&p1, "Device");
    m2->Connect(&p2, "Device");
    // This integer keeps its value in the map and not in a register, so a shared node would show
    // the 1 in the second map instead of 255.
    CIntegerPtr(m1->GetNode("HexValue"))->SetValue(1);
    EXPECT_EQ(CIntegerPtr(m2->GetNode("HexValue"))->GetValue(), 255);
    CNodeMapFactory::ClearCache();
}

// Names of every length up to 24 that share their beginnings and differ in
// one character only are told apart, by look-up and by reference.
TEST(NodeNames, SharedBeginningsOfEveryLength)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"N\" VendorName=\"V\">\n";
    std::vector<std::string> names;
    for (size_t len = 1; len <= 24; ++len) {
        for (char last : {'a', 'b'}) {
            std::string n = std::string("N") + std::string(len - 1, 'x');
            // A name of one letter has no room for a differing end, so length 1 gives just N and
            // the second pass is skipped.
            n.back() = len == 1 ? 'N' : last;
            if (len == 1 && last == 'b')
                continue;
            // Fills the middle with letters from c to v, the same for both names of a length: N,
            // Na, Nb, Nda, Ndb, Ndea and so on. As a and b appear only at the end, no name of two
            // or more letters is the beginning of a longer one.
            for (size_t i = 1; i + 1 < len; ++i)
                n[i] = static_cast<char>('c' + i % 20);
            names.push_back(n);
        }
    }
    // Each integer reads the one before it (the first holds a value).
    for (size_t i = 0; i < names.size(); ++i) {
        xml += "<Integer Name=\"" + names[i] + "\">";
        if (i == 0)
            xml += "<Value>7</Value>";
        else
            xml += "<pValue>" + names[i - 1] + "</pValue>";
        xml += "</Integer>\n";
    }
    xml += "</RegisterDescription>\n";
    auto map = makeMap(xml);
    ASSERT_TRUE(map);
    // Every name has become a node of its own: two names taken for one would lower the count.
    EXPECT_EQ(map->GetNumNodes(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        INode* n = map->GetNode(names[i].c_str());
        ASSERT_NE(n, nullptr) << names[i];
        EXPECT_EQ(std::string(n->GetName().c_str()), names[i]);
        NodeList_t children;
        n->GetChildren(children);
        if (i > 0) {
            ASSERT_EQ(children.size(), 1u) << names[i];
            EXPECT_EQ(std::string(children[0]->GetName().c_str()), names[i - 1]);
        }
        // Reads through the whole chain down to the first integer, so one wrong reference on the
        // way would break it.
        EXPECT_EQ(CIntegerPtr(n)->GetValue(), 7);
    }
    // Two near misses: a name of full length with another last letter, and the first 12 letters of
    // a name, which end in n where the real names of that length end in a or b.
    std::string missing = names.back();
    missing.back() = 'z';
    EXPECT_EQ(map->GetNode(missing.c_str()), nullptr);
    EXPECT_EQ(map->GetNode(names.back().substr(0, 12).c_str()), nullptr);
}

// An <IntSwissKnife> inside a register is a term of its address, alone or
// summed with the other forms; each one is computed with its own variables,
// and the register follows them when they change.
TEST(RegisterAddresses, InlineSwissKnivesAreSummedIntoTheAddress)
{
    auto map = makeMap(
        "<RegisterDescription><Category Name=\"Root\"><pFeature>Alone</pFeature><pFeature>Summed</pFeature></Category>"
        "<Integer Name=\"Base\"><Value>0x1000</Value></Integer>"
        "<Integer Name=\"Sel\"><Value>2</Value></Integer>"
        "<Integer Name=\"Stride\"><Value>8</Value></Integer>"
        "<IntReg Name=\"Alone\"><IntSwissKnife><pVariable Name=\"S\">Sel</pVariable><Formula>0x400 + S * 4</Formula>"
        "</IntSwissKnife><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
        "<Endianess>BigEndian</Endianess></IntReg>"
        "<IntReg Name=\"Summed\"><Address>0x100</Address><pAddress>Base</pAddress><pIndex Offset=\"4\">Sel</pIndex>"
        "<IntSwissKnife Name=\"Term\"><pVariable Name=\"S\">Sel</pVariable><Constant Name=\"K\">16</Constant>"
        "<Expression Name=\"E\">S * K</Expression><Formula>E + 1</Formula></IntSwissKnife>"
        "<pIndex pOffset=\"Stride\">Sel</pIndex>"
        "<IntSwissKnife><pVariable Name=\"S\">Stride</pVariable><Formula>S &lt;&lt; 8</Formula></IntSwissKnife>"
        "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>"
        "<Port Name=\"Device\"/></RegisterDescription>");
    MemoryPort port;
    ASSERT_TRUE(map->Connect(&port, "Device"));
    CIntegerPtr alone(map->GetNode("Alone")), summed(map->GetNode("Summed"));
    EXPECT_EQ(map->GetNode("Term"), nullptr);  // a term, not a node

    // The expected address, term by term in the order of the description. For (2, 8) it is 0x1100
    // + 8 + 33 + 16 + 2048 = 0x1939, and for (3, 12) it is 0x1100 + 12 + 49 + 36 + 3072 = 0x1D61.
    auto summedAt = [](int64_t sel, int64_t stride) { return 0x100 + 0x1000 + sel * 4 + sel * 16 + 1 + sel * stride + (stride << 8); };
    port.putBE32(0x408, 11);
    port.putBE32(summedAt(2, 8), 22);
    EXPECT_EQ(alone->GetValue(), 11);
    // The value alone could come from a wrong place that happens to match; the address of the last
    // read settles it.
    EXPECT_EQ(port.readAddresses.back(), 0x408);
    EXPECT_EQ(summed->GetValue(), 22);
    EXPECT_EQ(port.readAddresses.back(), summedAt(2, 8));
    EXPECT_EQ(CRegisterPtr(map->GetNode("Summed"))->GetAddress(), summedAt(2, 8));

    // The variables' changes move the registers.
    CIntegerPtr(map->GetNode("Sel"))->SetValue(3);
    CIntegerPtr(map->GetNode("Stride"))->SetValue(12);
    // Sel is 3 now, so Alone lies at 0x400 + 3 * 4 = 0x40C. The old places still hold 11 and 22,
    // which a stale address or cache would return.
    port.putBE32(0x40C, 33);
    port.putBE32(summedAt(3, 12), 44);
    EXPECT_EQ(alone->GetValue(), 33);
    EXPECT_EQ(summed->GetValue(), 44);
    // Writes have to use the moved address as well, not only reads.
    summed->SetValue(55);
    EXPECT_EQ(port.getBE32(summedAt(3, 12)), 55u);
}

// Entries may share a value, the description switching them on and off:
// a value stands for the first implemented entry that has it, in reads,
// writes and look-ups alike.
TEST(EnumerationEntries, SharedValuesMeanTheFirstImplementedEntry)
{
    auto map = makeMap(
        "<RegisterDescription><Category Name=\"Root\"><pFeature>Shutter</pFeature></Category>"
        "<Enumeration Name=\"Shutter\">"
        "<EnumEntry Name=\"Global\"><pIsImplemented>HasGlobal</pIsImplemented><Value>0</Value></EnumEntry>"
        "<EnumEntry Name=\"Rolling\"><Value>0</Value></EnumEntry>"
        "<EnumEntry Name=\"RollingAlias\"><Value>0</Value></EnumEntry>"
        "<EnumEntry Name=\"Off\"><Value>1</Value></EnumEntry>"
        "<EnumEntry Name=\"Hidden\"><pIsImplemented>HasGlobal</pIsImplemented><Value>5</Value></EnumEntry>"
        "<pValue>ShutterReg</pValue></Enumeration>"
        "<Integer Name=\"HasGlobal\"><Value>0</Value></Integer>"
        "<IntReg Name=\"ShutterReg\"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>"
        "<Port Name=\"Device\"/></RegisterDescription>");
    MemoryPort port;
    ASSERT_TRUE(map->Connect(&port, "Device"));
    CEnumerationPtr shutter(map->GetNode("Shutter"));
    auto symbolic = [](IEnumEntry* e) { return e ? std::string(e->GetSymbolic().c_str()) : std::string("none"); };

    // The port's memory starts zeroed, so the register holds 0 without any write.
    EXPECT_EQ(std::string(shutter->ToString().c_str()), "Rolling");
    EXPECT_EQ(symbolic(shutter->GetCurrentEntry()), "Rolling");
    EXPECT_EQ(symbolic(shutter->GetEntry(0)), "Rolling");
    EXPECT_EQ(shutter->GetIntValue(true), 0);
    // Puts another value there first, so that the 0 found afterwards must come from the write. The
    // step to Off below does the same for the write by name.
    port.putBE32(0x10, 1);
    shutter->SetIntValue(0);
    EXPECT_EQ(port.getBE32(0x10), 0u);
    shutter->FromString("Off");
    shutter->FromString("Rolling");
    EXPECT_EQ(port.getBE32(0x10), 0u);
    EXPECT_THROW(shutter->FromString("Global"), GenericException);

    // A value whose only entry is not implemented reads as that entry, which
    // cannot be chosen; a value with no entry at all has none.
    EXPECT_EQ(symbolic(shutter->GetEntry(5)), "Hidden");
    EXPECT_THROW(shutter->SetIntValue(5), GenericException);
    EXPECT_THROW(shutter->FromString("Hidden"), GenericException);
    // None of the refused choices has reached the register.
    EXPECT_EQ(port.getBE32(0x10), 0u);
    port.putBE32(0x10, 5);
    // The helper changed the bytes past the map, so the cached value has to be dropped before the
    // next read can see the 5.
    map->InvalidateNodes();
    EXPECT_EQ(symbolic(shutter->GetCurrentEntry()), "Hidden");
    EXPECT_EQ(std::string(shutter->ToString().c_str()), "Hidden");
    port.putBE32(0x10, 7);
    map->InvalidateNodes();
    EXPECT_EQ(shutter->GetCurrentEntry(), nullptr);
    EXPECT_THROW(shutter->ToString(), GenericException);
    // Goes back to 5, the value of Hidden, so that the checks after the switch start from a
    // register that has an entry again.
    port.putBE32(0x10, 5);
    map->InvalidateNodes();

    // Switched on, the first entry is the one.
    CIntegerPtr(map->GetNode("HasGlobal"))->SetValue(1);
    EXPECT_EQ(symbolic(shutter->GetEntry(0)), "Global");
    EXPECT_EQ(std::string(shutter->ToString().c_str()), "Hidden");
    shutter->FromString("Global");
    EXPECT_EQ(symbolic(shutter->GetCurrentEntry()), "Global");
}
