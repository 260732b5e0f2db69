/*
 * Answers yes-or-no questions about a camera by reading its text features through a
 * FeatureManager. The family checks turn an exception into false, so a camera lacking the feature
 * does not match, whereas isInFreerun turns one into true.
 */
#include "VelmarinthCamera.h"

#include "FeatureManager.h"
#include "PluginLog.h"
#include "SetSelectorTempScoped.h"

#include <climits>

namespace Velmarinth {

namespace {

// The part of the serial number before the first '-'.
QString serialPrefix(const Camera::Features& features)
{
    // Splitting with KeepEmptyParts yields at least one part, so first() is valid even without a
    // dash: "40123-7" gives "40123", and "40123" gives itself.
    FeatureManager manager(features);
    return manager.GetStringValue("DeviceSerialNumber").split('-', Qt::KeepEmptyParts).first();
}

} // namespace

bool Camera::isSwirCamera(const Features& features)
{
    try {
        FeatureManager manager(features);
        const QByteArray product = manager.GetStringValue("DeviceProductNumber").toUtf8();
        return product.size() >= 8 && product.left(8) == "QX418263";
    } catch (const std::exception&) {
        return false;
    }
}

bool Camera::isTiravelCamera(const Features& features)
{
    try {
        bool ok = false;
        const int value = serialPrefix(features).toInt(&ok, 10);
        return ok && value >= 40000 && value <= 41999;
    } catch (const std::exception&) {
        return false;
    }
}

// Compares text, not a number, so it overlaps with isTiravelCamera: "41500-1" passes both, while
// "4150-1" passes only this one.
bool Camera::isOmbriskCamera(const Features& features)
{
    try {
        return serialPrefix(features).toUtf8().left(2) == "41";
    } catch (const std::exception&) {
        return false;
    }
}

bool Camera::isTiravelCamera2(const Features& features, int major, int minor, int patch)
{
    try {
        FeatureManager manager(features);
        if (!manager.GetStringValue("DeviceSensorFileVersion").contains("tiravel", Qt::CaseInsensitive)) {
            return false;
        }
        const QStringList parts = manager.GetStringValue("DevicePackageVersion").split('.', Qt::KeepEmptyParts);
        int components[3] = {INT_MAX, INT_MAX, INT_MAX};
        for (int i = 0; i < 3 && i < parts.size(); ++i) {
            bool ok = false;
            const int value = parts[i].toInt(&ok, 10);
            if (ok) {
                components[i] = value;
            }
        }
        const int required[3] = {major, minor, patch};
        // The first component that differs decides, the major one first. With 2.3.0 required,
        // "2.10.1" passes because 10 > 3, "2.2.9" fails, and "2.3" passes because its patch stays
        // INT_MAX.
        for (int i = 0; i < 3; ++i) {
            if (components[i] != required[i]) {
                return components[i] > required[i];
            }
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool Camera::isInFreerun(FeatureManager& manager)
{
    try {
        if (!manager.GetIsFeatureWritable("TriggerSelector")) {
            return true;
        }
        bool frameActiveOff = false;
        bool frameStartOff = false;
        {
            // The guard has stored the original entry, so the plain switch to "FrameStart" below
            // needs no guard of its own. Leaving the block restores that entry, also when a read
            // throws, and then before the handler logs.
            SetSelectorTempScoped scope("TriggerSelector", "FrameActive", manager);
            frameActiveOff = manager.GetStringValue("TriggerMode") == "Off";
            manager.SetValue("TriggerSelector", QString("FrameStart"));
            frameStartOff = manager.GetStringValue("TriggerMode") == "Off";
        }
        return frameActiveOff && frameStartOff;
    } catch (const std::exception& e) {
        LogE("Failed to get TriggerMode for FrameActive and FrameStart" + QString::fromUtf8(e.what()));
        return true;
    }
}

bool Camera::isInFreerun(const Features& features)
{
    FeatureManager manager(features);
    return isInFreerun(manager);
}

} // namespace Velmarinth
