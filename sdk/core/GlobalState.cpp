/*
 * Holds two process-wide switches, one guarded by a mutex and one atomic, each with a setter and a
 * getter on a single shared instance.
 */
#include "core/GlobalState.h"

#include "core/Log.h"

namespace KYR {

GlobalState* GlobalState::getInstance()
{
    // Threads and static destructors that still run at process exit can therefore go on asking it.
    static GlobalState* instance = new GlobalState(); // never destroyed
    return instance;
}

void GlobalState::setIgnoreSubnetEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ignoreSubnetEnabled = enabled;
    KLOG_INFO << "Ignore subnet is now: " << (enabled ? "Enabled" : "Disabled");
}

bool GlobalState::isIgnoreSubnetEnabled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ignoreSubnetEnabled;
}

void GlobalState::setFeatureCachingDisabled(bool disabled)
{
    m_featureCachingDisabled.store(disabled);
}

bool GlobalState::isFeatureCachingDisabled() const
{
    return m_featureCachingDisabled.load();
}

} // namespace KYR
