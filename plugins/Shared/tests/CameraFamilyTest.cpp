// The camera-family checks, judged from the texts of the simulated test
// camera, and the free-run test with its temporary trigger selector.
#include "FeatureManager.h"
#include "FeatureWrapper.h"
#include "PluginLog.h"
#include "PluginTestCamera.h"
#include "VelmarinthCamera.h"

#include <gtest/gtest.h>

using Velmarinth::Camera;

namespace {

// Supplies the simulated camera, its feature list and a recorder for the plug-in log. The tests
// change the camera's texts and ask the checks again, and `logs` shows whether a check stayed
// silent.
class CameraFamilyTest : public testing::Test {
protected:
    void SetUp() override
    {
        PluginTestCamera::Options options;
        options.description = PluginTestCamera::frameworkDataFile("plugincam.xml");
        camera = std::make_unique<PluginTestCamera>(options);
        features = camera->features();
        PluginLog::get().init([this](PlugInHostLogLevel level, const QString& text) { logs.push_back({level, text}); },
                              nullptr);
    }
    // The log object is shared by the whole program and its callback captures this fixture, so it
    // must be cleared before the fixture is destroyed.
    void TearDown() override { PluginLog::get().init(nullptr, nullptr); }

    void setText(const char* feature, const std::string& value)
    {
        ASSERT_EQ(camera->feature(feature)->SetValue(value), 0) << feature << "=" << value;
    }
    // The camera's features without the one of that name.
    Camera::Features without(const std::string& name) const
    {
        Camera::Features rest;
        for (const auto& feature : features) {
            std::string reported;
            feature->GetName(reported);
            if (reported != name) {
                // The list is new but its entries are the same feature objects, so later writes on
                // the camera show through it.
                rest.push_back(feature);
            }
        }
        return rest;
    }

    std::unique_ptr<PluginTestCamera> camera;
    Camera::Features features;
    std::vector<std::pair<PlugInHostLogLevel, QString>> logs;
};

} // namespace

TEST_F(CameraFamilyTest, SwirCameraByProductNumber)
{
    // The number must begin with "QX418263" in this exact case. A suffix such as "-2" is allowed;
    // a letter in front or a missing last digit is not.
    const std::pair<const char*, bool> cases[] = {
        {"QX418263", true}, {"QX418263-2", true}, {"QX41826", false}, {"qx418263", false}, {"", false},
        {"AQX418263", false},
    };
    for (const auto& c : cases) {
        setText("DeviceProductNumber", c.first);
        EXPECT_EQ(Camera::isSwirCamera(features), c.second) << c.first;
    }
    // An absent feature gives false, not an exception.
    EXPECT_FALSE(Camera::isSwirCamera(without("DeviceProductNumber")));
}

TEST_F(CameraFamilyTest, TiravelAndOmbriskBySerialNumber)
{
    struct Case {
        const char* serial;
        bool tiravel, ombrisk;
    };
    // Tiravel goes by the number before the hyphen, from 40000 to 41999: 39999 and 42000 fall just
    // outside, and "4x000" is no number. Ombrisk goes by the leading "41" alone, so "41-5" and
    // "41x" pass. "41999-7" is both.
    const Case cases[] = {
        {"40000-123", true, false}, {"41999-7", true, true},   {"41000", true, true},   {"40123-9", true, false},
        {"39999-1", false, false},  {"42000-1", false, false}, {"4x000-1", false, false}, {"-40000", false, false},
        {"41-5", false, true},      {"4100-1", false, true},   {"41x", false, true},    {"", false, false},
    };
    for (const Case& c : cases) {
        setText("DeviceSerialNumber", c.serial);
        EXPECT_EQ(Camera::isTiravelCamera(features), c.tiravel) << c.serial;
        EXPECT_EQ(Camera::isOmbriskCamera(features), c.ombrisk) << c.serial;
    }
    const auto noSerial = without("DeviceSerialNumber");
    EXPECT_FALSE(Camera::isTiravelCamera(noSerial));
    EXPECT_FALSE(Camera::isOmbriskCamera(noSerial));
    EXPECT_TRUE(logs.empty());
}

TEST_F(CameraFamilyTest, TiravelSensorWithAMinimumPackageVersion)
{
    struct Case {
        const char* sensor;
        const char* package;
        int major, minor, patch;
        bool expected;
    };
    // The sensor text must contain "tiravel" in either case. The version is compared part by part:
    // 2.0.0 passes 1.5.3 on its major number although its patch is lower, and 1.4.9 fails on its
    // minor number. A patch that is absent or not a number is not held against the camera, so
    // "1.2" passes 1.2.3.
    const Case cases[] = {
        {"tiravel-4k.bin", "1.2", 1, 2, 3, true},   {"tiravel", "2.0.0", 1, 5, 3, true},
        {"tiravel", "1.4.9", 1, 5, 3, false},       {"tiravel", "1.5.x", 1, 5, 3, true},
        {"Sensor TIRAVEL", "1.5.3", 1, 5, 3, true}, {"tiravel", "1.5.2", 1, 5, 3, false},
        {"other", "9.9.9", 1, 0, 0, false},         {"tiravel", "0.9", 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        setText("DeviceSensorFileVersion", c.sensor);
        setText("DevicePackageVersion", c.package);
        EXPECT_EQ(Camera::isTiravelCamera2(features, c.major, c.minor, c.patch), c.expected)
            << c.sensor << " " << c.package;
    }
    // Without a package version even the minimum 0.0.0 is not met.
    EXPECT_FALSE(Camera::isTiravelCamera2(without("DevicePackageVersion"), 0, 0, 0));
}

TEST_F(CameraFamilyTest, FreeRunNeedsBothFrameTriggersOffAndRestoresTheSelector)
{
    FeatureManager manager(features);
    // A selector other than the two the check has to visit, so the comparison below shows that it
    // was put back.
    manager.SetValue("TriggerSelector", QString("LineStart"));
    EXPECT_TRUE(Camera::isInFreerun(manager));
    EXPECT_EQ(manager.GetStringValue("TriggerSelector"), "LineStart");

    for (const char* on : {"FrameStart", "FrameActive"}) {
        manager.SetValue("TriggerSelector", QString(on));
        // The mode belongs to the trigger selected at the moment, so the selector has to be
        // written first.
        manager.SetValue("TriggerMode", QString("On"));
        // Moves away from the trigger just switched on; the check must find it by itself and then
        // return here.
        manager.SetValue("TriggerSelector", QString("FrameBurstStart"));
        EXPECT_FALSE(Camera::isInFreerun(manager)) << on;
        EXPECT_FALSE(Camera::isInFreerun(features)) << on;
        EXPECT_EQ(manager.GetStringValue("TriggerSelector"), "FrameBurstStart");
        // Selects the same trigger again before switching it off. Otherwise "FrameStart" would
        // stay on and the round for "FrameActive" would give false without testing it.
        manager.SetValue("TriggerSelector", QString(on));
        manager.SetValue("TriggerMode", QString("Off"));
    }
    EXPECT_TRUE(logs.empty());
}

TEST_F(CameraFamilyTest, FreeRunWhenTheTriggerCannotBeRead)
{
    // A selector that cannot be written: free run, without a record.
    auto locked = std::make_shared<FeatureWrapper>(camera->feature("TriggerSelector"));
    locked->fail(FeatureWrapper::Op::IsWritable, KYR::KYR_ERR_NO_ACCESS);
    // The locked wrapper takes the place of the original; with both in the list the writable one
    // could be found instead.
    auto withLocked = without("TriggerSelector");
    withLocked.push_back(locked);
    EXPECT_TRUE(Camera::isInFreerun(withLocked));
    EXPECT_TRUE(logs.empty());

    // No trigger mode, or no selector at all: free run, with an error record.
    FeatureManager manager(features);
    manager.SetValue("TriggerSelector", QString("LineStart"));
    EXPECT_TRUE(Camera::isInFreerun(without("TriggerMode")));
    // The selector is restored even though reading the mode failed halfway.
    EXPECT_EQ(manager.GetStringValue("TriggerSelector"), "LineStart");
    EXPECT_TRUE(Camera::isInFreerun(without("TriggerSelector")));
    // One record for each of the two failing calls, in the order of the calls.
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].first, PlugInHostLogError);
    EXPECT_EQ(logs[0].second, "Failed to get TriggerMode for FrameActive and FrameStartFeature TriggerMode was not found!");
    EXPECT_EQ(logs[1].second,
              "Failed to get TriggerMode for FrameActive and FrameStartFeature TriggerSelector was not found!");
}
