// Scope guard that sets one integer feature to a value chosen by the kind of
// producer the device runs on, clamped into the feature's range, and writes
// the previous value back when the scope ends.
//
// The guard writes only after it has read both the feature's range and its
// current value, and it restores only a value that it read and replaced; a
// failed read or write leaves the feature alone.
#pragma once

#include "kyrTypes.h"

#include "discovery/DeviceConfiguration.h"

#include <map>

namespace KYR {

template <typename T>
class LocalParameterSetAndReset {
public:
    // `name` is not copied: it must outlive the guard (string literals do).
    LocalParameterSetAndReset(kyrHandle handle, const char* name, kyrModuleLevel level,
                              const std::map<KnownTL, T>& wanted);
    ~LocalParameterSetAndReset();

    LocalParameterSetAndReset(const LocalParameterSetAndReset&) = delete;
    LocalParameterSetAndReset& operator=(const LocalParameterSetAndReset&) = delete;

    // True while the guard holds its value in the feature.
    bool changed() const { return m_changed; }
    const T& previousValue() const { return m_previous; }

private:
    T m_previous{};
    kyrHandle m_handle;
    const char* m_name;
    kyrModuleLevel m_level;
    bool m_changed = false;
};

extern template class LocalParameterSetAndReset<int64_t>;

} // namespace KYR
