// Camera-family checks of the plug-ins: whether a plug-in applies to the
// camera, judged from a few text features of the remote device. None of them
// writes to the camera, except that isInFreerun switches "TriggerSelector"
// for the time of the call.
#pragma once

#include "object/Feature.h"

#include <memory>
#include <vector>

class FeatureManager;

namespace Velmarinth {

class Camera {
public:
    using Features = std::vector<std::shared_ptr<KYR::Feature>>;

    // "DeviceProductNumber" begins with "QX418263".
    static bool isSwirCamera(const Features& features);
    // The part of "DeviceSerialNumber" before the first '-' is a decimal
    // number from 40000 to 41999.
    static bool isTiravelCamera(const Features& features);
    // That part begins with "41".
    static bool isOmbriskCamera(const Features& features);
    // "DeviceSensorFileVersion" names the Tiravel sensor (any letter case) and
    // "DevicePackageVersion" is at least major.minor.patch (a missing or
    // unreadable component counts as the largest value).
    static bool isTiravelCamera2(const Features& features, int major, int minor, int patch);
    // The trigger mode is "Off" for both "FrameActive" and "FrameStart", or the
    // trigger selector cannot be written, or reading fails.
    static bool isInFreerun(FeatureManager& manager);
    static bool isInFreerun(const Features& features);
};

} // namespace Velmarinth
