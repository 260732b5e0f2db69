/*
 * Gives a test a simulated camera whose features note each write and command in one shared log
 * before passing it on. The test's own set-up and checks go through the inner features, so they
 * neither show up in that log nor meet injected failures. A separate timer-driven helper watches
 * for modal message boxes and file dialogs, notes what they show and closes them, so that code
 * blocked in such a dialog can continue.
 */
#include "RecordingTestCamera.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include <sstream>
#include <stdexcept>

namespace {

// Turns an SDK error code into an exception, so a failed set-up step stops the test at its cause.
void check(KYR::kyrErr code, const std::string& what)
{
    if (code != KYR::KYR_SUCCESS) {
        throw std::runtime_error(what + " failed with " + std::to_string(code));
    }
}

// Twelve significant digits hide rounding noise, so 0.1 + 0.2 is written as "0.3", yet keep
// 1234567.5 whole, where the default six would give "1.23457e+06".
std::string numberText(double value)
{
    std::ostringstream text;
    text.precision(12);
    text << value;
    return text.str();
}

} // namespace

// ------------------------------------------------------------------ RecordingFeature

RecordingFeature::RecordingFeature(std::shared_ptr<KYR::Feature> inner, std::string name,
                                   std::vector<std::string>* log)
    : FeatureWrapper(std::move(inner)), m_featureName(std::move(name)), m_log(log)
{
}

// Uses the name fixed at construction, so a failure injected into GetName does not change the log.
// The log is not owned and must outlive this feature.
void RecordingFeature::record(const std::string& value) { m_log->push_back(m_featureName + "=" + value); }

KYR::kyrErr RecordingFeature::SetValue(int value)
{
    // Noted before the write is attempted, so attempts that fail are logged too, unlike in the
    // base class's journal. With a failure set for SetValue, writing 5 to Width still adds
    // "Width=5".
    record(std::to_string(value));
    return FeatureWrapper::SetValue(value);
}

KYR::kyrErr RecordingFeature::SetValue(long value)
{
    record(std::to_string(value));
    return FeatureWrapper::SetValue(value);
}

KYR::kyrErr RecordingFeature::SetValue(double value)
{
    record(numberText(value));
    return FeatureWrapper::SetValue(value);
}

KYR::kyrErr RecordingFeature::SetValue(bool value)
{
    record(value ? "1" : "0");
    return FeatureWrapper::SetValue(value);
}

KYR::kyrErr RecordingFeature::SetValue(const char* value)
{
    // Null is logged as an empty text but forwarded as null.
    record(value != nullptr ? value : "");
    return FeatureWrapper::SetValue(value);
}

KYR::kyrErr RecordingFeature::SetValue(const std::string& value)
{
    record(value);
    return FeatureWrapper::SetValue(value);
}

KYR::kyrErr RecordingFeature::RunCommand()
{
    // Brackets tell a command from a write in the log. The entry is added even when
    // m_commandFailure then keeps the command from reaching the camera.
    m_log->push_back(m_featureName + "()");
    if (m_commandFailure != KYR::KYR_SUCCESS) {
        return m_commandFailure;
    }
    return FeatureWrapper::RunCommand();
}

KYR::kyrErr RecordingFeature::GetValues(std::vector<std::string>& names, bool all) const
{
    // The base class has no Op for GetValues, so this failure has its own member; names is left
    // untouched when it applies.
    if (m_entriesFailure != KYR::KYR_SUCCESS) {
        return m_entriesFailure;
    }
    return FeatureWrapper::GetValues(names, all);
}

// ------------------------------------------------------------------ RecordingTestCamera

RecordingTestCamera::RecordingTestCamera(const PluginTestCamera::Options& options, const std::string& serialNumber,
                                         const std::string& productNumber)
    : m_camera(options)
{
    // Each recorder is held both in m_features, in the SDK's order, and in m_byName. Both refer to
    // the same object, so a failure set through wrapper() also affects what features() returned.
    // The recorders point at m_writes inside this object, which must therefore stay in place while
    // they are in use.
    for (const auto& feature : m_camera.features()) {
        std::string name;
        feature->GetName(name);
        auto recording = std::make_shared<RecordingFeature>(feature, name, &m_writes);
        m_features.push_back(recording);
        m_byName[name] = recording;
    }
    set("DeviceSerialNumber", serialNumber);
    set("DeviceProductNumber", productNumber);
}

// Filters by the reported name. An empty set returns the full list, and names the camera lacks are
// ignored. A feature whose GetName has been made to fail counts as having an empty name.
std::vector<std::shared_ptr<KYR::Feature>> RecordingTestCamera::features(const std::set<std::string>& without) const
{
    std::vector<std::shared_ptr<KYR::Feature>> list;
    for (const auto& feature : m_features) {
        std::string name;
        feature->GetName(name);
        if (without.count(name) == 0) {
            list.push_back(feature);
        }
    }
    return list;
}

RecordingFeature& RecordingTestCamera::wrapper(const std::string& name)
{
    auto it = m_byName.find(name);
    if (it == m_byName.end()) {
        throw std::runtime_error("the test camera has no feature " + name);
    }
    // The reference stays valid while this camera lives, since the map shares ownership of the
    // recorder.
    return *it->second;
}

std::shared_ptr<KYR::Feature> RecordingTestCamera::inner(const std::string& name) const
{
    // Returns the feature beneath the recorder, which is how set(), text() and number() stay out
    // of m_writes.
    return m_camera.feature(name);
}

void RecordingTestCamera::set(const std::string& name, const std::string& value)
{
    check(inner(name)->SetValue(value), "setting " + name + " to " + value);
}

void RecordingTestCamera::set(const std::string& name, double value)
{
    const auto feature = inner(name);
    // The type starts as unknown, so if GetDataType fails without setting it, the switch ends in
    // the exception.
    KYR::kyrFeatureType type = KYR::KYR_UNKNOWN_TYPE;
    feature->GetDataType(type);
    switch (type) {
    case KYR::KYR_INT_TYPE:
        // The cast drops the fraction, so 2.9 is written as 2.
        check(feature->SetValue(static_cast<long>(value)), "setting " + name);
        break;
    case KYR::KYR_FLOAT_TYPE:
        check(feature->SetValue(value), "setting " + name);
        break;
    case KYR::KYR_BOOLEAN_TYPE:
        // Any value other than zero, negative ones included, switches the feature on.
        check(feature->SetValue(value != 0), "setting " + name);
        break;
    default:
        throw std::runtime_error(name + " is no number");
    }
}

std::string RecordingTestCamera::text(const std::string& name) const
{
    std::string value;
    check(inner(name)->GetValue(value), "reading " + name);
    return value;
}

double RecordingTestCamera::number(const std::string& name) const
{
    const auto feature = inner(name);
    KYR::kyrFeatureType type = KYR::KYR_UNKNOWN_TYPE;
    feature->GetDataType(type);
    if (type == KYR::KYR_FLOAT_TYPE) {
        double value = 0;
        check(feature->GetValue(value), "reading " + name);
        return value;
    }
    if (type == KYR::KYR_BOOLEAN_TYPE) {
        bool value = false;
        check(feature->GetValue(value), "reading " + name);
        return value ? 1 : 0;
    }
    // Anything neither float nor boolean is read as an integer, and an error code from that read
    // throws. Integers beyond 2^53 may lose precision as a double.
    long value = 0;
    check(feature->GetValue(value), "reading " + name);
    return static_cast<double>(value);
}

std::string RecordingTestCamera::textUnder(const std::string& selector, const std::string& entry,
                                         const std::string& name)
{
    // The current entry is remembered so that it can be selected again: with the selector at A and
    // entry B, it selects B, reads, then selects A.
    const std::string previous = text(selector);
    set(selector, entry);
    const std::string value = text(name);
    set(selector, previous);
    return value;
}

double RecordingTestCamera::numberUnder(const std::string& selector, const std::string& entry,
                                      const std::string& name)
{
    const std::string previous = text(selector);
    set(selector, entry);
    // Must be read before the selector goes back, or the number would belong to the previous
    // entry.
    const double value = number(name);
    set(selector, previous);
    return value;
}

// ------------------------------------------------------------------ ModalCatcher

ModalCatcher::ModalCatcher()
{
    // A modal exec() runs its own event loop, so this timer keeps firing while the code that
    // opened the dialog is blocked.
    connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
    m_timer.start(10);
}

void ModalCatcher::poll()
{
    // Null when nothing modal is open; both casts then give null and the poll does nothing.
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        m_boxes.push_back(Box{box->windowTitle(), box->text(), static_cast<int>(box->icon())});
        // Ends the box's event loop with Ok as its result code, whichever buttons the box shows.
        // The contents were copied first because the box may be gone afterwards.
        box->done(QMessageBox::Ok);
        return;
    }
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        // Taken before m_answer runs, so the entry shows the dialog as the tested code set it up,
        // including any preselected file.
        m_dialogs.push_back(Dialog{dialog->windowTitle(), dialog->directory().absolutePath(), dialog->nameFilters(),
                                   dialog->defaultSuffix(), dialog->selectedFiles(),
                                   dialog->acceptMode() == QFileDialog::AcceptSave});
        if (m_answer) {
            // A file dialog whose name field already has the focus ignores
            // selectFile (it would overwrite what the user types), and under
            // load the dialog is often active before this timer runs.
            if (QWidget* focused = dialog->focusWidget()) {
                focused->clearFocus();
            }
            m_answer(*dialog);
        }
        // An answer that accepted the dialog has hidden it, and rejecting it then would overwrite
        // that result. One still open, because there was no answer or it was not accepted, is
        // cancelled so the test does not hang.
        if (dialog->isVisible()) {
            dialog->reject();
        }
    }
}
