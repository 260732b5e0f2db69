// The boundary of an exported feature function: no exception leaves it.
#pragma once

#include "core/Log.h"
#include "kyrLibrary.h"

#include "gentl/GenTLException.h"

#include <GenApi/GenApi.h>

#include <exception>

namespace KYR {

// Runs body and turns whatever it throws into a result code with an error
// record "<context> Error: <text>": GenTL errors through gcErrToKYRErr,
// everything else as -200.
template <class Body>
kyrErr guarded(const char* context, Body&& body)
{
    try {
        return body();
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << context << " Error: " << e.what();
        return gcErrToKYRErr(e.errorCode);
    } catch (const GenICam::GenericException& e) {
        KLOG_ERROR << context << " Error: " << e.GetDescription();
    } catch (const std::exception& e) {
        KLOG_ERROR << context << " Error: " << e.what();
    } catch (...) {
        KLOG_ERROR << context << " Error: unknown exception";
    }
    return KYR_ERR_UNKNOWN;
}

} // namespace KYR
