// Node maps of every module level, feature lists, invalidation callbacks and
// polling.

#include "TestSupport.h"

#include "gentl/Feature.h"
#include "gentl/FeatureList.h"
#include "gentl/GenTLException.h"
#include "gentl/PollThread.h"
#include "gentl/TLDataStream.h"
#include "gentl/TLDevice.h"
#include "gentl/TLInterface.h"
#include "gentl/TLPort.h"
#include "gentl/Tracing.h"
#include "gentl/TransportLayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>

using namespace GenTLCpp;

namespace {

// Serves small XML descriptions from the memory of a test producer and checks what node maps,
// feature lists, callbacks and polling make of them. The fixture opens one module of each kind,
// stores a description for each of the five ports and points the port's URL at it. A description
// is fetched when a map or list is asked for, so a test can still swap the text before that.
// Registers are plain memory that a test can also change behind the node map's back. Call counts
// tell a fresh read from a remembered result.
std::string hex(size_t value)
{
    char text[32];
    // Upper-case digits without a 0x prefix, the form the URLs below need: 4096 becomes "1000". A
    // 64-bit size has at most 16 digits, so 32 bytes leave room for the terminator.
    std::snprintf(text, sizeof(text), "%zX", value);
    return text;
}

// A description whose register nodes use the port `portName`.
std::string description(const std::string& portName, const std::string& extraNodes = "")
{
    // The raw string is interrupted wherever the port name is spliced in: in both registers and in
    // the Port node, which must agree. The selectors are built for the depth rule: Gain is
    // selected by GainSelector alone, BlackLevel by GainSelector and OffsetSelector. Temperature
    // is the only node with a polling time. Hidden is in no category and is selected by nothing.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Fixture" VendorName="Velmarinth" ToolTip="" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0"
    SubMinorVersion="0" ProductGuid="0" VersionGuid="0" xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>ImageFormat</pFeature>
    <pFeature>Gain</pFeature>
    <pFeature>BlackLevel</pFeature>
  </Category>
  <Category Name="ImageFormat">
    <pFeature>Width</pFeature>
    <pFeature>Temperature</pFeature>
    <pFeature>GainSelector</pFeature>
    <pFeature>ExposureTime</pFeature>
  </Category>
  <IntReg Name="Width">
    <Address>0x10</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>)" + portName + R"(</pPort>
    <Cachable>WriteThrough</Cachable>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
    <Unit>px</Unit>
    <Representation>Linear</Representation>
  </IntReg>
  <IntReg Name="Temperature">
    <Address>0x14</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>)" + portName + R"(</pPort>
    <Cachable>WriteThrough</Cachable>
    <PollingTime>100</PollingTime>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Float Name="ExposureTime">
    <Value>100.0</Value>
    <Min>1.0</Min>
    <Max>1000.0</Max>
    <Unit>us</Unit>
    <DisplayNotation>Fixed</DisplayNotation>
    <DisplayPrecision>2</DisplayPrecision>
  </Float>
  <Enumeration Name="GainSelector">
    <pSelected>Gain</pSelected>
    <pSelected>BlackLevel</pSelected>
    <EnumEntry Name="All"><Value>0</Value></EnumEntry>
    <Value>0</Value>
  </Enumeration>
  <Enumeration Name="OffsetSelector">
    <pSelected>BlackLevel</pSelected>
    <EnumEntry Name="All"><Value>0</Value></EnumEntry>
    <Value>0</Value>
  </Enumeration>
  <Integer Name="Gain">
    <Value>1</Value>
    <Min>0</Min>
    <Max>10</Max>
  </Integer>
  <Integer Name="BlackLevel">
    <Value>1</Value>
  </Integer>
  <Integer Name="TLParamsLocked">
    <Value>0</Value>
    <Min>0</Min>
    <Max>1</Max>
  </Integer>
  <Integer Name="Hidden">
    <Value>5</Value>
  </Integer>
)" + extraNodes + R"(
  <Port Name=")" + portName + R"("/>
</RegisterDescription>
)";
}

// One open module of each level, with a description already in place for each port. Nothing has
// asked for a node map when the constructor ends, so tests can replace a description first.
struct MapFixture : gentltest::LoadedFixture {
    MapFixture()
    {
        // Each module is obtained from the one opened before it, so this order is fixed.
        tl = producer->openTransportLayer();
        iface = tl->getInterface("IF0")->open();
        device = iface->getDevice("DEV0")->open(GenTL::DEVICE_ACCESS_EXCLUSIVE);
        stream = device->openDataStream(0u);
        // The position in this array is the module number the hooks take: 0 system, 1 interface, 2
        // local device, 3 remote camera, 4 stream. The names are those under which the modules
        // connect their ports; with another name the map does not connect.
        const char* names[5] = {"TLPort", "IFPort", "DevPort", "Device", "StreamPort"};
        for (int module = 0; module < 5; ++module) {
            serve(module, description(names[module]));
        }
    }
    void serve(int module, const std::string& xml)
    {
        // The text goes to the same address in each module; the module number keeps the copies
        // apart.
        hooks.writeMemory(module, 0x1000, xml.data(), xml.size());
        // Address and length in the URL are hexadecimal: a text of 5000 bytes gives
        // "LOCAL:module.xml;1000;1388". The length has to follow the text, because a shorter one
        // leaves the tail of its predecessor in memory.
        hooks.setUrls(module, ("LOCAL:module.xml;1000;" + hex(xml.size())).c_str());
    }
    void setRegister(int module, uint64_t address, uint32_t value)
    {
        // Copies the four bytes in host order, which matches the registers' LittleEndian only on a
        // little-endian machine. The write bypasses the node map, so a cached node value does not
        // learn of it.
        hooks.writeMemory(module, address, &value, sizeof(value));
    }
    // Members are destroyed in reverse order, so the fixture lets go of the stream first and the
    // system module last, before the base class is destroyed.
    std::shared_ptr<TransportLayer> tl;
    std::shared_ptr<TLInterface> iface;
    std::shared_ptr<Device> device;
    std::shared_ptr<DataStream> stream;
};

// Collects callbacks that may arrive on the poll thread while the test thread waits, hence the
// mutex around the list. A registration holds only a raw pointer to this object.
struct CallbackLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> names;

    static void record(const char* name, void* user)
    {
        // The pointer is used unchecked, so this function must not be called with a null user
        // pointer; the null registration further down relies on the list for that.
        auto* self = static_cast<CallbackLog*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        // Stored as a string, so the record does not depend on how long the caller's name stays
        // valid.
        self->names.push_back(name);
        self->changed.notify_all();
    }
    // Waits (bounded generously) until at least n callbacks were recorded.
    bool waitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers callbacks that came before the wait and spurious wake-ups. After
        // ten seconds the result is false, so a missing callback fails the test instead of hanging
        // it.
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return names.size() >= n; });
    }
    size_t size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return names.size();
    }
};

int64_t intValue(const NodeMapRef& map, const char* name)
{
    GenApi::CIntegerPtr node(map->GetNode(name));
    // The second argument makes GenApi ignore its cache, so the value comes from the register and
    // shows which port the map is really connected to.
    return node->GetValue(false, true);
}

} // namespace

TEST(GentlNodeMap, EveryModuleLevelConnectsItsNodeMap)
{
    MapFixture f;
    // The same address gets a different value in each module, so a list connected to the wrong
    // port reads a wrong number: 103 from the local device's list would mean it reads the camera.
    f.setRegister(0, 0x10, 100);
    f.setRegister(1, 0x10, 101);
    f.setRegister(2, 0x10, 102);
    f.setRegister(3, 0x10, 103);
    f.setRegister(4, 0x10, 104);
    std::vector<std::pair<std::shared_ptr<FeatureList>, int64_t>> lists = {
        {f.tl->getFeatureList(), 100},
        {f.iface->getFeatureList(), 101},
        {f.device->getFeatureList(), 102},
        {f.device->getRemoteFeatureList(), 103},
        {f.stream->getFeatureList(), 104},
    };
    for (auto& [list, expected] : lists) {
        // A null list ends the test here, before it is dereferenced.
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(expected, intValue(list->getNodeMapRef(), "Width"));
    }
    EXPECT_EQ("Transportlayer", lists[0].first->getName());
    EXPECT_EQ("Device", lists[3].first->getName());
    EXPECT_EQ("Data stream", lists[4].first->getName());
    // Lists are made once.
    EXPECT_EQ(lists[0].first, f.tl->getFeatureList());
    // The direct getter and the feature list share one map object, so a change made through one is
    // seen through the other.
    EXPECT_EQ(f.device->getRemoteNodeMap(), f.device->getRemoteFeatureList()->getNodeMapRef());
    EXPECT_EQ(f.device->getNodeMap(), lists[2].first->getNodeMapRef());

    // Writes reach the module's own registers through its port.
    GenApi::CIntegerPtr width(lists[1].first->getNodeMap()->GetNode("Width"));
    width->SetValue(640);
    uint32_t stored = 0;
    // Read from module 1's memory, past the node map: a value that had only reached the cache, or
    // another module, would not be 640 here.
    f.hooks.readMemory(1, 0x10, &stored, sizeof(stored));
    EXPECT_EQ(640u, stored);

    GenApi::INode* node = nullptr;
    EXPECT_TRUE(f.tl->getBaseNode("Width", node));
    EXPECT_EQ("Width", std::string(node->GetName()));
    // An unknown name and a null name are both answered with false, not with an exception.
    EXPECT_FALSE(f.tl->getBaseNode("Nope", node));
    EXPECT_FALSE(f.tl->getBaseNode(nullptr, node));
}

TEST(GentlNodeMap, AMapThatCannotConnectGivesNoListAndIsTriedAgain)
{
    MapFixture f;
    // The text is well-formed, but its port is not called "TLPort", so only the connecting step
    // fails.
    f.serve(0, description("OtherPort"));
    const uint64_t before = f.hooks.count("GCGetNumPortURLs");
    EXPECT_EQ(nullptr, f.tl->getFeatureList());
    EXPECT_EQ(nullptr, f.tl->getNodeMap());
    // Each call read the description again.
    EXPECT_EQ(before + 2, f.hooks.count("GCGetNumPortURLs"));

    // The description becomes connectable: the next call succeeds.
    f.serve(0, description("TLPort"));
    EXPECT_NE(nullptr, f.tl->getFeatureList());
}

// The camera's description is read over the network: one that cannot be
// built is read once, and every later call fails the same way without
// reading it, until a description file replaces it or the device is opened
// again. One that cannot be read is read again.
TEST(GentlNodeMap, ACameraDescriptionThatCannotBeBuiltIsReadOnce)
{
    struct Case {
        const char* what;
        std::string xml;
        // Tells the two ways of failing apart: true when the getters throw, false when they return
        // null.
        bool throws;
    };
    const std::vector<Case> cases = {
        {"a map that does not connect", description("Camera"), false},
        {"no XML", "<not really xml", true},
    };
    // A writable array, because mkstemp puts the final name in place of the X characters.
    char path[] = "/tmp/gentl_remote_XXXXXX";
    // Only the unique name is needed, so the descriptor is closed at once and the file is written
    // through a stream.
    close(mkstemp(path));
    // The temporary stream is destroyed at the end of the statement, so the whole text is in the
    // file before anything reads it.
    std::ofstream(path) << description("Device");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case, so that a failure remembered by one device cannot answer
        // for the next.
        MapFixture f;
        f.serve(3, c.xml);
        const uint64_t reads = f.hooks.count("GCGetNumPortURLs");
        // Each call fails, the same way each time.
        auto fails = [&c, &f]() -> std::string {
            // Asks both getters and returns a text for the outcome, so that repeated failures can
            // be compared down to the message.
            if (!c.throws) {
                EXPECT_EQ(nullptr, f.device->getRemoteFeatureList());
                EXPECT_EQ(nullptr, f.device->getRemoteNodeMap());
                return "no map";
            }
            EXPECT_THROW(f.device->getRemoteNodeMap(), GenICam::GenericException);
            try {
                f.device->getRemoteFeatureList();
            } catch (const GenICam::GenericException& e) {
                return e.what();
            }
            return "no error";
        };
        const std::string first = fails();
        EXPECT_NE("no error", first);
        for (int call = 0; call < 3; ++call) {
            EXPECT_EQ(first, fails());
        }
        // Four rounds of two getters make eight failed requests, and together they read the
        // description once.
        EXPECT_EQ(reads + 1, f.hooks.count("GCGetNumPortURLs"));

        // A description served anew is not read while the failure stands.
        f.serve(3, description("Device"));
        EXPECT_EQ(first, fails());
        EXPECT_EQ(reads + 1, f.hooks.count("GCGetNumPortURLs"));
        enableTracing(false);
        // A description file replaces it.
        f.device->setRemoteDeviceXML(path);
        EXPECT_NE(nullptr, f.device->getRemoteFeatureList());

        // The device opened again reads the camera's description anew.
        f.stream->close();
        f.device->close();
        f.device = f.iface->getDevice("DEV0")->open(GenTL::DEVICE_ACCESS_EXCLUSIVE);
        EXPECT_NE(nullptr, f.device->getRemoteFeatureList());
        // The first read is the failed one and the second comes from the reopened device; loading
        // the file in between did not ask the producer.
        EXPECT_EQ(reads + 2, f.hooks.count("GCGetNumPortURLs"));
    }
    std::remove(path);

    // A description that cannot be read is read again by the next call.
    MapFixture f;
    // With an empty URL the failure comes before there is a text to build from. Such a failure is
    // not remembered, so two calls count twice.
    f.hooks.setUrls(3, "");
    const uint64_t reads = f.hooks.count("GCGetNumPortURLs");
    EXPECT_THROW(f.device->getRemoteFeatureList(), std::runtime_error);
    EXPECT_THROW(f.device->getRemoteFeatureList(), std::runtime_error);
    EXPECT_EQ(reads + 2, f.hooks.count("GCGetNumPortURLs"));
    enableTracing(false);
    f.serve(3, description("Device"));
    EXPECT_NE(nullptr, f.device->getRemoteFeatureList());
}

TEST(GentlNodeMap, DescriptionErrorsReachTheCallerAndNothingIsStored)
{
    MapFixture f;
    // Two stages fail in turn on one module: no usable URL gives a std::runtime_error, then a text
    // that is no XML gives GenApi's own exception. The valid description at the end shows that
    // neither left anything behind.
    f.hooks.setUrls(0, "");
    EXPECT_THROW(f.tl->getFeatureList(), std::runtime_error);
    enableTracing(false);
    f.serve(0, "<not really xml");
    EXPECT_THROW(f.tl->getFeatureList(), GenICam::GenericException);
    enableTracing(false);
    f.serve(0, description("TLPort"));
    EXPECT_NE(nullptr, f.tl->getFeatureList());
}

TEST(GentlNodeMap, RemoteDescriptionFromAFileReplacesTheMapButKeepsThePort)
{
    MapFixture f;
    // With false the existing port is handed out, so the same call after the replacement can show
    // that the port object was kept.
    auto port = f.device->getRemotePort(false);
    auto before = f.device->getRemoteNodeMap();
    ASSERT_NE(nullptr, before);
    EXPECT_EQ(nullptr, before->GetNode("FromFile"));

    char path[] = "/tmp/gentl_remote_XXXXXX";
    close(mkstemp(path));
    // The extra node marks this description: its presence tells the map from the file apart from
    // the one served by the camera.
    std::ofstream(path) << description("Device", "<Integer Name=\"FromFile\"><Value>9</Value></Integer>");
    f.device->setRemoteDeviceXML(path);
    auto after = f.device->getRemoteNodeMap();
    ASSERT_NE(nullptr, after->GetNode("FromFile"));
    EXPECT_EQ(port, f.device->getRemotePort(false));

    // A description whose port is not "Device" is refused; the map stays.
    std::ofstream(path, std::ios::trunc) << description("Camera");
    EXPECT_THROW(f.device->setRemoteDeviceXML(path), ErrorException);
    // Compares the map object itself: the refused file must leave the old map in place, not an
    // equal rebuilt one.
    EXPECT_EQ(after, f.device->getRemoteNodeMap());
    // A missing file is an empty description: the kit's error passes.
    EXPECT_THROW(f.device->setRemoteDeviceXML("/nonexistent/camera.xml"), GenICam::GenericException);
    EXPECT_EQ(after, f.device->getRemoteNodeMap());
    std::remove(path);
}

TEST(GentlFeatureList, IndexFollowsRootTLParamsLockedAndTheSelectorDepthRule)
{
    MapFixture f;
    auto list = f.device->getRemoteFeatureList();
    ASSERT_NE(nullptr, list);
    for (const char* name : {"Root", "ImageFormat", "Width", "Temperature", "ExposureTime", "GainSelector",
                             "TLParamsLocked", "Gain"}) {
        EXPECT_NE(nullptr, list->getFeatureByName(name)) << name;
    }
    // BlackLevel has two selecting features: neither the category nor the
    // selector adds it. Nodes outside the walks are not features either.
    for (const char* name : {"BlackLevel", "Hidden", "OffsetSelector", "width"}) {
        EXPECT_EQ(nullptr, list->getFeatureByName(name)) << name;
    }
    // The list's own name is the third start node (the port "Device" here).
    EXPECT_NE(nullptr, list->getFeatureByName("Device"));

    // Without "Root", "TLParamsLocked" is still listed.
    const std::string noRoot = R"(<?xml version="1.0"?>
<RegisterDescription ModelName="M" VendorName="V" StandardNameSpace="None" SchemaMajorVersion="1"
    SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
    ProductGuid="0" VersionGuid="0" xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Integer Name="TLParamsLocked"><Value>0</Value></Integer>
  <Integer Name="Other"><Value>0</Value></Integer>
  <Port Name="TLPort"/>
</RegisterDescription>)";
    // Served before the system module's list is first asked for; a list already made would be
    // handed out again unchanged.
    f.serve(0, noRoot);
    auto tlList = f.tl->getFeatureList();
    ASSERT_NE(nullptr, tlList);
    EXPECT_NE(nullptr, tlList->getFeatureByName("TLParamsLocked"));
    EXPECT_EQ(nullptr, tlList->getFeatureByName("Other"));
    // Only TLParamsLocked counts. This list is called "Transportlayer" and no node has that name,
    // so unlike "Device" above its name adds nothing, and the port "TLPort" is not listed either.
    EXPECT_EQ(1u, tlList->size());
}

TEST(GentlFeatureList, DisplayPropertiesAreReadAndCached)
{
    MapFixture f;
    auto list = f.device->getRemoteFeatureList();
    auto exposure = list->getFeatureByName("ExposureTime");
    EXPECT_EQ("us", exposure->getUnit());
    EXPECT_EQ("Fixed", exposure->getDisplayNotation());
    // The precision is a number in the description but is handed out as text.
    EXPECT_EQ("2", exposure->getDisplayPrecision());
    auto width = list->getFeatureByName("Width");
    EXPECT_EQ("px", width->getUnit());
    EXPECT_EQ("Linear", width->getRepresentation());
    // An integer has no display precision, which gives an empty text. Asking twice checks that the
    // empty answer is repeated the same way.
    EXPECT_EQ("", width->getDisplayPrecision());
    EXPECT_EQ("", width->getDisplayPrecision());
    // No length is passed, so the caller's buffer must hold the name and its terminator: six bytes
    // for "Width".
    char name[16] = {};
    width->getName(name);
    EXPECT_STREQ("Width", name);
    // A null buffer must be tolerated; there is no result to check.
    width->getName(nullptr);
}

TEST(GentlFeatureList, InvalidationCallbacksFireFromWritesAndFromThePollThread)
{
    MapFixture f;
    auto list = f.device->getRemoteFeatureList();
    CallbackLog first;
    CallbackLog second;
    EXPECT_EQ(0, list->registerInvalidateCB("Width", &first, &CallbackLog::record));
    // An unknown feature is also answered with 0, so the result does not tell whether a callback
    // was registered.
    EXPECT_EQ(0, list->registerInvalidateCB("NoSuchFeature", &first, &CallbackLog::record));
    EXPECT_EQ(0, list->unregisterInvalidateCB("NoSuchFeature"));

    GenApi::CIntegerPtr width(list->getNodeMap()->GetNode("Width"));
    width->SetValue(320);
    ASSERT_TRUE(first.waitFor(1));
    EXPECT_EQ("Width", first.names[0]);

    // A second registration replaces the first.
    list->registerInvalidateCB("Width", &second, &CallbackLog::record);
    // One write may cause more than one callback, so the count is taken just before the next write
    // and compared with itself, not with 1.
    const size_t firstCount = first.size();
    width->SetValue(480);
    ASSERT_TRUE(second.waitFor(1));
    EXPECT_EQ(firstCount, first.size());

    // A null user pointer never fires; unregistering stops the callbacks.
    list->registerInvalidateCB("Width", nullptr, &CallbackLog::record);
    list->unregisterInvalidateCB("Width");
    const size_t secondCount = second.size();
    width->SetValue(640);
    EXPECT_EQ(secondCount, second.size());

    // The polled register fires its callback on the poll thread.
    CallbackLog polled;
    list->registerInvalidateCB("Temperature", &polled, &CallbackLog::record);
    // Written past the node map, so no node write can cause the callback; it has to come from
    // polling, for which the description gives an interval of 100 ms.
    f.setRegister(3, 0x14, 55);
    ASSERT_TRUE(polled.waitFor(1));
    EXPECT_EQ("Temperature", polled.names[0]);
    // Unregistered before the log goes out of scope, because the poll thread would otherwise call
    // back into a destroyed object.
    list->unregisterInvalidateCB("Temperature");
}

TEST(GentlFeatureList, PollThreadStopsPromptlyAndSurvivesFailingPolls)
{
    MapFixture f;
    auto list = f.device->getRemoteFeatureList();
    CallbackLog polled;
    list->registerInvalidateCB("Temperature", &polled, &CallbackLog::record);
    // Reads of the polled register fail for a while; polling goes on.
    f.hooks.setFault("GCReadPort", -1010);
    f.setRegister(3, 0x14, 1);
    f.hooks.setFault("GCReadPort", 0);
    f.setRegister(3, 0x14, 2);
    ASSERT_TRUE(polled.waitFor(1));

    // A thread of the test's own on the same map, with an interval so long that a stop that waited
    // for its end would be noticed.
    PollThread thread(list->getNodeMapRef(), 100000);
    thread.start();
    EXPECT_TRUE(thread.isRunning());
    thread.stop();  // in the middle of a 100 s wait
    EXPECT_FALSE(thread.isRunning());
    // Stopping a thread that has already stopped must do nothing and must not block.
    thread.stop();
}
