// A feature object over another one, for tests: forwards every operation,
// but can report another name and fail chosen operations with a code, so
// that a test can give a plug-in duplicate or alternative names and feature
// objects that refuse. It can also record the writes that reach the inner
// feature, so that a test sees the exact write sequence of a plug-in on a
// camera of its own description.
#pragma once

#include "object/Feature.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class FeatureWrapper : public KYR::Feature {
public:
    using kyrErr = KYR::kyrErr;

    // Operations that can be made to fail (by their names in KYR::Feature;
    // "SetValue" covers every SetValue form).
    enum class Op {
        GetName,
        GetDataType,
        GetValue,
        SetValue,
        GetRange,
        GetIncrement,
        IsWritable,
        IsAvailable,
        GetDisplayNames,
        GetTooltips,
        FillInEnum,
    };

    // `name`: the name to report instead of the inner feature's (empty: the
    // inner one's).
    explicit FeatureWrapper(std::shared_ptr<KYR::Feature> inner, std::string name = std::string());

    using Journal = std::shared_ptr<std::vector<std::string>>;

    // From now on `op` answers `code` without asking the inner feature.
    void fail(Op op, KYR::kyrErr code);
    void heal(Op op);

    // From now on every write that the inner feature takes is appended to
    // `journal` as "<name>=<value>" (the reported name; integers in decimal,
    // floats with up to 15 significant digits, booleans as 1 or 0, texts as
    // they are). Refused and failed writes are not recorded. Null stops it.
    void record(Journal journal) { m_journal = std::move(journal); }
    // Every feature of the list wrapped, all recording into one journal.
    static std::vector<std::shared_ptr<KYR::Feature>> recordAll(
        const std::vector<std::shared_ptr<KYR::Feature>>& features, Journal journal);

    kyrErr GetName(std::string& name) const override;
    kyrErr GetDisplayName(std::string& name) const override { return m_inner->GetDisplayName(name); }
    kyrErr GetDisplayNames(std::vector<std::string>& names, bool all) const override;
    kyrErr GetMapNamesAndDisplayNames(std::map<std::string, std::string>& map, bool all) const override
    {
        return m_inner->GetMapNamesAndDisplayNames(map, all);
    }
    kyrErr GetTooltip(std::string& text) const override { return m_inner->GetTooltip(text); }
    kyrErr GetTooltips(std::vector<std::string>& texts, bool all) const override;
    kyrErr GetDataType(KYR::kyrFeatureType& type) const override;
    bool RegisterObserver(std::shared_ptr<KYR::FeatureObserverInterface> observer) override
    {
        return m_inner->RegisterObserver(observer);
    }
    bool UnregisterObserver(std::shared_ptr<KYR::FeatureObserverInterface> observer) override
    {
        return m_inner->UnregisterObserver(observer);
    }
    kyrErr GetValue(long& value) const override;
    kyrErr GetValue(double& value) const override;
    kyrErr GetValue(bool& value) const override;
    kyrErr GetValue(std::string& value) const override;
    kyrErr GetValues(std::vector<std::string>& names, bool all) const override { return m_inner->GetValues(names, all); }
    kyrErr SetValue(int value) override;
    kyrErr SetValue(long value) override;
    kyrErr SetValue(double value) override;
    kyrErr SetValue(bool value) override;
    kyrErr SetValue(const char* value) override;
    kyrErr SetValue(const std::string& value) override;
    kyrErr GetRange(long& min, long& max) const override;
    kyrErr GetRange(double& min, double& max) const override;
    kyrErr GetIncrement(long& increment) const override;
    kyrErr GetIncrement(double& increment) const override;
    kyrErr RunCommand() override { return m_inner->RunCommand(); }
    kyrErr GetCategory(std::string& category) const override { return m_inner->GetCategory(category); }
    kyrErr IsWritable(bool& writable) const override;
    kyrErr IsAvailable(bool& available) const override;
    kyrErr IsFeature(bool& isFeature) const override { return m_inner->IsFeature(isFeature); }
    kyrErr IsValueAvailable(const std::string& entryName, bool& available) const override
    {
        return m_inner->IsValueAvailable(entryName, available);
    }
    kyrErr FillIn(KYR::kyrFeatureParameter& record) const override { return m_inner->FillIn(record); }
    kyrErr FillInEnum(KYR::kyrFeatureParameter& record) const override;

private:
    bool failing(Op op, kyrErr& code) const;
    kyrErr recorded(kyrErr code, const std::string& value);

    std::shared_ptr<KYR::Feature> m_inner;
    std::string m_name;
    std::map<Op, kyrErr> m_failures;
    Journal m_journal;
};
