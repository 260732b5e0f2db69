// Raw register access to an opened camera through its remote port. Blocks
// of a big-endian camera are reversed as a whole, so a 4-byte register
// arrives in host order from either kind of camera.
#include "core/HandleMap.h"
#include "core/Log.h"
#include "kyrFeatures.h"
#include "kyrLibrary.h"

#include "gentl/GenTLException.h"
#include "gentl/TLDevice.h"
#include "gentl/TLPort.h"

#include <algorithm>
#include <new>
#include <vector>

namespace KYR {

namespace {

// Turns a device handle into its remote port. A failed lookup passes on the map's own code, and a
// device without a port gives KYR_ERR_NOT_FOUND, so on success port is never null.
kyrErr remotePortOf(kyrHandle deviceHandle, std::shared_ptr<GenTLCpp::ConcretePort>& port)
{
    std::shared_ptr<GenTLCpp::Device> device;
    const kyrErr err = HandleMap::getInstance()->getObj(deviceHandle, device);
    if (err != KYR_SUCCESS) {
        return err;
    }
    port = device->getRemotePort(false);
    return port ? KYR_SUCCESS : KYR_ERR_NOT_FOUND;
}

// Runs fn and turns what it throws into an error code, so that no std::exception crosses the C
// interface. bad_alloc derives from std::exception and so must be caught before it. A size beyond
// what a vector can hold throws length_error instead and ends as KYR_ERR_UNKNOWN.
template <class Fn> kyrErr guardedMemory(const char* context, Fn&& fn)
{
    try {
        return fn();
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << context << e.what();
        return gcErrToKYRErr(e.errorCode);
    } catch (const std::bad_alloc& e) {
        KLOG_ERROR << context << "no memory for a block of this size";
        return KYR_ERR_OUT_OF_MEMORY;
    } catch (const std::exception& e) {
        KLOG_ERROR << context << e.what();
        return KYR_ERR_UNKNOWN;
    }
}

} // namespace

extern "C" {

kyrErr kyrReadMemory(kyrHandle device, uint64_t address, char* buffer, size_t size)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    if (buffer == nullptr || size == 0 || device == KYR_EMPTY_HANDLE) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    return guardedMemory("Error reading memory on remote device. Error: ", [&]() -> kyrErr {
        std::shared_ptr<GenTLCpp::ConcretePort> port;
        const kyrErr err = remotePortOf(device, port);
        if (err != KYR_SUCCESS) {
            return err;
        }
        if (!port->isBigEndian()) {
            port->read(address, buffer, size);
            return KYR_SUCCESS;
        }
        // The read goes to a block of its own, because the bytes have to be turned; if it throws,
        // the caller's buffer is still untouched. The bytes 12 34 56 78 land in buffer as 78 56 34
        // 12, which a little-endian host reads as 0x12345678.
        std::vector<char> block(size, 0);
        port->read(address, block.data(), size);
        std::reverse_copy(block.begin(), block.end(), buffer);
        return KYR_SUCCESS;
    });
}

kyrErr kyrWriteMemory(kyrHandle device, uint64_t address, const char* buffer, size_t size)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    if (buffer == nullptr || size == 0 || device == KYR_EMPTY_HANDLE) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    return guardedMemory("Error writing memory on remote device. Error: ", [&]() -> kyrErr {
        std::shared_ptr<GenTLCpp::ConcretePort> port;
        const kyrErr err = remotePortOf(device, port);
        if (err != KYR_SUCCESS) {
            return err;
        }
        if (!port->isBigEndian()) {
            port->write(address, buffer, size);
            return KYR_SUCCESS;
        }
        // The caller's buffer is const, so the bytes are turned in a copy; byte 0 of a block of 8
        // goes out as byte 7.
        std::vector<char> block(buffer, buffer + size);
        std::reverse(block.begin(), block.end());
        port->write(address, block.data(), size);
        return KYR_SUCCESS;
    });
}

} // extern "C"

} // namespace KYR
