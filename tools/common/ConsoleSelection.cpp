/*
 * Runs discovery with progress lines on the console, lists the devices whose details can be read,
 * and takes a number from standard input. openRequiredCamera builds on letUserChooseCamera and
 * opens the chosen entry by its device and interface ids. Both hand back SDK error codes and fill
 * their output argument on success alone. kyrInit has to come first, and a failed open shuts the
 * SDK down again.
 */
#include "ConsoleSelection.h"

#include <iostream>
#include <vector>

namespace KYRTools {

using namespace KYR;

namespace {
constexpr uint64_t DISCOVERY_TIMEOUT_MS = 400;
constexpr uint64_t OPEN_TIMEOUT_MS = 400;
} // namespace

void progressCB(const kyrDiscoveryInfo* info)
{
    if (info == nullptr) {
        return;
    }
    std::cout << "Discovery running: " << info->progress << "%" << std::endl;
}

kyrErr letUserChooseCamera(kyrDeviceInfo& chosen, const SelectionOptions& options)
{
    std::cout << std::endl;

    // The record is large; keep it off the stack.
    auto discovery = std::make_unique<kyrDiscoveryInfo>();
    // A given folder also sets the exclusive flag; with an empty one the flag is off.
    const bool exclusive = !options.producerFolder.empty();
    const kyrErr err = kyrDiscoverDevices(discovery.get(), DISCOVERY_TIMEOUT_MS, progressCB,
                                          options.producerFolder.c_str(), exclusive);
    if (err != KYR_SUCCESS) {
        char name[512] = {};
        kyrGetErrorDescription(err, name, sizeof(name));
        std::cout << "Device discovery failed. Error: " << name << std::endl;
        return err;
    }
    if (discovery->deviceCount == 0) {
        std::cout << "No devices found." << std::endl;
        return KYR_ERR_NOT_FOUND;
    }

    std::vector<kyrDeviceInfo> candidates;
    // Entries whose details cannot be read are left out, so the numbers shown are positions in
    // `candidates`, not SDK indexes. If the second of three devices fails, the third is listed as
    // 1.
    for (uint32_t i = 0; i < discovery->deviceCount && candidates.size() < KYR_MAX_DISCOVERED; ++i) {
        kyrDeviceInfo info{};
        if (kyrGetDeviceInfo(static_cast<int32_t>(i), &info) == KYR_SUCCESS) {
            candidates.push_back(info);
        }
    }
    if (candidates.empty()) {
        std::cout << "No acquisition device found!" << std::endl;
        return KYR_ERR_NOT_FOUND;
    }

    std::cout << "Number of acquisition devices found: " << candidates.size() << std::endl << std::endl;
    std::cout << "The following cameras have been found:" << std::endl;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const kyrDeviceInfo& d = candidates[i];
        std::cout << i << ": " << d.displayName << " TL-name: " << d.producerName;
        if (options.showProducerAddress) {
            std::cout << " TL-Address: " << d.producerPath;
        }
        std::cout << " TL-Type: " << d.tlType << " Connected via: " << d.interfaceDisplayName << std::endl;
    }

    // An answer that is not a number, or the end of the input, reads as 0
    // (the first camera); a number too large for an int reads as the largest
    // int and is refused below.
    int number = 0;
    // A single camera is taken without a question, as number 0.
    if (candidates.size() > 1) {
        std::cout << "Select device: " << std::flush;
        std::cin >> number;
        std::cin.clear();
    }
    if (number < 0 || static_cast<size_t>(number) >= candidates.size()) {
        std::cout << "Device not available!" << std::endl;
        return KYR_ERR_NOT_FOUND;
    }
    chosen = candidates[static_cast<size_t>(number)];
    return KYR_SUCCESS;
}

kyrErr openRequiredCamera(kyrHandle& device, const SelectionOptions& options)
{
    auto chosen = std::make_unique<kyrDeviceInfo>();
    kyrErr err = letUserChooseCamera(*chosen, options);
    if (err != KYR_SUCCESS) {
        std::cout << "Failed to select camera!" << std::endl;
        return err;
    }
    // Opened into a local handle, so the caller's `device` changes just when the open succeeds.
    kyrHandle handle = KYR_EMPTY_HANDLE;
    err = kyrOpenDevice(chosen->deviceId, chosen->interfaceId, &handle, OPEN_TIMEOUT_MS, KYR_ACCESS_EXCLUSIVE);
    if (err != KYR_SUCCESS) {
        std::cout << "Failed to open camera! Error: " << static_cast<int32_t>(err) << std::endl;
        // After this the caller has to return without further SDK calls, unless it initialises the
        // SDK again.
        kyrClose();
        return err;
    }
    device = handle;
    return KYR_SUCCESS;
}

} // namespace KYRTools
