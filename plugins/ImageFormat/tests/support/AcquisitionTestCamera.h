// Test support of the acquisition-control plug-ins (Image Format, Exposure,
// Scan Environment, Frame Trigger, Line Trigger): the simulated camera of
// acquisitioncam.xml with a Tiravel identity, its feature objects wrapped so
// that every write a plug-in makes is recorded in order, and a catcher for
// the modal message boxes that tabs show.
//
// The camera's values live in its description's nodes: a test sets the
// camera's state with set()/setUnder(), which are not recorded, and leaves a
// feature out of the host's list to pose as a camera without it.
#pragma once

#include "FeatureWrapper.h"
#include "PluginTestCamera.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A feature object that records every write ("<name>=<value>") before
// handing it on.
class RecordingFeature : public FeatureWrapper {
public:
    RecordingFeature(std::shared_ptr<KYR::Feature> inner, std::string name, std::vector<std::string>* log);

    kyrErr SetValue(int value) override;
    kyrErr SetValue(long value) override;
    kyrErr SetValue(double value) override;
    kyrErr SetValue(bool value) override;
    kyrErr SetValue(const char* value) override;
    kyrErr SetValue(const std::string& value) override;

private:
    void record(const std::string& value);

    std::string m_featureName;
    std::vector<std::string>* m_log;
};

class AcquisitionTestCamera {
public:
    // A Tiravel camera ("40123-9") that is not the SWIR camera.
    AcquisitionTestCamera() : AcquisitionTestCamera("40123-9", "VLS-4K-T") {}
    AcquisitionTestCamera(const std::string& serialNumber, const std::string& productNumber);

    // The recording feature objects for a host, without those named in
    // `without`.
    std::vector<std::shared_ptr<KYR::Feature>> features(const std::set<std::string>& without = {}) const;
    // The recording object of one feature, to make operations of it fail.
    FeatureWrapper& wrapper(const std::string& name);

    // ---- the camera's state, unrecorded
    void set(const std::string& name, const std::string& value);
    void set(const std::string& name, const char* value) { set(name, std::string(value)); }
    // Integer, float and boolean features.
    void set(const std::string& name, double value);
    // The selector is left on `entry`.
    void setUnder(const std::string& selector, const std::string& entry, const std::string& name,
                  const std::string& value);
    void setUnder(const std::string& selector, const std::string& entry, const std::string& name, double value);
    std::string text(const std::string& name) const;
    double number(const std::string& name) const;
    // Read under another selector entry; the selector is put back.
    std::string textUnder(const std::string& selector, const std::string& entry, const std::string& name);
    double numberUnder(const std::string& selector, const std::string& entry, const std::string& name);

    // ---- what the plug-ins wrote
    const std::vector<std::string>& writes() const { return m_writes; }
    // The writes whose feature name is `name`.
    std::vector<std::string> writesOf(const std::string& name) const;
    void clearWrites() { m_writes.clear(); }

private:
    std::shared_ptr<KYR::Feature> inner(const std::string& name) const;

    PluginTestCamera m_camera;
    std::vector<std::string> m_writes;
    std::vector<std::shared_ptr<RecordingFeature>> m_features;
    std::map<std::string, std::shared_ptr<RecordingFeature>> m_byName;
};

// While it lives, closes every modal message box that opens and records its
// title and text.
class ModalCatcher : public QObject {
public:
    struct Box {
        QString title;
        QString text;
    };
    ModalCatcher();

    const std::vector<Box>& boxes() const { return m_boxes; }

private:
    void poll();

    QTimer m_timer;
    std::vector<Box> m_boxes;
};
