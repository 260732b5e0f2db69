#pragma once

#include <atomic>
#include <mutex>

namespace KYR {

// The process-wide switches. They are independent of the SDK's life cycle:
// they may be set before kyrInit and keep their values across kyrReset,
// kyrClose and a new kyrInit.
class GlobalState {
public:
    static GlobalState* getInstance();

    void setIgnoreSubnetEnabled(bool enabled);
    bool isIgnoreSubnetEnabled() const;
    void setFeatureCachingDisabled(bool disabled);
    bool isFeatureCachingDisabled() const;

private:
    GlobalState() = default;
    mutable std::mutex m_mutex;
    // Asked by every feature read: no lock, so that readers on many threads
    // do not wait for each other.
    std::atomic<bool> m_featureCachingDisabled{false};
    bool m_ignoreSubnetEnabled = false;
};

} // namespace KYR
