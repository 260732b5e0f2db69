// Access of plug-in code to the camera's features by name.
//
// A FeatureManager is built over the feature objects that the host hands a
// plug-in. It looks features up by the name they report, tries alternative
// names where a feature is known under more than one, keeps numeric writes on
// the feature's increment grid and inside its range, and turns every failure
// of a feature object into an exception of the KYR family. It keeps no
// values: every call asks the feature object afresh.
//
// Numbers cross this interface as double whatever the feature's type; names
// as QString (UTF-8 towards the SDK).
#pragma once

#include "PlugInHostInterface.h"

#include "object/Exceptions.h"
#include "object/Feature.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class FeatureManager {
public:
    using FeaturePtr = std::shared_ptr<KYR::Feature>;
    using LogFunction = std::function<void(PlugInHostLogLevel, const QString&)>;

    FeatureManager(std::vector<FeaturePtr> features, LogFunction log);
    explicit FeatureManager(std::vector<FeaturePtr> features);

    // Hands the text to the log function, if there is one.
    void Log(PlugInHostLogLevel level, const QString& text) const;

    // True when a feature of that name exists; never throws.
    bool Exists(const QString& name);

    // Whether `increment` lays a grid over a feature's range: it is positive
    // and finite. Any other increment (0, negative, not a number, infinite)
    // means no grid: every value of the range is one the feature takes.
    static bool HasGrid(double increment);

    // `value` rounded down to the grid min + k * increment (never above
    // value); without a grid (see HasGrid), or when the count of steps from
    // min to value is no finite number, it is left unchanged. Nothing is
    // divided by an increment that lays no grid.
    static double GetMaxValuefromIncrement(double min, double value, double increment);

    // Lookup; a name that no feature reports throws KYR::NotFoundException.
    // With alternatives, the first name that exists wins.
    FeaturePtr GetFeatureByName(const std::string& name) const;
    FeaturePtr GetFeatureByName(const char* name) const { return GetFeatureByName(std::string(name)); }
    FeaturePtr GetFeatureByName(const QString& name) const;
    FeaturePtr GetFeatureByName(const QString& name, const QString& alternative) const;
    FeaturePtr GetFeatureByName(const QString& name, const QString& alternative1, const QString& alternative2) const;

    // ---- operations on one feature object (a null one throws)
    static KYR::kyrFeatureType GetDataType(const FeaturePtr& feature);
    static bool GetIsWritable(const FeaturePtr& feature);
    static QString GetStringValue(const FeaturePtr& feature);
    static QStringList GetEnumEntries(const FeaturePtr& feature);
    static bool GetIsValueAvailable(const FeaturePtr& feature, const QString& entry);
    static KYR::kyrFeatureParameter GetFeatureParameter(const FeaturePtr& feature);
    static KYR::kyrFeatureParameter GetFeatureEnum(const FeaturePtr& feature);

    // T is double, long or bool.
    template <typename T>
    static void GetValue(const FeaturePtr& feature, T* value)
    {
        requireFeature(feature);
        requireOutput(value, "Output value was nullptr!");
        KYR::kyrThrowOnErr(feature->GetValue(*value));
    }
    // T is double or long.
    template <typename T>
    static void GetIncrement(const FeaturePtr& feature, T* increment)
    {
        requireFeature(feature);
        requireOutput(increment, "Output increment was nullptr!");
        KYR::kyrThrowOnErr(feature->GetIncrement(*increment));
    }
    template <typename T>
    static void GetRange(const FeaturePtr& feature, T* min, T* max)
    {
        requireFeature(feature);
        requireOutput(min, "Output min was nullptr!");
        requireOutput(max, "Output max was nullptr!");
        KYR::kyrThrowOnErr(feature->GetRange(*min, *max));
    }

    // ---- by name (one to three names: the later ones are alternatives)
    double GetValue(const QString& name) const;
    double GetValue(const QString& name, const QString& alternative) const;
    double GetValue(const QString& name, const QString& alternative1, const QString& alternative2) const;

    // Writes a number (snapped to the increment grid and clamped to the range
    // for integer and float features, > 0 for booleans) and returns the value
    // read back. A feature that is not writable throws KYR::NoAccessException.
    double SetValue(const QString& name, double value);
    double SetValue(const QString& name, const QString& alternative, double value);
    double SetValue(const QString& name, const QString& alternative1, const QString& alternative2, double value);

    // Writes a text (for an enumeration: selects the entry) and returns the
    // value read back; a refused write shows only in the returned text.
    QString SetValue(const QString& name, const QString& value);
    QString SetValue(const QString& name, const QString& alternative, const QString& value);
    QString SetValue(const QString& name, const QString& alternative1, const QString& alternative2,
                     const QString& value);

    QString GetStringValue(const QString& name) const;
    QString GetStringValue(const QString& name, const QString& alternative) const;

    double GetIncrement(const QString& name) const;
    double GetIncrement(const QString& name, const QString& alternative) const;

    double GetValueIsWritableRangeIncrement(const QString& name, bool* writable, double* min, double* max,
                                            double* increment) const;
    double GetValueIsWritableRangeIncrement(const QString& name, const QString& alternative, bool* writable,
                                            double* min, double* max, double* increment) const;
    double GetValueIsWritableRangeIncrement(const QString& name, const QString& alternative1,
                                            const QString& alternative2, bool* writable, double* min, double* max,
                                            double* increment) const;

    double GetValueRangeIncrement(const QString& name, double* min, double* max, double* increment) const;
    double GetValueRangeIncrement(const QString& name, const QString& alternative, double* min, double* max,
                                  double* increment) const;
    double GetValueRangeIncrement(const QString& name, const QString& alternative1, const QString& alternative2,
                                  double* min, double* max, double* increment) const;

    double GetValueRange(const QString& name, double* min, double* max) const;
    double GetValueRange(const QString& name, const QString& alternative, double* min, double* max) const;
    double GetValueRange(const QString& name, const QString& alternative1, const QString& alternative2, double* min,
                         double* max) const;

    // Writability through kyrThrowOnErr (a failed query throws).
    bool GetIsWritable(const QString& name) const;
    bool GetIsWritable(const QString& name, const QString& alternative) const;
    bool GetIsWritable(const QString& name, const QString& alternative1, const QString& alternative2) const;

    // A failed query answers false; an unknown name still throws.
    bool GetIsFeatureWritable(const QString& name) const;
    bool GetIsFeatureWritable(const QString& name, const QString& alternative) const;
    bool GetIsFeatureWritable(const QString& name, const QString& alternative1, const QString& alternative2) const;

    bool GetIsFeatureAvailable(const QString& name) const;
    bool GetIsFeatureAvailable(const QString& name, const QString& alternative) const;
    bool GetIsFeatureAvailable(const QString& name, const QString& alternative1, const QString& alternative2) const;

    bool GetIsFloatFeature(const QString& name) const;
    bool GetIsFloatFeature(const QString& name, const QString& alternative) const;
    bool GetIsFloatFeature(const QString& name, const QString& alternative1, const QString& alternative2) const;

    KYR::kyrFeatureParameter GetFeatureParameter(const QString& name) const;
    KYR::kyrFeatureParameter GetFeatureParameter(const QString& name, const QString& alternative) const;
    KYR::kyrFeatureParameter GetFeatureParameter(const QString& name, const QString& alternative1,
                                                 const QString& alternative2) const;

    // The display name of the first name that gives a non-empty one; for an
    // enumeration that of its current entry. Failures are logged, not thrown.
    QString GetDisplayName(const QStringList& names) const;
    QString GetDisplayName(const QString& name) const;
    QString GetDisplayName(const QString& name, const QString& alternative) const;
    QString GetDisplayName(const QString& name, const QString& alternative1, const QString& alternative2) const;

    QStringList GetAvailableEnumEntries(const QString& name) const;
    QStringList GetAvailableEnumEntries(const QString& name, const QString& alternative) const;
    // Entry name to display name.
    QMap<QString, QString> GetAvailableEnumEntriesWithDisplayName(const QString& name) const;

    // The name that the first existing feature of the list reports; empty when
    // none exists. Never throws for an unknown name.
    QString GetFeatureName(const QStringList& names) const;

    // ---- by one name, without alternatives
    // The record of the enumeration's current entry; text fields that the
    // feature leaves alone start with a blank.
    KYR::kyrFeatureParameter GetFeatureEnum(const QString& name) const;
    KYR::kyrFeatureType GetDataType(const QString& name) const;
    // The current value as text when the feature is writable, else empty.
    QString GetWritableEnumValue(const QString& name) const;
    // Never throws: empty on failure.
    QString GetTooltip(const QString& name) const;
    QString GetCategory(const QString& name) const;
    bool RunCommand(const QString& name);
    bool GetIsFeatureValueAvailable(const QString& name, const QString& value) const;

private:
    static void requireFeature(const FeaturePtr& feature);
    template <typename T>
    static void requireOutput(const T* output, const char* text)
    {
        if (output == nullptr) {
            throw KYR::InvalidParameterException(text);
        }
    }
    FeaturePtr lookUp(const QString& name, const QString& alternative1, const QString& alternative2) const;
    template <typename T>
    double readRangeIncrement(const FeaturePtr& feature, double* min, double* max, double* increment,
                              double fallbackIncrement) const;

    std::vector<FeaturePtr> m_features;
    std::unordered_map<std::string, FeaturePtr> m_byName;
    LogFunction m_log;
};
