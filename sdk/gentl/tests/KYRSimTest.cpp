// The consumer layer against the simulated camera producer: every module
// level, every description, events and a stream.

#include "TestSupport.h"

#include "gentl/FeatureList.h"
#include "gentl/GenTLException.h"
#include "gentl/TLBuffer.h"
#include "gentl/TLDataStream.h"
#include "gentl/TLDevice.h"
#include "gentl/TLEvent.h"
#include "gentl/TLInterface.h"
#include "gentl/TLNewBufferEvent.h"
#include "gentl/TLPort.h"
#include "gentl/Tracing.h"
#include "gentl/TransportLayer.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace GenTLCpp;

namespace {

// Runs the consumer layer against a simulated camera whose library also exports control functions:
// one fires events, one counts calls, one slows calls down. One helper loads the library and opens
// everything down to the device; a second adds a stream, a buffer, an event and a port for each
// level. The tests move from opening and descriptions to events and image delivery. The last one
// holds a close inside the producer and checks from other threads what the layer still hands out
// meanwhile.
typedef int (*PSimFireEvent)(const char*, int, int32_t, uint64_t, const char*);
typedef uint64_t (*PSimCallCount)(const char*);
typedef void (*PSimSetDelay)(const char*, uint32_t);

// Loads the simulated producer and opens its first interface and first device.
struct Sim {
    Sim()
    {
        producer = GenTLProducer::load(std::string(KYR_GENTL_DIR) + "/KYRSim.cti");
        tl = producer->openTransportLayer();
        auto interfaces = tl->getInterfaces();
        if (interfaces.empty()) {
            // Thrown because the ASSERT macros cannot be used in a constructor. It stops the test
            // before an element of an empty list is used.
            throw std::runtime_error("simulated producer lists no interface");
        }
        iface = interfaces[0]->open();
        auto devices = iface->getDeviceList();
        if (devices.empty()) {
            throw std::runtime_error("simulated producer lists no device");
        }
        device = devices[0]->open(GenTL::DEVICE_ACCESS_EXCLUSIVE);
        // A symbol the library does not export gives null here, not an error. The casts are
        // unchecked as well: the typedefs above must agree with the library's own signatures.
        fireEvent = reinterpret_cast<PSimFireEvent>(dlsym(producer->getNativeProducerHandle(), "KYRSim_FireEvent"));
        callCount = reinterpret_cast<PSimCallCount>(dlsym(producer->getNativeProducerHandle(), "KYRSim_CallCount"));
        setDelay = reinterpret_cast<PSimSetDelay>(dlsym(producer->getNativeProducerHandle(), "KYRSim_SetDelay"));
    }
    // Destroyed last, after the device, interface and system module that came out of it.
    std::shared_ptr<GenTLProducer> producer;
    std::shared_ptr<TransportLayer> tl;
    std::shared_ptr<TLInterface> iface;
    std::shared_ptr<Device> device;
    PSimFireEvent fireEvent = nullptr;
    PSimCallCount callCount = nullptr;
    PSimSetDelay setDelay = nullptr;
};

// Every level below the system module, with a stream that has a buffer and a
// new-buffer event.
struct OpenChain {
    // The stream supplies the size for the buffer and registers the event, so both can only be
    // made after it. The ports are created while everything is open, since a closing module no
    // longer hands them out.
    OpenChain()
        : stream(sim.device->openDataStream(0u)),
          buffer(stream->allocAndAnnounceBuffer(stream->getPayloadSize(), nullptr)),
          event(stream->registerNewBufferEvent()), systemPort(sim.tl->createPort(false)),
          interfacePort(sim.iface->createPort(false)), devicePort(sim.device->createPort(false)),
          remotePort(sim.device->getRemotePort(false)), streamPort(stream->getDescriptionPort())
    {
    }
    // Has to stay the first member: members are initialised in the order of declaration, and the
    // initialisers below use it.
    Sim sim;
    std::shared_ptr<DataStream> stream;
    std::shared_ptr<Buffer> buffer;
    std::shared_ptr<NewBufferEvent> event;
    std::shared_ptr<ConcretePort> systemPort;
    std::shared_ptr<ConcretePort> interfacePort;
    std::shared_ptr<ConcretePort> devicePort;
    std::shared_ptr<ConcretePort> remotePort;
    std::shared_ptr<ConcretePort> streamPort;
};

// A register read through the port, as a node map makes it.
void readThrough(const std::shared_ptr<ConcretePort>& port)
{
    uint32_t value = 0;
    // The value read is dropped; callers only care whether the read is let through or throws.
    port->Read(&value, 0x100, sizeof(value));
}

// True only for ClosedException. A use that succeeds gives false, and any other exception passes
// through and fails the test.
bool refusedAsClosed(const std::function<void()>& use)
{
    try {
        use();
    } catch (const ClosedException&) {
        return true;
    }
    return false;
}

} // namespace

TEST(GentlSim, LoadsBindsAndOpensEveryLevel)
{
    // Must exist before the producer is loaded, because messages about functions that could not be
    // bound would be logged during loading.
    gentltest::LogCapture log;
    Sim sim;
    EXPECT_TRUE(sim.producer->isOpen());
    EXPECT_EQ("KYRSim.cti", sim.producer->getTLId());
    EXPECT_EQ(1u, sim.producer->getGenTLVersionMajor());
    EXPECT_EQ("Velmarinth", sim.device->getVendor());
    EXPECT_FALSE(sim.device->getSerialNumber().empty());
    EXPECT_EQ(1u, sim.device->getDataStreamIDs().size());
    auto stream = sim.device->openDataStream(0u);
    ASSERT_NE(nullptr, stream);
    EXPECT_FALSE(stream->getID().empty());
    // The simulated producer exports every function the layer binds.
    for (const auto& message : log.messages()) {
        EXPECT_EQ(std::string::npos, message.find("not exported")) << message;
    }
}

TEST(GentlSim, EveryModuleAnnouncesADescription)
{
    Sim sim;
    auto stream = sim.device->openDataStream(0u);
    std::vector<std::shared_ptr<ConcretePort>> ports = {sim.tl->createPort(false), sim.iface->createPort(false),
                                                        sim.device->createPort(false), sim.device->getRemotePort(),
                                                        stream->createPort(false)};
    for (auto& port : ports) {
        const std::string xml = RetrieveXml(port.get());
        EXPECT_NE(std::string::npos, xml.find("RegisterDescription")) << port->getName();
        // A node map connects to its port by name, so each description has to contain the name of
        // the port it was read through.
        EXPECT_NE(std::string::npos, xml.find(port->getName())) << port->getName();
    }
    EXPECT_EQ("Device", sim.device->getRemotePort()->getName());
    EXPECT_NE(std::string::npos, std::string(stream->RetrieveXmlFromDataStream()).find("RegisterDescription"));
}

TEST(GentlSim, ModuleEventsArriveAndKillEndsAWait)
{
    Sim sim;
    ASSERT_NE(nullptr, sim.fireEvent);
    auto event = sim.device->registerEvent(GenTL::EVENT_ERROR);
    ASSERT_EQ(0, sim.fireEvent(nullptr, 2, GenTL::EVENT_ERROR, 0x1234, "sensor too warm"));
    // At least 64 bytes even if the event reports a smaller maximum: 0 gives 64, 200 gives 200.
    std::vector<uint8_t> data(std::max<uint64_t>(event->getSizeMax(), 64));
    size_t size = data.size();
    // The size goes in as the capacity and comes back as the bytes delivered, which the next line
    // needs to read the number out of the data.
    event->getData(data.data(), &size, 1000);
    EXPECT_EQ(0x1234u, event->getDataNumID(data.data(), size));

    // An exception that left the thread function would end the process, so it is carried over to
    // the test thread.
    std::exception_ptr caught;
    std::thread waiter([&] {
        try {
            size_t n = data.size();
            // The waiting thread fills a buffer of its own and so never writes to the one the test
            // used above.
            std::vector<uint8_t> local(n);
            event->getData(local.data(), &n, GENTL_INFINITE);
        } catch (...) {
            caught = std::current_exception();
        }
    });
    // Nothing makes sure that the thread is already waiting. The kill has to end a wait that
    // starts later as well, or the join would block for ever.
    event->kill();
    waiter.join();
    // Rethrowing an empty exception pointer is undefined, so this has to end the test if the wait
    // returned normally.
    ASSERT_TRUE(caught);
    EXPECT_THROW(std::rethrow_exception(caught), AbortException);
    event->unregister();
}

TEST(GentlSim, StreamAnnouncesQueuesStartsStopsAndCloses)
{
    Sim sim;
    auto stream = sim.device->openDataStream(0u);
    auto event = stream->registerNewBufferEvent();
    const size_t payload = stream->getPayloadSize();
    ASSERT_GT(payload, 0u);
    std::vector<std::shared_ptr<Buffer>> buffers;
    for (int i = 0; i < 3; ++i) {
        buffers.push_back(stream->allocAndAnnounceBuffer(payload, nullptr));
        EXPECT_EQ(0, stream->queueBuffer(buffers.back(), false));
    }
    EXPECT_EQ(3u, stream->getNumAnnounced());
    EXPECT_EQ(0, stream->startAcquisition(GenTL::ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE));
    EXPECT_TRUE(stream->isGrabbing());
    // Without the camera's AcquisitionStart nothing is delivered.
    EXPECT_THROW(event->getData(0), TimeoutException);

    std::exception_ptr caught;
    std::thread waiter([&] {
        try {
            event->getData(GENTL_INFINITE);
        } catch (...) {
            caught = std::current_exception();
        }
    });
    // The stream keeps grabbing while the wait is killed; ending a wait and stopping the
    // acquisition are separate steps.
    event->kill();
    waiter.join();
    EXPECT_THROW(std::rethrow_exception(caught), AbortException);

    // Stop, discard, revoke: the discard takes the buffers out of the queues first, because a
    // GenTL producer may refuse to revoke a buffer that is still queued.
    EXPECT_EQ(0, stream->stopAcquisition(GenTL::ACQ_STOP_FLAGS_KILL));
    EXPECT_EQ(0, stream->flushQueue(GenTL::ACQ_QUEUE_ALL_DISCARD));
    for (auto& b : buffers) {
        stream->revokeBuffer(b);
    }
    EXPECT_EQ(0u, stream->getNumAnnounced());
    // Lets go of the event before the stream it was registered on is closed.
    event.reset();
    stream->close();
    EXPECT_TRUE(stream->isClosed());
}

TEST(GentlSim, CameraDeliversIntoQueuedBuffersThroughTheRemoteNodeMap)
{
    Sim sim;
    auto map = sim.device->getRemoteNodeMap();
    ASSERT_NE(nullptr, map);
    auto stream = sim.device->openDataStream(0u);
    auto event = stream->registerNewBufferEvent();
    const size_t payload = stream->getPayloadSize();
    std::vector<std::shared_ptr<Buffer>> buffers;
    // Only the addresses matter: each buffer gets its own user pointer, so a mix-up between
    // buffers is noticed on delivery.
    int tags[2] = {};
    for (int i = 0; i < 2; ++i) {
        buffers.push_back(stream->allocAndAnnounceBuffer(payload, &tags[i]));
        ASSERT_EQ(0, stream->queueBuffer(buffers.back(), false));
    }
    // The receiving side starts before the camera, so that the stream is ready when the first
    // frame arrives.
    ASSERT_EQ(0, stream->startAcquisition(GenTL::ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE));
    // Four frames are awaited below, so the camera must go on sending after the first.
    GenApi::CEnumerationPtr(map->GetNode("AcquisitionMode"))->FromString("Continuous");
    GenApi::CCommandPtr(map->GetNode("AcquisitionStart"))->Execute();

    uint64_t lastFrame = 0;
    for (int frame = 0; frame < 4; ++frame) {
        auto [handle, user] = event->getData(10000);
        std::shared_ptr<Buffer> delivered;
        for (auto& b : buffers) {
            // The event hands out only the producer's handle and the user pointer, so the buffer
            // object is looked up by its handle.
            if (b->getHandle() == handle) {
                delivered = b;
            }
        }
        ASSERT_NE(nullptr, delivered);
        EXPECT_EQ(delivered->getUserData(), user);
        EXPECT_EQ(payload, delivered->getSizeFilled());
        // Frame IDs must rise but may skip values, and as the comparison starts at 0 the first one
        // must be at least 1.
        EXPECT_GT(delivered->getFrameID(), lastFrame);
        lastFrame = delivered->getFrameID();
        // One part: the whole image, from the buffer's base.
        EXPECT_EQ(1u, delivered->getNumBufferParts());
        EXPECT_EQ(0u, delivered->getPartDataOffset(0));
        EXPECT_EQ(delivered->getDataSize(), delivered->getPartDataSize(0));
        EXPECT_EQ(static_cast<uint64_t>(GenTL::PART_DATATYPE_2D_IMAGE), delivered->getPartDataType(0));
        EXPECT_EQ(delivered->getPixelFormat(), delivered->getPartDataFormat(0));
        EXPECT_EQ(delivered->getWidth(), delivered->getPartWidth(0));
        EXPECT_EQ(delivered->getHeight(), delivered->getPartHeight(0));
        EXPECT_EQ(delivered->getHeight(), delivered->getPartDeliveredImageHeight(0));
        // With a single part the only valid index is 0, so 1 is the first one that must be
        // refused.
        EXPECT_THROW(delivered->getPartWidth(1), InvalidIndexException);
        // There are two buffers for four frames. Without handing each one back, the third wait
        // would find nothing to fill and time out.
        ASSERT_EQ(0, stream->queueBuffer(delivered, false));
    }
    // At least four: the camera keeps running and may have delivered another frame since the last
    // one was fetched.
    EXPECT_GE(stream->getNumDelivered(), 4);

    // Shut down in the opposite order: the camera stops sending before the stream stops receiving.
    GenApi::CCommandPtr(map->GetNode("AcquisitionStop"))->Execute();
    EXPECT_EQ(0, stream->stopAcquisition(GenTL::ACQ_STOP_FLAGS_KILL));
    EXPECT_EQ(0, stream->flushQueue(GenTL::ACQ_QUEUE_ALL_DISCARD));
    for (auto& b : buffers) {
        stream->revokeBuffer(b);
    }
    // The event belongs to the stream, so it is unregistered while the stream is still open.
    event->unregister();
    stream->close();
}

// A close is claimed before the producer's close is called: while that call
// runs (the producer takes its time here), the module and everything below
// it hand no producer handle out and their ports let no register access
// through, and a second close, from another thread, does not reach the
// producer again and returns once the first close has ended.
TEST(GentlSim, AModuleBeingClosedGivesNoHandleAndIsClosedInTheProducerOnce)
{
    using Use = std::pair<const char*, std::function<bool(OpenChain&)>>;
    // Pairs a label with a check that is true when the use is refused as closed, so that the cases
    // below can be put together from the same checks.
    auto refuses = [](const char* what, std::function<void(OpenChain&)> use) {
        // The inner function is captured by value because the check outlives the parameter it came
        // from.
        return Use{what, [use](OpenChain& c) { return refusedAsClosed([&] { use(c); }); }};
    };
    const Use interfaceHandle = refuses("interface handle", [](OpenChain& c) { c.sim.iface->getHandle(); });
    const Use deviceHandle = refuses("device handle", [](OpenChain& c) { c.sim.device->getHandle(); });
    const Use streamOpen = refuses("stream open", [](OpenChain& c) { c.sim.device->openDataStream(0u); });
    const Use remotePort = refuses("remote port", [](OpenChain& c) { c.sim.device->getRemotePort(true); });
    const Use streamHandle = refuses("stream handle", [](OpenChain& c) { c.stream->getHandle(); });
    const Use bufferHandle = refuses("buffer handle", [](OpenChain& c) { c.buffer->getHandle(); });
    const Use streamEvent =
        refuses("event registration", [](OpenChain& c) { c.stream->registerEvent(GenTL::EVENT_ERROR); });
    // An event is asked for its state and throws nothing, so the answer is inverted to fit the
    // other checks: true means no longer usable.
    const Use monitoring{"monitoring", [](OpenChain& c) { return !c.event->isMonitoring(); }};
    const Use systemRead = refuses("system port read", [](OpenChain& c) { readThrough(c.systemPort); });
    const Use interfaceRead = refuses("interface port read", [](OpenChain& c) { readThrough(c.interfacePort); });
    const Use deviceRead = refuses("device port read", [](OpenChain& c) { readThrough(c.devicePort); });
    const Use remoteRead = refuses("remote port read", [](OpenChain& c) { readThrough(c.remotePort); });
    const Use streamRead = refuses("stream port read", [](OpenChain& c) { readThrough(c.streamPort); });
    struct Case {
        const char* module;
        // The producer function behind the close; the same name is used to delay it and to count
        // its calls.
        const char* producerClose;
        std::function<void(OpenChain&)> close;
        std::function<bool(OpenChain&)> ended;
        // What must be refused: uses of the closing module and of what lies below it. Levels above
        // are left out: the device case, for example, does not list the interface handle or its
        // port.
        std::vector<Use> refusedWhileClosing;
    };
    const std::vector<Case> cases = {
        {"producer", "GCCloseLib", [](OpenChain& c) { c.sim.producer->close(); },
         [](OpenChain& c) { return c.sim.producer->isClosed(); },
         {systemRead, interfaceRead, deviceRead, remoteRead, streamRead}},
        {"system module", "TLClose", [](OpenChain& c) { c.sim.tl->close(); },
         [](OpenChain& c) { return c.sim.tl->isClosed(); },
         {interfaceHandle, deviceHandle, streamHandle, systemRead, interfaceRead, deviceRead, remoteRead, streamRead}},
        {"interface", "IFClose", [](OpenChain& c) { c.sim.iface->close(); },
         [](OpenChain& c) { return c.sim.iface->isClosed(); },
         {interfaceHandle, deviceHandle, streamHandle, bufferHandle, interfaceRead, deviceRead, remoteRead,
          streamRead}},
        {"device", "DevClose", [](OpenChain& c) { c.sim.device->close(); },
         [](OpenChain& c) { return c.sim.device->isClosed(); },
         {deviceHandle, streamOpen, remotePort, streamHandle, bufferHandle, deviceRead, remoteRead, streamRead}},
        {"data stream", "DSClose", [](OpenChain& c) { c.stream->close(); },
         [](OpenChain& c) { return c.stream->isClosed(); }, {streamHandle, bufferHandle, streamEvent, streamRead}},
        {"event", "GCUnregisterEvent", [](OpenChain& c) { c.event->unregister(); },
         [](OpenChain& c) { return c.event->isUnregistered(); }, {monitoring}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        // A new chain for each case, because the close under test leaves the previous one
        // unusable.
        OpenChain chain;
        ASSERT_NE(nullptr, chain.sim.setDelay);
        // The counter need not start at zero, so only the difference counts.
        const uint64_t before = chain.sim.callCount(c.producerClose);
        chain.sim.setDelay(c.producerClose, 300);
        std::thread first([&] { c.close(chain); });
        // Waits until the first close has entered the producer. The delay holds it there, so the
        // checks that follow run while the close is under way.
        while (chain.sim.callCount(c.producerClose) == before) {
            std::this_thread::yield();
        }
        for (const Use& use : c.refusedWhileClosing) {
            // EXPECT and not ASSERT: leaving the test here would destroy a thread that has not
            // been joined, which ends the process.
            EXPECT_TRUE(use.second(chain)) << use.first;
        }
        std::thread second([&] { c.close(chain); });
        // Joined before the first thread on purpose. If the second close came back early, the
        // module would not yet report its end in the next line.
        second.join();
        EXPECT_TRUE(c.ended(chain)) << "the second close returned before the first had ended";
        first.join();
        // Taken back before the chain is destroyed, so that later closes are not held up.
        chain.sim.setDelay(c.producerClose, 0);
        // Two threads closed the module, but the producer was called once.
        EXPECT_EQ(before + 1, chain.sim.callCount(c.producerClose));
        for (const Use& use : c.refusedWhileClosing) {
            // The same uses are tried again: the refusal must not end when the close has finished.
            EXPECT_TRUE(use.second(chain)) << use.first << " once closed";
        }
    }
}
