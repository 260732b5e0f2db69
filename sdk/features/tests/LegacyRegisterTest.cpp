// Registers named by a text, the maintenance mode, the remote description
// from a file, the image settings and the payload size, on the simulated
// camera.
#include "LegacyRig.h"

#include "features/SpecialFunctions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace KYR;
using legacytest::LegacyRig;

namespace {

// Plain device memory that no feature of the simulated camera uses.
constexpr uint64_t kPlain = 0x9000;
// The register that the maintenance calls use when they are given UINT64_MAX as the address.
constexpr uint64_t kMaintenance = 0xA3E4;

// Gives each test a fresh simulated camera, already opened, and an environment without a
// maintenance code.
class LegacyRegisters : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A code set in the shell that started the tests would otherwise become the default code
        // and change the results.
        unsetenv(legacy::MAINTENANCE_CODE_VARIABLE);
        rig = std::make_unique<LegacyRig>();
        device = rig->open();
    }
    // setenv lasts for the whole process, so a code set by one test would reach the tests after
    // it.
    void TearDown() override { unsetenv(legacy::MAINTENANCE_CODE_VARIABLE); }

    std::unique_ptr<LegacyRig> rig;
    kyrHandle device = 0;
};

} // namespace

TEST_F(LegacyRegisters, DirectAndIndirectByText)
{
    ASSERT_EQ(rig->writeRegister(nullptr, kPlain, 5), 0);
    char text[16];
    ASSERT_EQ(kyrGetRegisterValue(device, "0x9000", text, true), KYR_SUCCESS);
    // Small values are padded to four hex digits, so 5 reads as 0x0005, while a larger value shows
    // all its digits, as 0x12345678 does below.
    EXPECT_STREQ(text, "0x0005");
    ASSERT_EQ(kyrGetRegisterValue(device, "36864", text, true), KYR_SUCCESS); // 0x9000 in decimal
    EXPECT_STREQ(text, "0x0005");

    ASSERT_EQ(kyrSetRegisterValue(device, "0x9000", "0x12345678", true), KYR_SUCCESS);
    // Looks at the register itself, so that a write and a read with the same mistake cannot
    // confirm each other.
    EXPECT_EQ(rig->reg(kPlain), 0x12345678u);
    ASSERT_EQ(kyrGetRegisterValue(device, "0x9000", text, true), KYR_SUCCESS);
    EXPECT_STREQ(text, "0x12345678");

    // Indirect: through the address and data registers of the camera.
    ASSERT_EQ(kyrSetRegisterValue(device, "0x9004", "77", false), KYR_SUCCESS);
    EXPECT_EQ(rig->reg(0x9004), 77u);
    // An indirect write leaves the target address in 0xA184, an indirect read leaves it in 0xA18C.
    // Checking both shows that the access took the detour and did not go straight to the target.
    EXPECT_EQ(rig->reg(0xA184), 0x9004u);
    ASSERT_EQ(rig->writeRegister(nullptr, 0x9008, 0xBEEF), 0);
    ASSERT_EQ(kyrGetRegisterValue(device, "0x9008", text, false), KYR_SUCCESS);
    // The digits come out in lower case, which matters to callers that compare texts.
    EXPECT_STREQ(text, "0xbeef");
    EXPECT_EQ(rig->reg(0xA18C), 0x9008u);

    // The sized variant: too small leaves an empty text.
    std::memset(text, 'z', sizeof(text));
    // The register still holds 0x12345678, whose text needs 10 characters and a terminator, so 6
    // bytes cannot hold it. The call succeeds all the same, and callers have to check for the
    // empty text.
    EXPECT_EQ(kyrGetRegisterValueSized(device, "0x9000", text, 6, true), KYR_SUCCESS);
    EXPECT_EQ(text[0], '\0');
    // The first byte past the given size keeps its filler, so nothing was written beyond the
    // limit.
    EXPECT_EQ(text[6], 'z');
}

TEST_F(LegacyRegisters, RefusedTextsTouchNoRegister)
{
    ASSERT_EQ(rig->writeRegister(nullptr, kPlain, 9), 0);
    const uint64_t reads = rig->callCount("GCReadPort");
    const uint64_t writes = rig->callCount("GCWritePort");
    char text[16] = "untouched";
    // In turn: hex digits without the prefix, nothing, a prefix alone, letters that are no hex
    // digits, and a number beyond 64 bits, whose largest value is 18446744073709551615.
    for (const char* bad : {"1A", "", "0x", "0xZZ", "99999999999999999999"}) {
        EXPECT_EQ(kyrGetRegisterValue(device, bad, text, true), KYR_ERR_INVALID_PARAMETER) << bad;
        EXPECT_EQ(kyrSetRegisterValue(device, bad, "1", true), KYR_ERR_INVALID_PARAMETER) << bad;
        // The valid address comes with a bad value. The value must be parsed before the indirect
        // access begins, or the address register would already have been written and the write
        // count below would differ.
        EXPECT_EQ(kyrSetRegisterValue(device, "0x9000", bad, false), KYR_ERR_INVALID_PARAMETER) << bad;
    }
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(rig->callCount("GCReadPort"), reads);
    EXPECT_EQ(rig->callCount("GCWritePort"), writes);
    EXPECT_EQ(rig->reg(kPlain), 9u);
    // An unknown device handle passes the lookup's code on.
    EXPECT_EQ(kyrGetRegisterValue(device + 1000, "0x9000", text, true), KYR_ERR_NOT_FOUND);
}

TEST_F(LegacyRegisters, MaintenanceWithoutConfiguredCodeWritesNothing)
{
    ASSERT_EQ(rig->writeRegister(nullptr, kMaintenance, 0x77), 0);
    const uint64_t writes = rig->callCount("GCWritePort");
    const uint64_t reads = rig->callCount("GCReadPort");
    // Besides the missing, empty and non-numeric code, 0x1FFFFFFFF needs 33 bits and does not fit
    // the 32-bit register, and a negative number is refused as well.
    for (const char* malformed : {static_cast<const char*>(nullptr), "", "abc", "0x1FFFFFFFF", "-1"}) {
        if (malformed == nullptr) {
            // setenv does not take a null value, so the unset case needs its own call.
            unsetenv(legacy::MAINTENANCE_CODE_VARIABLE);
        } else {
            setenv(legacy::MAINTENANCE_CODE_VARIABLE, malformed, 1);
        }
        // UINT64_MAX and -1 ask for the default address and the configured code. With no usable
        // code the call is refused.
        EXPECT_EQ(kyrSetMaintenanceMode(device, true, UINT64_MAX, -1), KYR_ERR_NO_ACCESS);
    }
    EXPECT_EQ(rig->callCount("GCWritePort"), writes);
    // Not even a read may happen: the code is checked before the camera is accessed.
    EXPECT_EQ(rig->callCount("GCReadPort"), reads);
    EXPECT_EQ(rig->reg(kMaintenance), 0x77u);
    // The record names the variable, which tells the user what has to be set.
    EXPECT_TRUE(rig->log.contains(legacy::MAINTENANCE_CODE_VARIABLE));
    // Switching off needs no code.
    EXPECT_EQ(kyrSetMaintenanceMode(device, false, UINT64_MAX, -1), KYR_SUCCESS);
    EXPECT_EQ(rig->reg(kMaintenance), 0u);
}

TEST_F(LegacyRegisters, MaintenanceCodesAndModeNeverLogged)
{
    // The configured default, an explicit code and another address.
    setenv(legacy::MAINTENANCE_CODE_VARIABLE, "0x5EC2E7", 1);
    ASSERT_EQ(kyrSetMaintenanceMode(device, true, UINT64_MAX, -1), KYR_SUCCESS);
    // The code is read as hex because of its prefix, and lands in the default register since no
    // address was given.
    EXPECT_EQ(rig->reg(kMaintenance), 0x5EC2E7u);
    bool enabled = false;
    ASSERT_EQ(kyrGetMaintenanceMode(device, &enabled), KYR_SUCCESS);
    EXPECT_TRUE(enabled);
    ASSERT_EQ(kyrSetMaintenanceMode(device, false, UINT64_MAX, -1), KYR_SUCCESS);
    EXPECT_EQ(rig->reg(kMaintenance), 0u);
    ASSERT_EQ(kyrGetMaintenanceMode(device, &enabled), KYR_SUCCESS);
    EXPECT_FALSE(enabled);
    ASSERT_EQ(kyrSetMaintenanceMode(device, true, kMaintenance, 4711), KYR_SUCCESS);
    // An explicit code takes precedence over the configured one, which is still set at this point.
    EXPECT_EQ(rig->reg(kMaintenance), 4711u);
    ASSERT_EQ(kyrSetMaintenanceMode(device, true, kPlain, 1234567), KYR_SUCCESS);
    EXPECT_EQ(rig->reg(kPlain), 1234567u);
    EXPECT_EQ(kyrGetMaintenanceMode(device, nullptr), KYR_ERR_INVALID_PARAMETER);
    // The configured code is searched in both letter cases and in decimal, 0x5EC2E7 being 6210279,
    // as a record could print it in any of these forms.
    for (const char* secret : {"5EC2E7", "5ec2e7", "6210279", "4711", "1234567"}) {
        EXPECT_FALSE(rig->log.contains(secret)) << secret;
    }
}

TEST_F(LegacyRegisters, MaintenanceWriteRetriedTwiceThenFails)
{
    setenv(legacy::MAINTENANCE_CODE_VARIABLE, "42", 1);
    const uint64_t writes = rig->callCount("GCWritePort");
    // The fault stays in force for every write until it is set back to 0, so the retries fail too.
    rig->setFault("GCWritePort", -1005); // GC_ERR_ACCESS_DENIED
    const kyrErr result = kyrSetMaintenanceMode(device, true, UINT64_MAX, -1);
    // Cleared before the checks, so that the register is examined on a camera that works normally
    // again.
    rig->setFault("GCWritePort", 0);
    EXPECT_NE(result, KYR_SUCCESS);
    // One attempt and two retries. The counter includes calls that fail.
    EXPECT_EQ(rig->callCount("GCWritePort") - writes, 3u);
    EXPECT_EQ(rig->reg(kMaintenance), 0u);
    EXPECT_FALSE(rig->log.contains("42 "));
    // A failing first read: no write at all.
    rig->setFault("GCReadPort", -1005);
    // Switching on reads from the camera before it writes, so a failing read must end the call
    // early and leave the count at 3.
    EXPECT_NE(kyrSetMaintenanceMode(device, true, UINT64_MAX, -1), KYR_SUCCESS);
    rig->setFault("GCReadPort", 0);
    EXPECT_EQ(rig->callCount("GCWritePort") - writes, 3u);
}

TEST_F(LegacyRegisters, RemoteDescriptionFromFile)
{
    // A description with one feature the built-in camera lacks.
    const std::string path = "/tmp/kyr_legacy_remote_" + std::to_string(getpid()) + ".xml";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is loaded. The process id in the name keeps parallel runs apart.
    std::ofstream(path)
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<RegisterDescription ModelName=\"FileCam\" VendorName=\"Velmarinth\" StandardNameSpace=\"None\""
           " SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\""
           " MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\""
           " ProductGuid=\"11111111-2222-3333-4444-555555555555\""
           " VersionGuid=\"11111111-2222-3333-4444-888888888888\""
           " xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
           "  <Category Name=\"Root\">\n    <pFeature>FromFile</pFeature>\n  </Category>\n"
           "  <IntReg Name=\"FromFile\">\n    <Address>0x9000</Address>\n    <Length>4</Length>\n"
           "    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n    <Cachable>NoCache</Cachable>\n"
           "    <Sign>Unsigned</Sign>\n    <Endianess>LittleEndian</Endianess>\n  </IntReg>\n"
           "  <Port Name=\"Device\"/>\n</RegisterDescription>\n";
    // Its elements are left open, so the file can be read but not parsed.
    const std::string broken = path + ".broken.xml";
    std::ofstream(broken) << "<RegisterDescription><Category Name=\"Root\">";

    int64_t value = 0;
    // Shows that the built-in description lacks the feature; finding it later therefore proves
    // that the file was loaded.
    EXPECT_EQ(kyrGetFeatureInt(device, "FromFile", &value, KYR_REMOTE_DEVICE_MODULE), KYR_ERR_NOT_FOUND);
    EXPECT_NE(kyrSetRemoteDeviceXMLFile(device, broken.c_str()), KYR_SUCCESS);
    EXPECT_NE(kyrSetRemoteDeviceXMLFile(device, "/nonexistent/camera.xml"), KYR_SUCCESS);
    EXPECT_EQ(kyrSetRemoteDeviceXMLFile(device, nullptr), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(kyrSetRemoteDeviceXMLFile(device + 1000, path.c_str()), KYR_ERR_NOT_FOUND);
    ASSERT_EQ(kyrSetRemoteDeviceXMLFile(device, path.c_str()), KYR_SUCCESS);
    // FromFile is described as the 4 bytes at 0x9000, which is kPlain, and is not cached. Reading
    // 314 shows that the new description drives real register access.
    ASSERT_EQ(rig->writeRegister(nullptr, kPlain, 314), 0);
    EXPECT_EQ(kyrGetFeatureInt(device, "FromFile", &value, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
    EXPECT_EQ(value, 314);

    // A file larger than any description (sparse: it takes no room) is
    // refused unread with a record naming it and its size; the description
    // loaded before stays.
    const std::string huge = path + ".huge.xml";
    // 268435457 bytes, one more than 256 MiB.
    const uint64_t hugeSize = 256ull * 1024 * 1024 + 1;
    // truncate needs an existing file, so an empty one is created first and then extended without
    // writing data.
    std::ofstream(huge).close();
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(hugeSize)), 0);
    EXPECT_NE(kyrSetRemoteDeviceXMLFile(device, huge.c_str()), KYR_SUCCESS);
    EXPECT_TRUE(rig->log.contains(huge + " holds " + std::to_string(hugeSize) + " bytes"));
    EXPECT_EQ(kyrGetFeatureInt(device, "FromFile", &value, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
    std::remove(huge.c_str());
    std::remove(path.c_str());
    std::remove(broken.c_str());
}

// A description file that gives no text is refused as an empty
// description (-105), with a record before that one that names the file and
// says why it gave none; the camera's description stays.
TEST_F(LegacyRegisters, DescriptionFilesThatGiveNoTextAreNamed)
{
    const std::string base = "/tmp/kyr_legacy_notext_" + std::to_string(getpid());
    const std::string fifo = base + ".fifo.xml";
    const std::string folder = base + ".folder.xml";
    const std::string empty = base + ".empty.xml";
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here.
    // The file type has to be found out without such a wait, or the test would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::ofstream(empty).close();
    // Pairs each path with the reason the log must give for it. The label only marks the failing
    // case in the test output.
    struct Case {
        const char* what;
        std::string path;
        std::string why;
    } cases[] = {
        {"missing", base + ".missing.xml", "cannot open the file: No such file or directory"},
        {"FIFO", fifo, "not a regular file"},
        {"folder", folder, "not a regular file"},
        {"endless device", "/dev/zero", "not a regular file"},
        {"empty", empty, "the file is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Emptying the log ties the records found below to this case. The block ends the lock
            // before the call that adds new records.
            std::lock_guard<std::mutex> lock(rig->log.mutex);
            rig->log.texts.clear();
        }
        EXPECT_EQ(kyrSetRemoteDeviceXMLFile(device, c.path.c_str()), KYR_ERR_INVALID_PARAMETER);
        std::vector<std::string> records;
        {
            std::lock_guard<std::mutex> lock(rig->log.mutex);
            // The copy is taken under the lock, so the searches can run without holding it.
            records = rig->log.texts;
        }
        const std::string named = "The description file " + c.path + " gives no text: " + c.why;
        const auto said = std::find_if(records.begin(), records.end(),
                                       [&](const std::string& r) { return r.find(named) != std::string::npos; });
        const auto refused = std::find_if(records.begin(), records.end(), [](const std::string& r) {
            return r.find("Failed to set remote device XML: Device description is empty") != std::string::npos;
        });
        // Both records must exist before their positions are compared, since end() would yield a
        // position that means nothing.
        ASSERT_NE(said, records.end());
        ASSERT_NE(refused, records.end());
        EXPECT_LT(said - records.begin(), refused - records.begin());
        int64_t width = 0;
        // Width belongs to the description in use before, so reading it shows that the refused
        // file replaced nothing.
        EXPECT_EQ(kyrGetFeatureInt(device, "Width", &width, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
    }
    std::remove(fifo.c_str());
    rmdir(folder.c_str());
    std::remove(empty.c_str());
}

TEST_F(LegacyRegisters, ImageParameterAndSize)
{
    // Only the height and the scan settings.
    const kyrImageInfo heightOnly{0, 64, 0, 0, 0};
    // A width and a pixel format of 0 mean "leave as it is": the write log shows the height alone.
    ASSERT_EQ(kyrSetImageParameter(device, &heightOnly, 250, false, true), KYR_SUCCESS);
    EXPECT_EQ(rig->writeLog(), "Height=64\n");
    kyrImageInfo info{};
    bool filter = true;
    uint64_t timeout = 0;
    // Output pointers may be null; the values they stand for are then left out.
    ASSERT_EQ(kyrGetLastImageInfo(device, &info, nullptr, &filter, &timeout), KYR_SUCCESS);
    EXPECT_FALSE(filter);
    EXPECT_EQ(timeout, 250u);
    // m_height and m_retryScan are no members of the fixture but settings kept outside it, which
    // last from one call to the next.
    EXPECT_EQ(m_height, 64);
    EXPECT_TRUE(m_retryScan);

    // Pixel format and width; a zero time-out keeps the last one.
    const kyrImageInfo all{512, 32, 0, 0, 0x02180014};
    ASSERT_EQ(kyrSetImageParameter(device, &all, 0, true, false), KYR_SUCCESS);
    const std::string log = rig->writeLog();
    EXPECT_NE(log.find("PixelFormat="), std::string::npos);
    EXPECT_NE(log.find("Width=512"), std::string::npos);
    char text[512]; // the unsized text functions may use all 512 bytes
    ASSERT_EQ(kyrGetFeature(device, "PixelFormat", text), KYR_SUCCESS);
    // The format was given as a number and reads back as the name of its entry.
    EXPECT_STREQ(text, "RGB8");
    ASSERT_EQ(kyrGetLastImageInfo(device, &info, nullptr, nullptr, &timeout), KYR_SUCCESS);
    EXPECT_EQ(timeout, 250u);
    EXPECT_FALSE(m_retryScan);
    int64_t size = 0;
    ASSERT_EQ(kyrGetImageSize(device, &size), KYR_SUCCESS);
    // RGB8 takes 3 bytes per pixel, so 512 x 32 pixels make 49152 bytes.
    EXPECT_EQ(size, 512 * 32 * 3);

    // A refused width ends the call before the height and the retry switch.
    const kyrImageInfo badWidth{3, 16, 0, 0, 0};
    // The width is written before the height. As 3 is refused, the new height 16 and the retry
    // value true are not taken over, and the values 32 and false of the previous call remain.
    EXPECT_NE(kyrSetImageParameter(device, &badWidth, 0, true, true), KYR_SUCCESS);
    EXPECT_EQ(m_height, 32);
    EXPECT_FALSE(m_retryScan);
}
