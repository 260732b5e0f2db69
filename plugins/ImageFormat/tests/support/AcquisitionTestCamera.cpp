/*
 * Builds the recording camera from the acquisition test description, and adds helpers that set a
 * feature under a selector entry and pick recorded writes by feature name.
 */
#include "AcquisitionTestCamera.h"

namespace {

PluginTestCamera::Options cameraOptions()
{
    PluginTestCamera::Options options;
    options.description = ACQUISITION_TEST_CAMERA_XML;
    return options;
}

} // namespace

AcquisitionTestCamera::AcquisitionTestCamera(const std::string& serialNumber, const std::string& productNumber)
    : RecordingTestCamera(cameraOptions(), serialNumber, productNumber)
{
}

// The selector goes first, so that the value lands under that entry.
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

std::vector<std::string> AcquisitionTestCamera::writesOf(const std::string& name) const
{
    std::vector<std::string> found;
    for (const auto& write : writes()) {
        // Comparing the "=" too keeps longer names out: "Width" matches "Width=2048" but not
        // "WidthMax=7296".
        if (write.compare(0, name.size() + 1, name + "=") == 0) {
            found.push_back(write);
        }
    }
    return found;
}
