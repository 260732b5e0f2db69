// A camera on the simulated producer, opened through the real SDK, whose
// remote-device feature objects a test hands to a FakeHost or a
// FeatureManager.
//
// One per test process at a time (it initialises and closes the SDK). The
// simulator reads its configuration from a file this object writes; the
// producer itself must be on GENICAM_GENTL64_PATH (kyr_add_test does that).
#pragma once

#include "object/Feature.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace KYR {
class Camera;
}

class PluginTestCamera {
public:
    struct Options {
        // The camera's description XML (absolute path); empty: the simulator's
        // built-in camera.
        std::string description;
        std::string vendor = "Velmarinth";
        std::string model = "VLS-4K-Mono";
        std::string serial = "VS21000001";
        // Added to the device's JSON object as it stands, e.g. ",\"streams\":2".
        std::string extraDeviceJson;
    };

    PluginTestCamera();
    explicit PluginTestCamera(const Options& options);
    ~PluginTestCamera();

    PluginTestCamera(const PluginTestCamera&) = delete;
    PluginTestCamera& operator=(const PluginTestCamera&) = delete;

    // The remote device's feature objects in the SDK's order.
    std::vector<std::shared_ptr<KYR::Feature>> features() const;
    // One of them; throws std::runtime_error when the camera has none of
    // that name.
    std::shared_ptr<KYR::Feature> feature(const std::string& name) const;
    KYR::Camera& camera();

    // The simulator's record of feature writes to its built-in camera
    // ("<feature>=<value>" each, in order); empty for a camera of its own
    // description.
    std::vector<std::string> writeLog() const;
    // "<folder of this test's sources>/tests/data/<name>".
    static std::string dataFile(const std::string& name);
    // A file of the framework's own test data (plugins/Shared/tests/data),
    // e.g. "plugincam.xml", the small camera of the framework's tests.
    static std::string frameworkDataFile(const std::string& name);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
