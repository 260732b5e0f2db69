/*
 * Turns error codes into texts and GenTL error codes into the SDK's own. One table, searched by
 * findCode, serves both text functions: kyrGetErrorDescription takes the short name,
 * get_error_string the "NOK" text. A second table, indexed by the distance from -1001, translates
 * the GenTL codes. The tables are constant and no state is kept; only gcErrorToString asks a
 * producer for its message.
 */
#include "kyrLibrary.h"

#include "core/SafeString.h"
#include "gentl/GenTLProducer.h"

#include <cstring>

namespace KYR {

namespace {

// A null nokText marks a listed code without a "NOK" text of its own; get_error_string then treats
// it like an unlisted one.
struct CodeText {
    int32_t code;
    const char* shortName; // kyrGetErrorDescription
    const char* nokText;   // get_error_string
};

// Serves both as the fallback for unlisted codes and as the short name of several listed ones, so
// this text does not tell whether a code is in the table.
constexpr const char* NOT_YET_DEFINED = "ErrorNumber not yet defined";
constexpr const char* NOK_UNDEFINED = "NOK: Undefined Error";

// Result 0 and -200 both carry "NOK: Undefined Error" and report -200.
constexpr CodeText CODE_TEXTS[] = {
    {KYR_SUCCESS, "Success", nullptr},
    {KYR_ERR_NOT_INITIALIZED, "NotInitialized", "NOK: Not initialized error"},
    {KYR_ERR_INVALID_STATE, "InvalidState", "NOK: State is not valid"},
    {KYR_ERR_NOT_OPENED, "NotOpened", "NOK: Not opened error"},
    {KYR_ERR_NO_IMAGE_DATA_AVAILABLE, "NoImageDataAvailable", "NOK: No image data available"},
    {KYR_ERR_NOT_FOUND, "NotFound", "NOK: Not found error"},
    {KYR_ERR_INVALID_PARAMETER, "InvalidParameter", "NOK: Parameter is not valid"},
    {KYR_ERR_SYSTEM_NOT_AVAILABLE, "SystemNotAvailable", "NOK: Not available error"},
    {KYR_ERR_FUNCTION_NOT_AVAILABLE, "FunctionNotAvailable", "NOK: Function not available"},
    {KYR_ERR_TIMEOUT, "Timeout", "NOK: Timeout"},
    {KYR_ERR_ABORTED, "Aborted", "NOK: Aborted"},
    {KYR_ERR_FILE_OPERATION_FAILURE, "FileOperationFailure", "NOK: File operation failure"},
    {KYR_ERR_FILE_OPERATION_FATAL, "FileOperationFatalError", "NOK: Fatal file operation error"},
    {KYR_ERR_NO_ACCESS, "NoAccess", "NOK: No Access"},
    {KYR_ERR_WRONG_BUFFER_SIZE, "WrongBufferSize", "NOK: Wrong buffer size"},
    {KYR_ERR_INVALID_BUFFER, NOT_YET_DEFINED, "NOK: Buffer is not valid"},
    {KYR_ERR_RESOURCE_IN_USE, NOT_YET_DEFINED, "NOK: Resource in use"},
    {KYR_ERR_NOT_IMPLEMENTED, NOT_YET_DEFINED, "NOK: Not implemented error"},
    {KYR_ERR_INVALID_HANDLE, NOT_YET_DEFINED, "NOK: Handle is not valid"},
    {KYR_ERR_IO, NOT_YET_DEFINED, "NOK: IO-Error"},
    {KYR_ERR_PARSING, NOT_YET_DEFINED, "NOK: Parsing error"},
    {KYR_ERR_INVALID_VALUE, NOT_YET_DEFINED, "NOK: Value is not valid"},
    {KYR_ERR_RESOURCE_EXHAUSTED, NOT_YET_DEFINED, "NOK: Resource exhausted"},
    {KYR_ERR_OUT_OF_MEMORY, NOT_YET_DEFINED, "NOK: Out of memory"},
    {KYR_ERR_BUSY, NOT_YET_DEFINED, "NOK: Busy"},
    {KYR_ERR_UNKNOWN, "Unknown", nullptr},
    {KYR_ERR_CUSTOM, NOT_YET_DEFINED, "NOK: Custom Error"},
};

// Returns the first match, or null for an unlisted code, which both callers must check. The entry
// is static and not to be freed.
const CodeText* findCode(int32_t code)
{
    for (const CodeText& entry : CODE_TEXTS) {
        if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

// Zero-fills the caller's buffer and copies the text bounded by its length.
kyrErr describeInto(const char* text, char* buffer, size_t length)
{
    // Checked before the fill, which would otherwise write through a null pointer.
    if (buffer == nullptr || length == 0) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    // The whole length is written, however short the text, so the caller must really own that many
    // bytes.
    std::memset(buffer, 0, length);
    boundedCopy(buffer, length, text);
    return KYR_SUCCESS;
}

// GC_ERR_ERROR (-1001) .. GC_ERR_BUSY (-1022)
constexpr kyrErr GC_TO_KYR[] = {
    KYR_ERR_UNKNOWN,            // -1001 GC_ERR_ERROR
    KYR_ERR_NOT_INITIALIZED,    // -1002 GC_ERR_NOT_INITIALIZED
    KYR_ERR_NOT_IMPLEMENTED,    // -1003 GC_ERR_NOT_IMPLEMENTED
    KYR_ERR_RESOURCE_IN_USE,    // -1004 GC_ERR_RESOURCE_IN_USE
    KYR_ERR_NO_ACCESS,          // -1005 GC_ERR_ACCESS_DENIED
    KYR_ERR_INVALID_HANDLE,     // -1006 GC_ERR_INVALID_HANDLE
    KYR_ERR_INVALID_PARAMETER,  // -1007 GC_ERR_INVALID_ID
    KYR_ERR_NOT_FOUND,          // -1008 GC_ERR_NO_DATA
    KYR_ERR_INVALID_PARAMETER,  // -1009 GC_ERR_INVALID_PARAMETER
    KYR_ERR_IO,                 // -1010 GC_ERR_IO
    KYR_ERR_TIMEOUT,            // -1011 GC_ERR_TIMEOUT
    KYR_ERR_ABORTED,            // -1012 GC_ERR_ABORT
    KYR_ERR_INVALID_BUFFER,     // -1013 GC_ERR_INVALID_BUFFER
    KYR_ERR_SYSTEM_NOT_AVAILABLE, // -1014 GC_ERR_NOT_AVAILABLE
    KYR_ERR_INVALID_PARAMETER,  // -1015 GC_ERR_INVALID_ADDRESS
    KYR_ERR_WRONG_BUFFER_SIZE,  // -1016 GC_ERR_BUFFER_TOO_SMALL
    KYR_ERR_INVALID_PARAMETER,  // -1017 GC_ERR_INVALID_INDEX
    KYR_ERR_PARSING,            // -1018 GC_ERR_PARSING_CHUNK_DATA
    KYR_ERR_INVALID_VALUE,      // -1019 GC_ERR_INVALID_VALUE
    KYR_ERR_RESOURCE_EXHAUSTED, // -1020 GC_ERR_RESOURCE_EXHAUSTED
    KYR_ERR_OUT_OF_MEMORY,      // -1021 GC_ERR_OUT_OF_MEMORY
    KYR_ERR_BUSY,               // -1022 GC_ERR_BUSY
};

constexpr int32_t GC_ERR_CUSTOM_ID = -10000;

} // namespace

// Codes from -1000 upwards, success included, pass unchanged, -1001 to -1022 go through the table,
// and lower ones pass unchanged except -10000, which becomes KYR_ERR_CUSTOM. A custom code such as
// -10001 thus keeps its number.
kyrErr gcErrToKYRErr(int32_t gcError)
{
    if (gcError >= -1000) {
        return static_cast<kyrErr>(gcError);
    }
    if (gcError < -1022) {
        return gcError == GC_ERR_CUSTOM_ID ? KYR_ERR_CUSTOM : static_cast<kyrErr>(gcError);
    }
    // The two checks above keep the index within 0 to 21: -1001 gives 0, -1011 gives 10 (timeout)
    // and -1022 gives 21, the last entry. A longer table needs the lower bound moved with it.
    return GC_TO_KYR[-1001 - gcError];
}

// The code is printed in each case, while the description stays empty without a producer or when
// its query throws. The message is the producer's last one and is not looked up by gcError, so ask
// before another call to the producer can replace it.
std::string gcErrorToString(int32_t gcError, const std::shared_ptr<GenTLCpp::GenTLProducer>& producer)
{
    std::string text;
    try {
        if (producer) {
            text = producer->getLastErrorMessage();
        }
    } catch (...) {
        // An exception from the query is swallowed, so that it does not take the place of the
        // error being reported.
        text.clear();
    }
    return "[GC error code: " + std::to_string(gcError) + "] Description: " + text;
}

extern "C" {

// An unlisted code is no error: the fallback text is written and success returned. The result
// speaks of the buffer alone.
kyrErr kyrGetErrorDescription(kyrErr code, char* buffer, size_t length)
{
    const CodeText* entry = findCode(code);
    return describeInto(entry ? entry->shortName : NOT_YET_DEFINED, buffer, length);
}

// Knows two codes and does not search the table; every other code, success included, gets the
// fallback text.
kyrErr kyrGetKitharaErrDescription(int32_t code, char* buffer, size_t length)
{
    const char* text = NOT_YET_DEFINED;
    if (code == KYR_ERR_KITHARA_HYPERV) {
        text = "Hyper-v not disabled";
    } else if (code == KYR_ERR_KITHARA_NO_CPUS) {
        text = "No Kithara CPUs";
    }
    return describeInto(text, buffer, length);
}

} // extern "C"

} // namespace KYR

// Tells by its result whether the code has a "NOK" text: a timeout writes "NOK: Timeout", 13 bytes
// with the zero, and returns success. KYR_SUCCESS has no such text, so it writes the undefined
// text and returns KYR_ERR_UNKNOWN.
extern "C" int32_t get_error_string(KYR::kyrErr code, char* buffer)
{
    constexpr size_t NOK_TEXT_LIMIT = 300;
    // No length is passed, so null is all that can be checked. The longest text in the table needs
    // 32 bytes with its zero, and the caller has to provide them.
    if (buffer == nullptr) {
        return -1;
    }
    const KYR::CodeText* entry = KYR::findCode(code);
    // Both conditions are needed: the entry may be missing, or be there with a null text that must
    // not reach the copy.
    const bool known = entry != nullptr && entry->nokText != nullptr;
    // The bounded copy zero-fills its whole limit, while callers only have
    // to provide room for the text: copy into a scratch buffer of the limit
    // and hand over the text and its terminating zero alone.
    char text[NOK_TEXT_LIMIT];
    KYR::boundedCopy(text, NOK_TEXT_LIMIT, known ? entry->nokText : KYR::NOK_UNDEFINED);
    std::memcpy(buffer, text, std::strlen(text) + 1);
    return known ? KYR::KYR_SUCCESS : KYR::KYR_ERR_UNKNOWN;
}
