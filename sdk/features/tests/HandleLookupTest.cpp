// Module lookup through the handle map as the feature functions use it, and
// buffers of a closed camera, which must not break the lookup of another
// camera's buffers.
#include "FeatureFixture.h"

#include "gentl/GenTLException.h"

using namespace KYR;
using featuretest::FeatureFixture;

class HandleLookup : public FeatureFixture {};

TEST_F(HandleLookup, ClosedCameraKeepsOtherCamerasBuffersFindable)
{
    HandleMap* map = HandleMap::getInstance();
    featuretest::Camera& closed = cameras[0];
    featuretest::Camera& live = cameras[1];
    void* liveProducerBuffer = live.buffer->getHandle();
    void* closedProducerBuffer = closed.buffer->getHandle();

    // Closing the first camera drops its handle family one level deep: its
    // buffer handle stays behind, and its stream is gone with the device.
    ASSERT_EQ(map->removeObj(closed.deviceHandle), KYR_SUCCESS);
    closed.device->close();
    std::shared_ptr<GenTLCpp::Buffer> orphan;
    ASSERT_EQ(map->getObj(closed.bufferHandle, orphan), KYR_SUCCESS);
    EXPECT_THROW(orphan->getHandle(), GenTLCpp::ClosedException);

    // The other camera's buffers are still found, whatever order the
    // orphan is visited in.
    std::shared_ptr<GenTLCpp::Buffer> found;
    ASSERT_EQ(map->getBufferFromGenTLHandle(liveProducerBuffer, found), KYR_SUCCESS);
    EXPECT_EQ(found, live.buffer);
    found.reset();
    EXPECT_EQ(map->getBufferFromGenTLHandle(closedProducerBuffer, found), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(found, nullptr);

    // Features of the other camera and of its stream work on.
    int64_t value = 0;
    EXPECT_EQ(kyrGetFeatureInt(live.deviceHandle, "TestInt", &value, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
    bool flag = false;
    EXPECT_EQ(kyrGetFeatureBool(live.bufferHandle, "EnableFilterDriver", &flag, KYR_STREAM_MODULE), KYR_SUCCESS);

    // The closed camera's handles answer "not found", its orphaned buffer
    // reports its closed stream instead of crashing.
    EXPECT_EQ(kyrGetFeatureInt(closed.deviceHandle, "TestInt", &value, KYR_REMOTE_DEVICE_MODULE), KYR_ERR_NOT_FOUND);
    size_t length = 0;
    EXPECT_EQ(kyrGetFeatureReg(closed.streamHandle, "StreamID", nullptr, &length, KYR_STREAM_MODULE),
              KYR_ERR_NOT_FOUND);
    const kyrErr orphanErr = kyrGetFeatureReg(closed.bufferHandle, "StreamID", nullptr, &length, KYR_STREAM_MODULE);
    EXPECT_NE(orphanErr, KYR_SUCCESS);
}

TEST_F(HandleLookup, LevelWalkFromEveryHandle)
{
    struct {
        kyrHandle handle;
        kyrModuleLevel level;
        std::shared_ptr<GenTLCpp::BaseModule> expected;
    } const cases[] = {
        {buffer(), KYR_TL_MODULE, tl},
        {buffer(), KYR_INTERFACE_MODULE, iface},
        {buffer(), KYR_REMOTE_DEVICE_MODULE, cameras[0].device},
        {buffer(), KYR_LOCAL_DEVICE_MODULE, cameras[0].device},
        {buffer(), KYR_STREAM_MODULE, cameras[0].stream},
        {buffer(), KYR_BUFFER_MODULE, cameras[0].buffer},
        {stream(), KYR_BUFFER_MODULE, nullptr},
        {dev(), KYR_STREAM_MODULE, nullptr},
        {dev(), KYR_INTERFACE_MODULE, iface},
        {dev(), KYR_UNKNOWN_MODULE, nullptr},
        {987654, KYR_TL_MODULE, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getModuleByLevelRecursive(c.handle, c.level), c.expected) << c.handle << " level " << c.level;
    }

    bool little = false;
    EXPECT_EQ(kyrIsModuleLittleEndian(dev(), KYR_REMOTE_DEVICE_MODULE, &little), KYR_SUCCESS);
    EXPECT_TRUE(little);
    EXPECT_EQ(kyrIsModuleLittleEndian(stream(), KYR_REMOTE_DEVICE_MODULE, &little), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(kyrIsModuleLittleEndian(stream(), KYR_STREAM_MODULE, &little), KYR_SUCCESS);
}

// A camera whose description cannot be parsed: every feature call reports
// an error, none crashes, and the modules' own node maps still work.
class BrokenDescription : public FeatureFixture {
protected:
    std::string description() const override
    {
        return "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"Broken\">\n  <Integer Name=\"Width\">\n";
    }
};

TEST_F(BrokenDescription, CameraFeaturesFailCleanly)
{
    const kyrModuleLevel L3 = KYR_REMOTE_DEVICE_MODULE;
    int64_t value = 4711;
    EXPECT_EQ(kyrGetFeatureInt(dev(), "Width", &value, L3), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(value, 4711);
    EXPECT_EQ(kyrSetFeatureInt(dev(), "Width", 64, L3), KYR_ERR_NOT_FOUND);
    kyrFeatureParameter parameter;
    EXPECT_NE(kyrGetFeatureParameter(dev(), "Width", &parameter, L3), KYR_SUCCESS);
    char name[32];
    kyrFeatureType type;
    EXPECT_NE(kyrIterateFeatureTree(dev(), "Root", 0, name, sizeof(name), &type, L3), KYR_SUCCESS);
    EXPECT_NE(kyrRegisterInvalidateCB(dev(), "Width", name, [](const char*, CB_OBJECT) {}, L3), KYR_SUCCESS);
    kyrAccessMode mode;
    EXPECT_EQ(kyrGetFeatureAccessMode(dev(), "Width", &mode, L3), KYR_ERR_UNKNOWN);

    // The producer's own modules are unaffected.
    EXPECT_EQ(kyrGetFeatureInt(dev(), "GVCPAckTimeout", &value, KYR_LOCAL_DEVICE_MODULE), KYR_SUCCESS);
    bool flag = false;
    EXPECT_EQ(kyrGetFeatureBool(stream(), "EnableFilterDriver", &flag, KYR_STREAM_MODULE), KYR_SUCCESS);
}
