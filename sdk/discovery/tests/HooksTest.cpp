// The per-producer hooks, observed on the simulated producer posing as the
// known producers.
#include "DiscoverySupport.h"

#include "discovery/DeviceConfiguration.h"

#include "gentl/TLDataStream.h"
#include "gentl/TLDevice.h"

using namespace disctest;
using namespace KYR;

namespace {

// The value starts at -1, so a failed read is reported with the feature's name and then fails the
// caller's comparison too. A plain EXPECT is needed here, as a fatal ASSERT works only in a
// function that returns void.
int64_t intFeature(kyrHandle h, const char* name, kyrModuleLevel level)
{
    int64_t value = -1;
    EXPECT_EQ(kyrGetFeatureInt(h, name, &value, level), KYR_SUCCESS) << name;
    return value;
}

// Opens a stream of the device through the module layer and stores it, as the
// stream creation does.
kyrHandle storeStream(kyrHandle device)
{
    // An unknown device gives 0. The result of storing is not checked either: the handle starts at
    // 0, so callers test for a non-zero stream.
    std::shared_ptr<GenTLCpp::Device> module;
    if (HandleMap::getInstance()->getObj(device, module) != KYR_SUCCESS) {
        return 0;
    }
    kyrHandle stream = 0;
    HandleMap::getInstance()->storeForDevice(device, module->openDataStream(0u), stream);
    return stream;
}

// One row per posed producer: the file name it runs under, and which of the packet size hooks that
// name should trigger. With both flags false, nothing may be changed.
struct Variant {
    std::string file;
    bool s2i, kithara;
};

} // namespace

TEST(Hooks, AfterOpenAndAfterBuffersPerProducer)
{
    const std::vector<Variant> variants = {
        {"plain.cti", false, false},
        {"gevtls2i.cti", true, false},
        {"kithara_gige.cti", false, true},
    };
    TempDir dir;
    for (const auto& v : variants) {
        // Each producer gets a folder of its own, named after the first four letters of its file:
        // "in-plai", "in-gevt", "in-kith". Discovery below rebuilds the same name, so a new row
        // needs a different four-letter start.
        installProducer(dir.sub("in-" + v.file.substr(0, 4)), v.file,
                        producerJson(v.file, {{Cam{"D", "Velmarinth", "M", "S-" + v.file}}}));
    }
    initSdk();
    for (const auto& v : variants) {
        SCOPED_TRACE(v.file);
        const kyrHandle device = discoverAndOpen(dir.path() + "/in-" + v.file.substr(0, 4), "S-" + v.file);
        ASSERT_NE(device, 0u);
        const std::string serial = "S-" + v.file;
        // After the open: the acknowledge time-out on the Sensor to Image producer only.
        EXPECT_EQ(intFeature(device, "GVCPAckTimeout", KYR_LOCAL_DEVICE_MODULE), v.s2i ? 2000 : 500);

        // The maximum is read from the camera's own feature before the hook runs, so the
        // expectations do not depend on a fixed number.
        const int64_t maxPacket = [&] {
            kyrFeatureParameter p;
            EXPECT_EQ(kyrGetFeatureParameter(device, "GevSCPSPacketSize", &p, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
            return p.maximumInt;
        }();
        const kyrHandle stream = storeStream(device);
        ASSERT_NE(stream, 0u);
        // The write log also holds what opening the device wrote. Cutting off its earlier length
        // leaves only the writes of afterBufferCreation.
        const std::string before = simWriteLog(v.file, serial);
        EXPECT_EQ(afterBufferCreation(stream), KYR_SUCCESS);
        const std::string writes = simWriteLog(v.file, serial).substr(before.size());
        EXPECT_EQ(writes.find("FindMaxPacketSize") != std::string::npos, v.s2i) << writes;
        // Both special producers end at the maximum, but only the s2i one also runs
        // FindMaxPacketSize. The plain one writes neither and stays at 1500.
        EXPECT_EQ(writes.find("GevSCPSPacketSize=" + std::to_string(maxPacket)) != std::string::npos,
                  v.s2i || v.kithara)
            << writes;
        EXPECT_EQ(intFeature(device, "GevSCPSPacketSize", KYR_REMOTE_DEVICE_MODULE),
                  v.s2i || v.kithara ? maxPacket : 1500);
        // Already at the maximum: nothing is written.
        const std::string settled = simWriteLog(v.file, serial);
        // On the plain producer the size is still 1500, so this call does write it, and the search
        // from the old end of the log finds the entry. On the other two it finds none.
        EXPECT_EQ(kyrSetDeviceMaxPacketSize(device), KYR_SUCCESS);
        EXPECT_EQ(simWriteLog(v.file, serial).find("GevSCPSPacketSize", settled.size()) == std::string::npos,
                  v.s2i || v.kithara);
        EXPECT_EQ(kyrCloseDevice(device), KYR_SUCCESS);
    }
    // Handles that were never given out are refused by both functions.
    EXPECT_EQ(afterBufferCreation(123456), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(kyrSetDeviceMaxPacketSize(123456), KYR_ERR_NOT_FOUND);
}

TEST(Hooks, RecordingProducerGetsItsFrameRate)
{
    TempDir dir;
    installProducer(dir.path(), "selvane_producer.cti",
                    producerJson("selvane_producer.cti", {{Cam{"D", "Velmarinth", "M", "REC"}}}));
    initSdk();
    const kyrHandle device = discoverAndOpen(dir.path(), "REC");
    ASSERT_NE(device, 0u);
    // The test has not set a rate itself, so this single call came from opening the device.
    EXPECT_EQ(simCallCount("selvane", "selvaneSetFrameRate"), 1u);
    // The rate shows in a recording made now.
    ASSERT_EQ(kyrSelvaneStartRecording(device), KYR_SUCCESS);
    // The recording is stopped before the catalogue is opened, so that it is there as entry 0.
    ASSERT_EQ(kyrSelvaneStopRecording(device), KYR_SUCCESS);
    selvaneRecordsInfo info{};
    ASSERT_EQ(kyrSelvaneOpenRecordings(device, &info), KYR_SUCCESS);
    selvaneRecordData data{};
    ASSERT_EQ(kyrSelvaneGetRecordingData(device, 0, &data), KYR_SUCCESS);
    EXPECT_EQ(data.frameRate, 30u);
}

// Before opening a Mikrotron camera, the producer's interrupt interval
// setting is switched off; other cameras leave it alone.
TEST(Hooks, MikrotronCameraSwitchesTheInterruptIntervalOff)
{
    TempDir dir;
    installProducer(dir.path(), "kithara.cti",
                    producerJson("kithara.cti", {{Cam{"V", "Velmarinth", "M", "VEL"}, Cam{"K", "Mikrotron GmbH", "M", "MIK"}}}));
    initSdk();
    auto interruptInterval = [](kyrHandle device) {
        bool value = false;
        EXPECT_EQ(kyrGetFeatureBool(device, "EnableKitharaIncreasedInterruptInterval", &value, KYR_TL_MODULE),
                  KYR_SUCCESS);
        return value;
    };
    const kyrHandle velmarinth = discoverAndOpen(dir.path(), "VEL");
    ASSERT_NE(velmarinth, 0u);
    // This must be read before the second camera is opened: it shows that the setting starts
    // switched on and that opening this camera left it so.
    EXPECT_TRUE(interruptInterval(velmarinth));
    kyrHandle mikrotron = 0;
    ASSERT_EQ(kyrOpenDevice("K", "IF0", &mikrotron, 100, KYR_ACCESS_CONTROL), KYR_SUCCESS);
    EXPECT_FALSE(interruptInterval(mikrotron));
    EXPECT_FALSE(interruptInterval(velmarinth)); // one transport layer

    // The vendor matches, but no loaded producer has this tlId, so the hook has no module to
    // switch the setting on and reports that.
    kyrDeviceInfo record{};
    std::strcpy(record.tlId, "unknown.cti");
    std::strcpy(record.vendor, "Mikrotron");
    EXPECT_EQ(beforeDeviceOpen(record), KYR_ERR_NOT_FOUND);
}
