// Test support shared by the plug-ins' tests:
//
// - RecordingTestCamera: a simulated camera of a description of the test's
//   own, its feature objects wrapped so that every write and command a
//   plug-in makes is recorded in order;
// - ModalCatcher: closes the modal message boxes a tab shows (recording
//   them) and answers its file dialogs.
//
// The camera's values live in its description: a test sets the camera's
// state with set(), which is not recorded, and leaves a feature out of the
// host's list to pose as a camera without it.
#pragma once

#include "FeatureWrapper.h"
#include "PluginTestCamera.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QFileDialog;

// A feature object that records every write ("<name>=<value>") and every
// command ("<name>()") before handing it on, refused ones too.
class RecordingFeature : public FeatureWrapper {
public:
    RecordingFeature(std::shared_ptr<KYR::Feature> inner, std::string name, std::vector<std::string>* log);

    kyrErr SetValue(int value) override;
    kyrErr SetValue(long value) override;
    kyrErr SetValue(double value) override;
    kyrErr SetValue(bool value) override;
    kyrErr SetValue(const char* value) override;
    kyrErr SetValue(const std::string& value) override;
    kyrErr RunCommand() override;
    kyrErr GetValues(std::vector<std::string>& names, bool all) const override;

    // From now on RunCommand answers `code` (0: forwards again).
    void failCommand(kyrErr code) { m_commandFailure = code; }
    // From now on the list of entries (GetValues) answers `code`.
    void failEntries(kyrErr code) { m_entriesFailure = code; }

private:
    void record(const std::string& value);

    std::string m_featureName;
    std::vector<std::string>* m_log;
    kyrErr m_commandFailure = KYR::KYR_SUCCESS;
    kyrErr m_entriesFailure = KYR::KYR_SUCCESS;
};

class RecordingTestCamera {
public:
    // The camera of `options`, posing with this serial and product number.
    RecordingTestCamera(const PluginTestCamera::Options& options, const std::string& serialNumber,
                        const std::string& productNumber);

    // The recording feature objects for a host, without those named in
    // `without`.
    std::vector<std::shared_ptr<KYR::Feature>> features(const std::set<std::string>& without = {}) const;
    // The recording object of one feature, to make operations of it fail.
    RecordingFeature& wrapper(const std::string& name);

    // ---- the camera's state, unrecorded
    void set(const std::string& name, const std::string& value);
    void set(const std::string& name, const char* value) { set(name, std::string(value)); }
    // Integer, float and boolean features.
    void set(const std::string& name, double value);
    void set(const std::string& name, int value) { set(name, static_cast<double>(value)); }
    std::string text(const std::string& name) const;
    double number(const std::string& name) const;
    // Read under another selector entry; the selector is put back.
    std::string textUnder(const std::string& selector, const std::string& entry, const std::string& name);
    double numberUnder(const std::string& selector, const std::string& entry, const std::string& name);

    // ---- what the plug-ins wrote
    const std::vector<std::string>& writes() const { return m_writes; }
    void clearWrites() { m_writes.clear(); }

    // The feature object as the SDK hands it out (writes through it reach the
    // tabs' observers, unrecorded).
    std::shared_ptr<KYR::Feature> inner(const std::string& name) const;

private:
    PluginTestCamera m_camera;
    std::vector<std::string> m_writes;
    std::vector<std::shared_ptr<RecordingFeature>> m_features;
    std::map<std::string, std::shared_ptr<RecordingFeature>> m_byName;
};

// While it lives, closes every modal message box that opens (recording its
// title, text and icon) and hands every modal file dialog to the answer set
// with answerFileDialogs (by default: cancelled).
class ModalCatcher : public QObject {
public:
    struct Box {
        QString title;
        QString text;
        int icon;  // QMessageBox::Icon
    };
    struct Dialog {
        QString caption;
        QString directory;
        QStringList nameFilters;
        QString defaultSuffix;
        QStringList selectedFiles;  // as proposed, before the answer
        bool save;
    };
    ModalCatcher();

    const std::vector<Box>& boxes() const { return m_boxes; }
    const std::vector<Dialog>& dialogs() const { return m_dialogs; }
    // The answer: accepts or rejects the dialog (after selecting a file, say).
    void answerFileDialogs(std::function<void(QFileDialog&)> answer) { m_answer = std::move(answer); }

private:
    void poll();

    QTimer m_timer;
    std::vector<Box> m_boxes;
    std::vector<Dialog> m_dialogs;
    std::function<void(QFileDialog&)> m_answer;
};
