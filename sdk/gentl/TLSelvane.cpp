/*
 * Looks up a producer's recording functions by name at run time and forwards calls to them.
 * Constructing a TLSelvane fills a ModSelvane table from the library handle; each method then
 * hands its table entry and arguments to callSelvane, which calls the entry or throws when it is
 * null. Binding happens once, in the constructor. Results go back to the caller unchanged, so an
 * int32_t status has to be checked there.
 */
#include "gentl/TLSelvane.h"

#include "gentl/GenTLProducer.h"
#include "gentl/TransportLayer.h"

#include <stdexcept>

namespace GenTLCpp {

// One name serves as the member to assign, the function type to cast to and, through #entry, the
// text to look up. A member therefore has to be spelled exactly like the exported symbol.
#define GENTLCPP_BIND(entry) entry = reinterpret_cast<decltype(entry)>(bindFunction(lib, #entry))

void ModSelvane::Set(void* lib)
{
    library = lib;
    GENTLCPP_BIND(selvaneStartRecording);
    GENTLCPP_BIND(selvaneStopRecording);
    GENTLCPP_BIND(selvaneOpenRecordings);
    GENTLCPP_BIND(selvaneCloseRecordings);
    GENTLCPP_BIND(selvaneClearAllRecordings);
    GENTLCPP_BIND(selvaneGetRecordingData);
    GENTLCPP_BIND(selvaneSelectRecording);
    GENTLCPP_BIND(selvaneReadRecording);
    GENTLCPP_BIND(selvaneFreeRecordImage);
    GENTLCPP_BIND(selvaneIsRecordingAvailable);
    GENTLCPP_BIND(selvaneGetRecordsInfo);
    GENTLCPP_BIND(selvaneSetFrameRate);
    GENTLCPP_BIND(selvaneSetRGBConversionEnabled);
}

#undef GENTLCPP_BIND

namespace {
template <typename F, typename... Args>
auto callSelvane(F function, Args... args)
{
    // Tested at each call, so a producer that lacks some of these functions can still be used for
    // the others.
    if (function == nullptr) {
        throw std::runtime_error("Function not available in TL!");
    }
    return function(args...);
}
} // namespace

// Takes only the library handle from the transport layer and keeps no reference to it. A null
// pointer leads to a lookup with a null handle instead of a dereference.
TLSelvane::TLSelvane(const std::shared_ptr<TransportLayer>& transportLayer)
    : TLSelvane(transportLayer ? transportLayer->getNativeProducerHandle() : nullptr)
{
}

TLSelvane::TLSelvane(void* library) : table_(std::make_unique<ModSelvane>())
{
    table_->Set(library);
}

int32_t TLSelvane::selvaneStartRecording() { return callSelvane(table_->selvaneStartRecording); }
int32_t TLSelvane::selvaneStopRecording() { return callSelvane(table_->selvaneStopRecording); }
int32_t TLSelvane::selvaneOpenRecordings(KYR::selvaneRecordsInfo* info) { return callSelvane(table_->selvaneOpenRecordings, info); }
int32_t TLSelvane::selvaneCloseRecordings() { return callSelvane(table_->selvaneCloseRecordings); }
int32_t TLSelvane::selvaneClearAllRecordings() { return callSelvane(table_->selvaneClearAllRecordings); }
int32_t TLSelvane::selvaneGetRecordingData(uint32_t index, KYR::selvaneRecordData* data) { return callSelvane(table_->selvaneGetRecordingData, index, data); }
int32_t TLSelvane::selvaneSelectRecording(uint32_t index) { return callSelvane(table_->selvaneSelectRecording, index); }
int32_t TLSelvane::selvaneReadRecording(KYR::selvaneRecordImage* image) { return callSelvane(table_->selvaneReadRecording, image); }
int32_t TLSelvane::selvaneFreeRecordImage(KYR::selvaneRecordImage* image) { return callSelvane(table_->selvaneFreeRecordImage, image); }
bool TLSelvane::selvaneIsRecordingAvailable() { return callSelvane(table_->selvaneIsRecordingAvailable); }
int32_t TLSelvane::selvaneGetRecordsInfo(KYR::selvaneRecordsInfo* info) { return callSelvane(table_->selvaneGetRecordsInfo, info); }
int32_t TLSelvane::selvaneSetFrameRate(uint32_t frameRate) { return callSelvane(table_->selvaneSetFrameRate, frameRate); }
int32_t TLSelvane::selvaneSetRGBConversionEnabled(bool enabled) { return callSelvane(table_->selvaneSetRGBConversionEnabled, enabled); }

} // namespace GenTLCpp
