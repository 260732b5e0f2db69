// Library life cycle, result texts and logging of the camera SDK.
#pragma once

#include "kyrTypes.h"

#include <atomic>
#include <memory>
#include <string>

namespace GenTLCpp {
class GenTLProducer;
}

namespace KYR {

extern "C" {

// Set by the first successful kyrInit, cleared by kyrClose.
KYR_API extern std::atomic<bool> g_isInitialized;

KYR_API kyrErr kyrInit(kyrLogLevel level, kyrLogSinkCallbackFunc callback, kyrLogUserData* userData);
KYR_API kyrErr kyrClose();
KYR_API kyrErr kyrReset();
KYR_API kyrErr kyrGetLibraryVersion(uint32_t* major, uint32_t* minor, uint32_t* patch);
KYR_API kyrErr kyrGetStructSize(const char* typeName, int32_t* size);
KYR_API kyrErr kyrSetIgnoreSubnetEnabled(bool enabled);
KYR_API kyrErr kyrRegisterDebugExceptionHandler();

KYR_API kyrErr kyrGetErrorDescription(kyrErr code, char* buffer, size_t length);
KYR_API kyrErr kyrGetKitharaErrDescription(int32_t code, char* buffer, size_t length);

} // extern "C"

// Maps a GenTL GC_ERROR code to the SDK's result code; SDK codes pass unchanged.
KYR_API kyrErr gcErrToKYRErr(int32_t gcError);

// "[GC error code: <code>] Description: <the producer's last error text>";
// the text stays empty when the producer cannot give it.
KYR_API std::string gcErrorToString(int32_t gcError, const std::shared_ptr<GenTLCpp::GenTLProducer>& producer);

// "Code: [<code>] - Error description: <short name>", for log records.
inline std::string errForLog(kyrErr code)
{
    char text[512];
    kyrGetErrorDescription(code, text, sizeof(text));
    return "Code: [" + std::to_string(static_cast<int32_t>(code)) + "] - Error description: " + text;
}

} // namespace KYR

extern "C" {
// "NOK: ..." texts of the result codes; the buffer needs room for the text
// and its terminating zero (32 bytes hold every text).
KYR_API int32_t get_error_string(KYR::kyrErr code, char* buffer);
KYR_API int32_t get_struct_size(const char* typeName);
}
