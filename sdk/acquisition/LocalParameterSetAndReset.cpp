// The temporary feature override guard.
#include "acquisition/LocalParameterSetAndReset.h"

#include "discovery/FeatureAccess.h"

#include <cstring>

namespace KYR {

// The map is walked in key order and the first entry whose producer matches decides; each path
// after that match returns, so no second entry is applied. If nothing matches or a read fails,
// m_changed stays false and the destructor writes nothing.
template <typename T>
LocalParameterSetAndReset<T>::LocalParameterSetAndReset(kyrHandle handle, const char* name, kyrModuleLevel level,
                                                        const std::map<KnownTL, T>& wanted)
    : m_handle(handle), m_name(name), m_level(level)
{
    try {
        for (const auto& entry : wanted) {
            if (!isKnownTL(handle, entry.first)) {
                continue;
            }
            kyrFeatureParameter parameter;
            std::memset(&parameter, 0, sizeof(parameter));
            if (feature::getParameter(handle, name, &parameter, level) != KYR_SUCCESS) {
                return;
            }
            T value = entry.second;
            // The wanted value is clamped into the range just read: with a range of 10 to 100, 5
            // becomes 10 and 250 becomes 100.
            if (static_cast<T>(parameter.minimumInt) >= value) {
                value = static_cast<T>(parameter.minimumInt);
            }
            if (value > static_cast<T>(parameter.maximumInt)) {
                value = static_cast<T>(parameter.maximumInt);
            }
            int64_t current = 0;
            if (feature::getInt(handle, name, &current, level) != KYR_SUCCESS) {
                return;
            }
            m_previous = static_cast<T>(current);
            if (feature::setInt(handle, name, static_cast<int64_t>(value), level) == KYR_SUCCESS) {
                m_changed = true;
            }
            return;
        }
    } catch (...) {
        // Nothing was written when a lookup failed on the way.
    }
}

template <typename T>
LocalParameterSetAndReset<T>::~LocalParameterSetAndReset()
{
    if (!m_changed) {
        return;
    }
    // A destructor is noexcept by default, so an exception leaving it would end the process.
    try {
        feature::setInt(m_handle, m_name, static_cast<int64_t>(m_previous), m_level);
    } catch (...) {
    }
}

// The member definitions live in this file, so another value type needs its own instantiation
// here.
template class LocalParameterSetAndReset<int64_t>;

} // namespace KYR
