/*
 * Scope guards that remember a selector's entry in the constructor and write it back in the
 * destructor.
 */
#include "SetSelectorTempScoped.h"

#include "FeatureManager.h"

SetSelectorTempScoped::SetSelectorTempScoped(const QString& selector, const QString& value, FeatureManager& manager)
    : m_manager(manager), m_selector(selector)
{
    try {
        // Read before the switch: if reading throws, the selector is not switched at all.
        m_previous = m_manager.GetStringValue(m_selector);
        m_manager.SetValue(m_selector, value);
    } catch (const std::exception&) {
    }
}

SetSelectorTempScoped::~SetSelectorTempScoped()
{
    try {
        m_manager.SetValue(m_selector, m_previous);
    } catch (...) {
    }
}

SelectorRestorer::SelectorRestorer(FeatureManager& manager, const QString& selector)
    : m_manager(manager), m_selector(selector), m_previous(manager.GetStringValue(selector))
{
}

SelectorRestorer::~SelectorRestorer()
{
    // Destructors are noexcept by default, so an exception leaving this one would end the program.
    try {
        m_manager.SetValue(m_selector, m_previous);
    } catch (...) {
    }
}
