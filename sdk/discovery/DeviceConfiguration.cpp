// Known producers and devices, and the per-producer hooks.
#include "discovery/DeviceConfiguration.h"

#include "discovery/FeatureAccess.h"
#include "discovery/Guard.h"
#include "discovery/TLDiscovery.h"

#include "core/HandleMap.h"
#include "core/Log.h"
#include "kyrDiscovery.h"
#include "kyrLibrary.h"
#include "kyrRecording.h"

#include "gentl/GenTLException.h"
#include "gentl/GenTLProducer.h"
#include "gentl/TLDevice.h"
#include "gentl/TLInterface.h"
#include "gentl/TransportLayer.h"

#include <GenApi/GenApi.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace KYR {

namespace {

// Recognises producers by the id text they report and devices by their model or vendor text, then
// applies settings before a device open, after it, and once a stream's buffers exist. The exported
// producer tests share one routine that climbs from the device handle to its producer; isKnownTL
// reduces their outcome to a plain bool, on which the two later hooks branch. Those hooks
// therefore need the handle to be stored in the HandleMap first. The hook before the open has no
// handle yet and works from the discovery record.
std::string lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower has undefined behaviour for negative
    // values, which a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Case-insensitive search; an empty text to search in never matches.
bool containsIgnoringCase(const std::string& text, const std::string& wanted)
{
    if (text.empty()) {
        return false;
    }
    // Both sides are upper-cased, so callers may write the wanted text in either case: "tiravel"
    // finds "My-Tiravel 5" because "TIRAVEL" occurs in "MY-TIRAVEL 5".
    return upper(text).find(upper(wanted)) != std::string::npos;
}

// Selects the id comparison in producerTest and also how a missing or failing producer is
// reported.
enum class ProducerTest { S2i, Kithara, Selvane };

// Walks device, interface, transport layer and producer through getParent and compares the
// producer's lower-cased id. The answer goes to out and the result code tells whether the test
// could be made. Being noexcept, it must catch everything itself.
kyrErr producerTest(kyrHandle device, bool* out, ProducerTest test) noexcept
{
    if (out == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    *out = false;
    try {
        std::shared_ptr<GenTLCpp::Device> module;
        const kyrErr err = HandleMap::getInstance()->getObj(device, module);
        // A lookup that succeeds but yields an empty pointer is reported as KYR_ERR_NOT_FOUND, so
        // the caller never gets KYR_SUCCESS without a module having been tested.
        if (err != KYR_SUCCESS || !module) {
            return err != KYR_SUCCESS ? err : KYR_ERR_NOT_FOUND;
        }
        auto iface = module->getParent();
        auto tl = iface ? iface->getParent() : nullptr;
        auto producer = tl ? tl->getParent() : nullptr;
        // A broken parent chain counts as a plain "no" for S2i, with KYR_SUCCESS, while the other
        // two kinds report an error. The handlers below keep the same split when reading the id
        // throws.
        if (!producer) {
            return test == ProducerTest::S2i ? KYR_SUCCESS : KYR_ERR_NOT_FOUND;
        }
        std::string id;
        try {
            id = lower(producer->getTLId());
        } catch (const GenTLCpp::GenTLException& e) {
            KLOG_ERROR << "Error getting device TL type. Error: " << e.what();
            return test == ProducerTest::S2i ? KYR_SUCCESS : gcErrToKYRErr(e.errorCode);
        } catch (const std::exception& e) {
            KLOG_ERROR << "Error getting device TL type. Error: " << e.what();
            return test == ProducerTest::S2i ? KYR_SUCCESS : KYR_ERR_UNKNOWN;
        }
        // S2i needs the whole id to match, so "x_gevtls2i.cti" fails, while the other two accept
        // their word anywhere, so "my_kithara.cti" passes as Kithara.
        switch (test) {
        case ProducerTest::S2i:
            *out = id == "gevtls2i.cti";
            break;
        case ProducerTest::Kithara:
            *out = id.find("kithara") != std::string::npos;
            break;
        case ProducerTest::Selvane:
            *out = id.find("selvane_producer.cti") != std::string::npos;
            break;
        }
        return KYR_SUCCESS;
    } catch (const std::exception& e) {
        // Logging can throw too, and an exception escaping from here would end the process because
        // the function is noexcept.
        try {
            KLOG_ERROR << "Error getting device TL type. Error: " << e.what();
        } catch (...) {
        }
        *out = false;
        return KYR_ERR_UNKNOWN;
    } catch (...) {
        *out = false;
        return KYR_ERR_UNKNOWN;
    }
}

} // namespace

// ------------------------------------------------------------------ known producers and devices

bool isS2iTL(const std::shared_ptr<GenTLCpp::GenTLProducer>& producer)
{
    // Same comparison as the S2i case of producerTest, for callers that hold the producer itself
    // and have no device handle. A null producer or a failing id query gives false.
    if (!producer) {
        return false;
    }
    try {
        return lower(producer->getTLId()) == "gevtls2i.cti";
    } catch (const std::exception& e) {
        KLOG_ERROR << "Error getting device TL type. Error: " << e.what();
        return false;
    }
}

bool isKnownTL(kyrHandle device, KnownTL which)
{
    // The result codes of the calls below are dropped; a failed test leaves this false, so callers
    // can't tell "no" from "could not find out".
    bool out = false;
    switch (which) {
    case S2i:
        kyrIsUsingS2iTL(device, &out);
        break;
    case Kithara:
        kyrIsUsingKitharaTL(device, &out);
        break;
    case Selvane:
        kyrIsUsingSelvaneTL(device, &out);
        break;
    default:
        return false;
    }
    return out;
}

bool isAnyKnownTL(kyrHandle device)
{
    // Stops at the first match; each test looks the handle up and reads the producer id again.
    return isKnownTL(device, S2i) || isKnownTL(device, Kithara) || isKnownTL(device, Selvane);
}

bool isKnownDevice(kyrHandle device, KnownDevice which)
{
    char model[512] = {};
    // Passed by address as the capacity of the buffer.
    size_t length = sizeof(model);
    if (feature::getString(device, "DeviceModelName", model, &length, KYR_REMOTE_DEVICE_MODULE) != KYR_SUCCESS) {
        return false;
    }
    // Guarantees a terminator before the array is turned into a std::string, even if the feature
    // filled the buffer completely.
    model[sizeof(model) - 1] = '\0';
    switch (which) {
    case Tiravel:
        return containsIgnoringCase(model, "tiravel");
    case Swir:
        return containsIgnoringCase(model, "SWIR");
    default:
        return false;
    }
}

bool isMikrotronDevice(const kyrDeviceInfo& record)
{
    // The vendor field need not be terminated: strnlen stops at the end of the array, so the
    // string never reads into the next field.
    const std::string vendor(record.vendor, strnlen(record.vendor, sizeof(record.vendor)));
    return containsIgnoringCase(vendor, "mik");
}

extern "C" {

kyrErr kyrIsUsingS2iTL(kyrHandle device, bool* out)
{
    return producerTest(device, out, ProducerTest::S2i);
}

kyrErr kyrIsUsingKitharaTL(kyrHandle device, bool* out)
{
    return producerTest(device, out, ProducerTest::Kithara);
}

kyrErr kyrIsUsingSelvaneTL(kyrHandle device, bool* out)
{
    return producerTest(device, out, ProducerTest::Selvane);
}

// Raises the packet size to the maximum the device itself reports. With a value of 1500 and a
// maximum of 9000 it writes 9000; with 9000 and 9000 it writes nothing and returns KYR_SUCCESS.
kyrErr kyrSetDeviceMaxPacketSize(kyrHandle device)
{
    return exportedCall("kyrSetDeviceMaxPacketSize", [&] {
        kyrFeatureParameter parameter;
        std::memset(&parameter, 0, sizeof(parameter));
        const kyrErr err = feature::getParameter(device, "GevSCPSPacketSize", &parameter, KYR_REMOTE_DEVICE_MODULE);
        if (err != KYR_SUCCESS) {
            return err;
        }
        if (parameter.valueInt < parameter.maximumInt) {
            return feature::setInt(device, "GevSCPSPacketSize", parameter.maximumInt, KYR_REMOTE_DEVICE_MODULE);
        }
        return KYR_SUCCESS;
    });
}

} // extern "C"

// ------------------------------------------------------------------ hooks

kyrErr beforeDeviceOpen(const kyrDeviceInfo& record)
{
    try {
        std::shared_ptr<GenTLCpp::TransportLayer> tl;
        const kyrErr err = TLDiscovery::getInstance().getTransportLayerByIdentifier(record.tlId, tl);
        if (err != KYR_SUCCESS) {
            return err;
        }
        // This setting is optional: a missing or unwritable node is skipped and an exception only
        // logs a warning, so the hook still returns the lookup result.
        if (isMikrotronDevice(record)) {
            try {
                GenApi::INode* node = nullptr;
                tl->getBaseNode("EnableKitharaIncreasedInterruptInterval", node);
                if (node != nullptr && GenApi::IsWritable(node->GetAccessMode())) {
                    // The node is known only by name, so the cast pointer is checked before use; a
                    // node that is not a boolean leaves it invalid.
                    GenApi::CBooleanPtr boolean(node);
                    if (boolean.IsValid()) {
                        boolean->SetValue(false, true);
                    }
                }
            } catch (const std::exception& e) {
                KLOG_WARNING << e.what();
            }
        }
        return err;
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_WARNING << e.what();
        return gcErrToKYRErr(e.errorCode);
    } catch (const std::exception& e) {
        KLOG_WARNING << e.what();
        return KYR_ERR_UNKNOWN;
    }
}

// Applies per-producer defaults to a freshly stored device. The results of the writes are ignored,
// so a device that refuses one still counts as opened.
kyrErr afterDeviceOpen(kyrHandle device)
{
    try {
        if (isKnownTL(device, S2i)) {
            feature::setInt(device, "GVCPAckTimeout", 2000, KYR_LOCAL_DEVICE_MODULE);
        }
        if (isKnownTL(device, Selvane)) {
            kyrSelvaneSetFrameRate(device, 30);
        }
    } catch (const std::exception& e) {
        KLOG_WARNING << e.what();
    }
    return KYR_SUCCESS;
}

kyrErr afterBufferCreation(kyrHandle stream)
{
    try {
        // Only the stream handle is given, while the features belong to the device, so the parent
        // handle is looked up first.
        kyrHandle device = KYR_EMPTY_HANDLE;
        const kyrErr err = HandleMap::getInstance()->getParentHandle<GenTLCpp::DataStream>(stream, device);
        if (err != KYR_SUCCESS) {
            return err;
        }
        // The command is issued before the block below reads the packet size and its maximum, so
        // keep this order. Its result is ignored.
        if (isKnownTL(device, S2i)) {
            feature::execute(device, "FindMaxPacketSize", KYR_REMOTE_DEVICE_MODULE);
        }
        if (isAnyKnownTL(device)) {
            const kyrErr size = kyrSetDeviceMaxPacketSize(device);
            if (size != KYR_SUCCESS) {
                KLOG_WARNING << "Failed to set max packet size! Error: " << static_cast<int32_t>(size);
                return size;
            }
        }
        return KYR_SUCCESS;
    } catch (const std::exception& e) {
        KLOG_WARNING << e.what();
        return KYR_ERR_UNKNOWN;
    }
}

} // namespace KYR
