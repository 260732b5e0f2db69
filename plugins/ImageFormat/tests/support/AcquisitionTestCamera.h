// Test support of the acquisition-control plug-ins (Image Format, Exposure,
// Scan Environment, Frame Trigger, Line Trigger): the recording camera
// (RecordingTestCamera.h) of acquisitioncam.xml with a Tiravel identity, and
// the catcher of the modal message boxes that tabs show (ModalCatcher, same
// header).
#pragma once

#include "RecordingTestCamera.h"

#include <string>
#include <vector>

class AcquisitionTestCamera : public RecordingTestCamera {
public:
    // A Tiravel camera ("40123-9") that is not the SWIR camera.
    AcquisitionTestCamera() : AcquisitionTestCamera("40123-9", "VLS-4K-T") {}
    AcquisitionTestCamera(const std::string& serialNumber, const std::string& productNumber);

    using RecordingTestCamera::set;
    // The selector is left on `entry`.
    void setUnder(const std::string& selector, const std::string& entry, const std::string& name,
                  const std::string& value);
    void setUnder(const std::string& selector, const std::string& entry, const std::string& name, double value);

    // The writes whose feature name is `name`.
    std::vector<std::string> writesOf(const std::string& name) const;
};
