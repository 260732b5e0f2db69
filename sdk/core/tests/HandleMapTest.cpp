/*
 * Exercises the table that gives out integer handles for GenTL modules, against a simulated camera
 * reached through a real producer library. The fixture opens the chain from producer to device,
 * and the tests store parts of it and look them up by handle, by object type, by module level or
 * by the producer's own buffer handle. Children are stored under the handle of their parent, so a
 * device must be stored before its stream, and a stream before its buffers. The table is one
 * shared instance, which is why it is emptied after each test while the fixture still holds its
 * modules.
 */
#include "core/HandleMap.h"
#include "kyrDiscovery.h"
#include "kyrLibrary.h"

#include "gentl/GenTLProducer.h"
#include "gentl/TLBuffer.h"
#include "gentl/TLDataStream.h"
#include "gentl/TLDevice.h"
#include "gentl/TLInterface.h"
#include "gentl/TransportLayer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

using namespace KYR;
using namespace GenTLCpp;

namespace {

// One simulated camera opened through the GenTL layer.
struct OpenedCamera {
    // Members are destroyed in reverse order, so the references held here go from the device up to
    // the producer, children before parents.
    std::shared_ptr<GenTLProducer> producer;
    std::shared_ptr<TransportLayer> tl;
    std::shared_ptr<TLInterface> iface;
    std::shared_ptr<Device> device;
};

class HandleMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is taken as one directory, not as a list of paths: with /opt/sim the producer
        // is loaded from /opt/sim/KYRSim.cti.
        const char* dir = std::getenv("GENICAM_GENTL64_PATH");
        ASSERT_NE(dir, nullptr);
        camera.producer = GenTLProducer::load(std::string(dir) + "/KYRSim.cti");
        camera.tl = camera.producer->openTransportLayer();
        auto interfaces = camera.tl->getInterfaces();
        ASSERT_FALSE(interfaces.empty());
        camera.iface = interfaces.front()->open();
        auto devices = camera.iface->getDeviceList();
        ASSERT_FALSE(devices.empty());
        camera.device = devices.front()->open(GenTL::DEVICE_ACCESS_EXCLUSIVE);
        map = HandleMap::getInstance();
    }
    // Runs before the fixture's members are destroyed, so the table drops its references while the
    // camera still holds its own to the same modules.
    void TearDown() override { map->resetAll(); }

    OpenedCamera camera;
    HandleMap* map = nullptr;
};

} // namespace

// Storing a device enters its transport layer and interface along with it, each under a handle of
// its own. Only the device's handle is returned; the others have to be asked for by type.
TEST_F(HandleMapTest, DeviceFamilyAndOneLevelRemoval)
{
    kyrHandle dev = 0;
    ASSERT_EQ(map->storeAllDeviceHandles(camera.tl, camera.iface, camera.device, dev), KYR_SUCCESS);
    EXPECT_EQ(dev, 1u); // the first handle of the process

    // The same device twice is refused; the same interface again for an
    // interface handle is refused too, as the device lists it already.
    kyrHandle again = 0;
    EXPECT_EQ(map->storeAllDeviceHandles(camera.tl, camera.iface, camera.device, again), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(map->storeAllTLInterfaceHandles(camera.tl, camera.iface, again), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(map->storeAllDeviceHandles(nullptr, camera.iface, camera.device, again), KYR_ERR_INVALID_PARAMETER);

    std::shared_ptr<Device> device;
    EXPECT_EQ(map->getObj(dev, device), KYR_SUCCESS);
    EXPECT_EQ(device, camera.device);
    // The type of the pointer passed in selects what is accepted: a valid handle of another kind
    // counts as not found, and the pointer stays null.
    std::shared_ptr<DataStream> notAStream;
    EXPECT_EQ(map->getObj(dev, notAStream), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(notAStream, nullptr);

    std::vector<kyrHandle> tlHandles, ifHandles, own;
    EXPECT_EQ(map->getAllObjHandles(dev, HandleObj_TransportLayer, tlHandles), KYR_SUCCESS);
    EXPECT_EQ(map->getAllObjHandles(dev, HandleObj_Interface, ifHandles), KYR_SUCCESS);
    EXPECT_EQ(map->getAllObjHandles(dev, HandleObj_Device, own), KYR_SUCCESS);
    ASSERT_EQ(tlHandles.size(), 1u);
    ASSERT_EQ(ifHandles.size(), 1u);
    EXPECT_EQ(own, std::vector<kyrHandle>{dev});
    // Having no object of the requested type is reported as an error code, not as success with an
    // empty list.
    std::vector<kyrHandle> none;
    EXPECT_EQ(map->getAllObjHandles(dev, HandleObj_Buffer, none), KYR_ERR_NOT_FOUND);

    std::vector<std::shared_ptr<TransportLayer>> tls;
    EXPECT_EQ(map->getAllObjs(dev, tls), KYR_SUCCESS);
    ASSERT_EQ(tls.size(), 1u);
    EXPECT_EQ(tls.front(), camera.tl);

    EXPECT_EQ(map->removeObj(dev), KYR_SUCCESS);
    // A BaseModule pointer is not tied to one kind of module, so not found here means that the
    // handle itself is gone.
    std::shared_ptr<BaseModule> module;
    EXPECT_EQ(map->getObj(dev, module), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(map->getObj(tlHandles.front(), module), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(map->getObj(ifHandles.front(), module), KYR_ERR_NOT_FOUND);
    // Removing a handle that was never given out succeeds, so a caller need not check first
    // whether it still exists.
    EXPECT_EQ(map->removeObj(4711), KYR_SUCCESS);

    // Handles are never reused.
    kyrHandle next = 0;
    ASSERT_EQ(map->storeAllDeviceHandles(camera.tl, camera.iface, camera.device, next), KYR_SUCCESS);
    // The first device got 1 and its interface a higher number. A counter that started again at 1
    // after the removal would fail this comparison.
    EXPECT_GT(next, ifHandles.front());
}

TEST_F(HandleMapTest, LevelWalk)
{
    kyrHandle dev = 0;
    ASSERT_EQ(map->storeAllDeviceHandles(camera.tl, camera.iface, camera.device, dev), KYR_SUCCESS);
    // The remote and the local device level both lead to the one Device object; they differ in the
    // port that is meant, not in the module found.
    EXPECT_EQ(getModuleByLevelRecursive(dev, KYR_REMOTE_DEVICE_MODULE).get(), camera.device.get());
    EXPECT_EQ(getModuleByLevelRecursive(dev, KYR_LOCAL_DEVICE_MODULE).get(), camera.device.get());
    EXPECT_EQ(getModuleByLevelRecursive(dev, KYR_INTERFACE_MODULE).get(), camera.iface.get());
    EXPECT_EQ(getModuleByLevelRecursive(dev, KYR_TL_MODULE).get(), camera.tl.get());
    // Nothing is stored under this device yet, so the stream and buffer levels give a null
    // pointer, as does an unknown handle below.
    EXPECT_EQ(getModuleByLevelRecursive(dev, KYR_STREAM_MODULE), nullptr);
    EXPECT_EQ(getModuleByLevelRecursive(dev, KYR_BUFFER_MODULE), nullptr);
    EXPECT_EQ(getModuleByLevelRecursive(9999, KYR_TL_MODULE), nullptr);
}

TEST_F(HandleMapTest, InterfaceHandles)
{
    kyrHandle ifHandle = 0;
    ASSERT_EQ(map->storeAllTLInterfaceHandles(camera.tl, camera.iface, ifHandle), KYR_SUCCESS);
    kyrHandle again = 0;
    EXPECT_EQ(map->storeAllTLInterfaceHandles(camera.tl, camera.iface, again), KYR_ERR_INVALID_PARAMETER);
    // A device on a stored interface is still accepted: only the device is checked.
    kyrHandle dev = 0;
    EXPECT_EQ(map->storeAllDeviceHandles(camera.tl, camera.iface, camera.device, dev), KYR_SUCCESS);
    // The interface was stored once for its own handle and came in again with the device, yet the
    // list by type names it a single time.
    auto interfaces = map->getAllObjsByType<TLInterface>();
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(interfaces.front(), camera.iface);
}

TEST_F(HandleMapTest, ByteOrderOfModules)
{
    kyrHandle dev = 0;
    ASSERT_EQ(map->storeAllDeviceHandles(camera.tl, camera.iface, camera.device, dev), KYR_SUCCESS);
    bool little = false;
    // The handle is already in the table, but the initialisation check comes first. The same
    // handle resolves after kyrInit, which therefore leaves stored entries alone.
    EXPECT_EQ(kyrIsModuleLittleEndian(dev, KYR_REMOTE_DEVICE_MODULE, &little), KYR_ERR_NOT_INITIALIZED);
    ASSERT_EQ(kyrInit(KYR_LOG_NONE, nullptr, nullptr), KYR_SUCCESS);
    // Zero is refused as a parameter, while a nonzero number that nobody was given, such as 12345
    // below, is looked up and not found.
    EXPECT_EQ(kyrIsModuleLittleEndian(0, KYR_REMOTE_DEVICE_MODULE, &little), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(kyrIsModuleLittleEndian(dev, KYR_REMOTE_DEVICE_MODULE, &little), KYR_SUCCESS);
    EXPECT_EQ(kyrIsModuleLittleEndian(dev, KYR_LOCAL_DEVICE_MODULE, &little), KYR_SUCCESS);
    EXPECT_EQ(kyrIsModuleLittleEndian(12345, KYR_REMOTE_DEVICE_MODULE, &little), KYR_ERR_NOT_FOUND);
    std::vector<kyrHandle> tlHandles;
    map->getAllObjHandles(dev, HandleObj_TransportLayer, tlHandles);
    EXPECT_EQ(kyrIsModuleLittleEndian(tlHandles.front(), KYR_REMOTE_DEVICE_MODULE, &little), KYR_ERR_NOT_FOUND);

    // Level 3 takes the handle as a device handle; every other level asks the
    // port of the handle's own module.
    std::shared_ptr<DataStream> stream;
    try {
        stream = camera.device->openDataStream(0u);
    } catch (const std::exception& e) {
        // The skip leaves the test body at once, so the library has to be closed here as well as
        // at the normal end.
        kyrClose();
        GTEST_SKIP() << "producer offers no data stream: " << e.what();
    }
    kyrHandle streamHandle = 0;
    ASSERT_EQ(map->storeForDevice(dev, stream, streamHandle), KYR_SUCCESS);
    // Unlike getModuleByLevelRecursive, this call does not climb from the stream to its device, so
    // the remote device level fails for a stream handle.
    EXPECT_EQ(kyrIsModuleLittleEndian(streamHandle, KYR_REMOTE_DEVICE_MODULE, &little), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(kyrIsModuleLittleEndian(streamHandle, KYR_STREAM_MODULE, &little), KYR_SUCCESS);
    kyrClose();
}

TEST_F(HandleMapTest, StreamsAndBuffers)
{
    kyrHandle dev = 0;
    ASSERT_EQ(map->storeAllDeviceHandles(camera.tl, camera.iface, camera.device, dev), KYR_SUCCESS);
    std::shared_ptr<DataStream> stream;
    try {
        stream = camera.device->openDataStream(0u);
    } catch (const std::exception& e) {
        GTEST_SKIP() << "producer offers no data stream: " << e.what();
    }
    kyrHandle streamHandle = 0;
    // The first argument is the handle of the parent, whatever its kind: a device for a stream
    // here, a stream for a buffer further down.
    ASSERT_EQ(map->storeForDevice(dev, stream, streamHandle), KYR_SUCCESS);
    kyrHandle dup = 0;
    EXPECT_EQ(map->storeForDevice(dev, stream, dup), KYR_ERR_INVALID_PARAMETER);

    kyrHandle parent = 0;
    // The template argument names the type of the child whose handle is passed, not the type of
    // the parent that is returned.
    EXPECT_EQ(map->getParentHandle<DataStream>(streamHandle, parent), KYR_SUCCESS);
    EXPECT_EQ(parent, dev);
    EXPECT_EQ(map->getParentHandle<DataStream>(777, parent), KYR_ERR_NOT_FOUND);

    std::vector<kyrHandle> streams;
    EXPECT_EQ(map->getAllObjHandles(dev, HandleObj_DataStream, streams), KYR_SUCCESS);
    EXPECT_EQ(streams, std::vector<kyrHandle>{streamHandle});
    std::vector<kyrHandle> self;
    EXPECT_EQ(map->getAllObjHandles(streamHandle, HandleObj_DataStream, self), KYR_SUCCESS);
    EXPECT_EQ(self, std::vector<kyrHandle>{streamHandle});
    EXPECT_EQ(getModuleByLevelRecursive(streamHandle, KYR_INTERFACE_MODULE).get(), camera.iface.get());

    auto buffer = stream->allocAndAnnounceBuffer(4096, nullptr);
    ASSERT_TRUE(buffer);
    kyrHandle bufferHandle = 0;
    ASSERT_EQ(map->storeForDevice(streamHandle, buffer, bufferHandle), KYR_SUCCESS);
    EXPECT_EQ(getModuleByLevelRecursive(bufferHandle, KYR_BUFFER_MODULE).get(), buffer.get());
    // Takes two steps up from the buffer: first to its stream, then to the device that the stream
    // was stored under.
    EXPECT_EQ(getModuleByLevelRecursive(bufferHandle, KYR_LOCAL_DEVICE_MODULE).get(), camera.device.get());

    std::shared_ptr<Buffer> found;
    // The lookup in the other direction: from the handle the producer uses for a buffer to the
    // module stored in the table.
    EXPECT_EQ(map->getBufferFromGenTLHandle(buffer->getHandle(), found), KYR_SUCCESS);
    EXPECT_EQ(found, buffer);

    // Removing the device keeps the buffers of its streams resolvable: one
    // level deep only.
    EXPECT_EQ(map->removeObj(dev), KYR_SUCCESS);
    std::shared_ptr<BaseModule> module;
    EXPECT_EQ(map->getObj(streamHandle, module), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(map->getObj(bufferHandle, module), KYR_SUCCESS);

    // The orphaned buffer of the closed stream never breaks the lookup of
    // another camera's buffers.
    stream->close();
    // The address of a local variable serves as a buffer handle that no producer gave out, so the
    // search has to pass over the orphan without a match.
    int other = 0;
    EXPECT_NO_THROW({ EXPECT_EQ(map->getBufferFromGenTLHandle(&other, found), KYR_ERR_NOT_FOUND); });

    // A live buffer stored after the orphan is still found.
    kyrHandle dev2 = 0;
    // The same device is accepted again because its earlier entry was removed above; while that
    // was stored, this would be refused as a duplicate.
    ASSERT_EQ(map->storeAllDeviceHandles(camera.tl, camera.iface, camera.device, dev2), KYR_SUCCESS);
    auto stream2 = camera.device->openDataStream(0u);
    kyrHandle stream2Handle = 0;
    ASSERT_EQ(map->storeForDevice(dev2, stream2, stream2Handle), KYR_SUCCESS);
    auto buffer2 = stream2->allocAndAnnounceBuffer(4096, nullptr);
    kyrHandle buffer2Handle = 0;
    ASSERT_EQ(map->storeForDevice(stream2Handle, buffer2, buffer2Handle), KYR_SUCCESS);
    // Emptied so that only the next lookup can supply the buffer compared below.
    found.reset();
    EXPECT_NO_THROW({ EXPECT_EQ(map->getBufferFromGenTLHandle(buffer2->getHandle(), found), KYR_SUCCESS); });
    EXPECT_EQ(found, buffer2);
}

// A module whose last reference goes with its handle is closed in the
// producer after the table's lock: other calls find their handles while a
// slow close runs.
TEST_F(HandleMapTest, ClosingARemovedModuleHoldsUpNoLookup)
{
    // RTLD_NOLOAD returns the library only if it is already in the process, so the controls below
    // act on the very instance the fixture loaded.
    void* library = dlopen((std::string(std::getenv("GENICAM_GENTL64_PATH")) + "/KYRSim.cti").c_str(),
                           RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    // dlsym gives an untyped address; these signatures must be kept in step with the producer's
    // exports by hand, as the compiler cannot check them.
    auto setDelay = reinterpret_cast<void (*)(const char*, uint32_t)>(dlsym(library, "KYRSim_SetDelay"));
    auto callCount = reinterpret_cast<uint64_t (*)(const char*)>(dlsym(library, "KYRSim_CallCount"));
    ASSERT_NE(setDelay, nullptr);
    ASSERT_NE(callCount, nullptr);

    kyrHandle dev = 0;
    ASSERT_EQ(map->storeAllDeviceHandles(camera.tl, camera.iface, camera.device, dev), KYR_SUCCESS);
    std::shared_ptr<DataStream> stream;
    try {
        stream = camera.device->openDataStream(0u);
    } catch (const std::exception& e) {
        GTEST_SKIP() << "producer offers no data stream: " << e.what();
    }
    kyrHandle streamHandle = 0;
    ASSERT_EQ(map->storeForDevice(dev, stream, streamHandle), KYR_SUCCESS);
    stream.reset(); // the table holds the only reference

    setDelay("DSClose", 1000);
    // Read before the thread starts, so a higher count can only come from the removal under test.
    const uint64_t closes = callCount("DSClose");
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        map->removeObj(streamHandle);
        // Set only after removeObj has returned, and so after the close that runs inside it.
        removed = true;
    });
    // The producer counts a call before its delay: the close is under way.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The deadline turns a close that never begins into a failed assertion below instead of a test
    // that hangs.
    while (callCount("DSClose") == closes && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool closing = callCount("DSClose") != closes;
    const bool found = map->findHandle(dev);
    // The flag must be read after the lookup: only then does a false value show that the lookup
    // came back while the removal was still running.
    const bool beforeTheCloseEnded = !removed.load();
    // Join and reset the delay before any assertion: a failing ASSERT returns at once, and
    // destroying a thread that is still joinable terminates the process.
    remover.join();
    setDelay("DSClose", 0);
    ASSERT_TRUE(closing);
    EXPECT_TRUE(found);
    EXPECT_TRUE(beforeTheCloseEnded) << "the lookup waited for the stream's close";
    EXPECT_FALSE(map->findHandle(streamHandle));
}
