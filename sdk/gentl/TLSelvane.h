/*
 * Declares a table of function pointers and a class that calls through it, so that client code
 * needs no link-time dependency on the producer. TLSelvane owns one ModSelvane, fills it at
 * construction and uses it in its methods. The record types are only declared, which suffices
 * because they are passed on as pointers.
 */
#pragma once
// The recording functions that the recording producer exports besides the
// GenTL functions.

#include <cstdint>
#include <memory>

namespace KYR {
struct selvaneRecordsInfo;
struct selvaneRecordData;
struct selvaneRecordImage;
} // namespace KYR

namespace GenTLCpp {

class TransportLayer;

// Set() fills the entries; a null entry marks a function that cannot be called. Signatures must
// match the producer's exports, since the cast in Set() cannot check them.
struct ModSelvane {
    int32_t (*selvaneStartRecording)() = nullptr;
    int32_t (*selvaneStopRecording)() = nullptr;
    int32_t (*selvaneOpenRecordings)(KYR::selvaneRecordsInfo*) = nullptr;
    int32_t (*selvaneCloseRecordings)() = nullptr;
    int32_t (*selvaneClearAllRecordings)() = nullptr;
    int32_t (*selvaneGetRecordingData)(uint32_t, KYR::selvaneRecordData*) = nullptr;
    int32_t (*selvaneSelectRecording)(uint32_t) = nullptr;
    int32_t (*selvaneReadRecording)(KYR::selvaneRecordImage*) = nullptr;
    int32_t (*selvaneFreeRecordImage)(KYR::selvaneRecordImage*) = nullptr;
    bool (*selvaneIsRecordingAvailable)() = nullptr;
    int32_t (*selvaneGetRecordsInfo)(KYR::selvaneRecordsInfo*) = nullptr;
    int32_t (*selvaneSetFrameRate)(uint32_t) = nullptr;
    int32_t (*selvaneSetRGBConversionEnabled)(bool) = nullptr;
    void* library = nullptr;
    void Set(void* lib);
};

// Each method calls the producer's function of the same name; a function the
// producer does not export raises std::runtime_error "Function not available in TL!".
class TLSelvane {
public:
    explicit TLSelvane(const std::shared_ptr<TransportLayer>& transportLayer);
    explicit TLSelvane(void* library);

    int32_t selvaneStartRecording();
    int32_t selvaneStopRecording();
    int32_t selvaneOpenRecordings(KYR::selvaneRecordsInfo* info);
    int32_t selvaneCloseRecordings();
    int32_t selvaneClearAllRecordings();
    int32_t selvaneGetRecordingData(uint32_t index, KYR::selvaneRecordData* data);
    int32_t selvaneSelectRecording(uint32_t index);
    int32_t selvaneReadRecording(KYR::selvaneRecordImage* image);
    int32_t selvaneFreeRecordImage(KYR::selvaneRecordImage* image);
    bool selvaneIsRecordingAvailable();
    int32_t selvaneGetRecordsInfo(KYR::selvaneRecordsInfo* info);
    int32_t selvaneSetFrameRate(uint32_t frameRate);
    int32_t selvaneSetRGBConversionEnabled(bool enabled);

private:
    // Owned uniquely, so a TLSelvane can be moved but not copied; a moved-from object has no table
    // and must not be called.
    std::unique_ptr<ModSelvane> table_;
};

} // namespace GenTLCpp
