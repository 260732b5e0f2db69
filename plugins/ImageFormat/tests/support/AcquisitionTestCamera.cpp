#include "AcquisitionTestCamera.h"

#include <QApplication>
#include <QMessageBox>

#include <sstream>
#include <stdexcept>

namespace {

PluginTestCamera::Options cameraOptions()
{
    PluginTestCamera::Options options;
    options.description = ACQUISITION_TEST_CAMERA_XML;
    return options;
}

void check(KYR::kyrErr code, const std::string& what)
{
    if (code != KYR::KYR_SUCCESS) {
        throw std::runtime_error(what + " failed with " + std::to_string(code));
    }
}

} // namespace

// ------------------------------------------------------------------ RecordingFeature

RecordingFeature::RecordingFeature(std::shared_ptr<KYR::Feature> inner, std::string name,
                                   std::vector<std::string>* log)
    : FeatureWrapper(std::move(inner)), m_featureName(std::move(name)), m_log(log)
{
}

void RecordingFeature::record(const std::string& value) { m_log->push_back(m_featureName + "=" + value); }

KYR::kyrErr RecordingFeature::SetValue(int value)
{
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
    std::ostringstream text;
    text.precision(12);
    text << value;
    record(text.str());
    return FeatureWrapper::SetValue(value);
}

KYR::kyrErr RecordingFeature::SetValue(bool value)
{
    record(value ? "1" : "0");
    return FeatureWrapper::SetValue(value);
}

KYR::kyrErr RecordingFeature::SetValue(const char* value)
{
    record(value);
    return FeatureWrapper::SetValue(value);
}

KYR::kyrErr RecordingFeature::SetValue(const std::string& value)
{
    record(value);
    return FeatureWrapper::SetValue(value);
}

// ------------------------------------------------------------------ AcquisitionTestCamera

AcquisitionTestCamera::AcquisitionTestCamera(const std::string& serialNumber, const std::string& productNumber)
    : m_camera(cameraOptions())
{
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

std::vector<std::shared_ptr<KYR::Feature>> AcquisitionTestCamera::features(const std::set<std::string>& without) const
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

FeatureWrapper& AcquisitionTestCamera::wrapper(const std::string& name)
{
    auto it = m_byName.find(name);
    if (it == m_byName.end()) {
        throw std::runtime_error("the test camera has no feature " + name);
    }
    return *it->second;
}

std::shared_ptr<KYR::Feature> AcquisitionTestCamera::inner(const std::string& name) const
{
    return m_camera.feature(name);
}

void AcquisitionTestCamera::set(const std::string& name, const std::string& value)
{
    check(inner(name)->SetValue(value), "setting " + name + " to " + value);
}

void AcquisitionTestCamera::set(const std::string& name, double value)
{
    const auto feature = inner(name);
    KYR::kyrFeatureType type = KYR::KYR_UNKNOWN_TYPE;
    feature->GetDataType(type);
    switch (type) {
    case KYR::KYR_INT_TYPE:
        check(feature->SetValue(static_cast<long>(value)), "setting " + name);
        break;
    case KYR::KYR_FLOAT_TYPE:
        check(feature->SetValue(value), "setting " + name);
        break;
    case KYR::KYR_BOOLEAN_TYPE:
        check(feature->SetValue(value != 0), "setting " + name);
        break;
    default:
        throw std::runtime_error(name + " is no number");
    }
}

void AcquisitionTestCamera::setUnder(const std::string& selector, const std::string& entry, const std::string& name,
                                     const std::string& value)
{
    set(selector, entry);
    set(name, value);
}

void AcquisitionTestCamera::setUnder(const std::string& selector, const std::string& entry, const std::string& name,
                                     double value)
{
    set(selector, entry);
    set(name, value);
}

std::string AcquisitionTestCamera::text(const std::string& name) const
{
    std::string value;
    check(inner(name)->GetValue(value), "reading " + name);
    return value;
}

double AcquisitionTestCamera::number(const std::string& name) const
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
    long value = 0;
    check(feature->GetValue(value), "reading " + name);
    return static_cast<double>(value);
}

std::string AcquisitionTestCamera::textUnder(const std::string& selector, const std::string& entry,
                                             const std::string& name)
{
    const std::string previous = text(selector);
    set(selector, entry);
    const std::string value = text(name);
    set(selector, previous);
    return value;
}

double AcquisitionTestCamera::numberUnder(const std::string& selector, const std::string& entry,
                                          const std::string& name)
{
    const std::string previous = text(selector);
    set(selector, entry);
    const double value = number(name);
    set(selector, previous);
    return value;
}

std::vector<std::string> AcquisitionTestCamera::writesOf(const std::string& name) const
{
    std::vector<std::string> found;
    for (const auto& write : m_writes) {
        if (write.compare(0, name.size() + 1, name + "=") == 0) {
            found.push_back(write);
        }
    }
    return found;
}

// ------------------------------------------------------------------ ModalCatcher

ModalCatcher::ModalCatcher()
{
    connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
    m_timer.start(10);
}

void ModalCatcher::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
        return;
    }
    m_boxes.push_back(Box{box->windowTitle(), box->text()});
    box->done(QMessageBox::Ok);
}
