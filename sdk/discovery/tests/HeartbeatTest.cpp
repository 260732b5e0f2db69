// The device link heartbeat: reports, a dropped link, stop and relaunch.
// Waits are for events (a report arriving, a task ending), never for time.
#include "DiscoverySupport.h"

#include "discovery/deviceheartbeat.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <string>
#include <thread>

using namespace disctest;
using namespace KYR;

namespace {

// Collects reports per device and lets the test wait for one it expects.
class Reports {
public:
    std::function<void(kyrDeviceStatus*)> callback()
    {
        return [this](kyrDeviceStatus* status) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reports[status->deviceHandle].push_back(status->isDeviceLinkHeartbeatActive);
            m_changed.notify_all();
        };
    }
    // Waits until the device has reported `value` after its first `after` reports.
    bool waitFor(kyrHandle device, bool value, size_t after = 0)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
            const auto& r = m_reports[device];
            return std::find(r.begin() + static_cast<long>(std::min(after, r.size())), r.end(), value) != r.end();
        });
    }
    size_t count(kyrHandle device)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports[device].size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<kyrHandle, std::vector<bool>> m_reports;
};

// A camera description without a usable "DeviceLinkHeartbeatTimeout": the
// feature is left out (empty `timeout`) or given as `timeout`. Its vendor
// name may be cached, so only a read past the cache reaches the device.
std::string descriptionWith(const std::string& timeout)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="M" VendorName="Velmarinth" StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="5A0B9C36-2D1E-4F70-9B8A-6C3E1D2F4A11" VersionGuid="5A0B9C36-2D1E-4F70-9B8A-6C3E1D2F4A12" xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard"><pFeature>DeviceControl</pFeature></Category>
  <Category Name="DeviceControl" NameSpace="Standard">
    <pFeature>DeviceVendorName</pFeature>)" +
           std::string(timeout.empty() ? "" : "<pFeature>DeviceLinkHeartbeatTimeout</pFeature>") + R"(
  </Category>
  <StringReg Name="DeviceVendorName" NameSpace="Standard">
    <Address>0x1000</Address><Length>32</Length><AccessMode>RO</AccessMode>
    <pPort>Device</pPort><Cachable>WriteThrough</Cachable>
  </StringReg>
  <Integer Name="TimeoutSwitch"><Value>0</Value></Integer>
  )" + timeout + R"(
  <Port Name="Device" NameSpace="Standard"/>
</RegisterDescription>
)";
}

const char* const kTimeoutNode = R"(<FloatReg Name="DeviceLinkHeartbeatTimeout" NameSpace="Standard">
    %s<Address>0x1100</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </FloatReg>)";

std::string timeoutNode(const std::string& condition)
{
    std::string text = kTimeoutNode;
    return text.replace(text.find("%s"), 2, condition);
}

bool waitUntilNoTaskRuns()
{
    for (int i = 0; i < 20000 && heartbeatTasksRunning() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return heartbeatTasksRunning() == 0;
}

class Heartbeat : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cameras whose description lacks a usable timeout feature.
        writeFile(dir.path() + "/absent.xml", descriptionWith(""));
        writeFile(dir.path() + "/unimplemented.xml",
                  descriptionWith(timeoutNode("<pIsImplemented>TimeoutSwitch</pIsImplemented>")));
        writeFile(dir.path() + "/unavailable.xml",
                  descriptionWith(timeoutNode("<pIsAvailable>TimeoutSwitch</pIsAvailable>")));
        installProducer(dir.path(), "plain.cti",
                        producerJson("plain.cti", {{Cam{"D1", "Velmarinth", "M", "S1"}, Cam{"D2", "Velmarinth", "M", "S2"},
                                                    Cam{"D3", "Velmarinth", "M", "S3", R"(,"description":"absent.xml")"},
                                                    Cam{"D4", "Velmarinth", "M", "S4",
                                                        R"(,"description":"unimplemented.xml")"},
                                                    Cam{"D5", "Velmarinth", "M", "S5",
                                                        R"(,"description":"unavailable.xml")"}}}));
        initSdk();
        first = discoverAndOpen(dir.path(), "S1");
        ASSERT_NE(first, 0u);
        ASSERT_EQ(kyrOpenDevice("D2", "IF0", &second, 100, KYR_ACCESS_CONTROL), KYR_SUCCESS);
    }
    void TearDown() override
    {
        kyrStopHeartbeat();
        EXPECT_TRUE(waitUntilNoTaskRuns());
    }
    int linkDown(const char* serial, int down)
    {
        using SetLinkDown = int (*)(const char*, int);
        auto hook = simHook<SetLinkDown>("plain", "KYRSim_SetLinkDown");
        return hook ? hook(serial, down) : -99;
    }

    TempDir dir;
    kyrHandle first = 0;
    kyrHandle second = 0;
    Reports reports;
};

} // namespace

TEST_F(Heartbeat, ReportsTheLinkAndItsLoss)
{
    EXPECT_TRUE(kyrIsDeviceLinkHeartbeatActive(first));
    EXPECT_FALSE(kyrIsDeviceLinkHeartbeatActive(999999));
    ASSERT_EQ(kyrLaunchDeviceHeartbeat(first, 5, reports.callback()), KYR_SUCCESS);
    ASSERT_EQ(kyrLaunchDeviceHeartbeat(second, 5, reports.callback()), KYR_SUCCESS);
    ASSERT_TRUE(reports.waitFor(first, true));
    LogCapture::clear();
    ASSERT_EQ(linkDown("S1", 1), 0);
    size_t seen = reports.count(first);
    ASSERT_TRUE(reports.waitFor(first, false, seen));
    EXPECT_FALSE(kyrIsDeviceLinkHeartbeatActive(first));
    // A camera with the timeout feature is asked for that feature only.
    EXPECT_TRUE(LogCapture::has("Failed to get parameter! Parameter: DeviceLinkHeartbeatTimeout"));
    EXPECT_FALSE(LogCapture::has("DeviceVendorName"));
    // The other device keeps its link.
    seen = reports.count(second);
    ASSERT_TRUE(reports.waitFor(second, true, seen));
    ASSERT_EQ(linkDown("S1", 0), 0);
    seen = reports.count(first);
    ASSERT_TRUE(reports.waitFor(first, true, seen));
    // One stop ends both tasks; no report follows.
    ASSERT_EQ(kyrStopHeartbeat(), KYR_SUCCESS);
    EXPECT_TRUE(s_kyrHeartbeatStopped.load());
    ASSERT_TRUE(waitUntilNoTaskRuns());
    // The futures table holds the last task of each device; both have ended.
    for (kyrHandle device : {first, second}) {
        auto future = s_kyrHeartbeatFutures.find(device);
        ASSERT_NE(future, s_kyrHeartbeatFutures.end());
        ASSERT_TRUE(future->second.valid());
        future->second.wait();
    }
    const size_t a = reports.count(first), b = reports.count(second);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(reports.count(first), a);
    EXPECT_EQ(reports.count(second), b);
}

TEST_F(Heartbeat, WithoutTheTimeoutFeatureTheDeviceIsStillAsked)
{
    for (const char* id : {"D3", "D4", "D5"}) {
        SCOPED_TRACE(id);
        const std::string serial = std::string("S") + (id + 1);
        kyrHandle device = 0;
        ASSERT_EQ(kyrOpenDevice(id, "IF0", &device, 100, KYR_ACCESS_CONTROL), KYR_SUCCESS);
        LogCapture::clear();
        EXPECT_TRUE(kyrIsDeviceLinkHeartbeatActive(device));
        EXPECT_TRUE(kyrIsDeviceLinkHeartbeatActive(device)); // also once the vendor name is cached
        EXPECT_EQ(LogCapture::count("Failed"), 0u);
        ASSERT_EQ(linkDown(serial.c_str(), 1), 0);
        EXPECT_FALSE(kyrIsDeviceLinkHeartbeatActive(device));
        EXPECT_TRUE(LogCapture::has("Failed to get parameter! Parameter: DeviceVendorName"));
        ASSERT_EQ(linkDown(serial.c_str(), 0), 0);
        EXPECT_TRUE(kyrIsDeviceLinkHeartbeatActive(device));
        ASSERT_EQ(kyrCloseDevice(device), KYR_SUCCESS);
        EXPECT_FALSE(kyrIsDeviceLinkHeartbeatActive(device));
    }
}

TEST_F(Heartbeat, RelaunchNeverBlocksAndStopEndsEveryTask)
{
    // A long pause: the replaced task is cut short instead of waited for.
    ASSERT_EQ(kyrLaunchDeviceHeartbeat(first, 3600000, reports.callback()), KYR_SUCCESS);
    ASSERT_TRUE(reports.waitFor(first, true));
    ASSERT_EQ(kyrLaunchDeviceHeartbeat(first, 3600000, reports.callback()), KYR_SUCCESS);
    ASSERT_TRUE(reports.waitFor(first, true, 1));
    EXPECT_EQ(reports.count(first), 2u);
    for (int i = 0; i < 1000 && heartbeatTasksRunning() != 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(heartbeatTasksRunning(), 1u);
    // Stop, then launch at once: the old task still ends, the new one runs.
    ASSERT_EQ(kyrStopHeartbeat(), KYR_SUCCESS);
    ASSERT_EQ(kyrLaunchDeviceHeartbeat(second, 3600000, reports.callback()), KYR_SUCCESS);
    EXPECT_FALSE(s_kyrHeartbeatStopped.load());
    ASSERT_TRUE(reports.waitFor(second, true));
    for (int i = 0; i < 20000 && heartbeatTasksRunning() != 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(heartbeatTasksRunning(), 1u);
}

TEST_F(Heartbeat, EdgeCases)
{
    // Stop with nothing running.
    EXPECT_EQ(kyrStopHeartbeat(), KYR_SUCCESS);
    // An empty function object ends its task at once, silently.
    ASSERT_EQ(kyrLaunchDeviceHeartbeat(first, 5, std::function<void(kyrDeviceStatus*)>()), KYR_SUCCESS);
    ASSERT_TRUE(waitUntilNoTaskRuns());
    // Period 0: reports follow each other without pause until the stop.
    ASSERT_EQ(kyrLaunchDeviceHeartbeat(first, 0, reports.callback()), KYR_SUCCESS);
    ASSERT_TRUE(reports.waitFor(first, true, 3));
    ASSERT_EQ(kyrStopHeartbeat(), KYR_SUCCESS);
    ASSERT_TRUE(waitUntilNoTaskRuns());
    // A closed device reports false on every cycle. (The program stops the
    // heartbeats before it closes a device: a feature read racing the close
    // of its device is not guarded by the feature functions.)
    ASSERT_EQ(kyrCloseDevice(first), KYR_SUCCESS);
    const size_t seen = reports.count(first);
    ASSERT_EQ(kyrLaunchDeviceHeartbeat(first, 1, reports.callback()), KYR_SUCCESS);
    ASSERT_TRUE(reports.waitFor(first, false, seen));
    ASSERT_TRUE(reports.waitFor(first, false, seen + 1));
}

TEST_F(Heartbeat, AStoppedTaskOfAClosedDeviceLeavesNoThreadStackBehind)
{
    // Each camera opened has a handle of its own, and its heartbeat is
    // stopped as it closes. A task's thread that ended but was never joined
    // keeps its stack (and guard page) mapped: two mappings per camera.
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer maps memory of its own for every thread it has seen";
#endif
    auto mappings = [] {
        std::ifstream maps("/proc/self/maps");
        size_t n = 0;
        for (std::string line; std::getline(maps, line);) {
            ++n;
        }
        return n;
    };
    auto openAndClose = [&](kyrHandle device) {
        ASSERT_EQ(kyrLaunchDeviceHeartbeat(device, 1, reports.callback()), KYR_SUCCESS);
        ASSERT_TRUE(reports.waitFor(device, false));
        ASSERT_EQ(kyrStopHeartbeat(), KYR_SUCCESS);
        ASSERT_TRUE(waitUntilNoTaskRuns());
    };
    constexpr kyrHandle kClosedDevices = 900000; // no device has these handles
    constexpr int kCameras = 20;
    for (kyrHandle device = kClosedDevices; device < kClosedDevices + 3; ++device) {
        openAndClose(device);
    }
    const size_t before = mappings();
    for (kyrHandle device = kClosedDevices + 3; device < kClosedDevices + 3 + kCameras; ++device) {
        openAndClose(device);
    }
    EXPECT_LT(mappings(), before + kCameras);
}
