// Helpers of the stream and acquisition functions: pixel-format arithmetic,
// the few feature accesses they need, producer recognition and the registry
// of the library's delivery records.
#include "acquisition/StreamOperations.h"

#include "core/HandleMap.h"
#include "kyrLibrary.h"

#include "gentl/GenTLException.h"
#include "gentl/GenTLProducer.h"
#include "gentl/TLDataStream.h"
#include "gentl/TLDevice.h"
#include "gentl/TLInterface.h"
#include "gentl/TransportLayer.h"

#include <GenApi/GenApi.h>

#include <algorithm>
#include <cctype>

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

namespace {

// The node map a feature of the given level lives in.
kyrErr nodeMapOf(kyrHandle handle, kyrModuleLevel level, GenTLCpp::NodeMapRef& map)
{
    if (level == KYR_REMOTE_DEVICE_MODULE) {
        std::shared_ptr<GenTLCpp::Device> device;
        const kyrErr err = HandleMap::getInstance()->getObj(handle, device);
        if (err != KYR_SUCCESS) {
            return err;
        }
        map = device->getRemoteNodeMap();
    } else {
        std::shared_ptr<GenTLCpp::BaseModule> module = getModuleByLevelRecursive(handle, level);
        if (!module) {
            return KYR_ERR_NOT_FOUND;
        }
        map = module->getNodeMap();
    }
    return map ? KYR_SUCCESS : KYR_ERR_NOT_FOUND;
}

template <class Fn> kyrErr guarded(Fn&& fn)
{
    try {
        return fn();
    } catch (const GenTLCpp::GenTLException& e) {
        return gcErrToKYRErr(e.errorCode);
    } catch (const std::exception&) {
        return KYR_ERR_UNKNOWN;
    } catch (...) {
        return KYR_ERR_UNKNOWN;
    }
}

} // namespace

kyrErr readIntFeature(kyrHandle handle, const char* name, kyrModuleLevel level, int64_t& value)
{
    return guarded([&] {
        GenTLCpp::NodeMapRef map;
        const kyrErr err = nodeMapOf(handle, level, map);
        if (err != KYR_SUCCESS) {
            return err;
        }
        GenApi::CIntegerPtr node(map->GetNode(name));
        if (!node) {
            return KYR_ERR_NOT_FOUND;
        }
        value = node->GetValue();
        return KYR_SUCCESS;
    });
}

kyrErr writeIntFeature(kyrHandle handle, const char* name, kyrModuleLevel level, int64_t value)
{
    return guarded([&] {
        GenTLCpp::NodeMapRef map;
        const kyrErr err = nodeMapOf(handle, level, map);
        if (err != KYR_SUCCESS) {
            return err;
        }
        GenApi::CIntegerPtr node(map->GetNode(name));
        if (!node) {
            return KYR_ERR_NOT_FOUND;
        }
        node->SetValue(value);
        return KYR_SUCCESS;
    });
}

kyrErr executeCommand(kyrHandle handle, const char* name, kyrModuleLevel level)
{
    return guarded([&] {
        GenTLCpp::NodeMapRef map;
        const kyrErr err = nodeMapOf(handle, level, map);
        if (err != KYR_SUCCESS) {
            return err;
        }
        GenApi::CCommandPtr node(map->GetNode(name));
        if (!node) {
            return KYR_ERR_NOT_FOUND;
        }
        node->Execute();
        return KYR_SUCCESS;
    });
}

bool isKnownProducer(kyrHandle deviceHandle, int which)
{
    try {
        std::shared_ptr<GenTLCpp::Device> device;
        if (HandleMap::getInstance()->getObj(deviceHandle, device) != KYR_SUCCESS) {
            return false;
        }
        auto iface = device->getParent();
        auto tl = iface ? iface->getParent() : nullptr;
        auto producer = tl ? tl->getParent() : nullptr;
        if (!producer) {
            return false;
        }
        std::string id = producer->getTLId();
        std::transform(id.begin(), id.end(), id.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        switch (which) {
        case 0:
            return id == "gevtls2i.cti";
        case 1:
            return id.find("kithara") != std::string::npos;
        case 2:
            return id.find("selvane_producer.cti") != std::string::npos;
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

kyrNewBufferEventData* newLibraryRecord()
{
    // The records are handed to callers who may read them after their stream
    // is gone, so they stay for the life of the process; the registry keeps
    // them reachable. It is never destroyed: a record's destructor would free
    // producer memory.
    static std::mutex registryMutex;
    static auto* registry = new std::vector<kyrNewBufferEventData*>();
    auto* record = new kyrNewBufferEventData();
    std::lock_guard<std::mutex> lock(registryMutex);
    registry->push_back(record);
    return record;
}

} // namespace acq

} // namespace KYR
