// The camera object over the simulated camera: open and close, streams,
// acquisition start, stop and abort with their hooks, the device's error
// report, and the feature tree of a camera with a description of its own.
#include "ObjectRig.h"

#include <algorithm>

using namespace KYR;
using objtest::OpenCamera;
using objtest::SimCamera;
using objtest::TestCamera;

namespace {

using CameraObject = OpenCamera;

// Lines of the simulator's write log that start with `prefix`.
std::vector<std::string> writesOf(const std::vector<std::string>& log, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::copy_if(log.begin(), log.end(), std::back_inserter(lines),
                 [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    return lines;
}

const std::vector<std::string> kStopHooks = {"beforeStop", "afterStop", "onStop"};

} // namespace

TEST_F(CameraObject, OpenGivesHandleFeaturesAndStreams)
{
    const kyrDeviceInfo info = sim->device(0);
    EXPECT_TRUE(camera->isOpen());
    EXPECT_NE(camera->nativeHandle(), KYR_EMPTY_HANDLE);
    EXPECT_EQ(camera->type(), KYR_REMOTE_DEVICE_MODULE);
    EXPECT_EQ(camera->identifier(), info.deviceId);
    EXPECT_STREQ(camera->name(), info.displayName);
    const kyrDeviceInfo kept = camera->getDeviceInfo();
    EXPECT_EQ(std::memcmp(&info, &kept, sizeof(info)), 0);
    EXPECT_EQ(camera->accessMode(), KYR_ACCESS_EXCLUSIVE);
    EXPECT_NE(features->getFeature("Width"), nullptr);
    EXPECT_FALSE(camera->isSelvaneTL());
    EXPECT_FALSE(camera->acquisitionRunning());

    EXPECT_EQ(camera->getNumAvailableDataStreams(), 3u);
    const auto streams = camera->getDataStreamInfos();
    ASSERT_EQ(streams.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(streams[i].index, i);
        EXPECT_EQ(std::string(streams[i].streamId),
                  "Stream" + std::to_string(i) + "D" + std::to_string(camera->nativeHandle()));
    }

    // Register and memory access are not offered: sizes stay as they were.
    uint64_t size = 8;
    uint8_t buffer[8] = {};
    camera->readRegister(0x1000, buffer, size);
    camera->readMemory(0x1000, buffer, size);
    EXPECT_EQ(size, 8u);

    camera->close();
    EXPECT_FALSE(camera->isOpen());
    EXPECT_EQ(camera->accessMode(), KYR_ACCESS_NONE);
    // A second close reaches the SDK with no handle: it fails, and the camera stays closed.
    EXPECT_THROW(camera->close(), GenericException);
    EXPECT_FALSE(camera->isOpen());
}

TEST(CameraOpen, FailedOpenChangesNothing)
{
    SimCamera sim(objtest::simConfig(1));
    sim.start();
    kyrDeviceInfo info = sim.device(0);
    std::strcpy(info.deviceId, "NoSuchDevice");
    TestCamera camera(info);
    EXPECT_THROW(camera.open(KYR_ACCESS_EXCLUSIVE, 500), GenericException);
    EXPECT_FALSE(camera.isOpen());
    EXPECT_EQ(camera.accessMode(), KYR_ACCESS_NONE);
    EXPECT_TRUE(camera.getFeatureManager()->getFeatures().empty());
    EXPECT_EQ(camera.getFeatureManager()->getFeatureTreeRoot(), nullptr);
    EXPECT_STREQ(camera.name(), info.displayName);
}

TEST_F(CameraObject, StreamCountAndStreamListOnProducerRefusals)
{
    // "Not implemented" means no streams; any other refusal is thrown.
    struct Case {
        int32_t gcError;
        bool throws;
    };
    const Case cases[] = {{-1003 /* GC_ERR_NOT_IMPLEMENTED */, false}, {-1010 /* GC_ERR_IO */, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gcError);
        sim->setFault("DevGetNumDataStreams", c.gcError);
        if (c.throws) {
            EXPECT_THROW(camera->getNumAvailableDataStreams(), IOErrorException);
            EXPECT_THROW(camera->getDataStreamInfos(), IOErrorException);
        } else {
            EXPECT_EQ(camera->getNumAvailableDataStreams(), 0u);
            EXPECT_TRUE(camera->getDataStreamInfos().empty());
        }
        sim->setFault("DevGetNumDataStreams", 0);
    }

    // Indices the SDK cannot describe are skipped; the others keep their order.
    struct Overcounting : TestCamera {
        using TestCamera::TestCamera;
        uint32_t getNumAvailableDataStreams() const override { return 5; }
    };
    features.reset();
    camera->close();
    Overcounting overcounting(sim->device(0));
    overcounting.open(KYR_ACCESS_EXCLUSIVE, 1000);
    const auto infos = overcounting.getDataStreamInfos();
    ASSERT_EQ(infos.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(infos[i].index, i);
    }
    overcounting.close();
}

TEST_F(CameraObject, SnapshotUsesSingleFrameAndTheNextStartContinuous)
{
    openStream();
    camera->internalStartAcquisition(true);
    EXPECT_TRUE(camera->acquisitionRunning());
    EXPECT_EQ(camera->frameCount(), 1u);
    EXPECT_FALSE(camera->singleFrameFlag()); // the device has the mode
    EXPECT_EQ(sim->feature("AcquisitionMode"), "0"); // SingleFrame
    EXPECT_EQ(camera->calls, (std::vector<std::string>{"beforeStart", "onStart"}));

    camera->calls.clear();
    camera->stopAcquisition();
    EXPECT_FALSE(camera->acquisitionRunning());
    EXPECT_EQ(camera->calls, kStopHooks);

    camera->calls.clear();
    camera->startAcquisition(1); // the mode asked for plays no part
    EXPECT_TRUE(camera->acquisitionRunning());
    EXPECT_EQ(camera->frameCount(), KYR_ACQUISITION_CONTINUOUS);
    EXPECT_EQ(sim->feature("AcquisitionMode"), "2"); // Continuous
    EXPECT_EQ(writesOf(sim->writeLog(), "AcquisitionMode=").size(), 2u);

    // A start while running only warns: no hook, no write to the camera.
    const auto writes = sim->writeLog().size();
    camera->calls.clear();
    camera->startAcquisition(KYR_ACQUISITION_CONTINUOUS);
    EXPECT_TRUE(camera->calls.empty());
    EXPECT_EQ(sim->writeLog().size(), writes);
    EXPECT_EQ(SimCamera::logged("The acquisition is not ready to start!"), 1);

    camera->abortAcquisition();
    EXPECT_FALSE(camera->acquisitionRunning());
    EXPECT_EQ(camera->calls, kStopHooks);
    EXPECT_EQ(writesOf(sim->writeLog(), "AcquisitionAbort").size(), 1u);
}

TEST_F(CameraObject, StopAndAbortOfAnIdleCameraDoNothing)
{
    const auto writes = sim->writeLog().size();
    camera->stopAcquisition();
    camera->abortAcquisition();
    EXPECT_TRUE(camera->calls.empty());
    EXPECT_EQ(sim->writeLog().size(), writes);
}

TEST_F(CameraObject, FailedStartRunsTheWholeStopAndOnlyLogs)
{
    openStream();
    sim->setFault("GCWritePort", -1010); // GC_ERR_IO: the camera takes no write
    camera->startAcquisition(KYR_ACQUISITION_CONTINUOUS);
    sim->setFault("GCWritePort", 0);
    EXPECT_FALSE(camera->acquisitionRunning());
    EXPECT_EQ(camera->calls, (std::vector<std::string>{"beforeStart", "beforeStop", "afterStop", "onStop"}));
    EXPECT_EQ(SimCamera::logged("Failed to start the acquisition! Error: "), 1);

    // Thrown, the failure is a member of the family.
    sim->setFault("GCWritePort", -1010);
    EXPECT_THROW(camera->internalStartAcquisition(false), GenericException);
    sim->setFault("GCWritePort", 0);
    // The device reports no error code of its own: nothing saved.
    std::string code = "x", message = "y";
    camera->getAcquisitionErrorMessage(code, message);
    EXPECT_EQ(code, "");
    EXPECT_EQ(message, "");

    // The camera starts normally afterwards.
    camera->calls.clear();
    camera->startAcquisition(KYR_ACQUISITION_CONTINUOUS);
    EXPECT_TRUE(camera->acquisitionRunning());
    camera->close(); // stops first
    EXPECT_EQ(camera->calls, (std::vector<std::string>{"beforeStart", "onStart", "beforeStop", "afterStop", "onStop"}));
}

TEST_F(CameraObject, ResetStopsAndExecutesDeviceReset)
{
    openStream();
    camera->startAcquisition(KYR_ACQUISITION_CONTINUOUS);
    camera->calls.clear();
    camera->reset();
    EXPECT_EQ(camera->calls, kStopHooks);
    EXPECT_EQ(writesOf(sim->writeLog(), "DeviceReset").size(), 1u);
    EXPECT_TRUE(camera->isOpen());
}

namespace {

// A camera described by tests/data/objectcam.xml.
class DescribedCamera : public OpenCamera {
protected:
    std::string config() const override
    {
        return objtest::simConfig(1, ",\"description\":\"" + objtest::testDataDir() + "/objectcam.xml\"");
    }

    std::string nameOf(const std::shared_ptr<FeatureTreeNode>& node) const
    {
        std::string name;
        node->feature->GetName(name);
        return name;
    }

    std::shared_ptr<FeatureTreeNode> find(const std::shared_ptr<FeatureTreeNode>& node, const std::string& name) const
    {
        if (nameOf(node) == name) {
            return node;
        }
        for (const auto& child : node->children) {
            if (auto found = find(child, name)) {
                return found;
            }
        }
        return nullptr;
    }

    std::vector<std::string> childNames(const std::string& name) const
    {
        std::vector<std::string> names;
        auto node = find(features->getFeatureTreeRoot(), name);
        if (node) {
            for (const auto& child : node->children) {
                names.push_back(nameOf(child));
            }
        }
        return names;
    }
};

} // namespace

TEST_F(DescribedCamera, FailedStartSavesTheDevicesReportOnce)
{
    // No "SingleFrame": a snapshot leaves the mode alone and asks the
    // derived class to end after one frame; the start itself fails (the
    // camera has no acquisition commands).
    bool flagSeenBeforeStart = false;
    struct Probe : TestCamera {
        using TestCamera::TestCamera;
        bool* seen = nullptr;
        void beforeStartAcquisition() override
        {
            *seen = singleFrameFlag();
            TestCamera::beforeStartAcquisition();
        }
    };
    features.reset();
    camera->close();
    auto probe = std::make_unique<Probe>(sim->device(0));
    probe->seen = &flagSeenBeforeStart;
    probe->open(KYR_ACCESS_EXCLUSIVE, 1000);
    EXPECT_FALSE(probe->isSingleFrameAcquisitionModeSupported());

    EXPECT_THROW(probe->internalStartAcquisition(true), GenericException);
    EXPECT_TRUE(flagSeenBeforeStart);
    EXPECT_FALSE(probe->singleFrameFlag()); // cleared by the stop that followed
    EXPECT_EQ(probe->frameCount(), KYR_ACQUISITION_CONTINUOUS);
    EXPECT_TRUE(writesOf(sim->writeLog(), "AcquisitionMode").empty());

    std::string code, message;
    probe->getAcquisitionErrorMessage(code, message);
    EXPECT_EQ(code, "DeviceErrorCode: 0X00001234");
    EXPECT_EQ(message, "Line rate too high\nLower the line rate or the exposure time.");
    probe->getAcquisitionErrorMessage(code, message);
    EXPECT_EQ(code, "");
    EXPECT_EQ(message, "");
    probe->close();
}

TEST_F(DescribedCamera, TreeWalkPlacesEachFeatureOnceWhereItIsFirstMet)
{
    auto root = features->getFeatureTreeRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(childNames("Root"), (std::vector<std::string>{"DeviceControl", "LineControl", "Timing", "Service"}));
    // The shared feature under the first category only; the long name is left out.
    const auto device = childNames("DeviceControl");
    EXPECT_EQ(std::count(device.begin(), device.end(), "Shared"), 1);
    EXPECT_EQ(device.size(), 4u) << "DeviceErrorCode, DeviceErrorMessage, AcquisitionMode, Shared";
    // The selected feature sits under its selector, and not in its category.
    const auto selector = childNames("LineSelector");
    EXPECT_NE(std::find(selector.begin(), selector.end(), "LineDelay"), selector.end());
    EXPECT_EQ(std::find(selector.begin(), selector.end(), "EnumEntry_LineSelector_Line0"), selector.end());
    EXPECT_TRUE(childNames("Timing").empty());
    // An enumeration's entries are leaves after the nodes it reads from.
    const auto scan = childNames("ScanMode");
    ASSERT_GE(scan.size(), 3u);
    EXPECT_EQ(scan.front(), "ScanModeReg");
    EXPECT_EQ(scan.back(), "EnumEntry_ScanMode_Reverse");
    auto forward = find(root, "EnumEntry_ScanMode_Forward");
    ASSERT_NE(forward, nullptr);
    EXPECT_TRUE(forward->children.empty());

    auto delay = find(root, "LineDelay");
    EXPECT_EQ(delay->depth(), 3);
    EXPECT_TRUE(delay->isVisible());
    // Under a category that is not available nothing is visible.
    auto counter = find(root, "ServiceCounter");
    ASSERT_NE(counter, nullptr);
    bool available = false;
    counter->feature->IsAvailable(available);
    EXPECT_TRUE(available);
    EXPECT_FALSE(counter->isVisible());

    // Entry lists: the invisible entry only when all are asked for, the
    // unavailable one never.
    auto scanMode = features->getFeature("ScanMode");
    std::vector<std::string> visible, all;
    EXPECT_EQ(scanMode->GetValues(visible, false), KYR_SUCCESS);
    EXPECT_EQ(scanMode->GetValues(all, true), KYR_SUCCESS);
    EXPECT_EQ(visible, std::vector<std::string>{"Forward"});
    EXPECT_EQ(all, (std::vector<std::string>{"Forward", "Factory"}));
}
