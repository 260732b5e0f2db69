/*
 * Decorates a single feature object so that a test can inject failures and watch writes. An
 * operation listed in Op first looks in the failure map and returns the stored code if there is
 * one; otherwise the call goes to the inner feature. Writes then pass through recorded(), which
 * appends to the journal after the inner feature has answered. Operations without an Op, such as
 * RunCommand, are forwarded straight from the class body and cannot be made to fail here. No state
 * is locked.
 */
#include "FeatureWrapper.h"

#include <iomanip>
#include <sstream>

using KYR::kyrErr;

FeatureWrapper::FeatureWrapper(std::shared_ptr<KYR::Feature> inner, std::string name)
    : m_inner(std::move(inner)), m_name(std::move(name))
{
}

std::vector<std::shared_ptr<KYR::Feature>> FeatureWrapper::recordAll(
    const std::vector<std::shared_ptr<KYR::Feature>>& features, Journal journal)
{
    std::vector<std::shared_ptr<KYR::Feature>> wrapped;
    wrapped.reserve(features.size());
    // The wrappers keep the order of the input list. They share one journal vector, so writes to
    // different features appear in the order in which they happened. Entries must not be null, as
    // forwarded calls dereference them.
    for (const auto& feature : features) {
        auto wrapper = std::make_shared<FeatureWrapper>(feature);
        wrapper->record(journal);
        wrapped.push_back(std::move(wrapper));
    }
    return wrapped;
}

// A second call for the same operation replaces the first code. Passing KYR_SUCCESS makes the
// operation report success while the inner feature is not asked and output arguments stay
// untouched.
void FeatureWrapper::fail(Op op, kyrErr code) { m_failures[op] = code; }

// Healing an operation that was not failing changes nothing.
void FeatureWrapper::heal(Op op) { m_failures.erase(op); }

// Writes to code only when it returns true, so a caller's initial value survives otherwise.
bool FeatureWrapper::failing(Op op, kyrErr& code) const
{
    auto it = m_failures.find(op);
    if (it == m_failures.end()) {
        return false;
    }
    code = it->second;
    return true;
}

// Forms a whole function body: it declares a local named code and returns on both paths, so it can
// be used once per function and nothing after it runs. The call argument is pasted as text and is
// therefore evaluated only when no failure is set.
#define FORWARD_UNLESS_FAILING(op, call)                                                                              \
    kyrErr code = KYR::KYR_SUCCESS;                                                                                  \
    if (failing(op, code)) {                                                                                         \
        return code;                                                                                                 \
    }                                                                                                                \
    return call;

kyrErr FeatureWrapper::GetName(std::string& name) const
{
    kyrErr code = KYR::KYR_SUCCESS;
    if (failing(Op::GetName, code)) {
        return code;
    }
    // A failure set for GetName wins over the replacement name, because it is tested first.
    if (!m_name.empty()) {
        name = m_name;
        return KYR::KYR_SUCCESS;
    }
    return m_inner->GetName(name);
}

kyrErr FeatureWrapper::GetDisplayNames(std::vector<std::string>& names, bool all) const
{
    FORWARD_UNLESS_FAILING(Op::GetDisplayNames, m_inner->GetDisplayNames(names, all))
}
kyrErr FeatureWrapper::GetTooltips(std::vector<std::string>& texts, bool all) const
{
    FORWARD_UNLESS_FAILING(Op::GetTooltips, m_inner->GetTooltips(texts, all))
}
kyrErr FeatureWrapper::GetDataType(KYR::kyrFeatureType& type) const
{
    FORWARD_UNLESS_FAILING(Op::GetDataType, m_inner->GetDataType(type))
}
// The GetValue overloads share one Op, so a failure set for it hits each value type alike.
kyrErr FeatureWrapper::GetValue(long& value) const { FORWARD_UNLESS_FAILING(Op::GetValue, m_inner->GetValue(value)) }
kyrErr FeatureWrapper::GetValue(double& value) const { FORWARD_UNLESS_FAILING(Op::GetValue, m_inner->GetValue(value)) }
kyrErr FeatureWrapper::GetValue(bool& value) const { FORWARD_UNLESS_FAILING(Op::GetValue, m_inner->GetValue(value)) }
kyrErr FeatureWrapper::GetValue(std::string& value) const
{
    FORWARD_UNLESS_FAILING(Op::GetValue, m_inner->GetValue(value))
}
kyrErr FeatureWrapper::recorded(kyrErr code, const std::string& value)
{
    if (code == KYR::KYR_SUCCESS && m_journal) {
        std::string name;
        // Going through this class's GetName puts the replacement name into the journal. If
        // GetName is set to fail, name stays empty and a write of 5 is noted as "=5".
        GetName(name);
        m_journal->push_back(name + "=" + value);
    }
    return code;
}

kyrErr FeatureWrapper::SetValue(int value)
{
    kyrErr code = KYR::KYR_SUCCESS;
    if (failing(Op::SetValue, code)) {
        return code;
    }
    // Both arguments are evaluated before recorded() runs, so the inner write has finished when
    // its entry is added. A failure set for SetValue returns earlier and leaves no entry.
    return recorded(m_inner->SetValue(value), std::to_string(value));
}
kyrErr FeatureWrapper::SetValue(long value)
{
    kyrErr code = KYR::KYR_SUCCESS;
    if (failing(Op::SetValue, code)) {
        return code;
    }
    return recorded(m_inner->SetValue(value), std::to_string(value));
}
kyrErr FeatureWrapper::SetValue(double value)
{
    kyrErr code = KYR::KYR_SUCCESS;
    if (failing(Op::SetValue, code)) {
        return code;
    }
    std::ostringstream text;
    // With 15 digits 0.1 is written as "0.1"; 17 would give "0.10000000000000001". A whole number
    // loses its point, so 2.0 becomes "2".
    text << std::setprecision(15) << value;
    return recorded(m_inner->SetValue(value), text.str());
}
kyrErr FeatureWrapper::SetValue(bool value)
{
    kyrErr code = KYR::KYR_SUCCESS;
    if (failing(Op::SetValue, code)) {
        return code;
    }
    return recorded(m_inner->SetValue(value), value ? "1" : "0");
}
// Without this overload a string literal would choose the bool form, since pointer to bool is a
// standard conversion and std::string needs a user-defined one.
kyrErr FeatureWrapper::SetValue(const char* value)
{
    kyrErr code = KYR::KYR_SUCCESS;
    if (failing(Op::SetValue, code)) {
        return code;
    }
    // A null pointer is noted as an empty text, because a std::string must not be built from null;
    // the inner feature still receives the null itself.
    return recorded(m_inner->SetValue(value), value != nullptr ? value : "");
}
kyrErr FeatureWrapper::SetValue(const std::string& value)
{
    kyrErr code = KYR::KYR_SUCCESS;
    if (failing(Op::SetValue, code)) {
        return code;
    }
    return recorded(m_inner->SetValue(value), value);
}
kyrErr FeatureWrapper::GetRange(long& min, long& max) const
{
    FORWARD_UNLESS_FAILING(Op::GetRange, m_inner->GetRange(min, max))
}
kyrErr FeatureWrapper::GetRange(double& min, double& max) const
{
    FORWARD_UNLESS_FAILING(Op::GetRange, m_inner->GetRange(min, max))
}
kyrErr FeatureWrapper::GetIncrement(long& increment) const
{
    FORWARD_UNLESS_FAILING(Op::GetIncrement, m_inner->GetIncrement(increment))
}
kyrErr FeatureWrapper::GetIncrement(double& increment) const
{
    FORWARD_UNLESS_FAILING(Op::GetIncrement, m_inner->GetIncrement(increment))
}
kyrErr FeatureWrapper::IsWritable(bool& writable) const
{
    FORWARD_UNLESS_FAILING(Op::IsWritable, m_inner->IsWritable(writable))
}
kyrErr FeatureWrapper::IsAvailable(bool& available) const
{
    FORWARD_UNLESS_FAILING(Op::IsAvailable, m_inner->IsAvailable(available))
}
kyrErr FeatureWrapper::FillInEnum(KYR::kyrFeatureParameter& record) const
{
    FORWARD_UNLESS_FAILING(Op::FillInEnum, m_inner->FillInEnum(record))
}
