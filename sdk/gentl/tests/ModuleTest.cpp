// Transport layer, interface and device modules: listing, opening, info,
// closed chains and the mapping of producer errors.

#include "TestSupport.h"

#include "gentl/GenTLException.h"
#include "gentl/TLDataStream.h"
#include "gentl/TLDevice.h"
#include "gentl/TLEvent.h"
#include "gentl/TLInterface.h"
#include "gentl/TLPort.h"
#include "gentl/Tracing.h"
#include "gentl/TransportLayer.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

using namespace GenTLCpp;

namespace {

// Exercises the opened module wrappers against a fixture producer whose hooks inject error codes,
// change its answers and count the calls that reach it. Most tests start from a Chain, which opens
// transport layer, interface IF0 and device DEV0 in that order, since each level is obtained from
// the one above. The producer lives in the base class and the members are destroyed in reverse, so
// an untouched Chain releases the device first and the producer last. Faults are set after the
// Chain is built, because a fault in an opening function would already break its constructor.
struct Chain : gentltest::LoadedFixture {
    Chain()
    {
        tl = producer->openTransportLayer();
        iface = tl->getInterface("IF0")->open();
        device = iface->getDevice("DEV0")->open(GenTL::DEVICE_ACCESS_EXCLUSIVE);
    }
    std::shared_ptr<TransportLayer> tl;
    std::shared_ptr<TLInterface> iface;
    std::shared_ptr<Device> device;
};

// Hands back the message so that a test can compare the whole text. A call that does not throw
// yields a fallback that matches no expected message, and an exception of another type passes
// through to the test framework.
std::string closedText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ClosedException& e) {
        return e.what();
    }
    return "no ClosedException";
}

} // namespace

TEST(GentlModules, ListsAndOpensEveryLevel)
{
    Chain c;
    EXPECT_EQ(ModuleType_System, c.tl->type());
    EXPECT_EQ(ModuleType_Interface, c.iface->type());
    EXPECT_EQ(ModuleType_Device, c.device->type());
    EXPECT_EQ("Transportlayer", c.tl->getModuleName());
    // 17 has no name of its own, so the lookup falls back to a fixed text instead of failing.
    EXPECT_EQ("Unknown", getModuleName(17));

    auto interfaces = c.tl->getInterfaces();
    // Has to be fatal: the next lines index element 0.
    ASSERT_EQ(1u, interfaces.size());
    EXPECT_EQ("IF0", interfaces[0]->getID());
    EXPECT_EQ("Interface IF0", interfaces[0]->getDisplayName());
    EXPECT_EQ("GEV", interfaces[0]->getTransportLayerType());
    EXPECT_TRUE(c.tl->updateInterfaceList(100));
    // Ids match exactly.
    EXPECT_EQ(nullptr, c.tl->getInterface("if0"));
    // A trailing blank is enough to miss, and a miss is a null pointer, not an exception.
    EXPECT_EQ(nullptr, c.tl->getInterface("IF0 "));

    EXPECT_EQ("IF0", c.iface->getID());
    EXPECT_EQ("Interface IF0", c.iface->getDisplayName());
    EXPECT_EQ("GEV", c.iface->getTransportLayerType());
    EXPECT_FALSE(c.iface->updateDeviceList(100));
    EXPECT_EQ((std::vector<std::string>{"DEV0", "DEV1"}), c.iface->IFGetDeviceList());
    EXPECT_EQ(nullptr, c.iface->getDevice("DEV2"));

    // DEV1 is used because the Chain already holds DEV0 open.
    auto info = c.iface->getDevice("DEV1");
    EXPECT_EQ("Velmarinth", info->getVendor());
    EXPECT_EQ("VLS-Fixture", info->getModel());
    EXPECT_EQ("GEV", info->getTransportLayerType());
    EXPECT_EQ("Camera DEV1", info->getDisplayName());
    EXPECT_EQ("cam1", info->getUserDefinedName());
    EXPECT_EQ("SN1", info->getSerialNumber());
    EXPECT_EQ("2.0", info->getVersion());
    // The access status is asked anew: opening changes it without a new listing.
    EXPECT_EQ(GenTL::DEVICE_ACCESS_STATUS_READWRITE, info->getAccessStatus());
    // The result has to stay in a variable: it keeps DEV1 open, which both the changed status and
    // the refused second open depend on.
    auto second = info->open(GenTL::DEVICE_ACCESS_READONLY);
    EXPECT_EQ(GenTL::DEVICE_ACCESS_STATUS_OPEN_READWRITE, info->getAccessStatus());
    EXPECT_THROW(info->open(GenTL::DEVICE_ACCESS_EXCLUSIVE), ResourceInUseException);

    EXPECT_EQ("DEV0", c.device->getID());
    EXPECT_EQ("SN0", c.device->getSerialNumber());
    EXPECT_EQ("Camera DEV0", c.device->getDisplayName());
    EXPECT_EQ(GenTL::DEVICE_ACCESS_STATUS_OPEN_READWRITE, c.device->getAccessStatus());
    EXPECT_EQ((std::vector<std::string>{"Stream0"}), c.device->getDataStreamIDs());
    // The device lists one stream, so index 1 is just past the end. That gives a null pointer,
    // unlike a port URL index out of range, which throws.
    EXPECT_EQ(nullptr, c.device->openDataStream(1u));
    auto stream = c.device->openDataStream(0u);
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ("Stream0", stream->getID());
    // Compares pointers: the parent is the very Device object the stream was opened from, not a
    // second wrapper of the same handle.
    EXPECT_EQ(c.device, stream->getParent());
}

TEST(GentlModules, ProducerWithoutInterfacesListsNothing)
{
    gentltest::LoadedFixture fx;
    fx.hooks.setInterfaceCount(0);
    auto tl = fx.producer->openTransportLayer();
    EXPECT_TRUE(tl->getInterfaces().empty());
    EXPECT_EQ(nullptr, tl->getInterface("IF0"));
    fx.hooks.setInterfaceCount(1);
}

TEST(GentlModules, InterfaceInfoKeepsItsTextsAndOpensAnew)
{
    gentltest::LoadedFixture fx;
    auto tl = fx.producer->openTransportLayer();
    auto info = tl->getInterface("IF0");
    // Set only after the info object exists. From here on, each answer that still succeeds cannot
    // have come from TLGetInterfaceInfo.
    fx.hooks.setFault("TLGetInterfaceInfo", -1010);
    EXPECT_EQ("Interface IF0", info->getDisplayName());
    auto a = info->open();
    auto b = info->open();
    // Both results are still held, so different pointers mean two separate objects, and the count
    // below shows that each open reached the producer.
    EXPECT_NE(a, b);
    EXPECT_EQ(2u, fx.hooks.count("TLOpenInterface"));
    // A new listing reads the interface texts again and therefore runs into the fault that the
    // existing info object did not notice.
    EXPECT_THROW(tl->getInterfaces(), IoException);
}

TEST(GentlModules, ClosingIsDoneOnceAndNeverBelowAClosedModule)
{
    {
        Chain c;
        c.device->close();
        c.device->close();
        c.iface->close();
        c.iface->close();
        c.tl->close();
        // Counted while the Chain is still alive, so these are the explicit closes alone. The
        // repeated close of each module added no producer call.
        EXPECT_EQ(1u, c.hooks.count("DevClose"));
        EXPECT_EQ(1u, c.hooks.count("IFClose"));
        EXPECT_EQ(1u, c.hooks.count("TLClose"));
    }
    {
        // The transport layer first: its children are never closed one by one,
        // not even by their destructors.
        Chain c;
        auto hooks = c.hooks;
        c.tl->close();
        // Neither child was closed itself. Both report closed because a module above them is.
        EXPECT_TRUE(c.iface->isClosed());
        EXPECT_TRUE(c.device->isClosed());
        EXPECT_FALSE(c.device->isOpen());
        // Dropping the last references runs the destructors now, before the counts are read.
        c.device.reset();
        c.iface.reset();
        EXPECT_EQ(0u, hooks.count("DevClose"));
        EXPECT_EQ(0u, hooks.count("IFClose"));
        EXPECT_EQ(1u, hooks.count("TLClose"));
    }
    {
        // Destruction closes a module that is still open.
        Chain c;
        auto hooks = c.hooks;
        c.device.reset();
        // The interface and transport layer are still open here, so the device's destructor may
        // reach the producer and does so once.
        EXPECT_EQ(1u, hooks.count("DevClose"));
    }
}

TEST(GentlModules, ClosedChainsRaiseTheirTexts)
{
    {
        Chain c;
        c.device->close();
        EXPECT_EQ("Device is closed, cannot return handle (ID: -10002)", closedText([&] { c.device->getHandle(); }));
    }
    {
        Chain c;
        c.iface->close();
        EXPECT_EQ("Interface is closed, cannot return handle (ID: -10002)", closedText([&] { c.iface->getHandle(); }));
        // The device itself was not closed. The text names the link that broke, interface to
        // device, and not the object that was asked.
        EXPECT_EQ("Interface is closed, cannot access device (ID: -10002)", closedText([&] { c.device->getHandle(); }));
    }
    {
        Chain c;
        c.tl->close();
        EXPECT_EQ("TransportLayer is closed, cannot return handle (ID: -10002)",
                  closedText([&] { c.tl->getHandle(); }));
        // Asked two levels below the closed module, the device still reports the topmost break,
        // between transport layer and interface. The text therefore speaks of TLInterface although
        // a device handle was wanted.
        EXPECT_EQ("TransportLayer is closed, cannot access TLInterface (ID: -10002)",
                  closedText([&] { c.device->getHandle(); }));
    }
    {
        Chain c;
        c.producer->close();
        // With the producer closed, the three levels give the same text, because the break lies
        // above all of them.
        const std::string text = "The parent GenTL Producer object has been closed. Cannot access anything the "
                                 "TransportLayer object provides us. (ID: -10002)";
        EXPECT_EQ(text, closedText([&] { c.tl->getHandle(); }));
        EXPECT_EQ(text, closedText([&] { c.iface->getHandle(); }));
        EXPECT_EQ(text, closedText([&] { c.device->getHandle(); }));
        // Closing the producer does not close its transport layers through TLClose.
        EXPECT_EQ(0u, c.hooks.count("TLClose"));
    }
}

TEST(GentlModules, ProducerErrorsArriveAsTheirExceptionClass)
{
    // One row: the producer function to fail, the code it returns and a wrapper call that has to
    // pass through that function.
    struct Case {
        const char* function;
        int code;
        std::function<void(Chain&)> call;
    };
    // The codes differ from row to row, so an exception carrying a fixed or leftover code would
    // not match.
    const std::vector<Case> cases = {
        {"TLGetNumInterfaces", -1006, [](Chain& c) { c.tl->TLGetNumInterfaces(); }},
        {"TLOpenInterface", -1004, [](Chain& c) { c.tl->TLOpenInterface("IF0"); }},
        {"TLUpdateInterfaceList", -1011, [](Chain& c) { c.tl->updateInterfaceList(10); }},
        {"IFGetInfo", -1010, [](Chain& c) { c.iface->getDisplayName(); }},
        {"IFGetNumDevices", -1002, [](Chain& c) { c.iface->getDeviceList(); }},
        {"IFUpdateDeviceList", -1022, [](Chain& c) { c.iface->updateDeviceList(10); }},
        {"IFGetDeviceInfo", -1007, [](Chain& c) { c.iface->getDevice("DEV1")->getModel(); }},
        {"IFOpenDevice", -1005, [](Chain& c) { c.iface->getDevice("DEV1")->open(GenTL::DEVICE_ACCESS_CONTROL); }},
        {"DevGetInfo", -1014, [](Chain& c) { c.device->getVendor(); }},
        {"DevGetPort", -1009, [](Chain& c) { c.device->getRemotePort(); }},
        {"DevGetNumDataStreams", -1003, [](Chain& c) { c.device->getDataStreamIDs(); }},
        {"DevOpenDataStream", -1020, [](Chain& c) { c.device->openDataStream("Stream0"); }},
        {"GCRegisterEvent", -1021, [](Chain& c) { c.device->registerEvent(GenTL::EVENT_ERROR); }},
        {"GCGetPortInfo", -1015, [](Chain& c) { c.tl->getPort()->getName(); }},
        {"GCGetNumPortURLs", -1016, [](Chain& c) { c.iface->getPort()->getNumPortURLs(); }},
    };
    for (const Case& testCase : cases) {
        // A new Chain for each row keeps the fault and the state of one case out of the next.
        Chain c;
        c.hooks.setFault(testCase.function, testCase.code);
        try {
            testCase.call(c);
            // Non-fatal, so the remaining rows still run after one row fails.
            ADD_FAILURE() << testCase.function << ": no exception";
        } catch (const GenTLException& e) {
            // One handler for the base class serves all rows. What is compared is the code and the
            // message, with the function name added to identify the row.
            EXPECT_EQ(testCase.code, e.errorCode) << testCase.function;
            // The producer's text of the failure is part of the message.
            EXPECT_NE(std::string::npos, std::string(e.what()).find(std::string(testCase.function) + " failed on purpose"))
                << e.what();
        }
    }
}

// A producer's own codes (GC_ERR_CUSTOM_ID and below) and codes GenTL does
// not define are failures of every call whose outputs are used: the
// exception carries the producer's code and its text, and nothing read comes
// back as a value.
TEST(GentlModules, ProducerSpecificCodesAreFailures)
{
    // Holds no code of its own: the outer loop runs each row with each code.
    struct Case {
        const char* function;
        std::function<void(Chain&)> call;
    };
    const std::vector<Case> cases = {
        {"GCReadPort", [](Chain& c) { uint32_t v = 0; c.device->getRemotePort()->Read(&v, 0xA3E4, sizeof(v)); }},
        {"GCWritePort", [](Chain& c) { const uint32_t v = 1; c.device->getRemotePort()->Write(&v, 0xA3E4, sizeof(v)); }},
        {"GCGetPortInfo", [](Chain& c) { c.device->getRemotePort()->isBigEndian(); }},
        {"GCGetPortURLInfo",
         [](Chain& c) {
             // The URL is set within the call, so that index 0 has an entry when the call is
             // repeated without the fault.
             c.hooks.setUrls(3, "LOCAL:camera.xml;8000;1F4");
             c.device->getRemotePort()->getUrl(0);
         }},
        {"GCGetNumPortURLs", [](Chain& c) { c.iface->getPort()->getNumPortURLs(); }},
        {"GCGetInfo", [](Chain& c) { c.producer->getVendor(); }},
        {"TLGetNumInterfaces", [](Chain& c) { c.tl->TLGetNumInterfaces(); }},
        {"TLGetInterfaceInfo", [](Chain& c) { c.tl->getInterfaces(); }},
        {"IFGetInfo", [](Chain& c) { c.iface->getDisplayName(); }},
        {"IFGetDeviceInfo", [](Chain& c) { c.iface->getDevice("DEV1")->getModel(); }},
        {"IFOpenDevice", [](Chain& c) { c.iface->getDevice("DEV1")->open(GenTL::DEVICE_ACCESS_CONTROL); }},
        {"DevGetInfo", [](Chain& c) { c.device->getSerialNumber(); }},
        {"DevGetPort", [](Chain& c) { c.device->getRemotePort(); }},
        {"DevGetNumDataStreams", [](Chain& c) { c.device->getDataStreamIDs(); }},
        {"DSGetInfo", [](Chain& c) { c.device->openDataStream(0u)->getNumDelivered(); }},
    };
    // The third code has its top bit set, so the cast turns it into the int -251658240 and the
    // list stays one of int. The positive 7 covers a check that would treat only negative codes as
    // failures. Four codes times fifteen rows give sixty runs.
    for (const int code : {-10000, -10042, static_cast<int>(0xF1000000u), 7}) {
        for (const Case& testCase : cases) {
            // Adds function and code to each failure message in this pass. The expectations below
            // do not name them all.
            SCOPED_TRACE(std::string(testCase.function) + " " + std::to_string(code));
            Chain c;
            c.hooks.setFault(testCase.function, code);
            try {
                testCase.call(c);
                ADD_FAILURE() << "no exception";
            } catch (const GenTLException& e) {
                EXPECT_EQ(code, e.errorCode);
                EXPECT_NE(std::string::npos, std::string(e.what()).find(std::string(testCase.function) + " failed on purpose"))
                    << e.what();
            }
            // Once the fault ends the same call answers.
            c.hooks.setFault(testCase.function, 0);
            // Repeated on the same Chain, so a failed call must not leave anything behind that
            // blocks the next one, such as a device that counts as open.
            EXPECT_NO_THROW(testCase.call(c));
        }
    }
}

TEST(GentlModules, PortsAnswerInfoAndAccessRegisters)
{
    Chain c;
    auto port = c.device->getRemotePort();
    // Without a forced refresh the device returns the port it already made.
    EXPECT_EQ(port, c.device->getRemotePort(false));
    EXPECT_EQ("Device", port->getName());
    EXPECT_EQ("DeviceID", port->getID());
    EXPECT_EQ("Velmarinth", port->getVendor());
    EXPECT_EQ("Fixture", port->getModel());
    EXPECT_EQ("GEV", port->getTLType());
    EXPECT_EQ("Module", port->getModule());
    EXPECT_EQ("1.0", port->getVersion());
    EXPECT_TRUE(port->isLittleEndian());
    EXPECT_FALSE(port->isBigEndian());
    EXPECT_TRUE(port->hasReadAccess());
    EXPECT_TRUE(port->hasWriteAccess());
    EXPECT_FALSE(port->isAccessNA());
    EXPECT_FALSE(port->isAccessNI());
    EXPECT_EQ(GenApi::RW, port->GetAccessMode());
    c.hooks.setBigEndian(3, 1);
    // The same port object gives a new answer, so the byte order is asked again and not kept from
    // the first query.
    EXPECT_TRUE(port->isBigEndian());

    const uint32_t value = 0x12345678;
    port->Write(&value, 0xA3E4, sizeof(value));
    uint32_t stored = 0;
    // Looks at the fixture's memory directly. This shows that Write reached the producer before
    // Read is used, so that two matching mistakes in the port could not cancel out.
    c.hooks.readMemory(3, 0xA3E4, &stored, sizeof(stored));
    EXPECT_EQ(value, stored);
    uint32_t read = 0;
    port->Read(&read, 0xA3E4, sizeof(read));
    EXPECT_EQ(value, read);
    EXPECT_THROW(port->Read(&read, 0x7FFFFFFF, sizeof(read)), InvalidAddressException);

    // Two URLs separated by a line break: index 0 is the LOCAL entry, index 1 the file entry.
    c.hooks.setUrls(3, "LOCAL:camera.xml;8000;1F4\nfile:///x.xml");
    EXPECT_EQ(2u, port->getNumPortURLs());
    EXPECT_EQ("file:///x.xml", port->getUrl(1));
    EXPECT_EQ("LOCAL:camera.xml;8000;1F4", port->GCGetPortURL(port->getHandle()));
    EXPECT_EQ(1u, port->getSchemaVerMajor(0));
    EXPECT_EQ(3u, port->getFileVerMajor(0));
    EXPECT_EQ(4u, port->getFileVerMinor(0));
    EXPECT_EQ(5u, port->getFileVerSubminor(0));
    // The URL's number fields are hexadecimal without a prefix: "8000" is 0x8000 and "1F4" is
    // 0x1F4, that is 500 bytes. Read as decimal, the first would give 8000 instead of 32768.
    EXPECT_EQ(0x8000u, port->getFileRegisterAddress(0));
    EXPECT_EQ(0x1F4u, port->getFileSize(0));
    EXPECT_EQ(0u, port->getScheme(0));
    EXPECT_EQ("camera.xml", port->getFilename(0));
    // A SHA-1 hash is 20 bytes long. The buffer starts zeroed, so 0xAB in the last byte shows that
    // the copy ran to the end.
    uint8_t hash[20] = {};
    EXPECT_EQ(20u, port->getFileSha1Hash(0, hash, sizeof(hash)));
    EXPECT_EQ(0xAB, hash[19]);
    EXPECT_THROW(port->getUrl(5), InvalidIndexException);

    // A refreshed remote port replaces the cached one.
    auto fresh = c.device->getRemotePort(true);
    // The old port is still held, so its address cannot have been reused and the comparison is
    // meaningful.
    EXPECT_NE(port, fresh);
    EXPECT_EQ(fresh, c.device->getRemotePort(false));

    // A module's stored port is made once unless forced.
    auto local = c.device->createPort(false);
    EXPECT_EQ(local, c.device->createPort(false));
    EXPECT_NE(local, c.device->createPort(true));

    c.device->close();
    // This port was replaced in the cache above, yet it still follows the state of its device.
    EXPECT_EQ("Device is closed, cannot return handle (ID: -10002)", closedText([&] { port->getName(); }));
    EXPECT_THROW(c.device->createPort(false)->isBigEndian(), ClosedException);
}

TEST(GentlModules, StoredPortsDoNotKeepTheirModuleAlive)
{
    gentltest::LoadedFixture fx;
    std::weak_ptr<TransportLayer> weak;
    std::shared_ptr<ConcretePort> stored;
    {
        auto tl = fx.producer->openTransportLayer();
        // The module stores this port. If the port owned the module in return, the two would keep
        // each other alive and TLClose would never be called.
        stored = tl->createPort(false);
        weak = tl;
    }
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(1u, fx.hooks.count("TLClose"));
    // A port that outlives its module refuses to reach the producer.
    uint32_t value = 0;
    // The port object is still valid here, only its module is gone. The result is an exception
    // instead of a call with a stale handle.
    EXPECT_THROW(stored->Read(&value, 0, 4), ClosedException);
    EXPECT_THROW(stored->getName(), ClosedException);

    // A port handed out to a caller keeps its module.
    std::shared_ptr<ConcretePort> handedOut;
    {
        auto tl = fx.producer->openTransportLayer();
        handedOut = tl->getPort();
        weak = tl;
    }
    // The local pointer is gone, so only the port can be keeping the transport layer alive.
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ("TLPort", handedOut->getName());
}

TEST(GentlModules, ModulesNotOwnedBySharedPointersRefuseToHandThemselvesOut)
{
    gentltest::LoadedFixture fx;
    void* library = fx.producer->getNativeProducerHandle();
    // Built on the stack, so no shared pointer owns it. The calls below need a shared pointer to
    // the module itself, and asking for one here throws std::bad_weak_ptr.
    TransportLayer plain(fx.producer, library);
    EXPECT_THROW(plain.getInterfaces(), std::bad_weak_ptr);
    EXPECT_THROW(plain.registerEvent(GenTL::EVENT_ERROR), std::bad_weak_ptr);
    EXPECT_THROW(plain.getPort(), std::bad_weak_ptr);
}

TEST(GentlModules, ConstructorsAndDestructorsTraceWhileTracingIsOn)
{
    enableTracing(true);
    gentltest::StderrCapture capture;
    {
        Chain c;
        auto stream = c.device->openDataStream(0u);
    }
    enableTracing(false);
    const std::string text = capture.text();
    // Each line is searched for separately, so their order is not checked. The line break in each
    // entry ties the match to the end of a line.
    for (const char* line : {"TransportLayer()\n", "InterfaceInfo(IF0)\n", "TLOpenInterface()\n", "TLInterface()\n",
                             "DeviceInfo(DEV0)\n", "IFOpenDevice()\n", "Device()\n", "~DeviceInfo(DEV0)\n",
                             "DevOpenDataStream()\n", "DataStream()\n", "~DataStream()\n", "DSClose()\n",
                             "DevClose()\n", "~Device()\n", "~TLInterface()\n", "~TransportLayer()\n"}) {
        EXPECT_NE(std::string::npos, text.find(line)) << line;
    }
}
