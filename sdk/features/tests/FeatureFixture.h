// Shared set-up of the feature tests: the simulated producer serves a camera
// description written here (every feature type, selectors, unavailable and
// unimplemented entries, a polled feature, an invalidator, a long-running
// command), and two opened cameras are stored in the handle map together
// with a data stream and a buffer each.
#pragma once

#include "core/HandleMap.h"
#include "kyr.h"

#include "gentl/GenTLProducer.h"
#include "gentl/TLBuffer.h"
#include "gentl/TLDataStream.h"
#include "gentl/TLDevice.h"
#include "gentl/TLInterface.h"
#include "gentl/TransportLayer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace featuretest {

// Addresses of the registers behind the test features (plain device memory).
constexpr uint64_t kIntAddress = 0x1000;
// Behind TestPolled, which is read-only to the host, so a new value has to come from the device
// side.
constexpr uint64_t kPolledAddress = 0x1010;
// Behind TestInvalidated, whose cached value is dropped when TestInt's register is written.
constexpr uint64_t kInvalidatedAddress = 0x1020;
// Holds 1 once TestCommand has been executed, until something on the device side clears it.
constexpr uint64_t kCommandAddress = 0x1030;
// Holds the Value of the selected TestEnum entry, such as 30 for C.
constexpr uint64_t kEnumAddress = 0x1040;

// Returns the XML of a four-byte register node, the size that readRegister and writeRegister also
// work with. The address is written in hexadecimal, so 0x1000 comes out as "0x1000". The extra
// text must be whole elements that belong between Cachable and Sign, such as PollingTime or
// pInvalidator, because the schema fixes the order of elements.
inline std::string intReg(const std::string& name, uint64_t address, const char* access, const std::string& extra = "")
{
    std::ostringstream o;
    o << "  <IntReg Name=\"" << name << "\">\n"
      << "    <Visibility>Invisible</Visibility>\n"
      << "    <Address>0x" << std::hex << address << std::dec << "</Address>\n"
      << "    <Length>4</Length>\n"
      << "    <AccessMode>" << access << "</AccessMode>\n"
      << "    <pPort>Device</pPort>\n"
      << "    <Cachable>WriteThrough</Cachable>\n"
      << extra << "    <Sign>Unsigned</Sign>\n"
      << "    <Endianess>LittleEndian</Endianess>\n"
      << "  </IntReg>\n";
    return o.str();
}

// Returns two nodes: the feature and, under the same name with "Reg" added, the register it points
// to. Other nodes may refer to that second name, as TestInvalidated does with TestIntReg. The
// feature takes its access from the register, so "WO" makes the whole feature write-only.
inline std::string integer(const std::string& name, const std::string& body, uint64_t address,
                           const char* regAccess = "RW", const std::string& regExtra = "")
{
    // The body goes in front of pValue, so it may hold only elements that are allowed there.
    return "  <Integer Name=\"" + name + "\">\n" + body + "    <pValue>" + name + "Reg</pValue>\n  </Integer>\n" +
           intReg(name + "Reg", address, regAccess, regExtra);
}

// Gives the first even numbers separated by semicolons: a count of 3 gives "0;2;4", a count of 512
// ends in 1022, and 0 gives an empty string.
inline std::string validValues(int count)
{
    std::string list;
    for (int i = 0; i < count; ++i) {
        // The separator precedes every number but the first, so the list never ends in one.
        list += (i ? ";" : "") + std::to_string(i * 2);
    }
    return list;
}

// The camera description of the tests.
inline std::string featureCameraXml()
{
    // Nodes refer to each other by name, so a category can list features that are defined further
    // down, and the Zero and Device nodes can come last.
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<RegisterDescription ModelName=\"FeatureCam\" VendorName=\"Velmarinth\" StandardNameSpace=\"None\""
         " SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\""
         " MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\""
         " ProductGuid=\"11111111-2222-3333-4444-555555555555\" VersionGuid=\"11111111-2222-3333-4444-666666666666\""
         " xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n";
    // Categories: the order of pFeature is the tree walk's order.
    x << "  <Category Name=\"Root\">\n    <DisplayName>Root</DisplayName>\n"
         "    <pFeature>ImageFormat</pFeature>\n    <pFeature>TestTypes</pFeature>\n"
         "    <pFeature>TestSpecial</pFeature>\n    <pFeature>TLParamsLocked</pFeature>\n  </Category>\n";
    x << "  <Category Name=\"ImageFormat\">\n    <DisplayName>Image Format</DisplayName>\n"
         "    <pFeature>Width</pFeature>\n    <pFeature>GainSelector</pFeature>\n    <pFeature>Gain</pFeature>\n"
         "  </Category>\n";
    x << "  <Category Name=\"TestTypes\">\n    <DisplayName>Test Types</DisplayName>\n";
    // A new feature needs its name in one of these lists as well as its node below; a node that no
    // category reaches is not reported as a feature.
    for (const char* f : {"TestInt", "TestFloat", "TestBool", "TestString", "TestEnum", "TestCommand", "TestRegister"}) {
        x << "    <pFeature>" << f << "</pFeature>\n";
    }
    x << "  </Category>\n";
    x << "  <Category Name=\"TestSpecial\">\n    <DisplayName>Test Special</DisplayName>\n";
    for (const char* f : {"TestReadOnlyInt", "TestWriteOnlyInt", "TestWriteOnlyEnum", "TestUnavailable", "TestHexInt",
                          "TestValid512", "TestValid513", "TestPrecision300", "TestLongUnit", "TestNoDisplayName",
                          "TestPolled", "TestInvalidated", "TestBigEnum"}) {
        x << "    <pFeature>" << f << "</pFeature>\n";
    }
    x << "  </Category>\n";

    // Every type.
    x << integer("TestInt",
                 "    <ToolTip>An integer</ToolTip>\n    <DisplayName>Test Integer</DisplayName>\n"
                 "    <Visibility>Expert</Visibility>\n    <Min>0</Min>\n    <Max>1000</Max>\n    <Inc>5</Inc>\n"
                 "    <Unit>px</Unit>\n",
                 kIntAddress);
    // The value is held in an eight-byte register, thus a double. TestPrecision300 points to the
    // same register, so a write to either feature changes both.
    x << "  <Float Name=\"TestFloat\">\n    <DisplayName>Test Float</DisplayName>\n"
         "    <Visibility>Guru</Visibility>\n    <pValue>TestFloatReg</pValue>\n"
         "    <Min>-10.0</Min>\n    <Max>10.0</Max>\n    <Inc>0.5</Inc>\n    <Unit>ms</Unit>\n"
         "    <Representation>Linear</Representation>\n    <DisplayNotation>Fixed</DisplayNotation>\n"
         "    <DisplayPrecision>2</DisplayPrecision>\n  </Float>\n"
         "  <FloatReg Name=\"TestFloatReg\">\n    <Address>0x1100</Address>\n    <Length>8</Length>\n"
         "    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n    <Cachable>WriteThrough</Cachable>\n"
         "    <Endianess>LittleEndian</Endianess>\n  </FloatReg>\n";
    // OnValue and OffValue map true to 1 and false to 0 in the register.
    x << "  <Boolean Name=\"TestBool\">\n    <DisplayName>Test Boolean</DisplayName>\n"
         "    <Visibility>Invisible</Visibility>\n    <pValue>TestBoolReg</pValue>\n"
         "    <OnValue>1</OnValue>\n    <OffValue>0</OffValue>\n  </Boolean>\n"
      << intReg("TestBoolReg", 0x1110, "RW");
    // A string register is feature and register in one, with no separate value node. Its Length of
    // 16 is reported as the maximum string length.
    x << "  <StringReg Name=\"TestString\">\n    <DisplayName>Test String</DisplayName>\n"
         "    <Address>0x1200</Address>\n    <Length>16</Length>\n    <AccessMode>RW</AccessMode>\n"
         "    <pPort>Device</pPort>\n    <Cachable>WriteThrough</Cachable>\n  </StringReg>\n";
    // Entries A, B (not available), C and D (not implemented).
    x << "  <Enumeration Name=\"TestEnum\">\n    <DisplayName>Test Enumeration</DisplayName>\n"
         "    <EnumEntry Name=\"A\">\n      <Value>10</Value>\n      <Symbolic>A</Symbolic>\n    </EnumEntry>\n"
         "    <EnumEntry Name=\"B\">\n      <pIsAvailable>Zero</pIsAvailable>\n      <Value>20</Value>\n"
         "      <Symbolic>B</Symbolic>\n    </EnumEntry>\n"
         "    <EnumEntry Name=\"C\">\n      <Value>30</Value>\n      <Symbolic>C</Symbolic>\n    </EnumEntry>\n"
         "    <EnumEntry Name=\"D\">\n      <pIsImplemented>Zero</pIsImplemented>\n      <Value>40</Value>\n"
         "      <Symbolic>D</Symbolic>\n    </EnumEntry>\n"
         "    <pValue>TestEnumReg</pValue>\n  </Enumeration>\n"
      << intReg("TestEnumReg", kEnumAddress, "RW");
    // Long-running: the register keeps the command value until the device
    // clears it, so the command stays active.
    x << "  <Command Name=\"TestCommand\">\n    <DisplayName>Test Command</DisplayName>\n"
         "    <pValue>TestCommandReg</pValue>\n    <CommandValue>1</CommandValue>\n  </Command>\n"
      << intReg("TestCommandReg", kCommandAddress, "RW");
    // With NoCache each read goes to the device, whereas the WriteThrough nodes may answer from
    // the cache.
    x << "  <Register Name=\"TestRegister\">\n    <DisplayName>Test Register</DisplayName>\n"
         "    <Address>0x1300</Address>\n    <Length>8</Length>\n    <AccessMode>RW</AccessMode>\n"
         "    <pPort>Device</pPort>\n    <Cachable>NoCache</Cachable>\n  </Register>\n";

    // Access modes, representation, limits and display properties.
    x << integer("TestReadOnlyInt", "    <DisplayName>Read Only</DisplayName>\n", 0x1400, "RO");
    x << integer("TestWriteOnlyInt", "    <DisplayName>Write Only</DisplayName>\n", 0x1410, "WO");
    // The enumeration is write-only through its register: the current entry cannot be read, but
    // the entries belong to the description and can still be counted.
    x << "  <Enumeration Name=\"TestWriteOnlyEnum\">\n    <DisplayName>Write Only Enum</DisplayName>\n"
         "    <EnumEntry Name=\"On\">\n      <Value>0</Value>\n      <Symbolic>On</Symbolic>\n"
         "    </EnumEntry>\n    <EnumEntry Name=\"Off\">\n      <Value>1</Value>\n"
         "      <Symbolic>Off</Symbolic>\n    </EnumEntry>\n    <pValue>TestWriteOnlyEnumReg</pValue>\n"
         "  </Enumeration>\n"
      << intReg("TestWriteOnlyEnumReg", 0x1420, "WO");
    // Availability is taken from the constant node Zero, so this feature stays unavailable
    // throughout.
    x << integer("TestUnavailable", "    <DisplayName>Unavailable</DisplayName>\n    <pIsAvailable>Zero</pIsAvailable>\n",
                 0x1430);
    x << integer("TestHexInt", "    <DisplayName>Hex</DisplayName>\n    <Representation>HexNumber</Representation>\n",
                 0x1440);
    // 512 and 513 values lie on the two sides of the limit of a feature record: the first set is
    // reported whole, the second is refused.
    x << integer("TestValid512",
                 "    <DisplayName>Valid 512</DisplayName>\n    <ValidValueSet>" + validValues(512) +
                     "</ValidValueSet>\n",
                 0x1450);
    x << integer("TestValid513",
                 "    <DisplayName>Valid 513</DisplayName>\n    <ValidValueSet>" + validValues(513) +
                     "</ValidValueSet>\n",
                 0x1460);
    // A precision of 300 does not fit into 8 bits, which shows how the field is cut.
    x << "  <Float Name=\"TestPrecision300\">\n    <DisplayName>Precision</DisplayName>\n"
         "    <pValue>TestFloatReg</pValue>\n    <DisplayPrecision>300</DisplayPrecision>\n  </Float>\n";
    // 600 characters are far more than the 255 that are kept.
    x << integer("TestLongUnit",
                 "    <DisplayName>Long Unit</DisplayName>\n    <Unit>" + std::string(600, 'u') + "</Unit>\n", 0x1470);
    // The empty body leaves the DisplayName out, for the fallback to the node name.
    x << integer("TestNoDisplayName", "", 0x1480);
    // The polling time, in milliseconds, sits on the register node, as that is where the value is
    // cached.
    x << integer("TestPolled", "    <DisplayName>Polled</DisplayName>\n", kPolledAddress, "RO",
                 "    <PollingTime>100</PollingTime>\n");
    // Writing TestInt invalidates this one.
    x << integer("TestInvalidated", "    <DisplayName>Invalidated</DisplayName>\n", kInvalidatedAddress, "RO",
                 "    <pInvalidator>TestIntReg</pInvalidator>\n");
    x << "  <Enumeration Name=\"TestBigEnum\">\n    <DisplayName>Big Enum</DisplayName>\n";
    // Name, number and position agree for each entry: E260 has the value 260 and is at position
    // 260. With 300 entries the positions go past 255, the largest that 8 bits can hold.
    for (int i = 0; i < 300; ++i) {
        x << "    <EnumEntry Name=\"E" << i << "\">\n      <Value>" << i << "</Value>\n"
          << "      <Symbolic>E" << i << "</Symbolic>\n    </EnumEntry>\n";
    }
    x << "    <pValue>TestBigEnumReg</pValue>\n  </Enumeration>\n" << intReg("TestBigEnumReg", 0x1490, "RW");

    // Image format and a selector pair.
    x << integer("Width", "    <DisplayName>Width</DisplayName>\n    <Min>64</Min>\n    <Max>8192</Max>\n"
                          "    <Inc>8</Inc>\n",
                 0x1500);
    // pSelected tells the node map that Gain depends on this selector. Gain itself has a single
    // register, so its value is the same for All and Red.
    x << "  <Enumeration Name=\"GainSelector\">\n    <DisplayName>Gain Selector</DisplayName>\n"
         "    <EnumEntry Name=\"All\">\n      <Value>0</Value>\n      <Symbolic>All</Symbolic>\n"
         "    </EnumEntry>\n    <EnumEntry Name=\"Red\">\n      <Value>1</Value>\n"
         "      <Symbolic>Red</Symbolic>\n    </EnumEntry>\n    <pValue>GainSelectorReg</pValue>\n"
         "    <pSelected>Gain</pSelected>\n  </Enumeration>\n"
      << intReg("GainSelectorReg", 0x1510, "RW");
    x << integer("Gain", "    <DisplayName>Gain</DisplayName>\n    <Min>0</Min>\n    <Max>48</Max>\n", 0x1520);
    // No node in this description depends on it, so setting it to 1 changes the access of none of
    // them.
    x << integer("TLParamsLocked", "    <DisplayName>TL Params Locked</DisplayName>\n    <Min>0</Min>\n"
                                   "    <Max>1</Max>\n",
                 0x1530);

    // A constant without a register. Entries B and D and TestUnavailable take their state from it,
    // so any other value would make all three appear and upset the counts the tests expect.
    x << "  <Integer Name=\"Zero\">\n    <Visibility>Invisible</Visibility>\n    <Value>0</Value>\n  </Integer>\n";
    // Each register node names this port, and GenApi sends their reads and writes through it. It
    // is in no category on purpose of the port test: it must not count as a feature.
    x << "  <Port Name=\"Device\">\n    <ToolTip>Port of the camera</ToolTip>\n  </Port>\n";
    x << "</RegisterDescription>\n";
    return x.str();
}

// Writes the description and the producer settings into a fresh folder
// and points the simulated producer at them. Call before loading it.
inline std::string prepareSimulatorConfig(const std::string& description)
{
    // An array and not a string constant, because mkdtemp writes the final name over the six X
    // characters.
    char folder[] = "/tmp/kyr_features_XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        // The empty string tells SetUp() of the failure and TearDown() that there is nothing to
        // remove.
        return std::string();
    }
    const std::string dir = folder;
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before the producer reads them.
    std::ofstream(dir + "/FeatureCamera.xml") << description;
    // Both cameras share one description. SetUp() expects exactly two devices, and serial()
    // repeats the first serial number, so changes here must be made there as well.
    std::ofstream(dir + "/sim.json")
        << "{\"interfaces\": [{\"id\": \"FeatureIF\", \"devices\": ["
           "{\"serial\": \"FT0000001\", \"description\": \"FeatureCamera.xml\"},"
           "{\"serial\": \"FT0000002\", \"description\": \"FeatureCamera.xml\"}]}]}\n";
    // The last argument replaces an existing value; without it a second test in the same process
    // would still point to the first test's removed folder.
    setenv("KYRSIM_CONFIG", (dir + "/sim.json").c_str(), 1);
    return dir;
}

// One opened camera with its handles.
struct Camera {
    std::shared_ptr<GenTLCpp::Device> device;
    std::shared_ptr<GenTLCpp::DataStream> stream;
    std::shared_ptr<GenTLCpp::Buffer> buffer;
    // 0 means that no handle has been stored yet; describe() relies on 0 not being a real handle.
    KYR::kyrHandle deviceHandle = 0;
    KYR::kyrHandle streamHandle = 0;
    KYR::kyrHandle bufferHandle = 0;
};

// SetUp() opens the chain from producer to transport layer, interface, devices, streams and
// buffers, enters each camera's modules in the handle map, then initialises the library and looks
// up the simulator's own functions. The tests then use the public calls with the handles from
// dev(), stream() and buffer(). A derived fixture can serve another camera by overriding
// description().
class FeatureFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs in SetUp() and not in a constructor, so an override of description() in a derived
        // fixture takes effect.
        folder = prepareSimulatorConfig(description());
        ASSERT_FALSE(folder.empty());
        // Must name a single folder, since the file name is simply appended to it.
        const char* dir = std::getenv("GENICAM_GENTL64_PATH");
        ASSERT_NE(dir, nullptr);
        producer = GenTLCpp::GenTLProducer::load(std::string(dir) + "/KYRSim.cti");
        tl = producer->openTransportLayer();
        auto interfaces = tl->getInterfaces();
        ASSERT_FALSE(interfaces.empty());
        iface = interfaces.front()->open();
        auto devices = iface->getDeviceList();
        // The loop below indexes two devices. A failed ASSERT ends SetUp(), and gtest then skips
        // the test body but still calls TearDown(), which therefore has to cope with members that
        // were never set.
        ASSERT_EQ(devices.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            Camera& cam = cameras[i];
            cam.device = devices[i]->open(GenTL::DEVICE_ACCESS_EXCLUSIVE);
            // This has to come first, because the stream is stored under the device handle it
            // yields, and the buffer under the stream handle.
            ASSERT_EQ(KYR::HandleMap::getInstance()->storeAllDeviceHandles(tl, iface, cam.device, cam.deviceHandle),
                      KYR::KYR_SUCCESS);
            cam.stream = cam.device->openDataStream(0u);
            ASSERT_NE(cam.stream, nullptr);
            ASSERT_EQ(KYR::HandleMap::getInstance()->storeForDevice(cam.deviceHandle, cam.stream, cam.streamHandle),
                      KYR::KYR_SUCCESS);
            cam.buffer = cam.stream->allocAndAnnounceBuffer(4096, nullptr);
            ASSERT_NE(cam.buffer, nullptr);
            ASSERT_EQ(KYR::HandleMap::getInstance()->storeForDevice(cam.streamHandle, cam.buffer, cam.bufferHandle),
                      KYR::KYR_SUCCESS);
        }
        // A derived fixture may have called kyrInit already, as FeatureRecords does to set its own
        // level and callback; the call must succeed then too.
        ASSERT_EQ(KYR::kyrInit(KYR::KYR_LOG_NONE, nullptr, nullptr), KYR::KYR_SUCCESS);
        bind(writeRegister, "KYRSim_WriteRegister");
        bind(readRegister, "KYRSim_ReadRegister");
        bind(callCount, "KYRSim_CallCount");
        bind(resetCallCounts, "KYRSim_ResetCallCounts");
    }

    // Releases in the opposite direction to SetUp(): first the handle map's entries, then the
    // cameras, then the interface, transport layer and producer they were opened from.
    void TearDown() override
    {
        KYR::HandleMap::getInstance()->resetAll();
        KYR::kyrClose();
        for (Camera& cam : cameras) {
            // Also sets the handles back to 0.
            cam = Camera();
        }
        iface.reset();
        tl.reset();
        producer.reset();
        // rmdir removes only an empty folder, so a further file written by
        // prepareSimulatorConfig() needs its own removal here.
        if (!folder.empty()) {
            std::remove((folder + "/FeatureCamera.xml").c_str());
            std::remove((folder + "/sim.json").c_str());
            rmdir(folder.c_str());
        }
    }

    // The camera description the simulated producer serves.
    virtual std::string description() const { return featureCameraXml(); }

    // The function type comes from the member that is passed in. dlsym returns an untyped address,
    // so nothing checks that the member's signature matches the exported function.
    template <class F>
    void bind(F& function, const char* name)
    {
        function = reinterpret_cast<F>(dlsym(producer->getNativeProducerHandle(), name));
        // A failure leaves only this helper, so the remaining names are still looked up, but it
        // counts as fatal and gtest skips the test body.
        ASSERT_NE(function, nullptr) << name;
    }

    KYR::kyrHandle dev() const { return cameras[0].deviceHandle; }
    KYR::kyrHandle stream() const { return cameras[0].streamHandle; }
    KYR::kyrHandle buffer() const { return cameras[0].bufferHandle; }
    // Names the device behind dev() for the simulator's functions, provided the producer lists the
    // devices in the order of sim.json.
    const char* serial() const { return "FT0000001"; }

    std::string folder;
    std::shared_ptr<GenTLCpp::GenTLProducer> producer;
    std::shared_ptr<GenTLCpp::TransportLayer> tl;
    std::shared_ptr<GenTLCpp::TLInterface> iface;
    Camera cameras[2];

    // These point into the loaded producer, so they are usable from the end of SetUp() until
    // TearDown() releases it. The register functions take the serial number and the address; a
    // read returns 0 on success.
    int (*writeRegister)(const char*, uint64_t, uint32_t) = nullptr;
    int (*readRegister)(const char*, uint64_t, uint32_t*) = nullptr;
    uint64_t (*callCount)(const char*) = nullptr;
    void (*resetCallCounts)() = nullptr;
};

} // namespace featuretest
