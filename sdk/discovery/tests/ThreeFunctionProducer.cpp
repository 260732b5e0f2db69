// A producer file that exports only GCInitLib, GCCloseLib and TLOpen: it
// loads and opens its system module, and every other call finds nothing.
#include <GenTL.h>

namespace {
int g_system = 0;
}

extern "C" GenTL::GC_ERROR GCInitLib(void) { return GenTL::GC_ERR_SUCCESS; }

extern "C" GenTL::GC_ERROR GCCloseLib(void) { return GenTL::GC_ERR_SUCCESS; }

extern "C" GenTL::GC_ERROR TLOpen(GenTL::TL_HANDLE* phTL)
{
    if (phTL == nullptr) {
        return GenTL::GC_ERR_INVALID_PARAMETER;
    }
    *phTL = &g_system;
    return GenTL::GC_ERR_SUCCESS;
}
