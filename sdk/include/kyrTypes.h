// Public types of the camera SDK: result codes, handles, enumerations and the
// records that cross the library boundary. Every record has natural alignment
// and no packing; kyrGetStructSize reports their sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
// Default visibility keeps a marked symbol exported when the library is built with hidden symbols;
// other compilers get an empty macro and need their own means of export.
#define KYR_API __attribute__((visibility("default")))
#else
#define KYR_API
#endif

namespace KYR {

// ---------------------------------------------------------------- results
enum kyrErr : int32_t {
    // Zero is the one success value, so callers compare with KYR_SUCCESS. The fixed int32_t base
    // lets the type hold codes that have no enumerator, such as KYR_ERR_CUSTOM - 5 for a
    // producer's own code 5.
    KYR_SUCCESS = 0,
    KYR_ERR_NOT_INITIALIZED = -100,
    KYR_ERR_INVALID_STATE = -101,
    KYR_ERR_NOT_OPENED = -102,
    KYR_ERR_NO_IMAGE_DATA_AVAILABLE = -103,
    KYR_ERR_NOT_FOUND = -104,
    KYR_ERR_INVALID_PARAMETER = -105,
    KYR_ERR_SYSTEM_NOT_AVAILABLE = -106,
    KYR_ERR_FUNCTION_NOT_AVAILABLE = -107,
    KYR_ERR_TIMEOUT = -108,
    KYR_ERR_ABORTED = -109,
    KYR_ERR_FILE_OPERATION_FAILURE = -110,
    KYR_ERR_FILE_OPERATION_FATAL = -111,
    KYR_ERR_NO_ACCESS = -112,
    KYR_ERR_WRONG_BUFFER_SIZE = -113,
    KYR_ERR_INVALID_BUFFER = -114,
    KYR_ERR_RESOURCE_IN_USE = -115,
    KYR_ERR_NOT_IMPLEMENTED = -116,
    KYR_ERR_INVALID_HANDLE = -117,
    KYR_ERR_IO = -118,
    KYR_ERR_PARSING = -119,
    KYR_ERR_INVALID_VALUE = -120,
    KYR_ERR_RESOURCE_EXHAUSTED = -121,
    KYR_ERR_OUT_OF_MEMORY = -122,
    KYR_ERR_BUSY = -123,
    KYR_ERR_UNKNOWN = -200,
    // A producer's custom error; the recording producer's own code n is
    // reported as KYR_ERR_CUSTOM - n.
    KYR_ERR_CUSTOM = static_cast<int32_t>(0xF1000000u),
    // Follows the KYR_ERR_CUSTOM - n scheme with n = 1000: 0xF1000000 - 0x3E8 = 0xF0FFFC18.
    KYR_ERR_KITHARA_HYPERV = static_cast<int32_t>(0xF0FFFC18u),
    // The same scheme with n = 1001, hence one below the previous value.
    KYR_ERR_KITHARA_NO_CPUS = static_cast<int32_t>(0xF0FFFC17u),
};

// ---------------------------------------------------------------- handles
typedef uint64_t kyrHandle;
// Zero stands for "no object"; Camera and DataStream answer isOpen() by comparing their handle
// with it.
constexpr kyrHandle KYR_EMPTY_HANDLE = 0;

// The module a feature call addresses.
enum kyrModuleLevel : int32_t {
    // Zero means no module, so a cleared record does not name one by accident.
    KYR_UNKNOWN_MODULE = 0,
    KYR_TL_MODULE = 1,            // transport layer (system)
    KYR_INTERFACE_MODULE = 2,
    KYR_REMOTE_DEVICE_MODULE = 3, // the camera
    KYR_LOCAL_DEVICE_MODULE = 4,  // the producer's device module
    KYR_STREAM_MODULE = 5,
    KYR_BUFFER_MODULE = 6,
};

// Both event records begin with this value, so a receiver reads it first to decide which record
// the pointer really leads to. New image data is 0, which means a zeroed record also reads as an
// image event.
enum kyrEventType : int32_t {
    KYR_EVT_NEWIMAGEDATA = 0,
    KYR_EVT_ERROR = 1,
    KYR_EVT_MODULE = 2,
    KYR_EVT_FEATURE_INVALIDATE = 3,
    KYR_EVT_FEATURE_CHANGE = 4,
    KYR_EVT_REMOTE_DEVICE = 5,
    KYR_EVT_UNKNOWN = 0x1000,
};

// Requested when a device is opened. Camera holds KYR_ACCESS_NONE, not the zero value, while no
// device is open.
enum kyrDeviceAccessMode : int32_t {
    KYR_ACCESS_UNKNOWN = 0,
    KYR_ACCESS_NONE = 1,
    KYR_ACCESS_EXCLUSIVE = 2,
    KYR_ACCESS_READONLY = 3,
    KYR_ACCESS_CONTROL = 4,
};

enum kyrDeviceAccessStatus : int32_t {
    KYR_DEVICE_ACCESS_STATUS_UNKNOWN = 0,
    KYR_DEVICE_ACCESS_STATUS_READWRITE = 1,
    KYR_DEVICE_ACCESS_STATUS_READONLY = 2,
    KYR_DEVICE_ACCESS_STATUS_NOACCESS = 3,
    KYR_DEVICE_ACCESS_STATUS_BUSY = 4,
    KYR_DEVICE_ACCESS_STATUS_OPEN_READWRITE = 5,
};

// Bit values.
enum kyrLogLevel : int32_t {
    // Each level has its own bit, so levels can be joined: error and warning give 1 | 2 = 3. In
    // C++ the joined value is an int and must be cast back to kyrLogLevel.
    KYR_LOG_NONE = 0,
    KYR_LOG_ERROR = 1,
    KYR_LOG_WARNING = 2,
    KYR_LOG_INFO = 4,
    KYR_LOG_DEBUG = 8,
    KYR_LOG_VERBOSE = 16,
};

struct kyrLogUserData; // opaque: the SDK only hands the pointer back
// A plain function pointer cannot carry captured state, so whatever the sink needs has to travel
// through userData.
typedef void (*kyrLogSinkCallbackFunc)(kyrLogLevel level, const char* text, kyrLogUserData* userData);

// ---------------------------------------------------------------- features
enum kyrFeatureType : int32_t {
    KYR_UNKNOWN_TYPE = 0,
    KYR_BOOLEAN_TYPE = 1,
    KYR_INT_TYPE = 2,
    KYR_FLOAT_TYPE = 3,
    KYR_STRING_TYPE = 4,
    KYR_ENUMERATION_TYPE = 5,
    KYR_ENUMENTRY_TYPE = 6,
    KYR_CATEGORY = 7,
    KYR_COMMAND = 8,
    KYR_REGISTER = 9,
    KYR_PORT = 10,
};

enum kyrFeatureVisibility : int32_t {
    KYR_VISIBILITY_UNKNOWN = 0,
    KYR_VISIBILITY_BEGINNER = 1,
    KYR_VISIBILITY_EXPERT = 2,
    KYR_VISIBILITY_GURU = 3,
    KYR_VISIBILITY_DEVELOPER = 4,
    KYR_VISIBILITY_INVISIBLE = 5,
};

enum kyrAccessMode : int32_t {
    KYR_ACCESSMODE_UNKNOWN = 0,
    KYR_ACCESSMODE_NOT_AVAILABLE = 1,
    KYR_ACCESSMODE_READ_ONLY = 2,
    KYR_ACCESSMODE_READ_WRITE = 3,
    KYR_ACCESSMODE_WRITE_ONLY = 4,
};

enum kyrDisplayNotation : int32_t {
    KYR_NOTATION_AUTOMATIC = 0,
    KYR_NOTATION_FIXED = 1,
    KYR_NOTATION_SCIENTIFIC = 2,
};

enum kyrRepresentation : int32_t {
    KYR_REPRESENTATION_LINEAR = 0,
    KYR_REPRESENTATION_LOGARITHMIC = 1,
    KYR_REPRESENTATION_BOOLEAN = 2,
    KYR_REPRESENTATION_PURE_NUMBER = 3,
    KYR_REPRESENTATION_HEX_NUMBER = 4,
    KYR_REPRESENTATION_IPV4_ADDRESS = 5,
    KYR_REPRESENTATION_MAC_ADDRESS = 6,
};

// Size of the text fields in the public records, terminating zero included. It enters the record
// sizes, so changing it breaks the size checks at the end and programs already built.
constexpr size_t KYR_TEXT_SIZE = 512;
// Bounds validValues in kyrFeatureParameter; at 8 bytes a value the array takes 4096 bytes of each
// record.
constexpr size_t KYR_MAX_VALID_VALUES = 512;
// Bounds the device and interface arrays in the discovery records, so one record can describe at
// most 16 of them.
constexpr size_t KYR_MAX_DISCOVERED = 16;

// One record serves features of every type, with separate integer, float and text fields; read
// `type` before choosing a value field. With its texts and value list it takes several kilobytes,
// which is why Camera allocates it on the heap rather than the stack.
struct kyrFeatureParameter {
    kyrFeatureType type;
    kyrFeatureVisibility visibility;
    kyrAccessMode accessMode;
    kyrDisplayNotation displayNotation;
    kyrRepresentation representation;
    int8_t displayPrecision;
    int64_t valueInt;
    int64_t incrementInt;
    int64_t minimumInt;
    int64_t maximumInt;
    int64_t validValues[KYR_MAX_VALID_VALUES];
    uint64_t validValueCount;
    double valueFloat;
    double incrementFloat;
    double minimumFloat;
    double maximumFloat;
    char valueString[KYR_TEXT_SIZE];
    int64_t maximumStringLength;
    int64_t treeLevel;
    uint32_t enumCounter;
    int8_t enumIndex;
    char displayName[KYR_TEXT_SIZE];
    char name[KYR_TEXT_SIZE];
    char tooltip[KYR_TEXT_SIZE];
    char valueUnit[KYR_TEXT_SIZE];
    int64_t featureRegLength;
    int64_t featureRegAddress;
    bool isFeature;
    bool isLittleEndian;
};

// ---------------------------------------------------------------- discovery
struct kyrDeviceInfo {
    // Camera::open passes this id together with interfaceId to kyrOpenDevice, so both must be kept
    // unchanged from discovery to opening.
    char deviceId[KYR_TEXT_SIZE];
    char displayName[KYR_TEXT_SIZE];
    char model[KYR_TEXT_SIZE];
    char vendor[KYR_TEXT_SIZE];
    char serialNumber[KYR_TEXT_SIZE];
    char interfaceDisplayName[KYR_TEXT_SIZE];
    char interfaceId[KYR_TEXT_SIZE];
    char userDefinedName[KYR_TEXT_SIZE];
    char version[KYR_TEXT_SIZE];
    uint64_t reserved1;
    char producerName[KYR_TEXT_SIZE];
    char producerDisplayName[KYR_TEXT_SIZE];
    char tlType[KYR_TEXT_SIZE];
    char producerPath[KYR_TEXT_SIZE];
    char tlId[KYR_TEXT_SIZE];
    uint64_t reserved2;
    kyrDeviceAccessStatus accessStatus;
    // Brings the record to 7200 bytes: 14 texts of 512 are 7168, two reserved words add 16, the
    // status 4 and these bytes 12. A new field has to be taken from reserved space to keep that
    // sum.
    uint8_t reserved3[12];
};

// The array is stored in the record itself, so the whole takes more than 100 KB whatever the
// device count; pass it by pointer and avoid local copies on small thread stacks.
struct kyrDiscoveryInfo {
    uint32_t deviceCount;
    double progress;
    bool running;
    kyrDeviceInfo devices[KYR_MAX_DISCOVERED];
};

struct kyrTLInterfaceInfo {
    char interfaceDisplayName[KYR_TEXT_SIZE];
    char interfaceId[KYR_TEXT_SIZE];
    char producerName[KYR_TEXT_SIZE];
    char producerDisplayName[KYR_TEXT_SIZE];
    char tlType[KYR_TEXT_SIZE];
    char producerPath[KYR_TEXT_SIZE];
    char tlId[KYR_TEXT_SIZE];
    uint64_t reserved;
};

// Built like kyrDiscoveryInfo, with the same leading count, progress and running flag, but with
// interfaces as entries.
struct kyrTLInterfaceDiscoveryInfo {
    uint32_t interfaceCount;
    double progress;
    bool running;
    kyrTLInterfaceInfo interfaces[KYR_MAX_DISCOVERED];
};

struct kyrTLProducerInfos {
    char name[KYR_TEXT_SIZE];
    char displayName[KYR_TEXT_SIZE];
    // Not written on success; when the producer cannot be loaded or asked,
    // the reason (the loader's or the producer's error text).
    char reservedText[KYR_TEXT_SIZE];
    char pathName[KYR_TEXT_SIZE];
    char id[KYR_TEXT_SIZE];
    uint64_t reserved;
};

// No user pointer is passed here, unlike the log and transfer callbacks, so a receiver must find
// its own state by other means.
typedef void (*kyrDiscoveryInfoCallbackFunc)(const kyrDiscoveryInfo* info);
typedef void (*kyrDiscoveryTLInterfaceInfoCallbackFunc)(const kyrTLInterfaceDiscoveryInfo* info);

// ---------------------------------------------------------------- images and streams
typedef uint32_t kyrPixelFormat; // the PFNC code; bits 16..23 give the bits per pixel

struct kyrImageInfo {
    uint32_t width;
    uint32_t height;
    uint32_t bytesPerLine;
    uint32_t channels;
    // For example Mono8 is 0x01080001, and (0x01080001 >> 16) & 0xFF gives 8 bits per pixel.
    uint32_t pixelFormat;
};

struct kyrDataStreamInfo {
    char streamId[KYR_TEXT_SIZE];
    char streamName[KYR_TEXT_SIZE];
    // DataStream::open selects the stream by this number, not by streamId.
    uint32_t index;
};

// Record of an error or module event. Its first fields lie where those of
// kyrNewBufferEventData lie, so both are handed out through this type.
struct kyrEventData {
    kyrEventType eventType;
    kyrHandle moduleHandle;
    kyrModuleLevel moduleLevel;
    uint8_t* eventData;
    uint64_t eventDataSize;
    // Lies at offset 40, where kyrNewBufferEventData has imageData; the length that follows
    // likewise shares its place with imageDataSize. The event type therefore decides how these two
    // fields may be read.
    char* valueText;
    uint64_t valueTextLength;
    uint64_t eventId;
};

// One announced buffer, filled at each delivery. Records made by the library
// belong to it; a copy owns copies of the image and event data.
struct KYR_API kyrNewBufferEventData {
    // The initial values describe an empty image event: no handles, no data and zero sizes.
    kyrEventType eventType = KYR_EVT_NEWIMAGEDATA;
    kyrHandle moduleHandle = 0;
    kyrModuleLevel moduleLevel = KYR_UNKNOWN_MODULE;
    uint8_t* eventData = nullptr;
    uint64_t eventDataSize = 0;
    uint8_t* imageData = nullptr;
    uint64_t imageDataSize = 0;
    uint64_t eventId = 0;
    kyrHandle bufferHandle = 0;
    uint64_t frameId = 0;
    void* newBufferData = nullptr;
    uint64_t timestampMs = 0;
    uint64_t timestampNs = 0;
    kyrImageInfo imageInfo = {0, 0, 0, 0, 0};

    kyrNewBufferEventData();
    ~kyrNewBufferEventData();
    // Copies the image and event bytes as well, so copying costs time and memory in proportion to
    // the image, but the copy does not depend on the source's buffers.
    kyrNewBufferEventData(const kyrNewBufferEventData& other);
    kyrNewBufferEventData& operator=(const kyrNewBufferEventData& other);
    // Being noexcept, it lets std::vector move records when it grows instead of copying whole
    // images.
    kyrNewBufferEventData(kyrNewBufferEventData&& other) noexcept;
    kyrNewBufferEventData& operator=(kyrNewBufferEventData&& other) noexcept;
};

// Spelled as the interface has always spelled it.
struct kyrAcquistionStatistics {
    // The base data stream answers zeros in every field; a derived class must override
    // getAcquisitionStatistics to give real figures.
    uint64_t numUnderrun;
    uint64_t frameLoss;
    uint64_t numDelivered;
    uint64_t paketsReceived;
    uint64_t paketLoss;
};

// ---------------------------------------------------------------- file transfer
enum kyrMemTransferStatus : int32_t {
    KYR_MEMTRANSFER_STARTING = 0,
    KYR_MEMTRANSFER_IN_PROGRESS = 1,
    KYR_MEMTRANSFER_WAITING_FOR_DEVICE = 2,
    KYR_MEMTRANSFER_FINISHED = 3,
    KYR_MEMTRANSFER_FINISHED_WITH_ERROR = 4,
    KYR_MEMTRANSFER_ERROR = 5,
};

// Handed to the callback by pointer to const, so a receiver can read the progress but not alter
// it.
struct kyrMemTransferInfo {
    kyrHandle deviceHandle;
    uint64_t totalBytes;
    uint64_t transferredBytes;
    kyrMemTransferStatus status;
    kyrErr errorCode;
    const char* message;
};

struct kyrMemTransferUserData; // opaque
typedef bool (*kyrMemTransferCallbackFunc)(const kyrMemTransferInfo* info, kyrMemTransferUserData* userData);

} // namespace KYR

// Size checks for the layouts other programs were built against.
static_assert(sizeof(KYR::kyrDeviceInfo) == 7200, "kyrDeviceInfo layout");
// 4 + 4 padding + 8 + 1 + 7 padding = 24 bytes ahead of the array, then 16 * 7200 = 115200,
// together 115224.
static_assert(sizeof(KYR::kyrDiscoveryInfo) == 115224, "kyrDiscoveryInfo layout");
// The fields end at byte 124, after the 20 bytes of imageInfo; 8-byte alignment rounds the size up
// to 128.
static_assert(sizeof(KYR::kyrNewBufferEventData) == 128, "kyrNewBufferEventData layout");
static_assert(sizeof(KYR::kyrEventData) == 64, "kyrEventData layout");
// eventId is the last shared field, at offset 56 in both records. This compares that one offset,
// so reordering the fields before it must be done in both records alike.
static_assert(offsetof(KYR::kyrNewBufferEventData, eventId) == offsetof(KYR::kyrEventData, eventId),
              "event records share their leading fields");
