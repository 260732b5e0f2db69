// The delivery records the library makes for its buffers, kept per device.
//
// A record's image pointer points into the producer's buffer memory, and a
// caller may still read a record after its stream was closed: the records
// live as long as the device they were made for. Once that device is closed
// and no module of it is left (no stream, buffer or event object, not even
// one a waiting thread still holds), its records are freed; the image memory
// they point to belongs to the producer and is not touched.
#pragma once

#include "kyrTypes.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace GenTLCpp {
class Device;
} // namespace GenTLCpp

namespace KYR {

class LibraryRecords {
public:
    static LibraryRecords& instance();

    // A new zeroed record for a buffer of a stream of `device`. Records of
    // devices that are gone are freed first. A record made without a device
    // stays for the life of the process.
    kyrNewBufferEventData* make(const std::shared_ptr<GenTLCpp::Device>& device);

    // Frees the records of every device that is gone.
    void freeRecordsOfClosedDevices();

    // Records the library holds (for tests).
    size_t count();

private:
    LibraryRecords() = default;
    ~LibraryRecords() = delete; // the records stay reachable until the process ends

    struct Owner {
        std::weak_ptr<GenTLCpp::Device> device;
        bool hasDevice = false;
        std::vector<kyrNewBufferEventData*> records;
    };
    void freeUnowned();

    std::mutex m_mutex;
    std::vector<Owner> m_owners;
};

} // namespace KYR
