// The typed feature functions that discovery, the hooks, the settings file
// and the heartbeat call. They are referenced weakly so that this part of the
// library links and runs (answering "function not available") in builds
// where the feature functions are absent; in the full library they bind as
// usual.
#pragma once

#include "kyrFeatures.h"
#include "kyrTypes.h"

namespace KYR {

extern "C" {
kyrErr kyrGetFeatureBool(kyrHandle, const char*, bool*, kyrModuleLevel) __attribute__((weak));
kyrErr kyrSetFeatureBool(kyrHandle, const char*, bool, kyrModuleLevel) __attribute__((weak));
kyrErr kyrGetFeatureInt(kyrHandle, const char*, int64_t*, kyrModuleLevel) __attribute__((weak));
kyrErr kyrSetFeatureInt(kyrHandle, const char*, int64_t, kyrModuleLevel) __attribute__((weak));
kyrErr kyrGetFeatureFloat(kyrHandle, const char*, double*, kyrModuleLevel) __attribute__((weak));
kyrErr kyrSetFeatureFloat(kyrHandle, const char*, double, kyrModuleLevel) __attribute__((weak));
kyrErr kyrGetFeatureString(kyrHandle, const char*, char*, size_t*, kyrModuleLevel) __attribute__((weak));
kyrErr kyrSetFeatureString(kyrHandle, const char*, const char*, kyrModuleLevel) __attribute__((weak));
kyrErr kyrExecuteCommand(kyrHandle, const char*, kyrModuleLevel) __attribute__((weak));
kyrErr kyrGetFeatureParameter(kyrHandle, const char*, kyrFeatureParameter*, kyrModuleLevel) __attribute__((weak));
}

namespace feature {

template <typename F, typename... Args>
inline kyrErr call(F* function, Args... args)
{
    if (function == nullptr) {
        return KYR_ERR_FUNCTION_NOT_AVAILABLE;
    }
    return function(args...);
}

inline kyrErr getBool(kyrHandle h, const char* n, bool* v, kyrModuleLevel l) { return call(&kyrGetFeatureBool, h, n, v, l); }
inline kyrErr setBool(kyrHandle h, const char* n, bool v, kyrModuleLevel l) { return call(&kyrSetFeatureBool, h, n, v, l); }
inline kyrErr getInt(kyrHandle h, const char* n, int64_t* v, kyrModuleLevel l) { return call(&kyrGetFeatureInt, h, n, v, l); }
inline kyrErr setInt(kyrHandle h, const char* n, int64_t v, kyrModuleLevel l) { return call(&kyrSetFeatureInt, h, n, v, l); }
inline kyrErr getFloat(kyrHandle h, const char* n, double* v, kyrModuleLevel l) { return call(&kyrGetFeatureFloat, h, n, v, l); }
inline kyrErr setFloat(kyrHandle h, const char* n, double v, kyrModuleLevel l) { return call(&kyrSetFeatureFloat, h, n, v, l); }
inline kyrErr getString(kyrHandle h, const char* n, char* b, size_t* len, kyrModuleLevel l)
{
    return call(&kyrGetFeatureString, h, n, b, len, l);
}
inline kyrErr setString(kyrHandle h, const char* n, const char* v, kyrModuleLevel l)
{
    return call(&kyrSetFeatureString, h, n, v, l);
}
inline kyrErr execute(kyrHandle h, const char* n, kyrModuleLevel l) { return call(&kyrExecuteCommand, h, n, l); }
inline kyrErr getParameter(kyrHandle h, const char* n, kyrFeatureParameter* p, kyrModuleLevel l)
{
    return call(&kyrGetFeatureParameter, h, n, p, l);
}

} // namespace feature
} // namespace KYR
