// Callback handles kept per module handle and feature name, for hosts that
// manage node callbacks themselves. Not thread-safe: callers serialise their
// use of it.
#pragma once

#include "kyrTypes.h"

#include <map>
#include <string>

namespace KYR {

class KYR_API NodeMapCallbackRegister {
public:
    static NodeMapCallbackRegister& getInstance();

    // Stores the callback handle under (handle, name), replacing an earlier one.
    void addCallbackHandle(unsigned long handle, const std::string& name, long callbackHandle);
    // The stored callback handle; an absent pair is created with 0.
    long getCallbackHandle(unsigned long handle, const std::string& name);
    // The stored callback handle (0 when absent); the name's entry is then
    // removed, the handle's own map stays.
    long getAndRemoveCallbackHandle(unsigned long handle, const std::string& name);

    NodeMapCallbackRegister(const NodeMapCallbackRegister&) = delete;
    NodeMapCallbackRegister& operator=(const NodeMapCallbackRegister&) = delete;

private:
    NodeMapCallbackRegister() = default;
    ~NodeMapCallbackRegister() = default;

    std::map<unsigned long, std::map<std::string, long>> m_handles;
};

} // namespace KYR
