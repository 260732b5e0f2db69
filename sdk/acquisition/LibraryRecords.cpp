/*
 * Keeps new-buffer records that the library makes itself, grouped by the device they were made
 * for, and frees a group once its device is gone. make() hands out a pointer that stays owned
 * here, so callers must not delete it. A mutex guards the shared list of groups, and those of
 * closed devices are swept at the next make() or by an explicit call.
 */
#include "acquisition/LibraryRecords.h"

#include <algorithm>

namespace KYR {

namespace {

// A library record without its image pointer, which points into producer
// memory; its event data is the library's own.
void freeRecord(kyrNewBufferEventData* record)
{
    record->imageData = nullptr;
    record->imageDataSize = 0;
    record->newBufferData = nullptr;
    delete record;
}

bool sameOwner(const std::weak_ptr<GenTLCpp::Device>& a, const std::shared_ptr<GenTLCpp::Device>& b)
{
    // Compares the control blocks, which works even after the device has expired.
    return !a.owner_before(b) && !b.owner_before(a);
}

} // namespace

LibraryRecords& LibraryRecords::instance()
{
    // Never destroyed: a record may be read until the process ends.
    static LibraryRecords* records = new LibraryRecords();
    return *records;
}

kyrNewBufferEventData* LibraryRecords::make(const std::shared_ptr<GenTLCpp::Device>& device)
{
    auto* record = new kyrNewBufferEventData();
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
        freeUnowned();
        auto owner = std::find_if(m_owners.begin(), m_owners.end(), [&](const Owner& o) {
            return o.hasDevice == static_cast<bool>(device) && (!device || sameOwner(o.device, device));
        });
        if (owner == m_owners.end()) {
            Owner added;
            added.device = device;
            added.hasDevice = static_cast<bool>(device);
            owner = m_owners.insert(m_owners.end(), std::move(added));
        }
        owner->records.push_back(record);
    } catch (...) {
        // push_back may throw; the record is in no list then, so it is deleted here.
        delete record;
        throw;
    }
    return record;
}

void LibraryRecords::freeRecordsOfClosedDevices()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    freeUnowned();
}

size_t LibraryRecords::count()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const Owner& owner : m_owners) {
        n += owner.records.size();
    }
    return n;
}

void LibraryRecords::freeUnowned()
{
    for (auto it = m_owners.begin(); it != m_owners.end();) {
        // An owner without a device holds an empty weak_ptr, which also counts as expired;
        // hasDevice keeps its records alive.
        if (!it->hasDevice || !it->device.expired()) {
            ++it;
            continue;
        }
        for (kyrNewBufferEventData* record : it->records) {
            freeRecord(record);
        }
        it = m_owners.erase(it);
    }
}

} // namespace KYR
