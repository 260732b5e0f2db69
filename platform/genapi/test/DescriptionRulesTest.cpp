// How the engine reads what descriptions of real cameras write: access of
// enumerations and categories, bounds, increments and representations taken
// over from other nodes, register index steps, bounds of converters and
// float registers, and formula arithmetic. One table per rule; each table
// also holds the cases that read as they always have.
#include "MemoryPort.h"
#include "TestUtil.h"

#include <GenApi/GenApi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace GenApi;

namespace {

// A map of the body, connected to a memory port.
struct Device {
    // The port element named Device is appended after the body, so a body refers to Device but
    // must not declare it. A body with a further port declares that one itself and connects it
    // later. When makeMap gives null nothing is connected, so map has to be checked before it is
    // used.
    explicit Device(const std::string& body)
    {
        map = makeMap("<RegisterDescription xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">" + body +
                          "<Port Name=\"Device\"/></RegisterDescription>",
                      CacheUsage_Ignore);
        if (map)
            map->Connect(&port, "Device");
    }
    INode* node(const std::string& name) const
    {
        INode* n = map ? map->GetNode(name.c_str()) : nullptr;
        EXPECT_NE(n, nullptr) << name;
        return n;
    }
    // The map keeps using the port after Connect, so port is declared first: members are destroyed
    // in reverse order, and the map goes while the port still exists. The tests also fill and read
    // the port's memory directly; putBE32 does not count in writes, which is why writes can still
    // be 0 after it.
    MemoryPort port;
    std::unique_ptr<INodeMap> map;
};

// A 4-byte big-endian read-write register.
std::string intReg(const std::string& name, const std::string& address, const std::string& extra = "")
{
    // extra goes between Length and AccessMode and can add an index, a further address, an address
    // formula or a representation. Signed and BigEndian belong together with putBE32 and getBE32:
    // a value put with the one reads back the same through the register, and four bytes of 0xFF
    // read as -1.
    return "<IntReg Name=\"" + name + "\"><Address>" + address + "</Address><Length>4</Length>" + extra +
           "<AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign><Endianess>BigEndian</Endianess></IntReg>";
}

std::string modeText(EAccessMode m) { return EAccessModeClass::ToString(m).c_str(); }

std::string errorOf(const std::function<void()>& use)
{
    // An exception that is not a GenericException passes through and fails the test by itself. The
    // text "no error" stands for success and callers compare it literally, so the two must change
    // together.
    try {
        use();
        return "no error";
    } catch (const GenICam::GenericException& e) {
        return e.GetDescription();
    }
}

struct Mode {
    const char* node;
    EAccessMode mode;
};

} // namespace

// An enumeration none of whose entries is implemented is not implemented;
// one none of whose entries is available is not available. What reads it
// follows: through pValue it takes its mode, through a variable, an address
// or an index it is not implemented or not available as the enumeration is,
// through pIsAvailable it is not available.
TEST(DescriptionRules, EnumerationAccessFollowsItsEntries)
{
    // Each reader rests on Sel by another route, so one table row gives the outcome for each
    // route. Sel itself is put in front of this text by the cases. The registers keep their fixed
    // address and add what Sel gives: with Sel at 1, ByIndex lies at 0x100 + 1 * 4 = 0x104 and
    // ByAddressKnife at 0x400 + 1 * 4 = 0x404.
    const std::string readers =
        "<Integer Name=\"Zero\"><Value>0</Value></Integer><Integer Name=\"One\"><Value>1</Value></Integer>" +
        intReg("SelReg", "0x10") +
        "<Integer Name=\"ByValue\"><pValue>Sel</pValue></Integer>"
        "<IntSwissKnife Name=\"ByVariable\"><pVariable Name=\"S\">Sel</pVariable><Formula>S + 1</Formula></IntSwissKnife>" +
        intReg("ByIndex", "0x100", "<pIndex Offset=\"4\">Sel</pIndex>") +
        intReg("ByAddress", "0x200", "<pAddress>Sel</pAddress>") +
        intReg("ByOffset", "0x300", "<pIndex pOffset=\"Sel\">One</pIndex>") +
        intReg("ByAddressKnife", "0x400",
               "<IntSwissKnife><pVariable Name=\"S\">Sel</pVariable><Formula>S * 4</Formula></IntSwissKnife>") +
        "<Converter Name=\"ByConverter\"><pVariable Name=\"S\">Sel</pVariable><FormulaTo>FROM</FormulaTo>"
        "<FormulaFrom>TO + S</FormulaFrom><pValue>ConvReg</pValue></Converter>" +
        intReg("ConvReg", "0x500") + "<Integer Name=\"Switched\"><pIsAvailable>Sel</pIsAvailable><Value>3</Value></Integer>";
    auto entry = [](const char* name, int value, const char* switchElement) {
        std::string s = std::string("<EnumEntry Name=\"") + name + "\">";
        // An empty switchElement gives an entry without a switch. Otherwise the switch points at
        // Zero, which holds 0, so pIsImplemented makes the entry not implemented and pIsAvailable
        // makes it not available.
        if (*switchElement)
            s += std::string("<") + switchElement + ">Zero</" + switchElement + ">";
        return s + "<Value>" + std::to_string(value) + "</Value></EnumEntry>";
    };
    struct Case {
        const char* what;
        std::string entries;
        // Switched expects NA even where Sel is NI: a pIsAvailable that cannot be read takes away
        // availability, not existence. One implemented entry is enough to lift Sel from NI to NA,
        // as the third row shows with A missing and B switched off. In the last row ByVariable is
        // RO because an IntSwissKnife computes a value and takes none.
        std::vector<Mode> modes;
    } cases[] = {
        {"no entry implemented",
         entry("A", 0, "pIsImplemented") + entry("B", 1, "pIsImplemented") + entry("C", 2, "pIsImplemented") +
             entry("D", 3, "pIsImplemented"),
         {{"Sel", NI}, {"ByValue", NI}, {"ByVariable", NI}, {"ByIndex", NI}, {"ByAddress", NI}, {"ByOffset", NI},
          {"ByAddressKnife", NI}, {"ByConverter", NI}, {"Switched", NA}}},
        {"no entry available",
         entry("A", 0, "pIsAvailable") + entry("B", 1, "pIsAvailable"),
         {{"Sel", NA}, {"ByValue", NA}, {"ByVariable", NA}, {"ByIndex", NA}, {"ByAddress", NA}, {"ByOffset", NA},
          {"ByAddressKnife", NA}, {"ByConverter", NA}, {"Switched", NA}}},
        {"implemented entries none of them available",
         entry("A", 0, "pIsImplemented") + entry("B", 1, "pIsAvailable"),
         {{"Sel", NA}, {"ByValue", NA}, {"ByVariable", NA}, {"ByIndex", NA}, {"ByAddress", NA}, {"ByOffset", NA},
          {"ByAddressKnife", NA}, {"ByConverter", NA}, {"Switched", NA}}},
        {"one implemented entry",
         entry("A", 0, "pIsImplemented") + entry("B", 1, ""),
         {{"Sel", RW}, {"ByValue", RW}, {"ByVariable", RO}, {"ByIndex", RW}, {"ByAddress", RW}, {"ByOffset", RW},
          {"ByAddressKnife", RW}, {"ByConverter", RW}, {"Switched", RW}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device d("<Enumeration Name=\"Sel\">" + c.entries + "<pValue>SelReg</pValue></Enumeration>" + readers);
        ASSERT_TRUE(d.map);
        // 1 is the value of entry B and is not 0, so in the last case Switched, which reads Sel as
        // its pIsAvailable, comes out RW; with 0 it would be NA.
        d.port.putBE32(0x10, 1);
        for (const Mode& m : c.modes)
            EXPECT_EQ(modeText(d.node(m.node)->GetAccessMode()), modeText(m.mode)) << m.node;
        // Both writes have to fail on the access mode before the port is touched. ByIndex has a
        // register that could be written, but its address cannot be computed while Sel is
        // unreadable.
        if (!IsWritable(d.node("Sel")->GetAccessMode())) {
            EXPECT_THROW(CEnumerationPtr(d.node("Sel"))->SetIntValue(0), GenICam::AccessException);
            EXPECT_THROW(CIntegerPtr(d.node("ByIndex"))->SetValue(1), GenICam::AccessException);
            EXPECT_EQ(d.port.writes, 0);
        }
    }
}

// Not implemented travels through every pointer a node rests on, as far as
// the categories above it: a selector none of whose entries is implemented,
// an address formula over it, an implemented bit at that address, and the
// integer and the enumeration entry that bit switches; a register on a port
// that is not connected, used as a feature's pIsImplemented. A selector
// whose entries are there but not available leaves the same nodes not
// available (their category shows them), and one that is available leaves
// them to the bit. Each memory image reads the same where nothing is read.
TEST(DescriptionRules, NotImplementedTravelsThroughPointersUpToTheCategories)
{
    // entrySwitch is a complete element, or empty for entries without a switch, and goes into both
    // entries of Sel. The dependence runs from Sel to ImpAddress to Gain_Imp, then to Gain and to
    // the entry On of Mode, and from those up to Cat and Root.
    auto selectorShape = [](const char* entrySwitch) {
        auto entry = [entrySwitch](const char* name, int value) {
            return std::string("<EnumEntry Name=\"") + name + "\">" + entrySwitch + "<Value>" + std::to_string(value) +
                   "</Value></EnumEntry>";
        };
        return "<Category Name=\"Root\"><pFeature>Cat</pFeature></Category>"
               "<Category Name=\"Cat\"><pFeature>Gain</pFeature><pFeature>Mode</pFeature></Category>"
               "<Integer Name=\"Zero\"><Value>0</Value></Integer>"
               "<Enumeration Name=\"Sel\">" +
               entry("A", 0) + entry("B", 1) + "<pValue>SelReg</pValue></Enumeration>" + intReg("SelReg", "0x10") +
               "<IntSwissKnife Name=\"ImpAddress\"><pVariable Name=\"S\">Sel</pVariable>"
               "<Formula>0x100 + S * 4</Formula></IntSwissKnife>"
               "<MaskedIntReg Name=\"Gain_Imp\"><pAddress>ImpAddress</pAddress><Length>4</Length><AccessMode>RO</AccessMode>"
               "<pPort>Device</pPort><Bit>0</Bit><Endianess>BigEndian</Endianess></MaskedIntReg>"
               "<Integer Name=\"Gain\"><pIsImplemented>Gain_Imp</pIsImplemented><pValue>GainReg</pValue></Integer>" +
               intReg("GainReg", "0x20") +
               "<Enumeration Name=\"Mode\"><EnumEntry Name=\"On\"><pIsImplemented>Gain_Imp</pIsImplemented>"
               "<Value>1</Value></EnumEntry><pValue>ModeReg</pValue></Enumeration>" +
               intReg("ModeReg", "0x30");
    };
    // Unconnected is a declared port that the Device constructor does not connect, so FeatureImp
    // has an address but nothing to read from. FeatureReg is on the connected port, so the NI of
    // Feature can come only from its switch.
    const std::string portShape =
        "<Category Name=\"Root\"><pFeature>Feature</pFeature></Category>"
        "<Integer Name=\"Feature\"><pIsImplemented>FeatureImp</pIsImplemented><pValue>FeatureReg</pValue></Integer>" +
        intReg("FeatureReg", "0x20") +
        "<IntReg Name=\"FeatureImp\"><Address>0x40</Address><Length>4</Length><AccessMode>RO</AccessMode>"
        "<pPort>Unconnected</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>"
        "<Port Name=\"Unconnected\"/>";
    // An enumeration entry is a node of its own, named EnumEntry_ with the enumeration's and the
    // entry's name. Mode has a single entry, so On being NI makes Mode NI too, and with Gain also
    // NI the category Cat has nothing left to show.
    const std::vector<Mode> selectorNI = {{"Sel", NI},  {"ImpAddress", NI}, {"Gain_Imp", NI}, {"Gain", NI},
                                          {"Mode", NI}, {"EnumEntry_Mode_On", NI}, {"Cat", NI}, {"Root", NI}};
    // NA and NI part at the categories: Gain and Mode still exist here, so Cat and Root stay RO
    // above nodes that are NA.
    const std::vector<Mode> selectorNA = {{"Sel", NA},  {"ImpAddress", NA}, {"Gain_Imp", NA}, {"Gain", NA},
                                          {"Mode", NA}, {"EnumEntry_Mode_On", NA}, {"Cat", RO}, {"Root", RO}};
    const std::vector<Mode> portNI = {{"FeatureImp", NI}, {"Feature", NI}, {"Root", NI}};
    struct Case {
        const char* what;
        std::string body;
        // With zeros, Sel reads 0, ImpAddress gives 0x100 and the bit there is 0, so an available
        // selector leaves Gain NI. With 0xFF, Sel reads -1, the address is 0x100 - 4 = 0xFC and
        // the bit there is 1, so Gain is RW. As the bytes are equal, byte order and bit numbering
        // do not matter. No entry has the value -1, yet Sel stays RW: its mode depends on its
        // entries and not on the value it holds.
        uint8_t fill;  // every byte of the device
        std::vector<Mode> modes;
    } cases[] = {
        {"no selector entry implemented", selectorShape("<pIsImplemented>Zero</pIsImplemented>"), 0x00, selectorNI},
        {"no selector entry implemented", selectorShape("<pIsImplemented>Zero</pIsImplemented>"), 0xFF, selectorNI},
        {"no selector entry available", selectorShape("<pIsAvailable>Zero</pIsAvailable>"), 0x00, selectorNA},
        {"no selector entry available", selectorShape("<pIsAvailable>Zero</pIsAvailable>"), 0xFF, selectorNA},
        {"selector available, bit clear", selectorShape(""), 0x00,
         {{"Sel", RW}, {"ImpAddress", RO}, {"Gain_Imp", RO}, {"Gain", NI}, {"Mode", NI}, {"Cat", NI}, {"Root", NI}}},
        {"selector available, bit set", selectorShape(""), 0xFF,
         {{"Sel", RW}, {"ImpAddress", RO}, {"Gain_Imp", RO}, {"Gain", RW}, {"Mode", RW}, {"Cat", RO}, {"Root", RO}}},
        {"switch on a port that is not connected", portShape, 0x00, portNI},
        {"switch on a port that is not connected", portShape, 0xFF, portNI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + std::string(c.fill ? ", memory of 0xFF" : ", memory of zeros"));
        Device d(c.body);
        ASSERT_TRUE(d.map);
        std::fill(d.port.mem.begin(), d.port.mem.end(), c.fill);
        for (const Mode& m : c.modes)
            EXPECT_EQ(modeText(d.node(m.node)->GetAccessMode()), modeText(m.mode)) << m.node;
        // The second element of a modes list is written to here, so it has to name an integer
        // node: ImpAddress in the selector cases, Feature in the port cases. ImpAddress is a
        // formula and not writable even when it is RO, so the write is refused in each row and
        // writes stays 0 below.
        if (!IsWritable(d.node(c.modes[1].node)->GetAccessMode()))
            EXPECT_THROW(CIntegerPtr(d.node(c.modes[1].node))->SetValue(1), GenICam::AccessException);
        EXPECT_EQ(d.port.writes, 0);
    }

    // The port connected: the switch is read from it.
    Device d(portShape);
    MemoryPort second;
    // The 1 at 0x40 is put into the second port alone, so Feature can turn RW only if FeatureImp
    // reads through the port connected as Unconnected. FeatureReg keeps using the first port.
    second.putBE32(0x40, 1);
    ASSERT_TRUE(d.map->Connect(&second, "Unconnected"));
    EXPECT_EQ(modeText(d.node("FeatureImp")->GetAccessMode()), "RO");
    EXPECT_EQ(modeText(d.node("Feature")->GetAccessMode()), "RW");
    EXPECT_EQ(modeText(d.node("Root")->GetAccessMode()), "RO");
}

// A category with no feature, or whose features (and categories, however
// deep) are all not implemented, is not implemented; Root too.
TEST(DescriptionRules, CategoryAccessFollowsItsFeatures)
{
    // Missing is NI, Away is NA, Here is usable, and Zero is the switch behind the first two. Zero
    // is itself writable, which the last part of the test uses to turn Missing on in spite of the
    // name.
    const std::string features = "<Integer Name=\"Zero\"><Value>0</Value></Integer>"
                                 "<Integer Name=\"Missing\"><pIsImplemented>Zero</pIsImplemented><Value>1</Value></Integer>"
                                 "<Integer Name=\"Away\"><pIsAvailable>Zero</pIsAvailable><Value>1</Value></Integer>"
                                 "<Integer Name=\"Here\"><Value>1</Value></Integer>";
    // Gone in the second case is declared nowhere, and the reference to it counts for nothing. In
    // the nested case Root lists itself, and Outer and Inner list each other, so the mode has to
    // be found without running round the loop for ever. The category switched off is NI although
    // Here is implemented: its own switch comes before its features.
    struct Case {
        const char* what;
        std::string categories;
        std::vector<Mode> modes;
    } cases[] = {
        {"empty category", "<Category Name=\"Root\"><pFeature>Empty</pFeature></Category><Category Name=\"Empty\"/>",
         {{"Empty", NI}, {"Root", NI}}},
        {"features not implemented",
         "<Category Name=\"Root\"><pFeature>Cat</pFeature></Category>"
         "<Category Name=\"Cat\"><pFeature>Missing</pFeature><pFeature>Gone</pFeature></Category>",
         {{"Cat", NI}, {"Root", NI}}},
        {"nested categories with nothing implemented",
         "<Category Name=\"Root\"><pFeature>Outer</pFeature><pFeature>Root</pFeature></Category>"
         "<Category Name=\"Outer\"><pFeature>Inner</pFeature><pFeature>Missing</pFeature></Category>"
         "<Category Name=\"Inner\"><pFeature>Missing</pFeature><pFeature>Outer</pFeature></Category>",
         {{"Inner", NI}, {"Outer", NI}, {"Root", NI}}},
        {"category switched off over an implemented feature",
         "<Category Name=\"Root\"><pFeature>Off</pFeature></Category>"
         "<Category Name=\"Off\"><pIsImplemented>Zero</pIsImplemented><pFeature>Here</pFeature></Category>",
         {{"Off", NI}, {"Root", NI}}},
        {"one implemented feature",
         "<Category Name=\"Root\"><pFeature>Cat</pFeature></Category>"
         "<Category Name=\"Cat\"><pFeature>Missing</pFeature><pFeature>Here</pFeature></Category>",
         {{"Cat", RO}, {"Root", RO}}},
        {"a feature that is not available",
         "<Category Name=\"Root\"><pFeature>Outer</pFeature></Category>"
         "<Category Name=\"Outer\"><pFeature>Inner</pFeature></Category>"
         "<Category Name=\"Inner\"><pFeature>Away</pFeature></Category>",
         {{"Inner", RO}, {"Outer", RO}, {"Root", RO}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device d(c.categories + features);
        ASSERT_TRUE(d.map);
        for (const Mode& m : c.modes)
            EXPECT_EQ(modeText(d.node(m.node)->GetAccessMode()), modeText(m.mode)) << m.node;
    }

    // The categories follow when the features are switched on and off.
    Device d("<Category Name=\"Root\"><pFeature>Cat</pFeature></Category>"
             "<Category Name=\"Cat\"><pFeature>Missing</pFeature></Category>" + features);
    ASSERT_TRUE(d.map);
    // Zero starts at 0, so the values switch Missing on, off and on again. Cat and Root have to
    // follow each time rather than keep an earlier answer, though what changes lies two levels
    // below Cat, behind the pIsImplemented of Missing.
    for (int64_t on : {1, 0, 1}) {
        SCOPED_TRACE(on);
        CIntegerPtr(d.node("Zero"))->SetValue(on);
        for (const char* name : {"Cat", "Root"})
            EXPECT_EQ(modeText(d.node(name)->GetAccessMode()), modeText(on ? RO : NI)) << name;
    }
}

// An Integer or Float chosen by <pIndex> takes the bounds and increment of
// the value node selected now; a constant selected has the type's extremes.
TEST(DescriptionRules, IndexedValuesTakeTheBoundsOfTheSelectedNode)
{
    // Indexes 0 and 1 select nodes, 2 selects the constant 4, and an index without an entry, such
    // as 9, falls to pValueDefault. The default of FPicked is the integer Narrow, so there a Float
    // takes the integer's bounds 10 and 20 and its increment 2.
    Device d("<Integer Name=\"Sel\"><Value>0</Value></Integer>"
             "<Integer Name=\"Narrow\"><Value>10</Value><Min>10</Min><Max>20</Max><Inc>2</Inc></Integer>"
             "<Integer Name=\"Wide\"><Value>0</Value><Min>-5</Min><Max>100</Max><Inc>5</Inc></Integer>"
             "<Integer Name=\"Other\"><Value>1</Value><Min>0</Min><Max>7</Max></Integer>"
             "<Integer Name=\"Picked\"><pIndex>Sel</pIndex><pValueIndexed Index=\"0\">Narrow</pValueIndexed>"
             "<pValueIndexed Index=\"1\">Wide</pValueIndexed><ValueIndexed Index=\"2\">4</ValueIndexed>"
             "<pValueDefault>Other</pValueDefault></Integer>"
             "<Float Name=\"FNarrow\"><Value>1</Value><Min>0.5</Min><Max>2</Max><Inc>0.25</Inc></Float>"
             "<Float Name=\"FWide\"><Value>0</Value><Min>-50</Min><Max>50</Max></Float>"
             "<Float Name=\"FPicked\"><pIndex>Sel</pIndex><pValueIndexed Index=\"0\">FNarrow</pValueIndexed>"
             "<pValueIndexed Index=\"1\">FWide</pValueIndexed><ValueIndexed Index=\"2\">4</ValueIndexed>"
             "<pValueDefault>Narrow</pValueDefault></Float>"
             "<Integer Name=\"Plain\"><pValue>Wide</pValue></Integer>");
    ASSERT_TRUE(d.map);
    struct Case {
        const char* node;
        int64_t index;
        double min, max;
        double inc;  // 0: none
        // A value SetValue has to refuse at that index, or NAN where none is tried, as for a
        // constant with its full range. For example, 22 lies above Narrow's maximum of 20, and 9
        // lies below its minimum of 10.
        double refused;
    } cases[] = {
        {"Picked", 0, 10, 20, 2, 22},
        {"Picked", 1, -5, 100, 5, 101},
        {"Picked", 2, double(INT64_MIN), double(INT64_MAX), 1, NAN},
        {"Picked", 9, 0, 7, 1, 8},
        {"FPicked", 0, 0.5, 2, 0.25, 2.5},
        {"FPicked", 1, -50, 50, 0, 51},
        {"FPicked", 2, -DBL_MAX, DBL_MAX, 0, NAN},
        {"FPicked", 9, 10, 20, 2, 9},
        // A pValue: its bounds, as always.
        {"Plain", 0, -5, 100, 5, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.node) + " at index " + std::to_string(c.index));
        CIntegerPtr(d.node("Sel"))->SetValue(c.index);
        INode* n = d.node(c.node);
        if (CIntegerPtr i = n) {
            EXPECT_EQ(i->GetMin(), static_cast<int64_t>(c.min));
            // double(INT64_MAX) rounds up to 2 to the power 63, one more than an int64_t holds,
            // and casting it back would be undefined. The comparison puts INT64_MAX itself in its
            // place. INT64_MIN is a power of two with a sign and converts exactly, so the minimum
            // needs no such step.
            EXPECT_EQ(i->GetMax(), c.max == double(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(c.max));
            EXPECT_EQ(i->GetInc(), static_cast<int64_t>(c.inc));
            if (!std::isnan(c.refused)) {
                EXPECT_THROW(i->SetValue(static_cast<int64_t>(c.refused)), GenICam::OutOfRangeException);
            }
        } else {
            CFloatPtr f = n;
            ASSERT_TRUE(f.IsValid());
            EXPECT_EQ(f->GetMin(), c.min);
            EXPECT_EQ(f->GetMax(), c.max);
            EXPECT_EQ(f->HasInc(), c.inc != 0);
            EXPECT_EQ(f->GetIncMode(), c.inc != 0 ? fixedIncrement : noIncrement);
            if (c.inc != 0) {
                EXPECT_EQ(f->GetInc(), c.inc);
            }
            if (!std::isnan(c.refused)) {
                EXPECT_THROW(f->SetValue(c.refused), GenICam::OutOfRangeException);
            }
        }
    }
}

// A register's <pIndex> without Offset or pOffset steps by the register's
// length.
TEST(DescriptionRules, RegisterIndexStepsByTheLengthUnlessOffsetIsGiven)
{
    // Little-endian order puts the lowest byte at the register's own address, so a single byte of
    // 0x5A there reads as 0x5A for lengths 2, 4 and 8 alike. With big-endian order the byte to set
    // would depend on the length.
    auto reg = [](const char* name, int length, const std::string& index) {
        return std::string("<IntReg Name=\"") + name + "\"><Address>0x100</Address>" + index + "<Length>" +
               std::to_string(length) + "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
               "<Endianess>LittleEndian</Endianess></IntReg>";
    };
    Device d("<Integer Name=\"Sel\"><Value>3</Value></Integer><Integer Name=\"Stride\"><Value>16</Value></Integer>"
             "<Integer Name=\"Len\"><Value>2</Value></Integer>" +
             reg("Four", 4, "<pIndex>Sel</pIndex>") + reg("Eight", 8, "<pIndex>Sel</pIndex>") +
             reg("Offset", 4, "<pIndex Offset=\"2\">Sel</pIndex>") + reg("POffset", 4, "<pIndex pOffset=\"Stride\">Sel</pIndex>") +
             "<IntReg Name=\"ByLength\"><Address>0x100</Address><pIndex>Sel</pIndex><pLength>Len</pLength>"
             "<AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>");
    ASSERT_TRUE(d.map);
    struct Case {
        const char* node;
        // The base plus the index value 3 times the step. Four gives 0x10C, and ByLength takes its
        // step of 2 from Len and gives 0x106. Offset is 4 bytes long but steps by the 2 it is
        // given, so it lies at 0x106 too; POffset reads 16 from Stride and lies at 0x130.
        int64_t address;
    } cases[] = {
        {"Four", 0x100 + 3 * 4}, {"Eight", 0x100 + 3 * 8}, {"ByLength", 0x100 + 3 * 2},
        {"Offset", 0x100 + 3 * 2}, {"POffset", 0x100 + 3 * 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        EXPECT_EQ(CRegisterPtr(d.node(c.node))->GetAddress(), c.address);
        d.port.mem[static_cast<size_t>(c.address)] = 0x5A;
        EXPECT_EQ(CIntegerPtr(d.node(c.node))->GetValue(), 0x5A);
        // The address the port was last asked for has to match as well, so what GetAddress reports
        // and where the read goes are the same.
        EXPECT_EQ(d.port.readAddresses.back(), c.address);
        // ByLength and Offset share the address 0x106, so the byte is cleared to let the next row
        // start from empty memory.
        d.port.mem[static_cast<size_t>(c.address)] = 0;
    }
}

// A Converter, IntConverter, Integer or Float without a <Representation>
// takes the one of its pValue, followed as far as it goes.
TEST(DescriptionRules, RepresentationIsTakenFromThePValue)
{
    // OfOfHex needs two steps to reach a representation. OfPlain is declared before the node it
    // points at and ends at one that has none, which gives PureNumber. Own points at HexReg too
    // but keeps its Linear. Knife reads HexReg through a variable, and a variable does not hand on
    // a representation.
    Device d(intReg("HexReg", "0x10", "<Representation>HexNumber</Representation>") +
             "<Integer Name=\"Flag\"><Value>1</Value><Representation>Boolean</Representation></Integer>"
             "<Float Name=\"LogF\"><Value>1</Value><Representation>Logarithmic</Representation></Float>"
             "<Float Name=\"LinF\"><Value>1</Value><Representation>Linear</Representation></Float>"
             "<Integer Name=\"OfHex\"><pValue>HexReg</pValue></Integer>"
             "<Integer Name=\"OfOfHex\"><pValue>OfHex</pValue></Integer>"
             "<IntConverter Name=\"OfFlag\"><pValue>Flag</pValue><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom></IntConverter>"
             "<Converter Name=\"OfLog\"><pValue>LogF</pValue><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom></Converter>"
             "<Float Name=\"OfLin\"><pValue>LinF</pValue></Float>"
             "<Float Name=\"FloatOfHex\"><pValue>HexReg</pValue></Float>"
             "<Integer Name=\"Own\"><pValue>HexReg</pValue><Representation>Linear</Representation></Integer>"
             "<Integer Name=\"OfPlain\"><pValue>Plain</pValue></Integer><Integer Name=\"Plain\"><Value>1</Value></Integer>"
             "<IntSwissKnife Name=\"Knife\"><pVariable Name=\"H\">HexReg</pVariable><Formula>H</Formula></IntSwissKnife>");
    ASSERT_TRUE(d.map);
    d.port.putBE32(0x10, 0x2A);
    struct Case {
        const char* node;
        ERepresentation representation;
        // Null where the text is not compared. The register holds 0x2A, which is printed as 0x2a
        // under HexNumber and as 42 under Linear or PureNumber, so a representation that is taken
        // over shapes the text too.
        const char* text;  // for integers
    } cases[] = {
        {"OfHex", HexNumber, "0x2a"}, {"OfOfHex", HexNumber, "0x2a"}, {"OfFlag", Boolean, "1"},
        {"OfLog", Logarithmic, nullptr}, {"OfLin", Linear, nullptr}, {"FloatOfHex", HexNumber, nullptr},
        {"Own", Linear, "42"}, {"OfPlain", PureNumber, "1"}, {"Knife", PureNumber, "42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        INode* n = d.node(c.node);
        if (CIntegerPtr i = n) {
            EXPECT_EQ(i->GetRepresentation(), c.representation);
        } else {
            EXPECT_EQ(CFloatPtr(n)->GetRepresentation(), c.representation);
        }
        if (c.text) {
            EXPECT_EQ(std::string(CValuePtr(n)->ToString().c_str()), c.text);
        }
    }
}

// A Float whose pValue has an increment takes it: an integer's, a float's
// own, or one a float took over in its turn; one over a float without an
// increment has none, and one of its own is its own.
TEST(DescriptionRules, FloatOverANodeWithAnIncrementHasIt)
{
    // Raw states no increment, and an integer then steps by 1, which OverRegister takes over.
    // OwnIncrement has 8 over a node with 4: its own applies, so 4, which Stepped would take, is
    // refused. OverFloatOverFloat leads down to Plain, which has none.
    Device d(intReg("Raw", "0x10") +
             "<Integer Name=\"Stepped\"><pValue>Raw</pValue><Min>0</Min><Max>100</Max><Inc>4</Inc></Integer>"
             "<Float Name=\"Plain\"><Value>1</Value></Float>"
             "<Float Name=\"FStepped\"><Value>1</Value><Min>0</Min><Max>10</Max><Inc>0.5</Inc></Float>"
             "<Float Name=\"OverInteger\"><pValue>Stepped</pValue></Float>"
             "<Float Name=\"OverRegister\"><pValue>Raw</pValue></Float>"
             "<Float Name=\"OverFloat\"><pValue>Plain</pValue></Float>"
             "<Float Name=\"OverSteppedFloat\"><pValue>FStepped</pValue></Float>"
             "<Float Name=\"OverFloatOverInteger\"><pValue>OverInteger</pValue></Float>"
             "<Float Name=\"OverFloatOverFloat\"><pValue>OverFloat</pValue></Float>"
             "<Float Name=\"OwnIncrement\"><pValue>Stepped</pValue><Inc>8</Inc></Float>");
    ASSERT_TRUE(d.map);
    struct Case {
        const char* node;
        double inc;  // 0: none
        // A value between two steps, or NAN where none is tried. With a minimum of 0 and an
        // increment of 4 the grid is 0, 4, 8 and so on, so 6 is refused; likewise 0.75 falls
        // between 0.5 and 1.
        double offStep;
    } cases[] = {
        {"OverInteger", 4, 6},          {"OverRegister", 1, NAN},         {"OverFloat", 0, NAN},
        {"OverSteppedFloat", 0.5, 0.75}, {"OverFloatOverInteger", 4, 6}, {"OverFloatOverFloat", 0, NAN},
        {"OwnIncrement", 8, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        CFloatPtr f(d.node(c.node));
        // The three calls must agree: without an increment HasInc is false, GetIncMode gives
        // noIncrement, and GetInc raises an error instead of returning 0.
        EXPECT_EQ(f->HasInc(), c.inc != 0);
        EXPECT_EQ(f->GetIncMode(), c.inc != 0 ? fixedIncrement : noIncrement);
        if (c.inc != 0)
            EXPECT_EQ(f->GetInc(), c.inc);
        else
            EXPECT_THROW(f->GetInc(), GenICam::GenericException);
        if (!std::isnan(c.offStep)) {
            EXPECT_THROW(f->SetValue(c.offStep), GenICam::OutOfRangeException);
            EXPECT_EQ(d.port.writes, 0);
        }
    }
    // 8 is on the grid of 4 and passes through Stepped into Raw. This write has to come after the
    // loop, which expects writes to stay 0.
    CFloatPtr(d.node("OverInteger"))->SetValue(8);
    EXPECT_EQ(d.port.getBE32(0x10), 8u);
}

// An increment that reads 0 stays 0 on the Integer and on the Floats over
// it, one float over another too: values off any grid are taken. One that
// reads more is the grid.
TEST(DescriptionRules, IncrementThatReadsZeroStaysZero)
{
    // The nodes form one chain that ends in the register Raw: OverFloatOverInteger writes through
    // OverInteger, and that one through Stepped. A value accepted by one of them therefore shows
    // at 0x10 whichever was used.
    const char* const nodes[] = {"Stepped", "OverInteger", "OverFloatOverInteger"};
    struct Case {
        uint32_t inc;  // what the increment's register reads
        bool offStepTaken;
    } cases[] = {{0, true}, {4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("increment register reads " + std::to_string(c.inc));
        Device d(intReg("Raw", "0x10") + intReg("IncReg", "0x20") +
                 "<Integer Name=\"Stepped\"><pValue>Raw</pValue><Min>0</Min><Max>100</Max><pInc>IncReg</pInc></Integer>"
                 "<Float Name=\"OverInteger\"><pValue>Stepped</pValue></Float>"
                 "<Float Name=\"OverFloatOverInteger\"><pValue>OverInteger</pValue></Float>");
        ASSERT_TRUE(d.map);
        d.port.putBE32(0x20, c.inc);
        EXPECT_EQ(CIntegerPtr(d.node("Stepped"))->GetInc(), c.inc);
        for (const char* n : {"OverInteger", "OverFloatOverInteger"}) {
            SCOPED_TRACE(n);
            CFloatPtr f(d.node(n));
            // An increment of 0 is still an increment: HasInc stays true and GetInc gives 0,
            // unlike a float without one, where GetInc raises an error.
            EXPECT_TRUE(f->HasInc());
            EXPECT_EQ(f->GetInc(), c.inc);
        }
        for (const char* n : nodes) {
            SCOPED_TRACE(n);
            if (c.offStepTaken) {
                // 7 lies between 4 and 8, so an increment of 4 refuses it below, while 0 sets no
                // grid and lets it through.
                CValuePtr(d.node(n))->FromString("7");
                EXPECT_EQ(d.port.getBE32(0x10), 7u);
                // Raw is set back directly, so a 7 found for the next node was written by that
                // node.
                d.port.putBE32(0x10, 0);
            } else {
                EXPECT_THROW(CValuePtr(d.node(n))->FromString("7"), GenICam::OutOfRangeException);
                EXPECT_EQ(d.port.writes, 0);
            }
        }
    }
}

// IsDone of a command that cannot be read (not available, however that
// comes) says done; one that is not implemented is an error to verify and
// done without. A command that can be read is done once its register no
// longer holds the command value.
TEST(DescriptionRules, CommandThatCannotBeReadIsDone)
{
    const std::string switches = "<Integer Name=\"Zero\"><Value>0</Value></Integer>"
                                 "<Integer Name=\"One\"><Value>1</Value></Integer>"
                                 "<Integer Name=\"Away\"><pIsAvailable>Zero</pIsAvailable><Value>1</Value></Integer>";
    struct Case {
        const char* what;
        std::string switchElement;
        EAccessMode mode;
        // What the command register holds. The first three rows hold 1, the command value, which
        // by itself would mean still running, so their answer of done comes from the access mode
        // and not from the register. In the last two rows the mode is RW and the register decides:
        // 1 is running, 0 is done.
        uint32_t reg;
        const char* verified;  // IsDone(true): "1", "0" or "throws"
        bool unverified;
    } cases[] = {
        {"pIsImplemented not available", "<pIsImplemented>Away</pIsImplemented>", NA, 1, "1", true},
        {"pIsAvailable off", "<pIsAvailable>Zero</pIsAvailable>", NA, 1, "1", true},
        {"pIsImplemented off", "<pIsImplemented>Zero</pIsImplemented>", NI, 1, "throws", true},
        {"running", "<pIsImplemented>One</pIsImplemented>", RW, 1, "0", false},
        {"finished", "<pIsImplemented>One</pIsImplemented>", RW, 0, "1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device d(switches + "<Command Name=\"Trig\">" + c.switchElement +
                 "<pValue>TrigReg</pValue><CommandValue>1</CommandValue></Command>" + intReg("TrigReg", "0x10"));
        ASSERT_TRUE(d.map);
        d.port.putBE32(0x10, c.reg);
        CCommandPtr trig(d.node("Trig"));
        EXPECT_EQ(modeText(d.node("Trig")->GetAccessMode()), modeText(c.mode));
        // There are three outcomes, so the result is kept as text. Only an AccessException counts
        // as the third; an exception of another type is not caught and fails the test.
        std::string verified;
        try {
            verified = trig->IsDone(true) ? "1" : "0";
        } catch (const GenICam::AccessException&) {
            verified = "throws";
        }
        EXPECT_EQ(verified, c.verified);
        EXPECT_EQ(trig->IsDone(false), c.unverified);
        // Asking must not write: IsDone reads the register at most and does not start the command
        // again.
        EXPECT_EQ(d.port.writes, 0);
    }
}

// A FloatReg's bounds are what it can hold: single precision in 4 bytes.
TEST(DescriptionRules, FloatRegisterBoundsAreWhatItsLengthHolds)
{
    // length is a complete element, so the helper serves both a fixed Length and a pLength that
    // reads Len. extra carries the Min and Max of Bounded, which replace the bounds the length
    // alone would give.
    auto floatReg = [](const char* name, const std::string& length, const std::string& extra = "") {
        return std::string("<FloatReg Name=\"") + name + "\"><Address>0x10</Address>" + length + extra +
               "<AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>";
    };
    Device d("<Integer Name=\"Len\"><Value>4</Value></Integer>" + floatReg("Single", "<Length>4</Length>") +
             floatReg("Double", "<Length>8</Length>") + floatReg("ByLength", "<pLength>Len</pLength>") +
             floatReg("Bounded", "<Length>4</Length>", "<Min>-1</Min><Max>100</Max>"));
    ASSERT_TRUE(d.map);
    struct Case {
        const char* node;
        double min, max;
    } cases[] = {
        {"Single", -FLT_MAX, FLT_MAX},
        {"ByLength", -FLT_MAX, FLT_MAX},
        {"Double", -DBL_MAX, DBL_MAX},
        {"Bounded", -1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        CFloatPtr f(d.node(c.node));
        EXPECT_EQ(f->GetMin(), c.min);
        EXPECT_EQ(f->GetMax(), c.max);
    }
    // 1e39 is an ordinary double but more than FLT_MAX, about 3.4e38, so 4 bytes cannot hold it.
    // The bounds refuse it before the port is written.
    EXPECT_THROW(CFloatPtr(d.node("Single"))->SetValue(1e39), GenICam::OutOfRangeException);
    EXPECT_EQ(d.port.writes, 0);
}

// A converter whose slope varies maps no bounds, nor does one over an
// enumeration, which has none: it has the type's extremes.
TEST(DescriptionRules, ConverterWithoutBoundsToMapHasTheTypesExtremes)
{
    // The parameter from becomes FormulaFrom, which turns the raw value TO into the converter's
    // value; to becomes FormulaTo for the way back. An empty slope leaves the Slope element out,
    // as for Automatic, and the engine then has to find the direction itself.
    auto converter = [](const char* kind, const char* name, const char* slope, const char* from, const char* to) {
        std::string s = std::string("<") + kind + " Name=\"" + name + "\"><pValue>Raw</pValue><FormulaTo>" + to +
                        "</FormulaTo><FormulaFrom>" + from + "</FormulaFrom>";
        if (*slope)
            s += std::string("<Slope>") + slope + "</Slope>";
        return s + "</" + kind + ">";
    };
    // Raw runs from -10 to 5. Double maps the ends to -20 and 10. Negated turns them round: 0 - 5
    // = -5 is the minimum and 0 - (-10) = 10 the maximum. For Square the ends give 100 and 25,
    // while 0 inside the range gives 0, so mapped ends would not be bounds at all.
    Device d("<Integer Name=\"Raw\"><Value>2</Value><Min>-10</Min><Max>5</Max></Integer>" +
             converter("Converter", "Square", "Varying", "TO * TO", "SQRT(FROM)") +
             converter("IntConverter", "IntSquare", "Varying", "TO * TO", "FROM") +
             converter("Converter", "Double", "Increasing", "TO * 2", "FROM / 2") +
             converter("IntConverter", "IntDouble", "Increasing", "TO * 2", "FROM / 2") +
             converter("Converter", "Negated", "Decreasing", "0 - TO", "0 - FROM") +
             converter("Converter", "Automatic", "", "TO * 3", "FROM / 3") +
             "<Enumeration Name=\"Mode\"><EnumEntry Name=\"Low\"><Value>1</Value></EnumEntry>"
             "<EnumEntry Name=\"High\"><Value>2</Value></EnumEntry><pValue>ModeReg</pValue></Enumeration>" +
             intReg("ModeReg", "0x10") +
             "<Converter Name=\"OverEnumeration\"><pValue>Mode</pValue><FormulaTo>FROM / 2</FormulaTo>"
             "<FormulaFrom>TO * 2</FormulaFrom></Converter>"
             "<Converter Name=\"OverEnumerationIncreasing\"><pValue>Mode</pValue><FormulaTo>FROM / 2</FormulaTo>"
             "<FormulaFrom>TO * 2</FormulaFrom><Slope>Increasing</Slope></Converter>");
    ASSERT_TRUE(d.map);
    // 2 is the entry High. OverEnumeration reads it as 2 * 2 = 4, and writing 2.0 below gives 2 /
    // 2 = 1, the entry Low, so having no bounds to map hinders neither direction.
    d.port.putBE32(0x10, 2);
    struct Case {
        const char* node;
        double min, max;
    } cases[] = {
        {"OverEnumeration", -DBL_MAX, DBL_MAX},
        {"OverEnumerationIncreasing", -DBL_MAX, DBL_MAX},
        {"Square", -DBL_MAX, DBL_MAX},
        {"IntSquare", double(INT64_MIN), double(INT64_MAX)},
        {"Double", -20, 10},
        {"IntDouble", -20, 10},
        {"Negated", -5, 10},
        {"Automatic", -30, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        INode* n = d.node(c.node);
        if (CIntegerPtr i = n) {
            EXPECT_EQ(i->GetMin(), c.min == double(INT64_MIN) ? INT64_MIN : static_cast<int64_t>(c.min));
            EXPECT_EQ(i->GetMax(), c.max == double(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(c.max));
        } else {
            EXPECT_EQ(CFloatPtr(n)->GetMin(), c.min);
            EXPECT_EQ(CFloatPtr(n)->GetMax(), c.max);
        }
    }
    EXPECT_DOUBLE_EQ(CFloatPtr(d.node("Square"))->GetValue(), 4.0);
    EXPECT_DOUBLE_EQ(CFloatPtr(d.node("OverEnumeration"))->GetValue(), 4.0);
    CFloatPtr(d.node("OverEnumeration"))->SetValue(2.0);
    EXPECT_EQ(d.port.getBE32(0x10), 1u);
}

// A converter whose formula cannot map a bound of its pValue (a division
// by zero) fails GetMin and GetMax with an error naming it, and so does a
// write, which is checked against them; its value fails where the formula
// fails. One whose formula maps both bounds has them.
TEST(DescriptionRules, ConverterBoundThatCannotBeComputedIsAnError)
{
    auto converter = [](const char* kind, const char* name, const char* raw) {
        return std::string("<") + kind + " Name=\"" + name + "\"><pValue>" + raw +
               "</pValue><FormulaTo>1000 / FROM</FormulaTo><FormulaFrom>1000 / TO</FormulaFrom></" + kind + ">";
    };
    // The converters share one register through two integers that differ in their minimum. From 1
    // to 100 the formula falls from 1000 to 10, so the ends change places: the minimum is 10 and
    // the maximum 1000. From 0 to 100 the lower end is 1000 / 0 and has no result.
    Device d(intReg("Raw", "0x10") +
             "<Integer Name=\"FromZero\"><pValue>Raw</pValue><Min>0</Min><Max>100</Max></Integer>"
             "<Integer Name=\"FromOne\"><pValue>Raw</pValue><Min>1</Min><Max>100</Max></Integer>" +
             converter("Converter", "Rate", "FromZero") + converter("IntConverter", "IntRate", "FromZero") +
             converter("Converter", "SafeRate", "FromOne") + converter("IntConverter", "IntSafeRate", "FromOne"));
    ASSERT_TRUE(d.map);
    d.port.putBE32(0x10, 10);
    struct Case {
        const char* node;
        // For Rate and IntRate the other end could be computed, 1000 / 100 = 10, yet GetMin and
        // GetMax both fail: one end that cannot be mapped leaves neither bound known.
        double min, max;  // NAN: fails
    } cases[] = {
        {"Rate", NAN, NAN}, {"IntRate", NAN, NAN}, {"SafeRate", 10, 1000}, {"IntSafeRate", 10, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        INode* n = d.node(c.node);
        CIntegerPtr i = n;
        CFloatPtr f = n;
        auto bound = [&](bool lower) {
            double v = 0;
            // v stays 0 when the call raises, so the number counts only together with the text "no
            // error".
            std::string err = errorOf([&] { v = i ? double(lower ? i->GetMin() : i->GetMax()) : (lower ? f->GetMin() : f->GetMax()); });
            return std::make_pair(v, err);
        };
        for (bool lower : {true, false}) {
            SCOPED_TRACE(lower ? "minimum" : "maximum");
            auto [v, err] = bound(lower);
            if (std::isnan(lower ? c.min : c.max)) {
                EXPECT_NE(err.find(std::string("converter '") + c.node + "' cannot be computed"), std::string::npos) << err;
                EXPECT_NE(err.find("Division by zero"), std::string::npos) << err;
            } else {
                EXPECT_EQ(err, "no error");
                EXPECT_EQ(v, lower ? c.min : c.max);
            }
        }
        // The value: 1000 / 10.
        EXPECT_EQ(i ? double(i->GetValue()) : f->GetValue(), 100.0);
        const int writes = d.port.writes;
        // 50 becomes 1000 / 50 = 20 in the register. Rate and IntRate could compute that too, but
        // the check against their bounds comes first and fails, so nothing is written.
        std::string err = errorOf([&] { i ? i->SetValue(50) : f->SetValue(50); });
        if (std::isnan(c.min)) {
            EXPECT_NE(err, "no error");
            EXPECT_EQ(d.port.writes, writes);
        } else {
            EXPECT_EQ(err, "no error");
            EXPECT_EQ(d.port.getBE32(0x10), 20u);
            d.port.putBE32(0x10, 10);
            // Raw was set directly and the map knows nothing of it, so the nodes are told to drop
            // what they may hold before the next row reads 1000 / 10 again.
            d.map->InvalidateNodes();
        }
    }
    // Where the formula itself divides by zero, the value fails too.
    d.port.putBE32(0x10, 0);
    // With 0 in the register the formula is 1000 / 0, so now the value itself cannot be computed.
    // In the rows above it could, even where the bounds failed.
    d.map->InvalidateNodes();
    EXPECT_NE(errorOf([&] { CFloatPtr(d.node("Rate"))->GetValue(); }).find("Division by zero"), std::string::npos);
}

// A formula that divides by zero fails its read with an error, in float and
// integer arithmetic alike; any other divisor gives the quotient.
TEST(DescriptionRules, DivisionByZeroFailsTheRead)
{
    // Literal has its zero in the formula text, yet the map has to load: the error belongs to the
    // read. ZeroByZero would be a NaN in plain floating point and is an error all the same. Rate
    // meets the zero as the value of its pValue rather than as a variable. Half and Rest give 10 /
    // 4 = 2.5 and 10 % 4 = 2.
    Device d("<Integer Name=\"Zero\"><Value>0</Value></Integer><Integer Name=\"Ten\"><Value>10</Value></Integer>"
             "<SwissKnife Name=\"Div\"><pVariable Name=\"X\">Ten</pVariable><pVariable Name=\"Z\">Zero</pVariable>"
             "<Formula>X / Z</Formula></SwissKnife>"
             "<SwissKnife Name=\"Mod\"><pVariable Name=\"X\">Ten</pVariable><pVariable Name=\"Z\">Zero</pVariable>"
             "<Formula>X % Z</Formula></SwissKnife>"
             "<SwissKnife Name=\"Literal\"><Formula>1 / 0</Formula></SwissKnife>"
             "<SwissKnife Name=\"ZeroByZero\"><pVariable Name=\"Z\">Zero</pVariable><Formula>Z / Z</Formula></SwissKnife>"
             "<IntSwissKnife Name=\"IntDiv\"><pVariable Name=\"X\">Ten</pVariable><pVariable Name=\"Z\">Zero</pVariable>"
             "<Formula>X / Z</Formula></IntSwissKnife>"
             "<IntSwissKnife Name=\"IntMod\"><pVariable Name=\"X\">Ten</pVariable><pVariable Name=\"Z\">Zero</pVariable>"
             "<Formula>X % Z</Formula></IntSwissKnife>"
             "<Converter Name=\"Rate\"><pValue>Zero</pValue><FormulaTo>1000000 / FROM</FormulaTo>"
             "<FormulaFrom>1000000 / TO</FormulaFrom></Converter>"
             "<SwissKnife Name=\"Half\"><pVariable Name=\"X\">Ten</pVariable><Formula>X / 4</Formula></SwissKnife>"
             "<SwissKnife Name=\"Rest\"><pVariable Name=\"X\">Ten</pVariable><Formula>X % 4</Formula></SwissKnife>");
    ASSERT_TRUE(d.map);
    struct Case {
        const char* node;
        const char* error;  // null: reads the value
        double value;
    } cases[] = {
        {"Div", "Division by zero", 0},     {"Mod", "Division by zero", 0},    {"Literal", "Division by zero", 0},
        {"ZeroByZero", "Division by zero", 0}, {"IntDiv", "Division by zero", 0}, {"IntMod", "Division by zero", 0},
        {"Rate", "Division by zero", 0},    {"Half", nullptr, 2.5},            {"Rest", nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        double v = 0;
        // An IntSwissKnife gives an empty float pointer, so IntDiv and IntMod are read through the
        // integer one.
        std::string err = errorOf([&] { v = CFloatPtr(d.node(c.node)) ? CFloatPtr(d.node(c.node))->GetValue()
                                                                    : double(CIntegerPtr(d.node(c.node))->GetValue()); });
        if (c.error) {
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "no error");
            EXPECT_EQ(v, c.value);
        }
    }
}

// In integer formulas a number or constant with a fraction keeps it: from
// there on the arithmetic is in double precision, and the result is
// truncated toward zero.
TEST(DescriptionRules, FractionsInIntegerFormulasAreKept)
{
    // Truncation goes toward zero: 5 * 2.5 = 12.5 gives 12, and -12.5 gives -12, not -13. Parts
    // without a fraction stay integer: 10 / 3 is 3, then 3 * 1.5 = 4.5 gives 4, where double
    // precision from the start would give 5. In the comparison, 5 * 1.5 = 7.5 is more than 7, but
    // truncated too early it would not be.
    struct Case {
        const char* formula;
        int64_t v;
        int64_t expected;
    } cases[] = {
        {"0.1 * V", 100, 10},
        {"V * 2.5", 5, 12},
        {"V / 4.0", 10, 2},
        {"V * 2.5", -5, -12},
        {"V * K", 5, 12},              // <Constant Name="K">2.5</Constant>
        {"(V / 3) * 1.5", 10, 4},      // the integer quotient before the fraction
        {"V * 1.5 > 7 ? 1 : 0", 5, 1}, // compared in double precision
        {"(V * 0.5) & 0xFF", 5, 2},    // bit operations on the truncated value
        {"V * 2", 5, 10},
        {"V / 4", 10, 2},
        {"V * 2.0", 5, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.formula) + " with V = " + std::to_string(c.v));
        std::string formula = c.formula;
        // The & has to be escaped before the > because the escape for > brings an & of its own.
        // The loop stops once the first & in the text is an escaped one, so a formula in this
        // table may hold a single &.
        for (size_t at; (at = formula.find('&')) != std::string::npos && formula.compare(at, 5, "&amp;") != 0;)
            formula.replace(at, 1, "&amp;");
        for (size_t at; (at = formula.find('>')) != std::string::npos;)
            formula.replace(at, 1, "&gt;");
        Device d("<Integer Name=\"Var\"><Value>" + std::to_string(c.v) + "</Value></Integer>"
                 "<IntSwissKnife Name=\"Knife\"><pVariable Name=\"V\">Var</pVariable><Constant Name=\"K\">2.5</Constant>"
                 "<Formula>" + formula + "</Formula></IntSwissKnife>");
        ASSERT_TRUE(d.map);
        EXPECT_EQ(CIntegerPtr(d.node("Knife"))->GetValue(), c.expected);
    }

    // An IntConverter both ways.
    Device d(intReg("Raw", "0x10") +
             "<IntConverter Name=\"Tenth\"><pValue>Raw</pValue><FormulaTo>FROM * 10</FormulaTo>"
             "<FormulaFrom>0.1 * TO</FormulaFrom></IntConverter>"
             "<IntConverter Name=\"Scaled\"><pValue>Raw</pValue><FormulaTo>FROM / 2.5</FormulaTo>"
             "<FormulaFrom>TO * 2.5</FormulaFrom></IntConverter>");
    ASSERT_TRUE(d.map);
    d.port.putBE32(0x10, 100);
    EXPECT_EQ(CIntegerPtr(d.node("Tenth"))->GetValue(), 10);
    d.port.putBE32(0x10, 5);
    d.map->InvalidateNodes();
    // 5 * 2.5 = 12.5 is read as 12, and writing the same 12 back leaves 4 in the register, not 5.
    // As both directions truncate, a value that is read and written again can change the register.
    EXPECT_EQ(CIntegerPtr(d.node("Scaled"))->GetValue(), 12);
    CIntegerPtr(d.node("Scaled"))->SetValue(12, false);
    EXPECT_EQ(d.port.getBE32(0x10), 4u);  // 12 / 2.5 = 4.8, truncated
}

// The current entry of an enumeration: the first implemented entry with the
// register's value, else the first entry with it (which cannot be chosen).
TEST(DescriptionRules, CurrentEntryOfAValueWhoseEntriesAreNotImplemented)
{
    // Value 0 has one entry, not implemented. Value 1 has one that is not implemented and then two
    // that are, so B is found by passing over B0 and stopping before B2. Value 2 has two that are
    // not, so the first of them, C, is the fallback. Value 3 has no entry.
    Device d("<Integer Name=\"Zero\"><Value>0</Value></Integer>"
             "<Enumeration Name=\"Mode\">"
             "<EnumEntry Name=\"A\"><pIsImplemented>Zero</pIsImplemented><Value>0</Value></EnumEntry>"
             "<EnumEntry Name=\"B0\"><pIsImplemented>Zero</pIsImplemented><Value>1</Value></EnumEntry>"
             "<EnumEntry Name=\"B\"><Value>1</Value></EnumEntry>"
             "<EnumEntry Name=\"B2\"><Value>1</Value></EnumEntry>"
             "<EnumEntry Name=\"C\"><pIsImplemented>Zero</pIsImplemented><Value>2</Value></EnumEntry>"
             "<EnumEntry Name=\"C2\"><pIsImplemented>Zero</pIsImplemented><Value>2</Value></EnumEntry>"
             "<pValue>ModeReg</pValue></Enumeration>" +
             intReg("ModeReg", "0x10"));
    ASSERT_TRUE(d.map);
    struct Case {
        uint32_t value;
        const char* entry;  // null: none
    } cases[] = {{0, "A"}, {1, "B"}, {2, "C"}, {3, nullptr}};
    CEnumerationPtr mode(d.node("Mode"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        d.port.putBE32(0x10, c.value);
        d.map->InvalidateNodes();
        // Null stands for a register value without an entry. ToString then has no symbol to give
        // and raises an error, while GetCurrentEntry itself does not.
        IEnumEntry* e = mode->GetCurrentEntry();
        EXPECT_EQ(e ? std::string(e->GetSymbolic().c_str()) : std::string("none"), c.entry ? c.entry : "none");
        std::string text;
        std::string err = errorOf([&] { text = mode->ToString().c_str(); });
        if (c.entry)
            EXPECT_EQ(text, c.entry) << err;
        else
            EXPECT_NE(err, "no error");
    }
    // C has just been read as the current entry, yet choosing it by name or by value is refused
    // because it is not implemented.
    EXPECT_THROW(mode->FromString("C"), GenICam::AccessException);
    EXPECT_THROW(mode->SetIntValue(2), GenICam::AccessException);
    EXPECT_EQ(d.port.writes, 0);
}

// An Integer or Float whose pMin, pMax or pInc node is not implemented is
// not implemented; one whose bound node cannot be read is not available.
// Bound nodes that can be read give the bounds, as always.
TEST(DescriptionRules, BoundNodesThatCannotBeReadMakeTheNodeUnusable)
{
    // Away, Missing and Bound each hold 100 and differ in access alone, so the mode of the node
    // under test follows from whether its bound can be read and not from the number.
    const std::string bounds = "<Integer Name=\"Zero\"><Value>0</Value></Integer>"
                               "<Integer Name=\"Away\"><pIsAvailable>Zero</pIsAvailable><Value>100</Value></Integer>"
                               "<Integer Name=\"Missing\"><pIsImplemented>Zero</pIsImplemented><Value>100</Value></Integer>"
                               "<Integer Name=\"Bound\"><Value>100</Value></Integer>";
    struct BoundNode {
        const char* name;
        EAccessMode mode;  // of the node that takes its bound from it
    } boundNodes[] = {{"Away", NA}, {"Missing", NI}, {"Bound", RW}};
    for (const char* kind : {"Integer", "Float"}) {
        for (const char* element : {"pMin", "pMax", "pInc"}) {
            for (const BoundNode& b : boundNodes) {
                SCOPED_TRACE(std::string(kind) + " with <" + element + "> " + b.name);
                // The node gets a minimum of 0 unless pMin supplies one, so it never has two. That
                // 0 is also where the grid of pInc starts.
                const std::string own = std::string(element) == "pMin" ? "" : "<Min>0</Min>";
                Device d(bounds + "<" + kind + " Name=\"Value\"><pValue>Raw</pValue>" + own + "<" + element + ">" +
                         b.name + "</" + element + "></" + kind + ">" + intReg("Raw", "0x10"));
                ASSERT_TRUE(d.map);
                d.port.putBE32(0x10, 1);
                INode* n = d.node("Value");
                EXPECT_EQ(modeText(n->GetAccessMode()), modeText(b.mode));
                // Raw holds 1, which is below a pMin of 100 and off the grid of a pInc of 100, and
                // still reads without an error: the bounds limit what is written.
                std::string read = errorOf([&] { CValuePtr(n)->ToString(); });
                // 100 is valid for each element when the bound can be read: it equals the minimum,
                // equals the maximum, or is one step of 100 above 0.
                std::string write = errorOf([&] { CValuePtr(n)->FromString("100"); });
                if (b.mode == RW) {
                    EXPECT_EQ(read, "no error");
                    EXPECT_EQ(write, "no error");
                    if (std::string(element) == "pMax") {
                        EXPECT_EQ(CIntegerPtr(n) ? double(CIntegerPtr(n)->GetMax()) : CFloatPtr(n)->GetMax(), 100.0);
                    }
                } else {
                    EXPECT_NE(read.find("is not readable"), std::string::npos) << read;
                    EXPECT_NE(write.find("is not writable"), std::string::npos) << write;
                    EXPECT_EQ(d.port.writes, 0);
                }
            }
        }
    }
}

// A node whose pIsImplemented is there but cannot be read (not available)
// is not available, and an enumeration whose entries all are is not
// available; a pIsImplemented that is not implemented, or reads 0, leaves
// the node not implemented, one that reads 1 leaves it to the rest.
TEST(DescriptionRules, ImplementedSwitchThatCannotBeReadMakesTheNodeNotAvailable)
{
    const std::string switches = "<Integer Name=\"Zero\"><Value>0</Value></Integer>"
                                 "<Integer Name=\"One\"><Value>1</Value></Integer>"
                                 "<Integer Name=\"Away\"><pIsAvailable>Zero</pIsAvailable><Value>1</Value></Integer>"
                                 "<Integer Name=\"Missing\"><pIsImplemented>Zero</pIsImplemented><Value>1</Value></Integer>";
    // The switch s goes onto an integer, a command, both entries of an enumeration and a category.
    // Enum carries no switch itself, so its mode comes from its entries. Cat lists One, which is
    // implemented, so its NI or NA can come only from the switch.
    auto nodes = [](const std::string& s) {
        const std::string sw = "<pIsImplemented>" + s + "</pIsImplemented>";
        return "<Integer Name=\"Int\">" + sw + "<Value>1</Value></Integer>"
               "<Command Name=\"Cmd\">" + sw + "<pValue>CmdReg</pValue><CommandValue>1</CommandValue></Command>" +
               intReg("CmdReg", "0x10") +
               "<Enumeration Name=\"Enum\"><EnumEntry Name=\"A\">" + sw + "<Value>0</Value></EnumEntry><EnumEntry Name=\"B\">" +
               sw + "<Value>1</Value></EnumEntry><pValue>EnumReg</pValue></Enumeration>" + intReg("EnumReg", "0x20") +
               "<Category Name=\"Root\"><pFeature>Cat</pFeature></Category><Category Name=\"Cat\">" + sw +
               "<pFeature>One</pFeature></Category>";
    };
    // With Away, Cat is NA but Root is RO: a category that is not available still exists for the
    // one above it, just as a feature does. Missing and Zero give equal modes, since a switch that
    // is not implemented counts like one that reads 0. With One the entries are RO, while Enum is
    // RW through its register.
    struct Case {
        const char* switchNode;
        std::vector<Mode> modes;
    } cases[] = {
        {"Away", {{"Int", NA}, {"Cmd", NA}, {"EnumEntry_Enum_A", NA}, {"Enum", NA}, {"Cat", NA}, {"Root", RO}}},
        {"Missing", {{"Int", NI}, {"Cmd", NI}, {"EnumEntry_Enum_A", NI}, {"Enum", NI}, {"Cat", NI}, {"Root", NI}}},
        {"Zero", {{"Int", NI}, {"Cmd", NI}, {"EnumEntry_Enum_A", NI}, {"Enum", NI}, {"Cat", NI}, {"Root", NI}}},
        {"One", {{"Int", RW}, {"Cmd", RW}, {"EnumEntry_Enum_A", RO}, {"Enum", RW}, {"Cat", RO}, {"Root", RO}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switchNode);
        Device d(switches + nodes(c.switchNode));
        ASSERT_TRUE(d.map);
        for (const Mode& m : c.modes)
            EXPECT_EQ(modeText(d.node(m.node)->GetAccessMode()), modeText(m.mode)) << m.node;
    }
}

// Formula operators bind in four levels, lowest first, each of them
// left-associative: || && = <> < > <= >=; then + -; then * / %; then
// | ^ & << >> **. Every pair of binary operators reads as the grouping the
// levels give, shown on values that tell the two groupings apart.
TEST(DescriptionRules, FormulaOperatorsBindInFourLeftAssociativeLevels)
{
    // level counts upward from the weakest binding. The 19 operators give 361 ordered pairs and,
    // at three formulas a pair, 1083 nodes. The order of this table also fixes the order of the
    // list compared at the end of the pair test.
    struct Operator {
        const char* text;
        int level;
    } ops[] = {{"||", 0}, {"&&", 0}, {"=", 0},  {"<>", 0}, {"<", 0},  {">", 0},  {"<=", 0},
               {">=", 0}, {"+", 1},  {"-", 1},  {"*", 2},  {"/", 2},  {"%", 2},  {"|", 3},
               {"^", 3},  {"&", 3},  {"<<", 3}, {">>", 3}, {"**", 3}};
    auto xmlText = [](const std::string& t) {
        std::string out;
        for (char ch : t)
            out += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '&' ? "&amp;" : std::string(1, ch);
        return out;
    };
    // Each pair as written, grouped from the left and grouped from the right.
    std::vector<std::string> formulas;
    // The three formulas of a pair lie side by side: for pair number p the one as written is at 3
    // * p, the left grouping at 3 * p + 1 and the right one at 3 * p + 2. The later loops rely on
    // this and on visiting the operators in the same order.
    for (const Operator& x : ops)
        for (const Operator& y : ops) {
            const std::string a = x.text, b = y.text;
            formulas.push_back("A " + a + " B " + b + " C");
            formulas.push_back("(A " + a + " B) " + b + " C");
            formulas.push_back("A " + a + " (B " + b + " C)");
        }
    // The nodes are written once and reused with each set of values, where only VA, VB and VC
    // change. The number in a node's name is its index in formulas.
    std::string knives;
    for (size_t k = 0; k < formulas.size(); ++k)
        knives += "<IntSwissKnife Name=\"K" + std::to_string(k) + "\"><pVariable Name=\"A\">VA</pVariable>"
                  "<pVariable Name=\"B\">VB</pVariable><pVariable Name=\"C\">VC</pVariable><Formula>" +
                  xmlText(formulas[k]) + "</Formula></IntSwissKnife>";
    // Different sets separate different pairs. With 10, 10, 3, (10 - 10) - 3 = -3 but 10 - (10 -
    // 3) = 3, and (10 * 10) / 3 = 33 but 10 * (10 / 3) = 30. The last set has C = 0, so some of
    // its formulas divide by zero.
    const int64_t values[][3] = {{10, 10, 3}, {-4, -6, 6}, {-2, -2, -2}, {0, -3, -3}, {0, 0, 2}, {-6, -6, 0}};
    std::vector<bool> toldApart(formulas.size() / 3, false);
    for (const auto& v : values) {
        SCOPED_TRACE("A, B, C = " + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]));
        Device d("<Integer Name=\"VA\"><Value>" + std::to_string(v[0]) + "</Value></Integer><Integer Name=\"VB\"><Value>" +
                 std::to_string(v[1]) + "</Value></Integer><Integer Name=\"VC\"><Value>" + std::to_string(v[2]) +
                 "</Value></Integer>" + knives);
        ASSERT_TRUE(d.map);
        auto result = [&](size_t k) {
            int64_t r = 0;
            std::string err = errorOf([&] { r = CIntegerPtr(d.node("K" + std::to_string(k)))->GetValue(); });
            // A formula that fails has its error text as its result, so two groupings can be
            // compared even when one or both of them fail.
            return err == "no error" ? std::to_string(r) : err;
        };
        size_t pair = 0;
        for (const Operator& x : ops)
            for (const Operator& y : ops) {
                const std::string written = result(3 * pair), left = result(3 * pair + 1), right = result(3 * pair + 2);
                // Equal levels group from the left, hence >= and not >. For A + B * C with 10, 10,
                // 3 the levels are 1 and 2, so the formula has to equal 10 + (10 * 3) = 40 and not
                // (10 + 10) * 3 = 60.
                EXPECT_EQ(written, x.level >= y.level ? left : right) << formulas[3 * pair];
                // Where the two groupings agree the comparison above proves nothing, so one set of
                // values in which they differ is needed for each pair.
                if (left != right)
                    toldApart[pair] = true;
                ++pair;
            }
    }
    // The values tell every pair apart but the ones whose groupings are the
    // same number always.
    std::vector<std::string> same;
    size_t pair = 0;
    for (const Operator& x : ops)
        for (const Operator& y : ops)
            if (!toldApart[pair++])
                same.push_back(std::string(x.text) + " " + y.text);
    // A pair that the values no longer separate would show up here. Those listed cannot be
    // separated: A + (B - C) equals (A + B) - C, and A * (B << C) equals (A * B) << C. After a
    // change to ops or to the values, this list tells whether the pairs are still covered.
    EXPECT_EQ(same, (std::vector<std::string>{"|| ||", "&& &&", "+ +", "+ -", "* *", "* <<", "| |", "^ ^", "& &"}));

    // A camera's guard of a feature, and what the lowest level means for it.
    struct Case {
        // In the first row VAR = 3 gives 0, 0 || VAR gives 1 because VAR is not 0, and 1 = 1 gives
        // 1. With VAR at 0 the last step is 0 = 1, hence 0. Further down, 2 ** 3 ** 2 is 8 ** 2 =
        // 64 and not 2 ** 9 = 512, 3 - (1 << 2) is 3 - 4 = -1, and the sign taken first makes (-3)
        // ** 2 = 9.
        const char* formula;
        int64_t var;
        int64_t value;
    } cases[] = {
        {"VAR = 3 || VAR = 1", 1360623717, 1},  // ((VAR = 3) || VAR) = 1
        {"VAR = 3 || VAR = 1", 0, 0},
        {"(VAR = 3) || (VAR = 1)", 1360623717, 0},
        {"(VAR = 3) || (VAR = 1)", 1, 1},
        {"VAR + 1 * 2", 3, 5},
        {"VAR * 2 ** 2", 3, 12},         // VAR * (2 ** 2)
        {"2 ** 3 ** 2", 0, 64},          // (2 ** 3) ** 2
        {"VAR - 1 << 2", 3, -1},         // VAR - (1 << 2)
        {"VAR > 2 ? VAR + 1 : 0", 3, 4}, // the conditional below every level
        {"-VAR ** 2", 3, 9},             // the sign belongs to its operand
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.formula) + " with VAR = " + std::to_string(c.var));
        // Guarded has Guard as its pIsAvailable, so a result other than 0 makes it usable: -1, 12
        // and 64 count as on just as 1 does. This is how the grouping of a guard's formula decides
        // whether a feature can be used.
        Device d("<Integer Name=\"Var\"><Value>" + std::to_string(c.var) + "</Value></Integer>"
                 "<IntSwissKnife Name=\"Guard\"><pVariable Name=\"VAR\">Var</pVariable><Formula>" + xmlText(c.formula) +
                 "</Formula></IntSwissKnife>"
                 "<Integer Name=\"Guarded\"><pIsAvailable>Guard</pIsAvailable><Value>1</Value></Integer>");
        ASSERT_TRUE(d.map);
        EXPECT_EQ(CIntegerPtr(d.node("Guard"))->GetValue(), c.value);
        EXPECT_EQ(modeText(d.node("Guarded")->GetAccessMode()), modeText(c.value ? RW : NA));
    }
}
