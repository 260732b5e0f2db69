// Device memory in both byte orders, the argument checks of the stream and
// acquisition functions, and the image-description arithmetic.

#include "SimRig.h"

#include "acquisition/StreamOperations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace KYR;
using acqtest::SimRig;

namespace {

constexpr uint64_t PLAIN_REGISTER = 0x60000; // device memory without a feature

void checkByteOrder(bool bigEndian)
{
    SimRig rig(acqtest::config(1, bigEndian ? ",\"byteOrder\":\"big\"" : ""));
    const kyrHandle dev = rig.open();
    const std::string serial = acqtest::serialOf(0);

    // Registers arrive in host order from either kind of camera.
    ASSERT_EQ(0, rig.writeRegister(serial.c_str(), PLAIN_REGISTER, 0x12345678u));
    uint32_t value = 0;
    ASSERT_EQ(KYR_SUCCESS, kyrReadMemory(dev, PLAIN_REGISTER, reinterpret_cast<char*>(&value), 4));
    EXPECT_EQ(0x12345678u, value);

    const uint32_t written = 0x0A0B0C0Du;
    ASSERT_EQ(KYR_SUCCESS, kyrWriteMemory(dev, PLAIN_REGISTER, reinterpret_cast<const char*>(&written), 4));
    ASSERT_EQ(0, rig.readRegister(serial.c_str(), PLAIN_REGISTER, &value));
    EXPECT_EQ(written, value);

    // A longer block is reversed as a whole on a big-endian camera.
    ASSERT_EQ(0, rig.writeRegister(serial.c_str(), PLAIN_REGISTER, 0x11223344u));
    ASSERT_EQ(0, rig.writeRegister(serial.c_str(), PLAIN_REGISTER + 4, 0x55667788u));
    unsigned char block[8] = {};
    ASSERT_EQ(KYR_SUCCESS, kyrReadMemory(dev, PLAIN_REGISTER, reinterpret_cast<char*>(block), 8));
    const unsigned char little[8] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
    const unsigned char big[8] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(0, std::memcmp(block, bigEndian ? big : little, 8));

    // What is read back is what was written, in either order.
    const unsigned char pattern[6] = {1, 2, 3, 4, 5, 6};
    unsigned char back[6] = {};
    ASSERT_EQ(KYR_SUCCESS, kyrWriteMemory(dev, PLAIN_REGISTER, reinterpret_cast<const char*>(pattern), 6));
    ASSERT_EQ(KYR_SUCCESS, kyrReadMemory(dev, PLAIN_REGISTER, reinterpret_cast<char*>(back), 6));
    EXPECT_EQ(0, std::memcmp(pattern, back, 6));
}

} // namespace

TEST(AcqMemory, LittleEndianCamera)
{
    checkByteOrder(false);
}

TEST(AcqMemory, BigEndianCamera)
{
    checkByteOrder(true);
}

// Writes through one port from several threads at once, of every size from
// a word to more than the port keeps a buffer for: each reaches the device
// whole, as its own thread wrote it.
TEST(AcqMemory, WritesFromSeveralThreadsReachTheDeviceWhole)
{
    SimRig rig(acqtest::config(1));
    const kyrHandle dev = rig.open();
    constexpr int kThreads = 4;
    const size_t sizes[] = {4, 4096, 65535, 300, (size_t(5) << 20) + 3, 65536, 1};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const uint64_t address = 0x10000000 + uint64_t(t) * 0x1000000;
            std::vector<char> pattern;
            std::vector<char> back;
            for (int round = 0; round < 12; ++round) {
                for (size_t size : sizes) {
                    pattern.resize(size);
                    for (size_t i = 0; i < size; ++i) {
                        pattern[i] = static_cast<char>(i * 7 + size + round * 31 + t * 101);
                    }
                    back.assign(size, 0);
                    if (kyrWriteMemory(dev, address, pattern.data(), size) != KYR_SUCCESS ||
                        kyrReadMemory(dev, address, back.data(), size) != KYR_SUCCESS || back != pattern) {
                        ++wrong;
                    }
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(AcqMemory, BadArgumentsHandlesAndClosedDevices)
{
    SimRig rig;
    const kyrHandle dev = rig.open();
    char buffer[4] = {};
    EXPECT_EQ(KYR_ERR_INVALID_PARAMETER, kyrReadMemory(dev, PLAIN_REGISTER, nullptr, 4));
    EXPECT_EQ(KYR_ERR_INVALID_PARAMETER, kyrReadMemory(dev, PLAIN_REGISTER, buffer, 0));
    EXPECT_EQ(KYR_ERR_INVALID_PARAMETER, kyrReadMemory(0, PLAIN_REGISTER, buffer, 4));
    EXPECT_EQ(KYR_ERR_INVALID_PARAMETER, kyrWriteMemory(dev, PLAIN_REGISTER, nullptr, 4));
    EXPECT_EQ(KYR_ERR_INVALID_PARAMETER, kyrWriteMemory(dev, PLAIN_REGISTER, buffer, 0));
    EXPECT_EQ(KYR_ERR_NOT_FOUND, kyrReadMemory(dev + 1000, PLAIN_REGISTER, buffer, 4));

    // The interface listed under the device is not a device.
    std::vector<kyrHandle> interfaces;
    ASSERT_EQ(KYR_SUCCESS, HandleMap::getInstance()->getAllObjHandles(dev, HandleObj_Interface, interfaces));
    ASSERT_EQ(1u, interfaces.size());
    EXPECT_EQ(KYR_ERR_NOT_FOUND, kyrReadMemory(interfaces[0], PLAIN_REGISTER, buffer, 4));

    // A producer error is mapped.
    rig.setFault("GCReadPort", GenTL::GC_ERR_INVALID_ADDRESS);
    EXPECT_EQ(gcErrToKYRErr(GenTL::GC_ERR_INVALID_ADDRESS), kyrReadMemory(dev, PLAIN_REGISTER, buffer, 4));
    rig.setFault("GCReadPort", 0);

    // A closed module while its handle is still known.
    rig.device(dev)->close();
    EXPECT_EQ(-10002, kyrReadMemory(dev, PLAIN_REGISTER, buffer, 4));
    EXPECT_EQ(-10002, kyrWriteMemory(dev, PLAIN_REGISTER, buffer, 4));
}

TEST(AcqMemory, EverythingNeedsAnInitialisedLibrary)
{
    char buffer[4] = {};
    uint32_t count = 0;
    kyrDataStreamInfo info;
    kyrHandle h = 0;
    kyrEventData* data = nullptr;
    kyrNewBufferEventData* image = nullptr;
    kyrNewBufferEventData record;
    kyrAcquistionStatistics stats;
    const kyrErr results[] = {
        kyrReadMemory(1, 0, buffer, 4),
        kyrWriteMemory(1, 0, buffer, 4),
        kyrGetNumberOfDataStreams(1, &count),
        kyrGetDataStreamInfo(1, 0, &info),
        kyrGetDeviceDataStreamInfo(1, 0, &info),
        kyrCreateDataStream(1, 0, &h, 1, 0),
        kyrCloseDataStream(1),
        kyrCheckAndReallocBuffers(1),
        kyrRegisterEvent(1, KYR_EVT_NEWIMAGEDATA, &h, KYR_STREAM_MODULE),
        kyrUnregisterEvent(1),
        kyrEventKill(1),
        kyrWaitForEvent(1, 0, &data),
        kyrGetNextImage(1, &image, 0),
        kyrReleaseImage(1, &record),
        kyrStartAcquisition(1, KYR_ACQUISITION_CONTINUOUS),
        kyrStopAcquisition(1),
        kyrAbortAcquisition(1),
        kyrGetAcquisitionStatistics(1, &stats),
    };
    for (kyrErr r : results) {
        EXPECT_EQ(KYR_ERR_NOT_INITIALIZED, r);
    }
}

TEST(AcqMemory, ImageDescriptionArithmetic)
{
    struct Case {
        uint32_t format;
        uint32_t bits;
        uint32_t channels;
    };
    const Case cases[] = {
        {0x01080001, 8, 1},  // Mono8
        {0x01100003, 16, 1}, // Mono10 (16-bit container)
        {0x010A0046, 10, 1}, // Mono10p
        {0x010C0047, 12, 1}, // Mono12p
        {0x01080009, 8, 1},  // BayerRG8
        {0x0110000D, 16, 3}, // BayerRG10: not in the one-channel list
        {0x01100011, 16, 1}, // BayerRG12
        {0x02180014, 24, 3}, // RGB8
        {0x02200016, 32, 4}, // RGBa8
        {0x0240005F, 64, 4}, // RGBa10
        {0x02300000, 48, 3},
        {0x01070000, 8, 3},  // an unusual size counts as 8 bits
        {0, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(c.bits, acq::bitsPerPixel(c.format));
        EXPECT_EQ(c.channels, acq::channelCount(c.format));
        EXPECT_EQ(1000u * c.bits / 8, acq::bytesPerLine(1000, c.format));
    }
    EXPECT_EQ(4u, acq::bytesPerLine(3, 0x010C0047)); // 4.5 bytes, truncated
}
