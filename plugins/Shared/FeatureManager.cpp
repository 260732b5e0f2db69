/*
 * Gives access by name to feature objects and converts between their typed values and doubles or
 * Qt strings. The constructor indexes the features by the name each one reports; methods that take
 * names find the object there, with up to two alternative names, and then query it. Numeric writes
 * are fitted to the feature's range and step before they are sent, and the value read back is
 * returned. Depending on the method, a failed call is thrown, logged, or turned into false or an
 * empty text, so callers have to know which kind they use.
 */
#include "FeatureManager.h"

#include "NumberConversion.h"

#include <cmath>
#include <cstring>
#include <limits>

using KYR::kyrFeatureParameter;
using KYR::kyrFeatureType;

namespace {

// The double nearest to 1.000000000001: lifts quotients such as
// 2.9999999999999996 over the next whole number before they are floored.
constexpr double kStepFactor = 1.000000000001;
// From this size on, a double has no fractional part left, so GetMaxValuefromIncrement does not
// floor such step counts.
constexpr double kTwoPow52 = 4503599627370496.0;

// The byte count is passed along, so zero characters inside the text survive the conversion.
std::string utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// A maximum of 2^63 - 1 comes back from double as 2^63: saturate.
long toInt64(double value) { return static_cast<long>(PluginNumbers::toInt64(value)); }

// Snaps `value` down to the grid of the range and clamps it into
// [min, highest grid point not above max].
double snapAndClamp(double min, double max, double increment, double value, bool integer)
{
    // With min 0, max 10 and increment 4 the highest grid point is 8. A value of 9.5 then snaps to
    // 8, 3 snaps to 0, 20 is cut to 8, and -1 snaps to -4 and is raised to 0.
    double snappedMax = FeatureManager::GetMaxValuefromIncrement(min, max, increment);
    if (integer) {
        snappedMax = static_cast<double>(toInt64(snappedMax));
    }
    // A NaN comes back from the snapping unchanged and fails both comparisons below, so it is
    // returned as it is. The integer branch of SetValue rejects it before calling.
    double v = FeatureManager::GetMaxValuefromIncrement(min, value, increment);
    if (v < min) {
        v = min;
    } else if (v > snappedMax) {
        v = snappedMax;
    }
    return v;
}

} // namespace

FeatureManager::FeatureManager(std::vector<FeaturePtr> features, LogFunction log)
    : m_features(std::move(features)), m_log(std::move(log))
{
    // Null pointers stay in m_features but never enter the index, so a pointer found by name is
    // not null.
    for (const auto& feature : m_features) {
        if (!feature) {
            continue;
        }
        std::string name;
        feature->GetName(name);
        // A feature whose name stays empty is left out of the index and cannot be found by name.
        if (!name.empty()) {
            // When two features report the same name, the later one in the list replaces the
            // earlier one.
            m_byName[name] = feature;
        }
    }
}

// With an empty log function, Log drops its messages.
FeatureManager::FeatureManager(std::vector<FeaturePtr> features) : FeatureManager(std::move(features), LogFunction())
{
}

void FeatureManager::Log(PlugInHostLogLevel level, const QString& text) const
{
    if (m_log) {
        m_log(level, text);
    }
}

// Looks only at the index. It does not tell whether the feature can be read or written at the
// moment.
bool FeatureManager::Exists(const QString& name) { return m_byName.count(utf8(name)) != 0; }

bool FeatureManager::HasGrid(double increment)
{
    // Finite first: comparing a NaN with "greater than" raises the invalid
    // operation flag.
    return std::isfinite(increment) && increment > 0;
}

// Returns the highest grid point, min plus a whole number of increments, that does not lie above
// value. With min 1, value 10 and increment 4 there are 2.25 steps, floored to 2, which gives 9. A
// value below min gives a negative step count and a grid point below min; callers that need the
// lower limit have to clamp, as snapAndClamp does.
double FeatureManager::GetMaxValuefromIncrement(double min, double value, double increment)
{
    // Without a usable step there is no grid, and the value passes through unchanged.
    if (!HasGrid(increment)) {
        return value;
    }
    // With min 0, value 0.3 and increment 0.1 the quotient is 2.9999999999999996, which would
    // floor to 2. The factor lifts it just above 3, so the floor gives 3.
    double steps = (value - min) / increment * kStepFactor;
    if (!std::isfinite(steps)) {
        return value; // a value or minimum that is no finite number
    }
    if (std::fabs(steps) < kTwoPow52) {
        steps = std::floor(steps);
    }
    const double grid = increment * steps + min;
    // Rounding can put the grid point slightly above the input: 0.1 times 3 gives
    // 0.30000000000000004 for the input 0.3. Returning the smaller of the two keeps the result
    // from exceeding value.
    return grid < value ? grid : value;
}

// ------------------------------------------------------------------ lookup

FeatureManager::FeaturePtr FeatureManager::GetFeatureByName(const std::string& name) const
{
    auto it = m_byName.find(name);
    if (it == m_byName.end()) {
        throw KYR::NotFoundException("Feature " + name + " was not found!");
    }
    return it->second;
}

FeatureManager::FeaturePtr FeatureManager::GetFeatureByName(const QString& name) const
{
    return GetFeatureByName(utf8(name));
}

FeatureManager::FeaturePtr FeatureManager::GetFeatureByName(const QString& name, const QString& alternative) const
{
    return GetFeatureByName(name, alternative, QString());
}

FeatureManager::FeaturePtr FeatureManager::GetFeatureByName(const QString& name, const QString& alternative1,
                                                            const QString& alternative2) const
{
    return lookUp(name, alternative1, alternative2);
}

// Tries name, then the alternatives in their order, and returns the first match. An empty
// alternative counts as not given, which is how the shorter overloads pass on fewer names. When
// nothing matches, the closing call repeats the last failed search in order to throw
// NotFoundException, so the caller gets a valid pointer or an exception.
FeatureManager::FeaturePtr FeatureManager::lookUp(const QString& name, const QString& alternative1,
                                                  const QString& alternative2) const
{
    const std::string first = utf8(name);
    auto it = m_byName.find(first);
    if (it != m_byName.end()) {
        return it->second;
    }
    std::string last = first;
    for (const QString* alternative : {&alternative1, &alternative2}) {
        if (alternative->isEmpty()) {
            continue;
        }
        last = utf8(*alternative);
        it = m_byName.find(last);
        if (it != m_byName.end()) {
            return it->second;
        }
    }
    // The error names the last name looked up.
    return GetFeatureByName(last);
}

// ------------------------------------------------------------------ one feature object

void FeatureManager::requireFeature(const FeaturePtr& feature)
{
    // Guards the overloads that take a feature object; pointers that come from lookUp have passed
    // the constructor's null test already.
    if (!feature) {
        throw KYR::InvalidParameterException("Feature was nullptr!");
    }
}

kyrFeatureType FeatureManager::GetDataType(const FeaturePtr& feature)
{
    requireFeature(feature);
    kyrFeatureType type = KYR::KYR_UNKNOWN_TYPE;
    KYR::kyrThrowOnErr(feature->GetDataType(type));
    return type;
}

bool FeatureManager::GetIsWritable(const FeaturePtr& feature)
{
    requireFeature(feature);
    bool writable = false;
    KYR::kyrThrowOnErr(feature->IsWritable(writable));
    return writable;
}

QString FeatureManager::GetStringValue(const FeaturePtr& feature)
{
    requireFeature(feature);
    std::string value;
    KYR::kyrThrowOnErr(feature->GetValue(value));
    return fromUtf8(value);
}

QStringList FeatureManager::GetEnumEntries(const FeaturePtr& feature)
{
    requireFeature(feature);
    std::vector<std::string> names;
    KYR::kyrThrowOnErr(feature->GetValues(names, false));
    QStringList entries;
    entries.reserve(static_cast<int>(names.size()));
    for (const auto& name : names) {
        entries << fromUtf8(name);
    }
    return entries;
}

bool FeatureManager::GetIsValueAvailable(const FeaturePtr& feature, const QString& entry)
{
    requireFeature(feature);
    bool available = false;
    KYR::kyrThrowOnErr(feature->IsValueAvailable(utf8(entry), available));
    return available;
}

kyrFeatureParameter FeatureManager::GetFeatureParameter(const FeaturePtr& feature)
{
    requireFeature(feature);
    // Zeroed first, so that fields the feature does not fill read as 0 or as empty text.
    kyrFeatureParameter record{};
    KYR::kyrThrowOnErr(feature->FillIn(record));
    return record;
}

kyrFeatureParameter FeatureManager::GetFeatureEnum(const FeaturePtr& feature)
{
    requireFeature(feature);
    kyrFeatureParameter record{};
    // Text fields the feature leaves alone stay blank-led, which is how
    // callers tell them from filled ones. They carry no terminating zero:
    // read them with a bound.
    for (char* field : {record.valueString, record.displayName, record.name, record.tooltip, record.valueUnit}) {
        std::memset(field, ' ', KYR::KYR_TEXT_SIZE);
    }
    KYR::kyrThrowOnErr(feature->FillInEnum(record));
    return record;
}

// ------------------------------------------------------------------ reading numbers

double FeatureManager::GetValue(const QString& name) const { return GetValue(name, QString(), QString()); }

double FeatureManager::GetValue(const QString& name, const QString& alternative) const
{
    return GetValue(name, alternative, QString());
}

double FeatureManager::GetValue(const QString& name, const QString& alternative1, const QString& alternative2) const
{
    // The lowest double marks a feature whose type has no numeric form. The caller gets it
    // together with a logged warning, not an exception; an unknown name, by contrast, throws in
    // lookUp.
    double result = std::numeric_limits<double>::lowest();
    const FeaturePtr feature = lookUp(name, alternative1, alternative2);
    switch (GetDataType(feature)) {
    case KYR::KYR_INT_TYPE: {
        long value = 0;
        GetValue(feature, &value);
        // A double holds whole numbers exactly only up to 2^53, so 9007199254740993 would arrive
        // as 9007199254740992.
        return static_cast<double>(value);
    }
    case KYR::KYR_FLOAT_TYPE: {
        double value = 0;
        GetValue(feature, &value);
        return value;
    }
    case KYR::KYR_BOOLEAN_TYPE: {
        bool value = false;
        GetValue(feature, &value);
        // SetValue understands the same form, since it takes a number above 0 as true.
        return value ? 1.0 : 0.0;
    }
    default:
        Log(PlugInHostLogWarning, "Feature " + name +
                                      " is not a integer nor floating point type. Cannot be converted to double type!");
        return result;
    }
}

double FeatureManager::GetIncrement(const QString& name) const { return GetIncrement(name, QString()); }

double FeatureManager::GetIncrement(const QString& name, const QString& alternative) const
{
    // The result for a type without a step. HasGrid rejects -1, so passing it on to
    // GetMaxValuefromIncrement leaves values unsnapped.
    double result = -1;
    const FeaturePtr feature = lookUp(name, alternative, QString());
    switch (GetDataType(feature)) {
    case KYR::KYR_INT_TYPE: {
        long increment = 0;
        GetIncrement(feature, &increment);
        return static_cast<double>(increment);
    }
    case KYR::KYR_FLOAT_TYPE: {
        double increment = 0;
        GetIncrement(feature, &increment);
        return increment;
    }
    default:
        Log(PlugInHostLogWarning, "Feature " + name + " has no increament!");
        return result;
    }
}

// Common body for integer and float features; T selects the matching overloads of GetValue,
// GetRange and GetIncrement. An exception from reading the value or the range goes on to the
// caller, while one from reading the increment is replaced by the fallback. The four pointers must
// be valid, which the calling method ensures.
template <typename T>
double FeatureManager::readRangeIncrement(const FeaturePtr& feature, double* min, double* max, double* increment,
                                          double fallbackIncrement) const
{
    T value{};
    GetValue(feature, &value);
    T low{}, high{};
    GetRange(feature, &low, &high);
    *min = static_cast<double>(low);
    *max = static_cast<double>(high);
    // The reported maximum is moved down to the grid: a range of 0 to 10 with step 4 gives 8, so a
    // control cannot offer a value that a write would change. If reading the step throws, the raw
    // maximum stays and the fallback is used, 1.0 for integers and 0.01 for floats. A step of 0 is
    // handed on as it is and leaves the maximum alone.
    try {
        T step{};
        GetIncrement(feature, &step);
        *increment = static_cast<double>(step);
        *max = GetMaxValuefromIncrement(*min, *max, *increment);
    } catch (const std::exception&) {
        *increment = fallbackIncrement;
    }
    return static_cast<double>(value);
}

double FeatureManager::GetValueIsWritableRangeIncrement(const QString& name, bool* writable, double* min, double* max,
                                                        double* increment) const
{
    return GetValueIsWritableRangeIncrement(name, QString(), QString(), writable, min, max, increment);
}

double FeatureManager::GetValueIsWritableRangeIncrement(const QString& name, const QString& alternative,
                                                        bool* writable, double* min, double* max,
                                                        double* increment) const
{
    return GetValueIsWritableRangeIncrement(name, alternative, QString(), writable, min, max, increment);
}

double FeatureManager::GetValueIsWritableRangeIncrement(const QString& name, const QString& alternative1,
                                                        const QString& alternative2, bool* writable, double* min,
                                                        double* max, double* increment) const
{
    // Outputs that the caller does not want go to scratch variables.
    bool scratchWritable = false;
    double scratchMin = 0, scratchMax = 0, scratchIncrement = 0;
    // After these four lines each pointer has a target, so the code below writes through them
    // without further tests.
    writable = writable ? writable : &scratchWritable;
    min = min ? min : &scratchMin;
    max = max ? max : &scratchMax;
    increment = increment ? increment : &scratchIncrement;

    const FeaturePtr feature = lookUp(name, alternative1, alternative2);
    *writable = GetIsWritable(feature);
    switch (GetDataType(feature)) {
    case KYR::KYR_INT_TYPE:
        return readRangeIncrement<long>(feature, min, max, increment, 1.0);
    case KYR::KYR_FLOAT_TYPE:
        return readRangeIncrement<double>(feature, min, max, increment, 0.01);
    default:
        // Booleans end here too: they have a value but no range. By this time the writable flag
        // has been stored, while the range outputs are still untouched.
        throw KYR::InvalidParameterException("Feature type not supporting min/max/inc!");
    }
}

double FeatureManager::GetValueRangeIncrement(const QString& name, double* min, double* max, double* increment) const
{
    return GetValueRangeIncrement(name, QString(), QString(), min, max, increment);
}

double FeatureManager::GetValueRangeIncrement(const QString& name, const QString& alternative, double* min,
                                              double* max, double* increment) const
{
    return GetValueRangeIncrement(name, alternative, QString(), min, max, increment);
}

double FeatureManager::GetValueRangeIncrement(const QString& name, const QString& alternative1,
                                              const QString& alternative2, double* min, double* max,
                                              double* increment) const
{
    bool writable = false;
    return GetValueIsWritableRangeIncrement(name, alternative1, alternative2, &writable, min, max, increment);
}

double FeatureManager::GetValueRange(const QString& name, double* min, double* max) const
{
    return GetValueRange(name, QString(), QString(), min, max);
}

double FeatureManager::GetValueRange(const QString& name, const QString& alternative, double* min, double* max) const
{
    return GetValueRange(name, alternative, QString(), min, max);
}

double FeatureManager::GetValueRange(const QString& name, const QString& alternative1, const QString& alternative2,
                                     double* min, double* max) const
{
    // The increment is dropped here but has already had its effect: the maximum returned is the
    // highest grid point, not the raw limit of the feature.
    double increment = 0;
    return GetValueRangeIncrement(name, alternative1, alternative2, min, max, &increment);
}

// ------------------------------------------------------------------ writing

double FeatureManager::SetValue(const QString& name, double value) { return SetValue(name, QString(), QString(), value); }

double FeatureManager::SetValue(const QString& name, const QString& alternative, double value)
{
    return SetValue(name, alternative, QString(), value);
}

// Fits the value to the feature, writes it and returns what the feature reports afterwards, which
// can differ from the request. With a range of 0 to 10 and step 4, a request for 9.5 is written as
// 8. Callers that show the value should use the result, not their own input. An unknown name or a
// feature that is not writable ends in an exception.
double FeatureManager::SetValue(const QString& name, const QString& alternative1, const QString& alternative2,
                                double value)
{
    const FeaturePtr feature = lookUp(name, alternative1, alternative2);
    std::string reported;
    feature->GetName(reported);

    switch (GetDataType(feature)) {
    case KYR::KYR_INT_TYPE: {
        long min = 0, max = 0, increment = 0;
        GetRange(feature, &min, &max);
        GetIncrement(feature, &increment);
        // A NaN has no integer counterpart and would pass through snapAndClamp unchanged, so it is
        // refused before anything is written.
        if (std::isnan(value)) {
            throw KYR::InvalidValueException("Value is not a number!");
        }
        const double v = snapAndClamp(static_cast<double>(min), static_cast<double>(max),
                                      static_cast<double>(increment), value, true);
        // Tested before the write, so a locked feature is reported as an access error and its
        // value is not touched.
        if (!GetIsWritable(feature)) {
            KYR::kyrThrowOnErr(KYR::KYR_ERR_NO_ACCESS);
        }
        KYR::kyrThrowOnErr(feature->SetValue(toInt64(v)));
        long back = 0;
        GetValue(feature, &back);
        return static_cast<double>(back);
    }
    case KYR::KYR_FLOAT_TYPE: {
        double min = 0, max = 0, increment = 0;
        GetRange(feature, &min, &max);
        GetIncrement(feature, &increment);
        // When the increment is 0 there is no grid, and the value is only clamped to the range,
        // keeping its fraction.
        const double v = snapAndClamp(min, max, increment, value, false);
        if (!GetIsWritable(feature)) {
            KYR::kyrThrowOnErr(KYR::KYR_ERR_NO_ACCESS);
        }
        KYR::kyrThrowOnErr(feature->SetValue(v));
        double back = 0;
        GetValue(feature, &back);
        return back;
    }
    case KYR::KYR_BOOLEAN_TYPE: {
        // Zero, negative numbers and NaN all switch the feature off.
        const bool on = value > 0;
        if (!GetIsWritable(feature)) {
            KYR::kyrThrowOnErr(KYR::KYR_ERR_NO_ACCESS);
        }
        KYR::kyrThrowOnErr(feature->SetValue(on));
        bool back = false;
        GetValue(feature, &back);
        return back ? 1.0 : 0.0;
    }
    default:
        // Features of other types are not written. The caller gets its own number back, so an
        // equal result is no proof of a write for them.
        return value;
    }
}

QString FeatureManager::SetValue(const QString& name, const QString& value)
{
    return SetValue(name, QString(), QString(), value);
}

QString FeatureManager::SetValue(const QString& name, const QString& alternative, const QString& value)
{
    return SetValue(name, alternative, QString(), value);
}

QString FeatureManager::SetValue(const QString& name, const QString& alternative1, const QString& alternative2,
                                 const QString& value)
{
    const FeaturePtr feature = lookUp(name, alternative1, alternative2);
    // The local string keeps the bytes alive for the call below, and its char pointer selects the
    // text form of the feature's SetValue.
    const std::string text = utf8(value);
    // A refused write shows in the value read back.
    feature->SetValue(text.c_str());
    // This read throws when it fails, so a returned text is what the feature reports after the
    // attempt.
    return GetStringValue(feature);
}

// ------------------------------------------------------------------ texts

QString FeatureManager::GetStringValue(const QString& name) const { return GetStringValue(name, QString()); }

QString FeatureManager::GetStringValue(const QString& name, const QString& alternative) const
{
    return GetStringValue(lookUp(name, alternative, QString()));
}

QString FeatureManager::GetDisplayName(const QString& name) const { return GetDisplayName(QStringList{name}); }

QString FeatureManager::GetDisplayName(const QString& name, const QString& alternative) const
{
    return GetDisplayName(QStringList{name, alternative});
}

QString FeatureManager::GetDisplayName(const QString& name, const QString& alternative1,
                                       const QString& alternative2) const
{
    return GetDisplayName(QStringList{name, alternative1, alternative2});
}

// Returns the first non-empty display name found for the given names, in their order. For an
// enumeration this is the display name of its current entry, not of the feature itself. The result
// is empty when no name gives a text.
QString FeatureManager::GetDisplayName(const QStringList& names) const
{
    QString displayName;
    for (const QString& name : names) {
        if (name.isEmpty()) {
            continue;
        }
        try {
            if (GetDataType(name) != KYR::KYR_ENUMERATION_TYPE) {
                std::string text;
                displayName = GetFeatureByName(name)->GetDisplayName(text) == KYR::KYR_SUCCESS ? fromUtf8(text)
                                                                                                : QString();
            } else {
                const std::string current = utf8(GetStringValue(name));
                const FeaturePtr feature = GetFeatureByName(name);
                std::vector<std::string> entries;
                std::vector<std::string> displayNames;
                feature->GetValues(entries, false);
                if (feature->GetDisplayNames(displayNames, false) != KYR::KYR_SUCCESS) {
                    // Without the list of display names this name has nothing to offer, so the
                    // next one is tried.
                    displayName.clear();
                    continue;
                }
                // The two lists run in parallel, so the position of the current entry selects its
                // display name. With entries A, B and display names First, Second, the current
                // value B is found at index 1 and gives Second. The size test covers a list of
                // display names that is shorter than the list of entries.
                for (size_t i = 0; i < entries.size(); ++i) {
                    if (entries[i] == current) {
                        if (i < displayNames.size()) {
                            displayName = fromUtf8(displayNames[i]);
                        }
                        break;
                    }
                }
            }
        } catch (const std::exception& e) {
            // An unknown name arrives here as well, because the lookups throw. It is logged, and
            // the loop goes on with the next name.
            Log(PlugInHostLogError, QString::fromUtf8(e.what()));
        }
        if (!displayName.isEmpty()) {
            break;
        }
    }
    return displayName;
}

// Works like GetDisplayName for a single name: an enumeration gives the tooltip of its current
// entry, other types give their own. Failures are not logged, so an empty text can mean an unknown
// feature, a failed read or simply no tooltip.
QString FeatureManager::GetTooltip(const QString& name) const
{
    QString tooltip;
    try {
        const FeaturePtr feature = GetFeatureByName(name);
        if (GetDataType(feature) != KYR::KYR_ENUMERATION_TYPE) {
            std::string text;
            feature->GetTooltip(text);
            return fromUtf8(text);
        }
        const std::string current = utf8(GetStringValue(feature));
        std::vector<std::string> entries;
        std::vector<std::string> tooltips;
        feature->GetValues(entries, false);
        feature->GetTooltips(tooltips, false);
        // Entries and tooltips are matched by position here too, with the same test for a shorter
        // second list.
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i] == current) {
                if (i < tooltips.size()) {
                    tooltip = fromUtf8(tooltips[i]);
                }
                break;
            }
        }
    } catch (const std::exception&) {
    }
    return tooltip;
}

// Returns the name that the first existing feature reports about itself. Names that are not found
// are skipped without a log entry, so this suits features that go by different names on different
// cameras.
QString FeatureManager::GetFeatureName(const QStringList& names) const
{
    for (const QString& name : names) {
        FeaturePtr feature;
        try {
            feature = GetFeatureByName(name);
        } catch (const std::exception&) {
            continue;
        }
        std::string reported;
        if (feature->GetName(reported) != KYR::KYR_SUCCESS) {
            // The search ends here: a feature that exists but cannot tell its name gives an empty
            // result, and the remaining names are not tried.
            return QString();
        }
        return fromUtf8(reported);
    }
    return QString();
}

// ------------------------------------------------------------------ tests of a feature

bool FeatureManager::GetIsWritable(const QString& name) const { return GetIsWritable(name, QString(), QString()); }

bool FeatureManager::GetIsWritable(const QString& name, const QString& alternative) const
{
    return GetIsWritable(name, alternative, QString());
}

// A failed query throws here; use GetIsFeatureWritable where it should count as not writable.
bool FeatureManager::GetIsWritable(const QString& name, const QString& alternative1,
                                   const QString& alternative2) const
{
    return GetIsWritable(lookUp(name, alternative1, alternative2));
}

bool FeatureManager::GetIsFeatureWritable(const QString& name) const
{
    return GetIsFeatureWritable(name, QString(), QString());
}

bool FeatureManager::GetIsFeatureWritable(const QString& name, const QString& alternative) const
{
    return GetIsFeatureWritable(name, alternative, QString());
}

// Differs from GetIsWritable in one point: a failed query gives false instead of an exception. An
// unknown name still throws in both.
bool FeatureManager::GetIsFeatureWritable(const QString& name, const QString& alternative1,
                                          const QString& alternative2) const
{
    const FeaturePtr feature = lookUp(name, alternative1, alternative2);
    bool writable = false;
    return feature->IsWritable(writable) == KYR::KYR_SUCCESS && writable;
}

bool FeatureManager::GetIsFeatureAvailable(const QString& name) const
{
    return GetIsFeatureAvailable(name, QString(), QString());
}

bool FeatureManager::GetIsFeatureAvailable(const QString& name, const QString& alternative) const
{
    return GetIsFeatureAvailable(name, alternative, QString());
}

// An unknown name throws instead of giving false, so a caller that is not sure the feature exists
// has to ask Exists first. A failed query counts as not available.
bool FeatureManager::GetIsFeatureAvailable(const QString& name, const QString& alternative1,
                                           const QString& alternative2) const
{
    const FeaturePtr feature = lookUp(name, alternative1, alternative2);
    bool available = false;
    return feature->IsAvailable(available) == KYR::KYR_SUCCESS && available;
}

bool FeatureManager::GetIsFloatFeature(const QString& name) const
{
    return GetIsFloatFeature(name, QString(), QString());
}

bool FeatureManager::GetIsFloatFeature(const QString& name, const QString& alternative) const
{
    return GetIsFloatFeature(name, alternative, QString());
}

bool FeatureManager::GetIsFloatFeature(const QString& name, const QString& alternative1,
                                       const QString& alternative2) const
{
    return GetDataType(lookUp(name, alternative1, alternative2)) == KYR::KYR_FLOAT_TYPE;
}

kyrFeatureParameter FeatureManager::GetFeatureParameter(const QString& name) const
{
    return GetFeatureParameter(name, QString(), QString());
}

kyrFeatureParameter FeatureManager::GetFeatureParameter(const QString& name, const QString& alternative) const
{
    return GetFeatureParameter(name, alternative, QString());
}

kyrFeatureParameter FeatureManager::GetFeatureParameter(const QString& name, const QString& alternative1,
                                                        const QString& alternative2) const
{
    return GetFeatureParameter(lookUp(name, alternative1, alternative2));
}

// ------------------------------------------------------------------ enumerations

QStringList FeatureManager::GetAvailableEnumEntries(const QString& name) const
{
    return GetAvailableEnumEntries(name, QString());
}

// Keeps the order of the feature's own entry list and leaves out the entries that are not
// available at the moment. Every entry costs one query, and a query that fails throws, so the
// caller gets the complete list or none.
QStringList FeatureManager::GetAvailableEnumEntries(const QString& name, const QString& alternative) const
{
    const FeaturePtr feature = lookUp(name, alternative, QString());
    QStringList available;
    for (const QString& entry : GetEnumEntries(feature)) {
        if (GetIsValueAvailable(feature, entry)) {
            available << entry;
        }
    }
    return available;
}

QMap<QString, QString> FeatureManager::GetAvailableEnumEntriesWithDisplayName(const QString& name) const
{
    const FeaturePtr feature = GetFeatureByName(name);
    std::map<std::string, std::string> entries;
    feature->GetMapNamesAndDisplayNames(entries, false);
    QMap<QString, QString> result;
    // The map orders the result by entry name, so the feature's own order of entries is lost;
    // GetAvailableEnumEntries keeps it.
    for (const auto& entry : entries) {
        result.insert(fromUtf8(entry.first), fromUtf8(entry.second));
    }
    return result;
}

// An empty result stands for a feature that is not writable, but a writable feature with an empty
// value looks the same. A failed query or an unknown name throws.
QString FeatureManager::GetWritableEnumValue(const QString& name) const
{
    const FeaturePtr feature = GetFeatureByName(name);
    return GetIsWritable(feature) ? GetStringValue(feature) : QString();
}

// False means that the feature answered and the value is not available; a failed query is thrown,
// not reported as false.
bool FeatureManager::GetIsFeatureValueAvailable(const QString& name, const QString& value) const
{
    bool available = false;
    KYR::kyrThrowOnErr(GetFeatureByName(name)->IsValueAvailable(utf8(value), available));
    return available;
}

kyrFeatureParameter FeatureManager::GetFeatureEnum(const QString& name) const
{
    return GetFeatureEnum(GetFeatureByName(name));
}

// ------------------------------------------------------------------ other direct operations

kyrFeatureType FeatureManager::GetDataType(const QString& name) const { return GetDataType(GetFeatureByName(name)); }

QString FeatureManager::GetCategory(const QString& name) const
{
    std::string category;
    KYR::kyrThrowOnErr(GetFeatureByName(name)->GetCategory(category));
    return fromUtf8(category);
}

// The result is true whenever the call returns at all; an unknown name or a failed command shows
// up as an exception, so testing the result alone does not catch it.
bool FeatureManager::RunCommand(const QString& name)
{
    KYR::kyrThrowOnErr(GetFeatureByName(name)->RunCommand());
    return true;
}
