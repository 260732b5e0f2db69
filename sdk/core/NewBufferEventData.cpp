// Copy and destroy of the per-buffer delivery record. A copy owns copies of
// the image and the event data.
#include "kyrTypes.h"

#include <cstring>
#include <utility>

namespace KYR {

namespace {

// Null data or a size of 0 gives nullptr, not an empty array, so callers can tell by the pointer
// alone whether there is a copy.
uint8_t* duplicate(const uint8_t* data, uint64_t size)
{
    if (data == nullptr || size == 0) {
        return nullptr;
    }
    auto* copy = new uint8_t[size];
    std::memcpy(copy, data, size);
    return copy;
}

} // namespace

kyrNewBufferEventData::kyrNewBufferEventData() = default;

kyrNewBufferEventData::~kyrNewBufferEventData()
{
    // Both arrays must come from new[] or be null. newBufferData is not deleted, because an
    // assignment makes it point at the same array as eventData.
    delete[] eventData;
    delete[] imageData;
}

kyrNewBufferEventData::kyrNewBufferEventData(const kyrNewBufferEventData& other)
{
    *this = other;
}

kyrNewBufferEventData& kyrNewBufferEventData::operator=(const kyrNewBufferEventData& other)
{
    if (this == &other) {
        return *this;
    }
    // Both copies are made before any member changes. If the second allocation throws, the first
    // copy is freed and the record keeps its old content.
    uint8_t* newImage = duplicate(other.imageData, other.imageDataSize);
    uint8_t* newEvent = nullptr;
    try {
        newEvent = duplicate(other.eventData, other.eventDataSize);
    } catch (...) {
        delete[] newImage;
        throw;
    }
    delete[] imageData;
    delete[] eventData;
    eventType = other.eventType;
    moduleHandle = other.moduleHandle;
    moduleLevel = other.moduleLevel;
    eventData = newEvent;
    // A source with a pointer but size 0, or a size but no pointer, ends up as null and 0, so
    // pointer and size agree.
    eventDataSize = newEvent ? other.eventDataSize : 0;
    imageData = newImage;
    imageDataSize = newImage ? other.imageDataSize : 0;
    eventId = other.eventId;
    bufferHandle = other.bufferHandle;
    frameId = other.frameId;
    // Points at the record's own copy, since the source may free its array first.
    newBufferData = eventData;
    timestampMs = other.timestampMs;
    timestampNs = other.timestampNs;
    imageInfo = other.imageInfo;
    return *this;
}

kyrNewBufferEventData::kyrNewBufferEventData(kyrNewBufferEventData&& other) noexcept
{
    *this = std::move(other);
}

kyrNewBufferEventData& kyrNewBufferEventData::operator=(kyrNewBufferEventData&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    delete[] imageData;
    delete[] eventData;
    eventType = other.eventType;
    moduleHandle = other.moduleHandle;
    moduleLevel = other.moduleLevel;
    // Leaving null behind gives each array one owner: the source's destructor then frees nothing.
    eventData = std::exchange(other.eventData, nullptr);
    eventDataSize = std::exchange(other.eventDataSize, 0);
    imageData = std::exchange(other.imageData, nullptr);
    imageDataSize = std::exchange(other.imageDataSize, 0);
    eventId = other.eventId;
    bufferHandle = other.bufferHandle;
    frameId = other.frameId;
    newBufferData = eventData;
    other.newBufferData = nullptr;
    timestampMs = other.timestampMs;
    timestampNs = other.timestampNs;
    imageInfo = other.imageInfo;
    return *this;
}

} // namespace KYR
