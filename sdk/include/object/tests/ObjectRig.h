// A camera object over the simulated camera for the object-layer tests.
#pragma once

#include "SimCamera.h"

#include "object/Objects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace objtest {

// A camera whose hooks write down the order in which they run.
class TestCamera : public KYR::Camera {
public:
    using KYR::Camera::Camera;
    using KYR::Camera::internalStartAcquisition;

    KYR::DataStreamInterface* createDataStream(unsigned) override { return nullptr; }

    void beforeStartAcquisition() override
    {
        calls.push_back("beforeStart");
        KYR::Camera::beforeStartAcquisition();
    }
    void beforeStopAcquisition() override { calls.push_back("beforeStop"); }
    void afterStopAcquisition() override { calls.push_back("afterStop"); }
    void onAcquisitionStop() override { calls.push_back("onStop"); }
    void onAcquisitionStart() override { calls.push_back("onStart"); }

    bool singleFrameFlag() const { return m_singleFrame.load(); }
    KYR::kyrAcquisitionMode frameCount() const { return m_frameCount; }
    KYR::kyrDeviceAccessMode accessMode() const { return m_accessMode; }

    std::vector<std::string> calls;
};

// Skips the test unless libKYR offers the whole road the tests take.
#define KYR_REQUIRE_SDK_ROAD()                                                                   \
    do {                                                                                         \
        KYR_REQUIRE(kyrDiscoverDevices);                                                         \
        KYR_REQUIRE(kyrOpenDevice);                                                              \
        KYR_REQUIRE(kyrGetFeatureParameter);                                                     \
        KYR_REQUIRE(kyrIterateFeatureTree);                                                      \
        KYR_REQUIRE(kyrCreateDataStream);                                                        \
        KYR_REQUIRE(kyrStartAcquisition);                                                        \
    } while (0)

// The simulated camera, opened as a camera object.
class OpenCamera : public testing::Test {
protected:
    void SetUp() override
    {
        KYR_REQUIRE_SDK_ROAD();
        sim = std::make_unique<SimCamera>(config());
        sim->start();
        camera = std::make_unique<TestCamera>(sim->device(0));
        camera->open(KYR::KYR_ACCESS_EXCLUSIVE, 1000);
        features = camera->getFeatureManager();
    }

    void TearDown() override
    {
        features.reset();
        if (camera) {
            try {
                camera->close();
            } catch (const std::exception&) {
            }
        }
        camera.reset();
        sim.reset();
    }

    virtual std::string config() const { return simConfig(1, ",\"streams\":3"); }

    std::shared_ptr<KYR::Feature> feature(const char* name) const
    {
        auto f = features->getFeature(name);
        if (!f) {
            throw std::runtime_error(std::string("no feature ") + name);
        }
        return f;
    }

    std::unique_ptr<SimCamera> sim;
    std::unique_ptr<TestCamera> camera;
    std::shared_ptr<KYR::FeatureManagerInterface> features;
};

} // namespace objtest
