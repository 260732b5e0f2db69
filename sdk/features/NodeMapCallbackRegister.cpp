/*
 * Keeps callback handles in a map of maps inside one shared instance, from which a host can read
 * them or take them out.
 */
#include "features/NodeMapCallbackRegister.h"

namespace KYR {

NodeMapCallbackRegister& NodeMapCallbackRegister::getInstance()
{
    static NodeMapCallbackRegister instance;
    return instance;
}

void NodeMapCallbackRegister::addCallbackHandle(unsigned long handle, const std::string& name, long callbackHandle)
{
    m_handles[handle][name] = callbackHandle;
}

long NodeMapCallbackRegister::getCallbackHandle(unsigned long handle, const std::string& name)
{
    return m_handles[handle][name];
}

long NodeMapCallbackRegister::getAndRemoveCallbackHandle(unsigned long handle, const std::string& name)
{
    // An unknown module handle gains an empty map here, even though 0 is then returned.
    auto& names = m_handles[handle];
    auto it = names.find(name);
    if (it == names.end()) {
        return 0;
    }
    // Copied before the erase, which invalidates the iterator.
    const long callbackHandle = it->second;
    names.erase(it);
    return callbackHandle;
}

} // namespace KYR
