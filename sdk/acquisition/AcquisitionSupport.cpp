// Helpers of the stream and acquisition functions: pixel-format arithmetic,
// the feature accesses they make and producer recognition.
#include "acquisition/StreamOperations.h"

#include "discovery/DeviceConfiguration.h"
#include "kyrFeatures.h"
#include "kyrLibrary.h"

namespace KYR {

std::map<kyrHandle, uint64_t> newBufferEventTimeOut;
std::mutex mapMutex;

namespace acq {

uint32_t bitsPerPixel(uint32_t pixelFormat)
{
    const uint32_t bits = (pixelFormat >> 16) & 0xFFu;
    switch (bits) {
    case 10:
    case 12:
    case 14:
    case 16:
    case 24:
    case 32:
    case 48:
    case 64:
        return bits;
    default:
        return 8;
    }
}

uint32_t channelCount(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case 0x02200016: // RGBa8
    case 0x02200017: // BGRa8
    case 0x0240005F: // RGBa10
    case 0x02400061: // RGBa12
        return 4;
    case 0:          // no format
    case 0x01080001: // Mono8
    case 0x01080008: // BayerGR8
    case 0x01080009: // BayerRG8
    case 0x0108000A: // BayerGB8
    case 0x0108000B: // BayerBG8
    case 0x01100003: // Mono10
    case 0x01100005: // Mono12
    case 0x01100007: // Mono16
    case 0x01100010: // BayerGR12
    case 0x01100011: // BayerRG12
    case 0x01100012: // BayerGB12
    case 0x01100013: // BayerBG12
    case 0x010A0046: // Mono10p
    case 0x010C0047: // Mono12p
        return 1;
    default:
        return 3;
    }
}

uint32_t bytesPerLine(uint32_t width, uint32_t pixelFormat)
{
    const float bytes = static_cast<float>(width) * static_cast<float>(bitsPerPixel(pixelFormat)) * 0.125f;
    return static_cast<uint32_t>(bytes);
}

kyrErr readIntFeature(kyrHandle handle, const char* name, kyrModuleLevel level, int64_t& value)
{
    return kyrGetFeatureInt(handle, name, &value, level);
}

kyrErr writeIntFeature(kyrHandle handle, const char* name, kyrModuleLevel level, int64_t value)
{
    return kyrSetFeatureInt(handle, name, value, level);
}

kyrErr executeCommand(kyrHandle handle, const char* name, kyrModuleLevel level)
{
    return kyrExecuteCommand(handle, name, level);
}

bool isKnownProducer(kyrHandle device, int which)
{
    try {
        return isKnownTL(device, static_cast<KnownTL>(which));
    } catch (...) {
        return false;
    }
}

} // namespace acq

} // namespace KYR
