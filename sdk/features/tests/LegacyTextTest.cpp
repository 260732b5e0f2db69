// The text-based feature functions on a camera with a description made for
// them: texts per feature type, the flat feature list and the enumeration
// entries as one text.
#include "LegacyRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace KYR;
using legacytest::LegacyRig;
using legacytest::RigOptions;

namespace {

// Builds the register node that a feature refers to through pValue. NoCache makes each read go to
// the device, so a read after a write shows what the camera holds.
std::string intReg(const std::string& name, uint64_t address, int length = 4, const char* sign = "Signed")
{
    std::ostringstream o;
    // The stream is set back to decimal after the address; otherwise a length of 16 would be
    // written as "10".
    o << "  <IntReg Name=\"" << name << "\">\n    <Address>0x" << std::hex << address << std::dec
      << "</Address>\n    <Length>" << length << "</Length>\n    <AccessMode>RW</AccessMode>\n"
      << "    <pPort>Device</pPort>\n    <Cachable>NoCache</Cachable>\n    <Sign>" << sign << "</Sign>\n"
      << "    <Endianess>LittleEndian</Endianess>\n  </IntReg>\n";
    return o.str();
}

// Keeps the features in the given order, which the feature list test relies on; extra is placed
// ahead of them.
std::string category(const std::string& name, std::initializer_list<const char*> features, const char* extra = "")
{
    std::string x = "  <Category Name=\"" + name + "\">\n" + extra;
    for (const char* f : features) {
        x += std::string("    <pFeature>") + f + "</pFeature>\n";
    }
    return x + "  </Category>\n";
}

// Categories Root -> {Types, Hidden, Shared}; Shared also holds TextInt, so
// the list must name it once; Hidden is invisible, and so is TextHidden.
std::string description()
{
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<RegisterDescription ModelName=\"TextCam\" VendorName=\"Velmarinth\" StandardNameSpace=\"None\""
         " SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\""
         " MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\""
         " ProductGuid=\"11111111-2222-3333-4444-555555555555\" VersionGuid=\"11111111-2222-3333-4444-777777777777\""
         " xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n";
    x << category("Root", {"Types", "Hidden", "Shared"});
    x << category("Types", {"TextInt", "TextHex", "TextFloat", "TextBool", "TextString", "TextEnum", "TextCommand",
                            "TextRegister"});
    x << category("Hidden", {"TextHidden"}, "    <Visibility>Invisible</Visibility>\n");
    x << category("Shared", {"TextInt", "TextSci"});
    // The range is narrower than the 4-byte register behind it, so 5000 fits the register but is
    // refused by the feature.
    x << "  <Integer Name=\"TextInt\">\n    <pValue>TextIntReg</pValue>\n    <Min>-1000</Min>\n"
         "    <Max>1000</Max>\n  </Integer>\n"
      << intReg("TextIntReg", 0x1000);
    // Eight bytes wide, so that a value needing more than 32 bits can be shown in hexadecimal too.
    x << "  <Integer Name=\"TextHex\">\n    <pValue>TextHexReg</pValue>\n"
         "    <Representation>HexNumber</Representation>\n  </Integer>\n"
      << intReg("TextHexReg", 0x1010, 8);
    x << "  <Float Name=\"TextFloat\">\n    <pValue>TextFloatReg</pValue>\n    <Min>-10.0</Min>\n"
         "    <Max>10.0</Max>\n    <DisplayNotation>Fixed</DisplayNotation>\n"
         "    <DisplayPrecision>2</DisplayPrecision>\n  </Float>\n"
         "  <FloatReg Name=\"TextFloatReg\">\n    <Address>0x1100</Address>\n    <Length>8</Length>\n"
         "    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n    <Cachable>NoCache</Cachable>\n"
         "    <Endianess>LittleEndian</Endianess>\n  </FloatReg>\n";
    // Its register starts at 0x1108, right behind the eight bytes of TextFloatReg at 0x1100.
    x << "  <Float Name=\"TextSci\">\n    <pValue>TextSciReg</pValue>\n    <Min>-1e9</Min>\n"
         "    <Max>1e9</Max>\n    <DisplayNotation>Scientific</DisplayNotation>\n"
         "    <DisplayPrecision>3</DisplayPrecision>\n  </Float>\n"
         "  <FloatReg Name=\"TextSciReg\">\n    <Address>0x1108</Address>\n    <Length>8</Length>\n"
         "    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n    <Cachable>NoCache</Cachable>\n"
         "    <Endianess>LittleEndian</Endianess>\n  </FloatReg>\n";
    x << "  <Boolean Name=\"TextBool\">\n    <pValue>TextBoolReg</pValue>\n    <OnValue>1</OnValue>\n"
         "    <OffValue>0</OffValue>\n  </Boolean>\n"
      << intReg("TextBoolReg", 0x1020);
    x << "  <StringReg Name=\"TextString\">\n    <Address>0x1200</Address>\n    <Length>16</Length>\n"
         "    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n    <Cachable>NoCache</Cachable>\n"
         "  </StringReg>\n";
    // Entry names and display names differ on purpose of the tests: "B" can be written, "Beta"
    // cannot, and the two forms of the entry list can be told apart.
    x << "  <Enumeration Name=\"TextEnum\">\n"
         "    <EnumEntry Name=\"A\">\n      <DisplayName>Alpha</DisplayName>\n      <Value>0</Value>\n"
         "      <Symbolic>A</Symbolic>\n    </EnumEntry>\n"
         "    <EnumEntry Name=\"B\">\n      <DisplayName>Beta</DisplayName>\n      <Value>1</Value>\n"
         "      <Symbolic>B</Symbolic>\n    </EnumEntry>\n"
         "    <pValue>TextEnumReg</pValue>\n  </Enumeration>\n"
      << intReg("TextEnumReg", 0x1030);
    // The command value goes to an ordinary register that nothing resets, so the command reads as
    // still running after it was executed.
    x << "  <Command Name=\"TextCommand\">\n    <pValue>TextCommandReg</pValue>\n"
         "    <CommandValue>1</CommandValue>\n  </Command>\n"
      << intReg("TextCommandReg", 0x1040);
    x << "  <Register Name=\"TextRegister\">\n    <Address>0x1300</Address>\n    <Length>8</Length>\n"
         "    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n    <Cachable>NoCache</Cachable>\n"
         "  </Register>\n";
    // The feature is invisible itself, besides lying in an invisible category.
    x << "  <Integer Name=\"TextHidden\">\n    <Visibility>Invisible</Visibility>\n"
         "    <pValue>TextHiddenReg</pValue>\n  </Integer>\n"
      << intReg("TextHiddenReg", 0x1050);
    // The port that the registers above name in pPort; it closes the document.
    x << "  <Port Name=\"Device\"/>\n</RegisterDescription>\n";
    return x.str();
}

// Each test gets its own rig with the description above and one open device.
class LegacyText : public ::testing::Test {
protected:
    void SetUp() override
    {
        RigOptions options;
        options.description = description();
        rig = std::make_unique<LegacyRig>(options);
        device = rig->open();
    }

    // Returns the text even when the read fails and keeps the error code in lastResult, so a
    // caller that wants the code must check it before the next get().
    std::string get(const char* name)
    {
        char text[512];
        // The filling makes sure that an empty result comes from a terminator the SDK wrote, not
        // from a buffer that happened to be zero.
        std::memset(text, 'z', sizeof(text));
        lastResult = kyrGetFeature(device, name, text);
        return text;
    }

    std::unique_ptr<LegacyRig> rig;
    kyrHandle device = 0;
    kyrErr lastResult = KYR_SUCCESS;
};

} // namespace

TEST_F(LegacyText, WritesFromTextPerType)
{
    // Number texts with an x are read as hexadecimal from behind it: "0x1F" gives 31, and "abcx10"
    // gives 16 whatever stands before the x. Without an x the whole text must be a decimal number,
    // so "12a" is refused.
    struct Case {
        const char* name;
        const char* text;
        kyrErr result;
        const char* readBack; // the text read afterwards when the write succeeded
    } cases[] = {
        {"TextInt", "0x1F", KYR_SUCCESS, "31"},
        {"TextInt", "abcx10", KYR_SUCCESS, "16"},
        {"TextInt", "-5", KYR_SUCCESS, "-5"},
        {"TextInt", "12a", KYR_ERR_INVALID_PARAMETER, nullptr},
        {"TextInt", "", KYR_ERR_INVALID_PARAMETER, nullptr},
        {"TextInt", "0x", KYR_ERR_INVALID_PARAMETER, nullptr},
        {"TextInt", "123456789012345678901234", KYR_ERR_INVALID_PARAMETER, nullptr},
        {"TextFloat", "2.5", KYR_SUCCESS, "2.50"},
        {"TextFloat", "-0.25", KYR_SUCCESS, "-0.25"},
        {"TextFloat", "1e3", KYR_ERR_INVALID_PARAMETER, nullptr},
        {"TextBool", "1", KYR_SUCCESS, "1"},
        {"TextBool", "0", KYR_SUCCESS, "0"},
        {"TextBool", "true", KYR_ERR_INVALID_PARAMETER, nullptr},
        {"TextString", "hello", KYR_SUCCESS, "hello"},
        {"TextEnum", "B", KYR_SUCCESS, "B"},
        {"TextEnum", "Beta", KYR_ERR_NOT_FOUND, nullptr}, // display names are not entry names
        {"TextRegister", "abc", KYR_SUCCESS, "abc"},
        // Only the register's eight bytes are taken from a longer text.
        {"TextRegister", "abcdefghijkl", KYR_SUCCESS, "abcdefgh"},
        {"NoSuchFeature", "1", KYR_ERR_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        // Read before the write, because a refused text must leave the old one: after "-5" was
        // written, the row with "12a" expects "-5" again. For the unknown feature both reads give
        // an empty text.
        const std::string before = get(c.name);
        EXPECT_EQ(kyrSetFeature(device, c.name, c.text), c.result) << c.name << " <- " << c.text;
        EXPECT_EQ(get(c.name), c.readBack != nullptr ? std::string(c.readBack) : before) << c.name << " <- " << c.text;
    }
    EXPECT_EQ(kyrSetFeature(device, "TextInt", nullptr), KYR_ERR_INVALID_PARAMETER);
    // A value the feature refuses (out of range) keeps the old one.
    ASSERT_EQ(kyrSetFeature(device, "TextInt", "7"), KYR_SUCCESS);
    // The text is a proper number and only the Max of 1000 stands against it; the exact error code
    // is left open.
    EXPECT_NE(kyrSetFeature(device, "TextInt", "5000"), KYR_SUCCESS);
    EXPECT_EQ(get("TextInt"), "7");
}

TEST_F(LegacyText, ReadsAsTextPerType)
{
    ASSERT_EQ(kyrSetFeatureInt(device, "TextHex", 255, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
    // Values that fit 32 bits are padded to eight digits; the next one needs 33 bits and is padded
    // to sixteen.
    EXPECT_EQ(get("TextHex"), "0x000000ff");
    ASSERT_EQ(kyrSetFeatureInt(device, "TextHex", 0x1FFFFFFFFll, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
    EXPECT_EQ(get("TextHex"), "0x00000001ffffffff");
    ASSERT_EQ(kyrSetFeatureFloat(device, "TextSci", 12345.0, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
    // With three decimals 1.2345 lies exactly halfway, and 12345 is exact as a double, so the tie
    // goes to the even digit: 1.234, not 1.235.
    EXPECT_EQ(get("TextSci"), "1.234e+04");
    EXPECT_EQ(get("TextCommand"), "0");
    // Writing a command as text executes it whatever the text says; its register goes from 0 to
    // the CommandValue 1.
    ASSERT_EQ(kyrSetFeature(device, "TextCommand", "ignored"), KYR_SUCCESS);
    EXPECT_EQ(get("TextCommand"), "1"); // the register keeps the command value: still running
    // A failed read leaves an empty text.
    EXPECT_EQ(get("NoSuchFeature"), "");
    // Belongs to the get() just before; another read in between would replace it.
    EXPECT_EQ(lastResult, KYR_ERR_NOT_FOUND);
    // The sized variant never writes past its size; a text that does not fit
    // leaves it empty.
    ASSERT_EQ(kyrSetFeature(device, "TextString", "hello"), KYR_SUCCESS);
    char small[8];
    std::memset(small, 'z', sizeof(small));
    // "hello" needs six bytes with its terminator, so a size of 5 is too small. The call still
    // reports success, and only the empty text shows that nothing fitted.
    EXPECT_EQ(kyrGetFeatureOnModuleSized(device, "TextString", small, 5, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
    EXPECT_EQ(small[0], '\0');
    // Index 5 is the first byte beyond the given size and must keep its filling.
    EXPECT_EQ(small[5], 'z');
    EXPECT_EQ(kyrGetFeatureOnModuleSized(device, "TextString", small, 6, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
    EXPECT_STREQ(small, "hello");
    // With size 0 there is no room even for the terminator, so this is an error and not an empty
    // text.
    EXPECT_EQ(kyrGetFeatureOnModuleSized(device, "TextString", small, 0, KYR_REMOTE_DEVICE_MODULE),
              KYR_ERR_INVALID_PARAMETER);
}

TEST_F(LegacyText, EnumerationEntriesAsOneText)
{
    char text[64];
    // With true the display names come in angle brackets, with false the bare entry names.
    ASSERT_EQ(kyrGetFeatureAllEnums(device, "TextEnum", text, true), KYR_SUCCESS);
    EXPECT_STREQ(text, "<Alpha> <Beta>");
    ASSERT_EQ(kyrGetFeatureAllEnums(device, "TextEnum", text, false), KYR_SUCCESS);
    EXPECT_STREQ(text, "A B");
    // Exactly the room needed, then one byte less.
    std::memset(text, 'z', sizeof(text));
    // "A B" has three characters, so four bytes hold it with its terminator.
    EXPECT_EQ(kyrGetFeatureAllEnumsSized(device, "TextEnum", text, 4, false), KYR_SUCCESS);
    EXPECT_STREQ(text, "A B");
    std::memset(text, 'z', sizeof(text));
    // Unlike the sized feature read, which reports success, a list that does not fit gives an
    // error here; the text is emptied all the same.
    EXPECT_EQ(kyrGetFeatureAllEnumsSized(device, "TextEnum", text, 3, false), KYR_ERR_WRONG_BUFFER_SIZE);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(text[3], 'z');
    EXPECT_EQ(kyrGetFeatureAllEnums(device, "NoSuchFeature", text, false), KYR_ERR_NOT_FOUND);
    // Not an enumeration: no entries, an empty text.
    EXPECT_EQ(kyrGetFeatureAllEnums(device, "TextInt", text, false), KYR_SUCCESS);
    EXPECT_STREQ(text, "");
}

TEST_F(LegacyText, FeatureListDepthFirstEachFeatureOnce)
{
    // The unsized call is not told the capacity, so the array must be larger than the longest
    // list, here 13 records.
    std::vector<kyrFeatureParameter> records(32);
    // Both numbers start at 99 to show that the call sets them and does not add to them.
    kyrFeatureListInfo info{99, 99, records.data()};
    ASSERT_EQ(kyrGetFeatureList(device, &info, 0), KYR_SUCCESS);
    std::vector<std::pair<std::string, int64_t>> listed;
    for (int i = 0; i < info.featureCount; ++i) {
        listed.emplace_back(records[i].name, records[i].treeLevel);
    }
    // Root itself is not listed and its children have level 0. Shared names TextInt as well, but
    // it already appeared under Types, so only TextSci follows there.
    const std::vector<std::pair<std::string, int64_t>> expected = {
        {"Types", 0},     {"TextInt", 1},    {"TextHex", 1},      {"TextFloat", 1},    {"TextBool", 1},
        {"TextString", 1}, {"TextEnum", 1},  {"TextCommand", 1},  {"TextRegister", 1}, {"Shared", 0},
        {"TextSci", 1},
    };
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(info.maxLevel, 1);
    EXPECT_EQ(records[1].type, KYR_INT_TYPE);
    EXPECT_EQ(records[0].type, KYR_CATEGORY);

    // With invisible features the hidden category and its feature appear.
    info = kyrFeatureListInfo{0, 0, records.data()};
    ASSERT_EQ(kyrGetFeatureList(device, &info, 1), KYR_SUCCESS);
    // The 11 records from before plus Hidden and TextHidden. Types takes index 0 and its eight
    // features 1 to 8, so Hidden comes at 9, in Root's order.
    EXPECT_EQ(info.featureCount, 13);
    EXPECT_STREQ(records[9].name, "Hidden");
    EXPECT_STREQ(records[10].name, "TextHidden");
    EXPECT_EQ(records[10].treeLevel, 1);

    // The sized variant writes no record past its capacity.
    std::vector<kyrFeatureParameter> few(4);
    // A known byte pattern in all four records, of which only three are offered to the call, shows
    // whether the fourth was touched.
    std::memset(few.data(), 0x5A, few.size() * sizeof(kyrFeatureParameter));
    info = kyrFeatureListInfo{0, 0, few.data()};
    EXPECT_EQ(kyrGetFeatureListSized(device, &info, 3, 0), KYR_ERR_WRONG_BUFFER_SIZE);
    // On a list that is too long the count gives the records written, not the 11 that were needed;
    // those three are valid.
    EXPECT_EQ(info.featureCount, 3);
    EXPECT_STREQ(few[2].name, "TextHex");
    EXPECT_EQ(static_cast<uint8_t>(few[3].name[0]), 0x5A);
    EXPECT_EQ(kyrGetFeatureListSized(device, nullptr, 3, 0), KYR_ERR_INVALID_PARAMETER);
}
