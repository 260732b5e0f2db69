// Sets a selector feature to another entry for the length of a scope and
// puts the previous entry back when the scope ends.
//
// Never reports and never throws: a selector that does not exist or refuses
// the entry is left as it is; what the caller reads inside the scope shows
// whether the switch took place.
#pragma once

#include <QString>

class FeatureManager;

class SetSelectorTempScoped {
public:
    SetSelectorTempScoped(const QString& selector, const QString& value, FeatureManager& manager);
    ~SetSelectorTempScoped();

    SetSelectorTempScoped(const SetSelectorTempScoped&) = delete;
    SetSelectorTempScoped& operator=(const SetSelectorTempScoped&) = delete;

private:
    FeatureManager& m_manager;
    QString m_selector;
    QString m_previous;
};

// Puts a selector back to the entry it stood on when the guard was made, also
// when the work in between fails. Unlike SetSelectorTempScoped it changes
// nothing itself, and a selector that cannot be read throws from the
// constructor.
class SelectorRestorer {
public:
    SelectorRestorer(FeatureManager& manager, const QString& selector);
    ~SelectorRestorer();

    SelectorRestorer(const SelectorRestorer&) = delete;
    SelectorRestorer& operator=(const SelectorRestorer&) = delete;

private:
    FeatureManager& m_manager;
    QString m_selector;
    QString m_previous;
};
