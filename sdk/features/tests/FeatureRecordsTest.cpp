// The log records of failed feature calls: their texts and severities, as a
// host sees them through its log callback.
#include "FeatureFixture.h"

#include <functional>
#include <mutex>

using namespace KYR;
using featuretest::FeatureFixture;

namespace {

constexpr kyrModuleLevel L3 = KYR_REMOTE_DEVICE_MODULE;

// Keeps its own copy of the text, so it does not matter how long the callback's pointer stays
// valid.
struct Record {
    kyrLogLevel level;
    std::string text;
};

// Guards g_records, which collect() fills from whichever thread reports a record while logs()
// clears and searches it. Both are globals because the callback is a plain function and gets no
// user data here.
std::mutex g_mutex;
std::vector<Record> g_records;

// A null text is stored as an empty one, because building a std::string from a null pointer is
// undefined.
void collect(kyrLogLevel level, const char* text, kyrLogUserData*)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_records.push_back({level, text != nullptr ? text : ""});
}

} // namespace

// Installs collect() as the log callback before the shared set-up runs, then checks one call at a
// time: logs() empties the list, makes the call and searches what arrived.
class FeatureRecords : public FeatureFixture {
protected:
    void SetUp() override
    {
        // The first initialisation of the process fixes the log level.
        ASSERT_EQ(kyrInit(KYR_LOG_DEBUG, &collect, nullptr), KYR_SUCCESS);
        // Has to follow the call above, since the shared set-up initialises the library with
        // KYR_LOG_NONE and no callback.
        FeatureFixture::SetUp();
    }

    // Runs a call and tells whether a record of that severity contains the text.
    template <class Call>
    bool logs(Call&& call, kyrLogLevel level, const std::string& text)
    {
        {
            // The inner block releases the lock before the call below. collect() takes the same
            // mutex, and a std::mutex locked twice by one thread would hang the test.
            std::lock_guard<std::mutex> lock(g_mutex);
            g_records.clear();
        }
        call();
        // The list is searched once, so a record counts only if it was delivered before the call
        // returned.
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const Record& r : g_records) {
            // Severity and text must match in the same record; other records of the call are
            // ignored. The text may be any part of the message.
            if (r.level == level && r.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(FeatureRecords, TextsAndSeverities)
{
    // These only receive results and are not checked. The lambdas below capture them by reference,
    // which holds because the table is used up within this test.
    int64_t integer = 0;
    double number = 0;
    bool flag = false;
    kyrAccessMode mode = KYR_ACCESSMODE_UNKNOWN;
    kyrFeatureParameter p;
    uint32_t count = 0;
    char name[32];
    kyrFeatureType type = KYR_UNKNOWN_TYPE;
    const kyrHandle d = dev();
    // Where one call writes two records, such as an error about the node type and a warning about
    // the failed set, the call appears twice, once for each severity.
    struct {
        const char* what;
        std::function<void()> call;
        kyrLogLevel level;
        // A text that stops at "Error: " leaves out the part that follows it. Numbers are expected
        // as the log prints them: 10.123456789, refused because TestFloat ends at 10.0, shows six
        // digits as 10.1235, and true shows as 1. The node types 9 and 2 are GenApi's numbers for
        // enumeration and integer.
        std::string text;
    } const cases[] = {
        {"int write on enum", [&] { kyrSetFeatureInt(d, "TestEnum", 10, L3); }, KYR_LOG_ERROR,
         "Node for parameter was found but of different type than requested! Parameter: TestEnum - GenApi node type "
         "(int): 9"},
        {"int write on enum", [&] { kyrSetFeatureInt(d, "TestEnum", 10, L3); }, KYR_LOG_WARNING,
         "Failed to set parameter! Parameter: TestEnum, Value: 10 Error: Feature node was not found!"},
        {"float read on int", [&] { kyrGetFeatureFloat(d, "TestInt", &number, L3); }, KYR_LOG_ERROR,
         "GenApi node type (int): 2"},
        {"float read on int", [&] { kyrGetFeatureFloat(d, "TestInt", &number, L3); }, KYR_LOG_WARNING,
         "Failed to get parameter! Parameter: TestInt Error: Feature node was not found!"},
        {"unknown name L3", [&] { kyrGetFeatureInt(d, "NoSuchFeature", &integer, L3); }, KYR_LOG_WARNING,
         "Node for parameter was not found! Parameter: NoSuchFeature"},
        {"unknown name L4", [&] { kyrGetFeatureBool(d, "NoSuchFeature", &flag, KYR_LOCAL_DEVICE_MODULE); },
         KYR_LOG_ERROR, "Failed to get base node for parameter!"},
        {"not readable", [&] { kyrGetFeatureInt(d, "TestWriteOnlyInt", &integer, L3); }, KYR_LOG_WARNING,
         "Failed to get parameter! Parameter: TestWriteOnlyInt Error: Feature node was not readable!"},
        {"not writable", [&] { kyrSetFeatureInt(d, "TestReadOnlyInt", 5, L3); }, KYR_LOG_WARNING,
         "Failed to set parameter! Parameter: TestReadOnlyInt, Value: 5 Error: Feature node was not writable!"},
        {"float refused", [&] { kyrSetFeatureFloat(d, "TestFloat", 10.123456789, L3); }, KYR_LOG_ERROR,
         "Failed to set parameter! Parameter: TestFloat, Value: 10.1235 Error: "},
        {"bool write by null name", [&] { kyrSetFeatureBool(d, nullptr, true, L3); }, KYR_LOG_WARNING,
         "Failed to set parameter! Parameter: (null), Value: 1 Error: Feature node was not found!"},
        {"unknown entry", [&] { kyrSetFeatureString(d, "TestEnum", "Nope", L3); }, KYR_LOG_ERROR,
         "Failed to set enumeration parameter to entry! Parameter: TestEnum, Entry value: Nope Error: Enum entry not "
         "found!"},
        {"command on int", [&] { kyrExecuteCommand(d, "TestInt", L3); }, KYR_LOG_ERROR,
         "Failed to execute command parameter! Parameter: TestInt Error: Bad node for device!"},
        {"access mode of unknown name", [&] { kyrGetFeatureAccessMode(d, "NoSuchFeature", &mode, L3); },
         KYR_LOG_ERROR, "Caught GeniCam exception. Failed to get feature parameter! Error: "},
        {"entry by name", [&] { kyrGetFeatureEnumEntryByName(d, "TestEnum", "Z", &p, L3); }, KYR_LOG_ERROR,
         "Enum entry not found for provided name! Feature: TestEnum Enum name: Z"},
        {"entry by index", [&] { kyrGetFeatureEnumEntryByIndex(d, "TestEnum", 2, &p, L3); }, KYR_LOG_ERROR,
         "Enum entry not found for provided index! Feature: TestEnum Enum index: 2"},
        {"entries of an int", [&] { kyrGetFeatureEnumEntryCount(d, "TestInt", &count, L3); }, KYR_LOG_WARNING,
         "Failed to get feature node for parameter: TestInt. Node was empty."},
        {"too many valid values", [&] { kyrGetFeatureParameter(d, "TestValid513", &p, L3); }, KYR_LOG_ERROR,
         "Failed to map feature valid value set, the size provided is too large, and is not supported!"},
        {"tree of unknown node", [&] { kyrIterateFeatureTree(d, "NoSuchNode", 0, name, sizeof(name), &type, L3); },
         KYR_LOG_WARNING, "Failed to get feature node for parameter: NoSuchNode. Node was empty."},
        {"callback on unknown handle", [&] { kyrRegisterInvalidateCB(987654, "TestInt", nullptr, nullptr, L3); },
         KYR_LOG_WARNING, "Could not register invalidation callback for feature: TestInt"},
        {"callback without feature list",
         [&] { kyrRegisterInvalidateCB(buffer(), "TestInt", nullptr, nullptr, KYR_BUFFER_MODULE); }, KYR_LOG_WARNING,
         "Could not register invalidation callback! Failed to get featureList for module. Received null ptr."},
        {"callback removal, null name", [&] { kyrUnRegisterInvalidateCB(987654, nullptr, L3); }, KYR_LOG_WARNING,
         "Could not unregister invalidation callback from feature: (null)"},
    };
    // Every case starts from an empty list, so a record of an earlier case cannot satisfy a later
    // one.
    for (const auto& c : cases) {
        EXPECT_TRUE(logs(c.call, c.level, c.text)) << c.what << ": " << c.text;
    }

    // A closed module of another level than the camera's.
    cameras[0].stream->close();
    // The stream stays closed from here on, so this check comes after the table. Its handle has
    // not been taken out of the map, and stream() still returns it.
    size_t length = 0;
    EXPECT_TRUE(logs([&] { kyrGetFeatureReg(stream(), "StreamID", nullptr, &length, KYR_STREAM_MODULE); },
                     KYR_LOG_ERROR, "Failed to get node for parameter! Custom Error: "));
}
