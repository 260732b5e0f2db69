// The boundary of an exported function: runs its body and turns every
// exception into a result code with an error record, so that nothing leaves
// the library.
#pragma once

#include "core/Log.h"
#include "kyrLibrary.h"

#include "gentl/GenTLException.h"

#include <Base/GCException.h>

#include <exception>

namespace KYR {

template <typename Body>
kyrErr exportedCall(const char* context, Body&& body) noexcept
{
    try {
        return body();
    } catch (const GenTLCpp::GenTLException& e) {
        try {
            KLOG_ERROR << context << " Error: " << e.what();
        } catch (...) {
        }
        return gcErrToKYRErr(e.errorCode);
    } catch (const GenICam::GenericException& e) {
        try {
            KLOG_ERROR << context << " Error: " << e.what();
        } catch (...) {
        }
        return KYR_ERR_UNKNOWN;
    } catch (const std::exception& e) {
        try {
            KLOG_ERROR << context << " Error: " << e.what();
        } catch (...) {
        }
        return KYR_ERR_UNKNOWN;
    } catch (...) {
        try {
            KLOG_ERROR << context << " Error: unknown exception";
        } catch (...) {
        }
        return KYR_ERR_UNKNOWN;
    }
}

} // namespace KYR
