// Feature objects: one named feature of one SDK module, addressed by the
// module's handle, its level and the feature's name. Every value, range,
// command and availability test is asked of the SDK when it is called; the
// object keeps only the description it was made from and its observers.
//
// The feature operations hand SDK result codes back instead of throwing;
// their order and signatures are shared with the plug-ins.
#pragma once

#include "core/Log.h"
#include "kyrFeatures.h"
#include "kyrLibrary.h"
#include "kyrTypes.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace KYR {

// Puts an abstract feature in front of the SDK's C calls and implements it by forwarding each live
// question with the stored handle, name and level. Enumeration lists all run through
// collectEntries, which walks the entries and hands the wanted ones to a small function.
// Invalidations travel the other way: RegisterObserver files a weak reference under the feature's
// token and gives the SDK that token, and featureInvalidated turns it back into a shared pointer
// and notifies a snapshot of the observers. The token table and each feature's observer map have
// separate mutexes, and neither is held while observers run.
class Feature;

class FeatureObserverInterface {
public:
    virtual ~FeatureObserverInterface() = default;
    // Called on the SDK thread that caused the invalidation.
    virtual void onFeatureChanged(const std::shared_ptr<Feature>& feature) = 0;
};

using FeatureObserverInterfacePtr = std::shared_ptr<FeatureObserverInterface>;

// Callers built separately reach these methods by their position in the virtual table, so
// inserting, removing or reordering one makes such a caller run the wrong method until it is
// rebuilt.
class Feature {
public:
    virtual ~Feature() = default;

    virtual kyrErr GetName(std::string& name) const = 0;
    virtual kyrErr GetDisplayName(std::string& name) const = 0;
    virtual kyrErr GetDisplayNames(std::vector<std::string>& names, bool all) const = 0;
    virtual kyrErr GetMapNamesAndDisplayNames(std::map<std::string, std::string>& map, bool all) const = 0;
    virtual kyrErr GetTooltip(std::string& text) const = 0;
    virtual kyrErr GetTooltips(std::vector<std::string>& texts, bool all) const = 0;
    virtual kyrErr GetDataType(kyrFeatureType& type) const = 0;
    virtual bool RegisterObserver(std::shared_ptr<FeatureObserverInterface> observer) = 0;
    virtual bool UnregisterObserver(std::shared_ptr<FeatureObserverInterface> observer) = 0;
    virtual kyrErr GetValue(long& value) const = 0;
    virtual kyrErr GetValue(double& value) const = 0;
    virtual kyrErr GetValue(bool& value) const = 0;
    virtual kyrErr GetValue(std::string& value) const = 0;
    virtual kyrErr GetValues(std::vector<std::string>& names, bool all) const = 0;
    // Without an int overload a call such as SetValue(5) would be ambiguous, because int converts
    // equally well to long, double and bool.
    virtual kyrErr SetValue(int value) = 0;
    virtual kyrErr SetValue(long value) = 0;
    virtual kyrErr SetValue(double value) = 0;
    virtual kyrErr SetValue(bool value) = 0;
    // Without this overload a text literal would choose the bool version, since the built-in
    // conversion from pointer to bool wins over the conversion to std::string.
    virtual kyrErr SetValue(const char* value) = 0;
    virtual kyrErr SetValue(const std::string& value) = 0;
    virtual kyrErr GetRange(long& min, long& max) const = 0;
    virtual kyrErr GetRange(double& min, double& max) const = 0;
    virtual kyrErr GetIncrement(long& increment) const = 0;
    virtual kyrErr GetIncrement(double& increment) const = 0;
    virtual kyrErr RunCommand() = 0;
    virtual kyrErr GetCategory(std::string& category) const = 0;
    virtual kyrErr IsWritable(bool& writable) const = 0;
    virtual kyrErr IsAvailable(bool& available) const = 0;
    virtual kyrErr IsFeature(bool& isFeature) const = 0;
    virtual kyrErr IsValueAvailable(const std::string& entryName, bool& available) const = 0;
    virtual kyrErr FillIn(kyrFeatureParameter& record) const = 0;
    virtual kyrErr FillInEnum(kyrFeatureParameter& record) const = 0;
};

// The one implementation of Feature. Must be owned by a std::shared_ptr: it
// hands observers a shared pointer to itself.
//
// The object that the SDK hands back to the invalidation callback is not the
// feature's address but a token of a process-wide table of weak references.
// An invalidation that arrives while (or after) the feature goes away finds
// the token gone or the reference expired and is ignored, so a feature that
// has gone is never touched and no exception reaches the SDK's thread.
class BaseFeature : public Feature, public std::enable_shared_from_this<BaseFeature> {
public:
    // Keeps of the record only what the feature answers from it: a module
    // may have hundreds of thousands of features, and the whole record is
    // some kilobytes.
    BaseFeature(kyrHandle handle, kyrModuleLevel level, kyrFeatureParameter& record)
        : m_description{textOf(record.name), textOf(record.displayName), textOf(record.tooltip), record.type,
                        record.isFeature},
          m_handle(handle), m_level(level), m_token(nextToken())
    {
    }

    // The weak reference has already expired when a destructor runs, so a late callback finds no
    // feature; erasing the token also keeps the table from growing. Only then are the observers
    // dropped and the SDK callback removed.
    ~BaseFeature() override
    {
        forgetToken(m_token);
        clearObservers();
    }

    // A copy would carry the same token, and destroying it would erase the table entry that the
    // original still needs.
    BaseFeature(const BaseFeature&) = delete;
    BaseFeature& operator=(const BaseFeature&) = delete;

    // ------------------------------------------------ from the description
    kyrErr GetName(std::string& name) const override
    {
        name = m_description.name;
        return KYR_SUCCESS;
    }
    kyrErr GetDisplayName(std::string& name) const override
    {
        name = m_description.displayName;
        return KYR_SUCCESS;
    }
    kyrErr GetTooltip(std::string& text) const override
    {
        text = m_description.tooltip;
        return KYR_SUCCESS;
    }
    kyrErr GetDataType(kyrFeatureType& type) const override
    {
        type = m_description.type;
        return KYR_SUCCESS;
    }
    kyrErr IsFeature(bool& isFeature) const override
    {
        isFeature = m_description.isFeature;
        return KYR_SUCCESS;
    }

    // ------------------------------------------------ values
    kyrErr GetValue(long& value) const override
    {
        int64_t v = 0;
        kyrErr err = kyrGetFeatureInt(m_handle, featureName(), &v, m_level);
        // The caller's variable is written only on success, so it keeps its old content when the
        // read fails. The double and bool versions hand the caller's variable straight to the SDK
        // instead.
        if (err == KYR_SUCCESS) {
            value = static_cast<long>(v);
        }
        return err;
    }
    kyrErr GetValue(double& value) const override
    {
        return kyrGetFeatureFloat(m_handle, featureName(), &value, m_level);
    }
    kyrErr GetValue(bool& value) const override { return kyrGetFeatureBool(m_handle, featureName(), &value, m_level); }
    kyrErr GetValue(std::string& value) const override
    {
        // The text is read in two calls: the first, without a buffer, asks for the size, and the
        // second fills a buffer of that size. The size has to include the terminator: for "Gain" a
        // length of 5 gives five bytes, the last one zero.
        size_t length = 0;
        kyrErr err = kyrGetFeatureString(m_handle, featureName(), nullptr, &length, m_level);
        if (err != KYR_SUCCESS) {
            return err;
        }
        // An empty buffer has no last byte, so the write through buffer.back() below would be
        // undefined.
        if (length == 0) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        std::vector<char> buffer(length, '\0');
        // The second call gets its own size variable because it takes a pointer to it and may
        // change it.
        size_t filled = length;
        err = kyrGetFeatureString(m_handle, featureName(), buffer.data(), &filled, m_level);
        if (err != KYR_SUCCESS) {
            return err;
        }
        // This guarantees a terminator whatever the SDK wrote, so the assign below cannot read
        // past the buffer. It stops at the first zero byte.
        buffer.back() = '\0';
        value.assign(buffer.data());
        return KYR_SUCCESS;
    }

    kyrErr SetValue(int value) override { return SetValue(static_cast<long>(value)); }
    kyrErr SetValue(long value) override
    {
        return kyrSetFeatureInt(m_handle, featureName(), static_cast<int64_t>(value), m_level);
    }
    kyrErr SetValue(double value) override { return kyrSetFeatureFloat(m_handle, featureName(), value, m_level); }
    kyrErr SetValue(bool value) override { return kyrSetFeatureBool(m_handle, featureName(), value, m_level); }
    kyrErr SetValue(const char* value) override
    {
        // Building a std::string from a null pointer is undefined, so null is refused before that.
        // It is reported by an exception and not by a result code.
        if (value == nullptr) {
            throw std::logic_error("A null text cannot be written to a feature.");
        }
        // The explicit std::string selects the overload below; passing the pointer itself would
        // call this function again without end.
        return SetValue(std::string(value));
    }
    kyrErr SetValue(const std::string& value) override
    {
        return kyrSetFeatureString(m_handle, featureName(), value.c_str(), m_level);
    }

    kyrErr RunCommand() override { return kyrExecuteCommand(m_handle, featureName(), m_level); }

    kyrErr FillIn(kyrFeatureParameter& record) const override
    {
        return kyrGetFeatureParameter(m_handle, featureName(), &record, m_level);
    }
    kyrErr FillInEnum(kyrFeatureParameter& record) const override
    {
        return kyrGetFeatureEnum(m_handle, featureName(), &record, m_level);
    }

    // ------------------------------------------------ range and increment
    kyrErr GetRange(long& min, long& max) const override
    {
        // The type comes from the stored description, so a mismatch is answered without an SDK
        // call and leaves min and max untouched. An integer range asked of a float feature
        // therefore returns KYR_ERR_SYSTEM_NOT_AVAILABLE.
        if (m_description.type != KYR_INT_TYPE) {
            return KYR_ERR_SYSTEM_NOT_AVAILABLE;
        }
        // The record is some kilobytes, so it lives on the heap and not on the calling thread's
        // stack. It is read anew on each call because limits may change while the module runs.
        auto scratch = std::make_unique<kyrFeatureParameter>();
        kyrErr err = FillIn(*scratch);
        if (err == KYR_SUCCESS) {
            min = static_cast<long>(scratch->minimumInt);
            max = static_cast<long>(scratch->maximumInt);
        }
        return err;
    }
    kyrErr GetRange(double& min, double& max) const override
    {
        if (m_description.type != KYR_FLOAT_TYPE) {
            return KYR_ERR_SYSTEM_NOT_AVAILABLE;
        }
        auto scratch = std::make_unique<kyrFeatureParameter>();
        kyrErr err = FillIn(*scratch);
        if (err == KYR_SUCCESS) {
            min = scratch->minimumFloat;
            max = scratch->maximumFloat;
        }
        return err;
    }
    kyrErr GetIncrement(long& increment) const override
    {
        if (m_description.type != KYR_INT_TYPE) {
            return KYR_ERR_SYSTEM_NOT_AVAILABLE;
        }
        auto scratch = std::make_unique<kyrFeatureParameter>();
        kyrErr err = FillIn(*scratch);
        if (err == KYR_SUCCESS) {
            increment = static_cast<long>(scratch->incrementInt);
        }
        return err;
    }
    kyrErr GetIncrement(double& increment) const override
    {
        if (m_description.type != KYR_FLOAT_TYPE) {
            return KYR_ERR_SYSTEM_NOT_AVAILABLE;
        }
        auto scratch = std::make_unique<kyrFeatureParameter>();
        kyrErr err = FillIn(*scratch);
        if (err == KYR_SUCCESS) {
            increment = scratch->incrementFloat;
        }
        return err;
    }

    // ------------------------------------------------ tests
    kyrErr GetCategory(std::string&) const override
    {
        throw std::logic_error("The method or operation is not implemented.");
    }
    kyrErr IsWritable(bool& writable) const override
    {
        // Set first, so that a failed query leaves the caller with false beside the error code.
        writable = false;
        kyrAccessMode mode = KYR_ACCESSMODE_UNKNOWN;
        kyrErr err = kyrGetFeatureAccessMode(m_handle, featureName(), &mode, m_level);
        if (err == KYR_SUCCESS) {
            // This relies on the numeric order of the access modes: whatever ranks above read-only
            // counts as writable. IsAvailable compares in the same way against
            // KYR_ACCESSMODE_NOT_AVAILABLE, so a new mode must be placed with both tests in mind.
            writable = mode > KYR_ACCESSMODE_READ_ONLY;
        }
        return err;
    }
    kyrErr IsAvailable(bool& available) const override
    {
        available = false;
        kyrAccessMode mode = KYR_ACCESSMODE_UNKNOWN;
        kyrErr err = kyrGetFeatureAccessMode(m_handle, featureName(), &mode, m_level);
        if (err == KYR_SUCCESS) {
            available = mode > KYR_ACCESSMODE_NOT_AVAILABLE;
        }
        return err;
    }
    kyrErr IsValueAvailable(const std::string& entryName, bool& available) const override
    {
        auto scratch = std::make_unique<kyrFeatureParameter>();
        kyrErr err = kyrGetFeatureEnumEntryByName(m_handle, featureName(), entryName.c_str(), scratch.get(), m_level);
        // The answer is simply whether the lookup by name succeeded; the entry's own access mode
        // is not consulted. It is set on failure too, so an entry that is not found gives false
        // together with the SDK's error code.
        available = err == KYR_SUCCESS;
        return err;
    }

    // ------------------------------------------------ enumeration lists
    kyrErr GetValues(std::vector<std::string>& names, bool all) const override
    {
        // Entries are appended, so whatever the vector already holds stays in front of them.
        return collectEntries(all, [&names](const kyrFeatureParameter& entry) { names.push_back(entry.valueString); });
    }
    kyrErr GetDisplayNames(std::vector<std::string>& names, bool all) const override
    {
        return collectEntries(all, [&names](const kyrFeatureParameter& entry) { names.push_back(entry.displayName); });
    }
    kyrErr GetTooltips(std::vector<std::string>& texts, bool all) const override
    {
        return collectEntries(all, [&texts](const kyrFeatureParameter& entry) { texts.push_back(entry.tooltip); });
    }
    // Entries are keyed by valueString, so if two share one, the later display name replaces the
    // earlier. If the count cannot be read, the map keeps its old content.
    kyrErr GetMapNamesAndDisplayNames(std::map<std::string, std::string>& map, bool all) const override
    {
        // The map is emptied once the entry count is known.
        return collectEntries(
            all, [&map](const kyrFeatureParameter& entry) { map[entry.valueString] = entry.displayName; },
            [&map]() { map.clear(); });
    }

    // ------------------------------------------------ observers
    // Declared with FeatureObserverInterfacePtr so that its log record names
    // the function as "virtual bool
    // KYR::BaseFeature::RegisterObserver(KYR::FeatureObserverInterfacePtr)".
    bool RegisterObserver(FeatureObserverInterfacePtr observer) override
    {
        // The SDK callback is registered once, with the first observer, and serves all later ones.
        // If that fails, the observer is not stored and the flag stays false, so the next call
        // tries again.
        if (!m_callbackRegistered) {
            // The token has to be in the table before the SDK learns it, or an invalidation
            // arriving at once would find nothing and be lost.
            rememberToken(m_token, weak_from_this());
            kyrErr err = kyrRegisterInvalidateCB(m_handle, featureName(), tokenObject(m_token),
                                                 &BaseFeature::featureInvalidated, m_level);
            if (err != KYR_SUCCESS) {
                KLOG_WARNING << "Failed to register invalidation callback! Err: " << shortText(err);
                return false;
            }
            m_callbackRegistered = true;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // An observer that is already present is refused with false, so it is notified once per
        // invalidation however often it is registered.
        if (m_observers.count(observer) != 0) {
            return false;
        }
        m_observers.emplace(observer, observer);
        return true;
    }

    // The SDK callback stays registered even when the last observer goes, so a later registration
    // needs no SDK call. A notification round that copied its list earlier may still call the
    // removed observer after this returns.
    bool UnregisterObserver(std::shared_ptr<FeatureObserverInterface> observer) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_observers.erase(observer) != 0;
    }

    // Drops every observer and removes the feature's invalidation callback
    // from the SDK (also when none was registered).
    void clearObservers()
    {
        {
            // The inner block releases the mutex before the SDK is called, so a callback running
            // on another thread can still take it and finish while the SDK removes the
            // registration.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_observers.clear();
        }
        kyrErr err = kyrUnRegisterInvalidateCB(m_handle, featureName(), m_level);
        if (err != KYR_SUCCESS) {
            KLOG_WARNING << "Failed to unregister invalidation callback! Err: " << shortText(err);
        }
    }

    // The callback handed to the SDK. Never throws; an invalidation for a
    // feature that has gone is ignored.
    static void featureInvalidated(const char* /*name*/, void* object) noexcept
    {
        // Tokens start at 1, so a null pointer never stands for a feature.
        if (object == nullptr) {
            return;
        }
        try {
            // The shared pointer keeps the feature alive for the whole round. If every other owner
            // lets go meanwhile, the feature is destroyed here, on the SDK's thread.
            std::shared_ptr<BaseFeature> feature = lookUpToken(reinterpret_cast<uintptr_t>(object));
            if (feature) {
                feature->callInvalidationCallbacks();
            }
        } catch (...) {
            // Nothing may escape into the SDK's thread.
        }
    }

    // Tells every observer (on a copy taken under the mutex, called outside
    // it) that the feature was invalidated.
    void callInvalidationCallbacks()
    {
        std::vector<FeatureObserverInterfacePtr> observers;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            observers.reserve(m_observers.size());
            for (const auto& entry : m_observers) {
                observers.push_back(entry.second);
            }
        }
        // Throws std::bad_weak_ptr when no shared pointer owns the feature.
        std::shared_ptr<Feature> self = shared_from_this();
        for (const auto& observer : observers) {
            // Running outside the mutex lets an observer register or unregister from within this
            // call. An exception from one observer ends the round, and those after it are not
            // told.
            observer->onFeatureChanged(self);
        }
    }

    kyrHandle moduleHandle() const { return m_handle; }
    kyrModuleLevel moduleLevel() const { return m_level; }

private:
    template <typename Take>
    kyrErr collectEntries(bool all, Take take) const
    {
        return collectEntries(all, take, []() {});
    }

    // Runs onCount once the count is known, then passes each wanted entry to take. With three
    // entries, of which index 1 cannot be read and index 2 is not available, `all` delivers 0 and
    // 2, and without it only 0 passes, provided its visibility allows.
    template <typename Take, typename OnCount>
    kyrErr collectEntries(bool all, Take take, OnCount onCount) const
    {
        uint32_t count = 0;
        kyrErr err = kyrGetFeatureEnumEntryCount(m_handle, featureName(), &count, m_level);
        if (err != KYR_SUCCESS) {
            return err;
        }
        onCount();
        // One record is reused for every entry, so take must copy what it wants to keep.
        auto entry = std::make_unique<kyrFeatureParameter>();
        for (uint32_t index = 0; index < count; ++index) {
            // An entry that cannot be read is skipped and does not fail the list; err still holds
            // the success of the count query.
            if (kyrGetFeatureEnumEntryByIndex(m_handle, featureName(), static_cast<int32_t>(index), entry.get(),
                                              m_level) != KYR_SUCCESS) {
                continue;
            }
            if (!all && (static_cast<int32_t>(entry->visibility) > KYR_VISIBILITY_DEVELOPER ||
                         static_cast<int32_t>(entry->accessMode) <= KYR_ACCESSMODE_NOT_AVAILABLE)) {
                continue;
            }
            take(*entry);
        }
        return err;
    }

    static std::string shortText(kyrErr err)
    {
        // Zeroed beforehand, so the result is an empty text if the SDK writes nothing.
        char text[512] = {};
        kyrGetErrorDescription(err, text, sizeof(text));
        return text;
    }

    // ---- the table of callback tokens
    struct TokenTable {
        std::mutex mutex;
        // Counts up and never hands a number out twice, so a late callback with an old token
        // cannot reach a newer feature.
        uintptr_t next = 1;
        std::unordered_map<uintptr_t, std::weak_ptr<BaseFeature>> features;
    };
    // Never destroyed, so that an SDK thread that calls back during process
    // exit still finds a valid table.
    static TokenTable& tokenTable()
    {
        static TokenTable* table = new TokenTable;
        return *table;
    }
    static uintptr_t nextToken()
    {
        TokenTable& table = tokenTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        return table.next++;
    }
    // The pointer is only a number in disguise and must never be dereferenced.
    static void* tokenObject(uintptr_t token) { return reinterpret_cast<void*>(token); }
    static void rememberToken(uintptr_t token, std::weak_ptr<BaseFeature> feature)
    {
        TokenTable& table = tokenTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        // Assignment replaces an existing entry, so a repeated attempt after a failed registration
        // is harmless.
        table.features[token] = std::move(feature);
    }
    static void forgetToken(uintptr_t token) noexcept
    {
        TokenTable& table = tokenTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.features.erase(token);
    }
    static std::shared_ptr<BaseFeature> lookUpToken(uintptr_t token)
    {
        TokenTable& table = tokenTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.features.find(token);
        // The pointer goes to the caller and is released outside this mutex. Dropping the last
        // reference while holding it would run the destructor, whose forgetToken locks the same
        // mutex.
        return it == table.features.end() ? nullptr : it->second.lock();
    }

    const char* featureName() const { return m_description.name.c_str(); }

    template <size_t N>
    static std::string textOf(const char (&text)[N])
    {
        // The field's size bounds the search, so a text that fills its array without a terminator
        // is taken whole: four characters in a char[4] give a string of four.
        return std::string(text, strnlen(text, N));
    }

    // What the feature was described with.
    struct Description {
        std::string name;
        std::string displayName;
        std::string tooltip;
        kyrFeatureType type;
        bool isFeature;
    };

    // Constant after construction, so it is read without a lock and the pointer from featureName()
    // stays valid as long as the feature.
    const Description m_description;
    kyrHandle m_handle;
    kyrModuleLevel m_level;
    bool m_callbackRegistered = false;
    mutable std::mutex m_mutex;
    // Key and value are the same pointer, compared by address, so the order of notification is not
    // the order of registration. The map shares ownership and keeps an observer alive until it is
    // unregistered or cleared.
    std::map<FeatureObserverInterfacePtr, FeatureObserverInterfacePtr> m_observers;
    uintptr_t m_token;
};

} // namespace KYR
