// Feature descriptions (kyrFeatureParameter) for every node kind, and the
// enumeration entry functions.
#include "FeatureFixture.h"

#include "features/FeatureAccess.h"

#include <cstring>

using namespace KYR;
using featuretest::FeatureFixture;

namespace {
// Level of the camera's own node map, the one built from featureCameraXml(). describe() uses it
// unless a test names another level.
constexpr kyrModuleLevel L3 = KYR_REMOTE_DEVICE_MODULE;
}

// Adds one helper to the shared fixture. A test first writes the values it needs through the
// kyrSetFeature calls, then reads a record back and compares it with the elements that
// featureCameraXml() gives the node, so a change to that description needs a matching change here.
class FeatureDescription : public FeatureFixture {
protected:
    // Handle 0 stands for the first camera, so a test passes a handle only to ask another module,
    // such as stream(). The result is checked with EXPECT, not ASSERT, so the record comes back
    // after a failed call too and the caller can check what that call left in it.
    kyrFeatureParameter describe(const char* name, kyrErr expected = KYR_SUCCESS, kyrModuleLevel level = L3,
                                 kyrHandle handle = 0)
    {
        kyrFeatureParameter p;
        // Starting from zeros would hide a field that the call forgets: with this pattern a
        // forgotten 32-bit field reads 0x5A5A5A5A, and the checks for 0 in the tests fail.
        std::memset(&p, 0x5A, sizeof(p)); // the call clears the record itself
        EXPECT_EQ(kyrGetFeatureParameter(handle ? handle : dev(), name, &p, level), expected) << name;
        return p;
    }
};

TEST_F(FeatureDescription, ValueFeatures)
{
    // Both numbers lie on the grid of their node: 25 is five steps of 5 from 0, and 2.5 is 25
    // steps of 0.5 from -10. ASSERT stops the test here, since the checks below rest on these
    // writes.
    ASSERT_EQ(kyrSetFeatureInt(dev(), "TestInt", 25, L3), KYR_SUCCESS);
    ASSERT_EQ(kyrSetFeatureFloat(dev(), "TestFloat", 2.5, L3), KYR_SUCCESS);
    ASSERT_EQ(kyrSetFeatureBool(dev(), "TestBool", true, L3), KYR_SUCCESS);
    ASSERT_EQ(kyrSetFeatureString(dev(), "TestString", "abc", L3), KYR_SUCCESS);

    kyrFeatureParameter p = describe("TestInt");
    EXPECT_EQ(p.type, KYR_INT_TYPE);
    EXPECT_EQ(p.visibility, KYR_VISIBILITY_EXPERT);
    EXPECT_EQ(p.accessMode, KYR_ACCESSMODE_READ_WRITE);
    EXPECT_EQ(p.valueInt, 25);
    EXPECT_EQ(p.minimumInt, 0);
    EXPECT_EQ(p.maximumInt, 1000);
    EXPECT_EQ(p.incrementInt, 5);
    EXPECT_EQ(p.validValueCount, 0u);
    EXPECT_STREQ(p.name, "TestInt");
    EXPECT_STREQ(p.displayName, "Test Integer");
    EXPECT_STREQ(p.tooltip, "An integer");
    EXPECT_STREQ(p.valueUnit, "px");
    // TestInt names no Representation, so this is the value expected for a node without one;
    // TestHexInt covers the explicit case.
    EXPECT_EQ(p.representation, KYR_REPRESENTATION_LINEAR);
    EXPECT_TRUE(p.isFeature);
    EXPECT_TRUE(p.isLittleEndian);
    // The lookup by name gives no place in the tree and no entry position, so both fields must
    // come back cleared.
    EXPECT_EQ(p.treeLevel, 0);
    EXPECT_EQ(p.enumIndex, 0);

    p = describe("TestFloat");
    EXPECT_EQ(p.type, KYR_FLOAT_TYPE);
    EXPECT_EQ(p.visibility, KYR_VISIBILITY_GURU);
    EXPECT_DOUBLE_EQ(p.valueFloat, 2.5);
    EXPECT_DOUBLE_EQ(p.minimumFloat, -10.0);
    EXPECT_DOUBLE_EQ(p.maximumFloat, 10.0);
    EXPECT_DOUBLE_EQ(p.incrementFloat, 0.5);
    EXPECT_EQ(p.displayNotation, KYR_NOTATION_FIXED);
    EXPECT_EQ(p.displayPrecision, 2);
    EXPECT_STREQ(p.valueUnit, "ms");

    p = describe("TestBool");
    EXPECT_EQ(p.type, KYR_BOOLEAN_TYPE);
    EXPECT_EQ(p.visibility, KYR_VISIBILITY_INVISIBLE);
    // A boolean has no field of its own here: true arrives as 1 in valueInt.
    EXPECT_EQ(p.valueInt, 1);

    p = describe("TestString");
    EXPECT_EQ(p.type, KYR_STRING_TYPE);
    EXPECT_STREQ(p.valueString, "abc");
    // The limit is the Length of the string register, not the length of the current value, which
    // is 3.
    EXPECT_EQ(p.maximumStringLength, 16);

    ASSERT_EQ(kyrSetFeatureEnum(dev(), "TestEnum", "C", L3), KYR_SUCCESS);
    p = describe("TestEnum");
    EXPECT_EQ(p.type, KYR_ENUMERATION_TYPE);
    // An enumeration fills both fields: the number behind the current entry and its symbolic name.
    EXPECT_EQ(p.valueInt, 30);
    EXPECT_STREQ(p.valueString, "C");
    EXPECT_EQ(p.enumCounter, 2u); // B is not available, D not implemented

    p = describe("TestCommand");
    EXPECT_EQ(p.type, KYR_COMMAND);
    EXPECT_STREQ(p.displayName, "Test Command");

    p = describe("TestRegister");
    EXPECT_EQ(p.type, KYR_REGISTER);
    EXPECT_EQ(p.featureRegAddress, 0x1300);
    EXPECT_EQ(p.featureRegLength, 8);

    // Another module level: the local device's own node map.
    p = describe("GVCPAckTimeout", KYR_SUCCESS, KYR_LOCAL_DEVICE_MODULE);
    // These limits come from the local device's map; the test's camera description has no such
    // node.
    EXPECT_EQ(p.type, KYR_INT_TYPE);
    EXPECT_EQ(p.minimumInt, 500);
    EXPECT_EQ(p.maximumInt, 10000);
}

TEST_F(FeatureDescription, NodesWithoutValues)
{
    // A category: names and visibility, no value.
    kyrFeatureParameter p = describe("TestTypes");
    EXPECT_EQ(p.type, KYR_CATEGORY);
    EXPECT_STREQ(p.displayName, "Test Types");
    EXPECT_EQ(p.visibility, KYR_VISIBILITY_BEGINNER);
    // The record started as 0x5A bytes, so 0 shows that the field was cleared and not filled
    // afterwards.
    EXPECT_EQ(p.valueInt, 0);

    // A port is reported as type 0 and, being no feature, gets the common part only.
    p = describe("Device");
    EXPECT_EQ(p.type, KYR_UNKNOWN_TYPE);
    // No category lists the port, and GenApi counts as features the nodes that can be reached from
    // Root.
    EXPECT_FALSE(p.isFeature);
    EXPECT_STREQ(p.name, "Device");
    EXPECT_STREQ(p.tooltip, "Port of the camera");

    // Not available: the common part, result 0.
    p = describe("TestUnavailable");
    EXPECT_EQ(p.accessMode, KYR_ACCESSMODE_NOT_AVAILABLE);
    EXPECT_EQ(p.type, KYR_INT_TYPE);
    // The type is known even though the node is unavailable, but limits are not asked for and stay
    // 0.
    EXPECT_EQ(p.maximumInt, 0);

    // Write-only: no value read.
    ASSERT_EQ(kyrSetFeatureInt(dev(), "TestWriteOnlyInt", 77, L3), KYR_SUCCESS);
    p = describe("TestWriteOnlyInt");
    EXPECT_EQ(p.accessMode, KYR_ACCESSMODE_WRITE_ONLY);
    // The register was just given 77, so 0 means that no value was read, not that the device holds
    // 0.
    EXPECT_EQ(p.valueInt, 0);
    EXPECT_EQ(p.maximumInt, 0);
    EXPECT_EQ(p.incrementInt, 0);

    // A write-only enumeration still counts its entries.
    kyrFeatureParameter wo;
    std::memset(&wo, 0, sizeof(wo));
    kyrGetFeatureParameter(dev(), "TestWriteOnlyEnum", &wo, L3);
    EXPECT_EQ(wo.accessMode, KYR_ACCESSMODE_WRITE_ONLY);
    EXPECT_EQ(wo.valueInt, 0);
    EXPECT_EQ(wo.enumCounter, 2u);

    // Failures leave a cleared record.
    p = describe("NoSuchFeature", KYR_ERR_NOT_FOUND);
    EXPECT_EQ(p.type, KYR_UNKNOWN_TYPE);
    EXPECT_EQ(p.name[0], '\0');
    // The same unknown name gives another error code at this level, so a caller cannot test for
    // KYR_ERR_NOT_FOUND alone.
    describe("NoSuchFeature", KYR_ERR_UNKNOWN, KYR_LOCAL_DEVICE_MODULE);
    // The name exists, but not for a stream handle at the remote device level.
    describe("TestInt", KYR_ERR_NOT_FOUND, L3, stream());
    EXPECT_EQ(kyrGetFeatureParameter(dev(), nullptr, &p, L3), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(kyrGetFeatureParameter(dev(), "TestInt", nullptr, L3), KYR_ERR_INVALID_PARAMETER);
}

TEST_F(FeatureDescription, DisplayPropertiesAndValidValues)
{
    EXPECT_EQ(describe("TestHexInt").representation, KYR_REPRESENTATION_HEX_NUMBER);
    // 300 is 256 + 44, and the field keeps the 44.
    EXPECT_EQ(describe("TestPrecision300").displayPrecision, 44); // 300, low 8 bits
    // Without a DisplayName element the node's own name takes its place.
    EXPECT_STREQ(describe("TestNoDisplayName").displayName, "TestNoDisplayName");
    // The feature list keeps display properties of at most 255 characters.
    EXPECT_EQ(std::string(describe("TestLongUnit").valueUnit), std::string(255, 'u'));

    // The set holds the even numbers from 0, so the value at index 511 is 511 * 2 = 1022. 512 is
    // the largest count that is accepted.
    kyrFeatureParameter p = describe("TestValid512");
    ASSERT_EQ(p.validValueCount, 512u);
    EXPECT_EQ(p.validValues[0], 0);
    EXPECT_EQ(p.validValues[511], 1022);

    // One value too many drops the whole set instead of cutting it to 512, and the call reports an
    // error although the other fields are usable.
    p = describe("TestValid513", KYR_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(p.validValueCount, 0u);
    EXPECT_STREQ(p.name, "TestValid513"); // the rest is still filled
}

// The calls number entries in two ways. For C, kyrGetFeatureEnum gives 2, counted among all four
// entries, while the lookups by name and by index give 1, since they skip B and D. A position from
// the first must not be passed to kyrGetFeatureEnumEntryByIndex.
TEST_F(FeatureDescription, EnumerationEntries)
{
    ASSERT_EQ(kyrSetFeatureEnum(dev(), "TestEnum", "C", L3), KYR_SUCCESS);

    // The current entry: its position among all entries (A, B, C, D).
    kyrFeatureParameter p;
    std::memset(&p, 0, sizeof(p));
    ASSERT_EQ(kyrGetFeatureEnum(dev(), "TestEnum", &p, L3), KYR_SUCCESS);
    EXPECT_EQ(p.type, KYR_ENUMENTRY_TYPE);
    EXPECT_EQ(p.enumIndex, 2);
    EXPECT_EQ(p.valueInt, 30);
    EXPECT_STREQ(p.valueString, "C");
    EXPECT_STREQ(p.name, "EnumEntry_TestEnum_C");

    // Positions among the available entries (A, C).
    ASSERT_EQ(kyrGetFeatureEnumEntryByName(dev(), "TestEnum", "C", &p, L3), KYR_SUCCESS);
    EXPECT_EQ(p.enumIndex, 1);
    EXPECT_EQ(p.valueInt, 30);
    // B is in the description but not available, and is refused just like a name that does not
    // exist; the next line shows that case matters.
    EXPECT_EQ(kyrGetFeatureEnumEntryByName(dev(), "TestEnum", "B", &p, L3), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(kyrGetFeatureEnumEntryByName(dev(), "TestEnum", "c", &p, L3), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(kyrGetFeatureEnumEntryByName(dev(), "TestEnum", nullptr, &p, L3), KYR_ERR_INVALID_PARAMETER);

    uint32_t count = 0;
    ASSERT_EQ(kyrGetFeatureEnumEntryCount(dev(), "TestEnum", &count, L3), KYR_SUCCESS);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(kyrGetFeatureEnumEntryByIndex(dev(), "TestEnum", 0, &p, L3), KYR_SUCCESS);
    EXPECT_STREQ(p.valueString, "A");
    EXPECT_EQ(p.enumIndex, 0);
    ASSERT_EQ(kyrGetFeatureEnumEntryByIndex(dev(), "TestEnum", 1, &p, L3), KYR_SUCCESS);
    EXPECT_STREQ(p.valueString, "C");
    // Position 2 exists in the full list, but the available entries end at 1.
    EXPECT_EQ(kyrGetFeatureEnumEntryByIndex(dev(), "TestEnum", 2, &p, L3), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(kyrGetFeatureEnumEntryByIndex(dev(), "TestEnum", -1, &p, L3), KYR_ERR_INVALID_PARAMETER);

    // Only the low 8 bits of a position are kept.
    ASSERT_EQ(kyrGetFeatureEnumEntryByIndex(dev(), "TestBigEnum", 260, &p, L3), KYR_SUCCESS);
    EXPECT_STREQ(p.valueString, "E260");
    // The lookup used the full 260 and found E260; only the reported position is cut, 260 - 256 =
    // 4. In an enumeration of more than 256 entries it does not identify an entry.
    EXPECT_EQ(p.enumIndex, 4);

    // Names of other kinds, unknown names.
    EXPECT_EQ(kyrSetFeatureEnum(dev(), "TestInt", "A", L3), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(kyrSetFeatureEnum(dev(), "TestEnum", "Nope", L3), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(kyrGetFeatureEnumEntryCount(dev(), "TestInt", &count, L3), KYR_ERR_NOT_FOUND);
    // The count was 2 before the call, so a failed call resets it.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(kyrGetFeatureEnumEntryCount(dev(), "TestEnum", nullptr, L3), KYR_ERR_INVALID_PARAMETER);
    // A node of the wrong kind and an unknown name give different codes here, unlike in the entry
    // count call above.
    EXPECT_EQ(kyrGetFeatureEnum(dev(), "TestInt", &p, L3), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(kyrGetFeatureEnum(dev(), "NoSuchFeature", &p, L3), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(kyrGetFeatureEnum(dev(), "TestEnum", nullptr, L3), KYR_ERR_INVALID_PARAMETER);

    // Selecting by name writes the entry's value.
    ASSERT_EQ(kyrSetFeatureEnum(dev(), "TestEnum", "A", L3), KYR_SUCCESS);
    uint32_t raw = 0;
    // Asks the simulated device directly, past the node map. It holds 10, the Value of entry A,
    // not its position 0.
    ASSERT_EQ(readRegister(serial(), featuretest::kEnumAddress, &raw), 0);
    EXPECT_EQ(raw, 10u);
}

TEST_F(FeatureDescription, EntryFilterFlags)
{
    GenApi::CEnumerationPtr enumeration;
    ASSERT_EQ(genGetNode(dev(), "TestEnum", enumeration, L3), KYR_SUCCESS);
    GenApi::NodeList_t all;
    enumeration->GetEntries(all);
    ASSERT_EQ(all.size(), 4u); // A, B (not available), C, D (not implemented)
    // The list is now A, empty, B, C, D, which moves C from index 2 to 3.
    all.insert(all.begin() + 1, nullptr);

    // An unimplemented entry is not available either, so D stays only when both flags are set;
    // keepUnimplemented alone changes nothing. The empty slot also needs both.
    struct {
        bool keepUnavailable;
        bool keepUnimplemented;
        std::vector<std::string> kept; // "-" stands for an empty slot
    } const cases[] = {
        {false, false, {"A", "C"}},
        {true, false, {"A", "B", "C"}},
        {false, true, {"A", "C"}},
        {true, true, {"A", "-", "B", "C", "D"}},
    };
    for (const auto& c : cases) {
        // The filter changes the list it is given, so each case works on a copy.
        GenApi::NodeList_t list = all;
        filterEnumEntries(list, c.keepUnavailable, c.keepUnimplemented);
        std::vector<std::string> names;
        for (GenApi::INode* node : list) {
            names.push_back(node == nullptr ? "-" : GenApi::CEnumEntryPtr(node)->GetSymbolic().c_str());
        }
        EXPECT_EQ(names, c.kept) << c.keepUnavailable << "/" << c.keepUnimplemented;
    }

    // Positions compare the entries themselves; an empty slot matches only an empty entry.
    GenApi::CEnumEntryPtr c(enumeration->GetEntryByName("C"));
    EXPECT_EQ(getEnumEntryIndex(c, all), 3u);
    EXPECT_EQ(getEnumEntryIndex(GenApi::CEnumEntryPtr(), all), 1u);
    all.erase(all.begin() + 1);
    // With the empty slot gone nothing matches, and the largest 32-bit value reports that.
    EXPECT_EQ(getEnumEntryIndex(GenApi::CEnumEntryPtr(), all), 0xFFFFFFFFu);
}

// Unlike kyrGetFeatureParameter, kyrGetFeatureEnum writes only its own fields, so a caller has to
// clear the record first. The 3 and the 9 are marks that must survive the call.
TEST_F(FeatureDescription, CurrentEntryFillsWithoutClearing)
{
    ASSERT_EQ(kyrSetFeatureEnum(dev(), "TestEnum", "A", L3), KYR_SUCCESS);
    kyrFeatureParameter p;
    std::memset(&p, 0, sizeof(p));
    p.treeLevel = 3;
    p.validValueCount = 9;
    ASSERT_EQ(kyrGetFeatureEnum(dev(), "TestEnum", &p, L3), KYR_SUCCESS);
    EXPECT_STREQ(p.valueString, "A");
    EXPECT_EQ(p.enumIndex, 0);
    EXPECT_EQ(p.treeLevel, 3);
    EXPECT_EQ(p.validValueCount, 9u);

    // A failed lookup leaves the record as it was.
    p.valueInt = 4711;
    EXPECT_EQ(kyrGetFeatureEnum(dev(), "NoSuchFeature", &p, L3), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(p.valueInt, 4711);
}
