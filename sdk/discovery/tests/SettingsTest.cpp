// The settings file ./kyrconfig.json and the stream hook that applies it.
// Each test runs in a working folder of its own.
#include "DiscoverySupport.h"

#include "discovery/DeviceConfiguration.h"
#include "discovery/kyrconfiguration.h"

#include "gentl/TLDataStream.h"
#include "gentl/TLDevice.h"
#include "gentl/TLModule.h"
#include "gentl/TLPort.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace disctest;
using namespace KYR;

namespace {

const char* const NOT_FOUND = "JSON file for configuring Quorenta OMBRISK not found! \n";
const char* const LOADED = "JSON file for Quorenta OMBRISK found and loaded! \n";

// A camera with the given serial number, a stream of it stored under a
// handle, and the process working in a temporary folder.
class Settings : public ::testing::Test {
protected:
    void open(const std::string& serial)
    {
        installProducer(dir.sub("p"), "plain.cti", producerJson("plain.cti", {{Cam{"D", "Velmarinth", "M", serial}}}));
        initSdk();
        device = discoverAndOpen(dir.path() + "/p", serial);
        ASSERT_NE(device, 0u);
        std::shared_ptr<GenTLCpp::Device> module;
        ASSERT_EQ(HandleMap::getInstance()->getObj(device, module), KYR_SUCCESS);
        ASSERT_EQ(HandleMap::getInstance()->storeForDevice(device, module->openDataStream(0u), stream), KYR_SUCCESS);
        ASSERT_EQ(chdir(dir.sub("work").c_str()), 0);
        LogCapture::clear();
    }
    void writeSettings(const std::string& text) { writeFile(dir.path() + "/work/kyrconfig.json", text); }
    bool filterDriver()
    {
        bool value = false;
        EXPECT_EQ(kyrGetFeatureBool(stream, "EnableFilterDriver", &value, KYR_STREAM_MODULE), KYR_SUCCESS);
        return value;
    }
    std::vector<std::string> settingRecords()
    {
        std::vector<std::string> out;
        for (const auto& r : LogCapture::snapshot()) {
            if (r.find("quorenta ombrisk camera") != std::string::npos) {
                out.push_back(r.substr(0, r.find(" for quorenta")));
            }
        }
        return out;
    }

    TempDir dir;
    kyrHandle device = 0;
    kyrHandle stream = 0;
};

} // namespace

TEST_F(Settings, AppliesTheDataStreamSectionInNameOrder)
{
    open("4114000001");
    writeSettings(R"({"KYR": {
        "TL": {"Ignored": 1},
        "DataStream": {"Zrate": 30.0, "StreamID": "abc", "EnableFilterDriver": true, "BufferSize": 5,
                       "Big": 3000000000, "Nothing": null, "List": [1], "Obj": {},
                       "EnableFilterDriver": false}}})");
    EXPECT_EQ(afterDataStreamOpen(device, stream), KYR_SUCCESS);
    EXPECT_TRUE(LogCapture::has(LOADED));
    EXPECT_EQ(settingRecords(), (std::vector<std::string>{
                                    "Failed to set BufferSize to 5",
                                    "Succeeded to set EnableFilterDriver to 0",
                                    "Failed to set StreamID to abc",
                                    "Failed to set Zrate to 30",
                                }));
    EXPECT_FALSE(filterDriver());
    EXPECT_FALSE(LogCapture::has("Big"));
    // The file is read anew for every stream.
    writeSettings(R"({"KYR": {"DataStream": {"EnableFilterDriver": true}}})");
    LogCapture::clear();
    EXPECT_EQ(afterDataStreamOpen(device, stream), KYR_SUCCESS);
    EXPECT_TRUE(filterDriver());
}

TEST_F(Settings, BrokenFilesApplyNothing)
{
    open("4134ABC");
    const std::vector<std::string> files = {
        "",
        "{",
        "[1, 2]",
        R"({"KYR": "text"})",
        R"({"KYR": {"DataStream": []}})",
        R"({"KYR": {"DataStream": {}}})",
        R"({"KYR": {"DataStream": {"EnableFilterDriver": false},}})",
        R"({"KYR": {"Device": {"EnableFilterDriver": false}}})",
        std::string(32000, '[') + std::string(32000, ']'),
    };
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        writeSettings(files[i]);
        LogCapture::clear();
        EXPECT_EQ(afterDataStreamOpen(device, stream), KYR_SUCCESS);
        EXPECT_EQ(LogCapture::count(NOT_FOUND), 1u);
        EXPECT_TRUE(settingRecords().empty());
        EXPECT_TRUE(filterDriver());
    }
    // No file, and a folder in its place.
    fs::remove(dir.path() + "/work/kyrconfig.json");
    LogCapture::clear();
    EXPECT_EQ(afterDataStreamOpen(device, stream), KYR_SUCCESS);
    EXPECT_EQ(LogCapture::count(NOT_FOUND), 1u);
    fs::create_directory(dir.path() + "/work/kyrconfig.json");
    LogCapture::clear();
    EXPECT_EQ(afterDataStreamOpen(device, stream), KYR_SUCCESS);
    EXPECT_EQ(LogCapture::count(NOT_FOUND), 1u);
}

// What is not a regular file counts as missing: a FIFO nobody writes to is
// not waited for, and a link to an endless device is not read.
TEST_F(Settings, FifoAndEndlessFileCountAsMissing)
{
    open("4104000001");
    const std::string path = dir.path() + "/work/kyrconfig.json";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(afterDataStreamOpen(device, stream), KYR_SUCCESS);
    EXPECT_EQ(LogCapture::count(NOT_FOUND), 1u);
    fs::remove(path);
    fs::create_symlink("/dev/zero", path);
    LogCapture::clear();
    EXPECT_EQ(afterDataStreamOpen(device, stream), KYR_SUCCESS);
    EXPECT_EQ(LogCapture::count(NOT_FOUND), 1u);
    EXPECT_TRUE(settingRecords().empty());
    EXPECT_TRUE(filterDriver());
}

// A settings file is small: one of the largest size is read, a larger one
// (even a sparse one of gigabytes) counts as missing and is not read, with a
// record of its size.
TEST_F(Settings, OversizedFileIsNotRead)
{
    open("4104000001");
    const std::string path = dir.path() + "/work/kyrconfig.json";
    const std::string json = R"({"KYR": {"DataStream": {"EnableFilterDriver": false}}})";
    const uint64_t largest = 64 * 1024;
    struct Row {
        uint64_t size;
        bool sparse; // the size made by truncating, no byte written
        bool read;
    };
    const Row rows[] = {{largest, false, true}, {largest + 1, false, false}, {uint64_t(2) << 30, true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        writeSettings(row.sparse ? json : json + std::string(row.size - json.size(), ' '));
        if (row.sparse) {
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(row.size)), 0);
        }
        ASSERT_EQ(kyrSetFeatureBool(stream, "EnableFilterDriver", true, KYR_STREAM_MODULE), KYR_SUCCESS);
        LogCapture::clear();
        EXPECT_EQ(afterDataStreamOpen(device, stream), KYR_SUCCESS);
        EXPECT_EQ(LogCapture::count(LOADED), row.read ? 1u : 0u);
        EXPECT_EQ(LogCapture::count(NOT_FOUND), row.read ? 0u : 1u);
        EXPECT_EQ(LogCapture::count("The settings file ./kyrconfig.json holds " + std::to_string(row.size) + " bytes"),
                  row.read ? 0u : 1u);
        EXPECT_EQ(filterDriver(), !row.read);
    }
}

// The maintenance access code is a secret: under every name that reaches its
// node, and whichever way a write of it fails, or a settings file names it,
// the records name the feature and the failure but never hold the value, in
// decimal or in hexadecimal (the node map's own description of a refused
// value included).
TEST_F(Settings, MaintenanceAccessCodeNeverReachesTheLog)
{
    open("4104000001");
    const int64_t secret = 0x5EC12E7;       // a code the camera takes
    const int64_t tooLarge = 0x15EC12E75;    // above its 32 bits
    const int64_t negative = -0x5EC12E7;     // below its minimum
    auto setLinkDown = simHook<int (*)(const char*, int)>("plain.cti", "KYRSim_SetLinkDown");
    ASSERT_NE(setLinkDown, nullptr);
    struct Row {
        const char* what;
        int64_t value;
        std::function<kyrErr(const char*)> call;
    };
    const std::vector<Row> rows = {
        {"above the maximum", tooLarge,
         [&](const char* code) { return kyrSetFeatureInt(device, code, tooLarge, KYR_REMOTE_DEVICE_MODULE); }},
        {"below the minimum", negative,
         [&](const char* code) { return kyrSetFeatureInt(device, code, negative, KYR_REMOTE_DEVICE_MODULE); }},
        {"of the wrong type", secret,
         [&](const char* code) {
             return kyrSetFeatureFloat(device, code, static_cast<double>(secret), KYR_REMOTE_DEVICE_MODULE);
         }},
        {"as text", secret,
         [&](const char* code) {
             return kyrSetFeatureString(device, code, std::to_string(secret).c_str(), KYR_REMOTE_DEVICE_MODULE);
         }},
        {"as legacy text", tooLarge,
         [&](const char* code) { return kyrSetFeature(device, code, std::to_string(tooLarge).c_str()); }},
        {"link down", secret,
         [&](const char* code) {
             setLinkDown(nullptr, 1);
             const kyrErr err = kyrSetFeatureInt(device, code, secret, KYR_REMOTE_DEVICE_MODULE);
             setLinkDown(nullptr, 0);
             return err;
         }},
        {"settings file", secret,
         [&](const char* code) {
             writeSettings(std::string(R"({"KYR": {"DataStream": {")") + code + "\": " + std::to_string(secret) +
                           "}}}");
             afterDataStreamOpen(device, stream);
             return KYR_ERR_UNKNOWN; // the stream has no such feature
         }},
    };
    // The node map takes a name as it stands or without the namespaces in
    // front of it.
    for (const char* code : {"MaintenanceAccessCode", "Std::MaintenanceAccessCode", "Cust::MaintenanceAccessCode",
                             "Cust::Std::MaintenanceAccessCode"}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(code) + ", " + row.what);
            LogCapture::clear();
            EXPECT_NE(row.call(code), KYR_SUCCESS);
            const uint64_t magnitude = static_cast<uint64_t>(row.value < 0 ? -row.value : row.value);
            char hex[32];
            std::snprintf(hex, sizeof(hex), "%llx", static_cast<unsigned long long>(magnitude));
            std::string upper = hex;
            std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
            EXPECT_TRUE(LogCapture::has(code));
            for (const std::string& record : LogCapture::snapshot()) {
                for (const std::string& form : {std::to_string(magnitude), std::string(hex), upper}) {
                    EXPECT_EQ(record.find(form), std::string::npos) << record;
                }
            }
        }
    }
}

namespace {

// The first record that holds `value` in decimal or hexadecimal (either
// case), or nothing.
std::string recordHolding(int64_t value)
{
    const uint64_t magnitude = static_cast<uint64_t>(value < 0 ? -value : value);
    char hex[32];
    std::snprintf(hex, sizeof(hex), "%llx", static_cast<unsigned long long>(magnitude));
    std::string upper = hex;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    for (const std::string& record : LogCapture::snapshot()) {
        for (const std::string& form : {std::to_string(magnitude), std::string(hex), upper}) {
            if (record.find(form) != std::string::npos) {
                return record;
            }
        }
    }
    return {};
}

} // namespace

// The code stays out of the records whatever node it is written to: the
// register behind the feature, under each name that reaches it or differs
// from one only in case, blanks around it or a broken namespace, whatever
// the description calls it, any node whose value rests on it, and the data
// of the indirect write while its address is the register's. Other nodes
// keep their values in their records.
TEST_F(Settings, MaintenanceAccessCodeStaysOutOfTheLogInEveryNodeThatHoldsIt)
{
    open("4104000001");
    const int64_t secret = 0x5EC12E7;       // a code the camera takes
    const int64_t tooLarge = 0x15EC12E75;    // above its 32 bits
    auto setLinkDown = simHook<int (*)(const char*, int)>("plain.cti", "KYRSim_SetLinkDown");
    ASSERT_NE(setLinkDown, nullptr);
    struct Way {
        const char* what;
        int64_t value;
        std::function<kyrErr(const char*)> call;
    };
    const std::vector<Way> ways = {
        {"link down", secret,
         [&](const char* name) {
             setLinkDown(nullptr, 1);
             const kyrErr err = kyrSetFeatureInt(device, name, secret, KYR_REMOTE_DEVICE_MODULE);
             setLinkDown(nullptr, 0);
             return err;
         }},
        {"above the maximum", tooLarge,
         [&](const char* name) { return kyrSetFeatureInt(device, name, tooLarge, KYR_REMOTE_DEVICE_MODULE); }},
        {"as text", secret,
         [&](const char* name) {
             return kyrSetFeatureString(device, name, std::to_string(secret).c_str(), KYR_REMOTE_DEVICE_MODULE);
         }},
        {"settings file", secret,
         [&](const char* name) {
             writeSettings(std::string(R"({"KYR": {"DataStream": {")") + name + "\": " + std::to_string(secret) +
                           "}}}");
             afterDataStreamOpen(device, stream);
             return KYR_ERR_UNKNOWN; // the stream has no such feature
         }},
    };
    struct Name {
        const char* name;
        bool secret;
    };
    const auto check = [&](const std::vector<Name>& names, const std::vector<Way>& with) {
        for (const Name& n : names) {
            for (const Way& w : with) {
                SCOPED_TRACE(std::string("\"") + n.name + "\", " + w.what);
                LogCapture::clear();
                EXPECT_NE(w.call(n.name), KYR_SUCCESS);
                EXPECT_TRUE(LogCapture::has(n.name));
                const std::string holding = recordHolding(w.value);
                EXPECT_EQ(holding.empty(), n.secret) << holding;
            }
        }
    };

    // The camera's own description: the register and mistyped names.
    check({{"MaintenanceAccessCodeReg", true},
           {"Std::MaintenanceAccessCodeReg", true},
           {"Cust::MaintenanceAccessCodeReg", true},
           {"maintenanceaccesscodereg", true},
           {"maintenanceaccesscode", true},
           {"MAINTENANCEACCESSCODE", true},
           {" MaintenanceAccessCode", true},
           {"MaintenanceAccessCode ", true},
           {"Std:MaintenanceAccessCode", true},
           {"cust: MaintenanceAccessCodeReg", true}},
          ways);
    // A successful write of the code leaves no record of it either.
    LogCapture::clear();
    EXPECT_EQ(kyrSetFeatureInt(device, "MaintenanceAccessCodeReg", secret, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
    EXPECT_EQ(recordHolding(secret), "");

    // The indirect write: its data is the code while the address is the
    // register's, under the data node's names and its register's.
    struct Indirect {
        int64_t address;
        bool secret;
    };
    for (const Indirect& target : {Indirect{0xA3E4, true}, Indirect{0x2010, false}}) {
        SCOPED_TRACE(target.address);
        ASSERT_EQ(kyrSetFeatureInt(device, "IndirectWriteAddress", target.address, KYR_REMOTE_DEVICE_MODULE),
                  KYR_SUCCESS);
        check({{"IndirectWriteData", target.secret},
               {"Std::IndirectWriteData", target.secret},
               {" indirectwritedata", target.secret},
               {"IndirectWriteDataReg", target.secret}},
              {ways[1]});
    }

    // A description that names the register otherwise, and a node that
    // rests on it.
    std::shared_ptr<GenTLCpp::Device> module;
    ASSERT_EQ(HandleMap::getInstance()->getObj(device, module), KYR_SUCCESS);
    std::string xml = GenTLCpp::RetrieveXml(module->getRemotePort(false).get()).c_str();
    for (size_t at = xml.find("MaintenanceAccessCodeReg"); at != std::string::npos;
         at = xml.find("MaintenanceAccessCodeReg", at)) {
        xml.replace(at, std::strlen("MaintenanceAccessCodeReg"), "AccessStore");
    }
    xml.insert(xml.rfind("</RegisterDescription>"),
               "  <Integer Name=\"StoreMirror\">\n    <pValue>AccessStore</pValue>\n  </Integer>\n");
    const std::string description = dir.path() + "/renamed.xml";
    writeFile(description, xml);
    ASSERT_EQ(kyrSetRemoteDeviceXMLFile(device, description.c_str()), KYR_SUCCESS);
    check({{"AccessStore", true},
           {"Cust::AccessStore", true},
           {" accessstore ", true},
           {"Std:AccessStore", true},
           {"StoreMirror", true},
           {"Width", false}},
          {ways[1], ways[2]});
}

TEST_F(Settings, OtherCamerasNeverReadTheFile)
{
    open("4124000001");
    writeSettings(R"({"KYR": {"DataStream": {"EnableFilterDriver": false}}})");
    EXPECT_EQ(afterDataStreamOpen(device, stream), KYR_SUCCESS);
    EXPECT_TRUE(filterDriver());
    EXPECT_FALSE(LogCapture::has("OMBRISK"));
    EXPECT_EQ(afterDataStreamOpen(999999, stream), KYR_SUCCESS); // serial unreadable
    EXPECT_FALSE(LogCapture::has("OMBRISK"));
}

TEST_F(Settings, ShortSerialNeverReadsTheFile)
{
    open("41");
    writeSettings(R"({"KYR": {"DataStream": {"EnableFilterDriver": false}}})");
    EXPECT_EQ(afterDataStreamOpen(device, stream), KYR_SUCCESS);
    EXPECT_TRUE(filterDriver());
    EXPECT_FALSE(LogCapture::has("OMBRISK"));
}

TEST(SettingsFile, SectionsKindsAndDuplicates)
{
    TempDir dir;
    const std::string path = dir.path() + "/kyrconfig.json";
    writeFile(path, R"({"KYR": {"TL": {"a": true, "b": -2147483648, "c": 2147483648, "d": 1e2, "e": "x",
                                        "f": 1.5, "g": 18446744073709551616},
                                 "Interface": {"i": 1}, "Device": {"d": false}, "Buffer": {"n": "v"},
                                 "DataStream": {"k": 1, "k": "later"}},
                        "KYR": {"TL": {"other": 1}}})");
    KYRConfiguration config(path);
    const ConfigOptions tl = config.getTLOptions();
    ASSERT_EQ(tl.size(), 6u);
    EXPECT_EQ(std::get<bool>(tl.at("a")), true);
    EXPECT_EQ(std::get<int>(tl.at("b")), -2147483647 - 1);
    EXPECT_EQ(tl.count("c"), 0u); // outside 32 bits, inside 64 bits: skipped
    EXPECT_EQ(std::get<double>(tl.at("d")), 100.0);
    EXPECT_EQ(std::get<std::string>(tl.at("e")), "x");
    EXPECT_EQ(std::get<double>(tl.at("f")), 1.5);
    EXPECT_TRUE(std::holds_alternative<double>(tl.at("g"))); // beyond 64 bits
    EXPECT_EQ(std::get<int>(config.getInterfaceOptions().at("i")), 1);
    EXPECT_EQ(std::get<bool>(config.getDeviceOptions().at("d")), false);
    EXPECT_EQ(std::get<std::string>(config.getBufferOptions().at("n")), "v");
    EXPECT_EQ(std::get<std::string>(config.getDataStreamOptions().at("k")), "later");
    EXPECT_TRUE(config.getBaseData("Nope").empty());
    EXPECT_TRUE(config.getBaseData(nullptr).empty());
    EXPECT_TRUE(KYRConfiguration(dir.path() + "/missing.json").getTLOptions().empty());
    EXPECT_EQ(optionText(ConfigOption(0.1)), "0.1");
    EXPECT_EQ(optionText(ConfigOption(1.0 / 3.0)), "0.333333");
    EXPECT_EQ(optionText(ConfigOption(true)), "1");
}
