// The feature wrapper of the test support: the write journal that the
// plug-ins' tests read their exact write sequences from.
#include "FeatureManager.h"
#include "FeatureWrapper.h"
#include "PluginTestCamera.h"

#include <gtest/gtest.h>

TEST(FeatureWrapperTest, JournalRecordsTheWritesTheCameraTookInOrder)
{
    PluginTestCamera::Options options;
    options.description = PluginTestCamera::frameworkDataFile("plugincam.xml");
    PluginTestCamera camera(options);
    auto journal = std::make_shared<std::vector<std::string>>();
    const auto features = FeatureWrapper::recordAll(camera.features(), journal);
    ASSERT_EQ(features.size(), camera.features().size());
    FeatureManager manager(features);

    manager.SetValue("SnapInt", 9.0);     // snapped to 8
    manager.SetValue("SnapFloat", 0.35);  // snapped to 0.3
    manager.SetValue("FlagBool", 1.0);
    manager.SetValue("GainMode", QString("Hi"));
    manager.SetValue("GainMode", QString("Boost"));  // not available: refused
    manager.SetValue("TextValue", QString("abc"));
    EXPECT_EQ(*journal, (std::vector<std::string>{"SnapInt=8", "SnapFloat=0.3", "FlagBool=1", "GainMode=Hi",
                                                  "TextValue=abc"}));

    // A write that the wrapper fails never reaches the camera.
    auto wrapper = std::dynamic_pointer_cast<FeatureWrapper>(manager.GetFeatureByName("SnapInt"));
    ASSERT_NE(wrapper, nullptr);
    wrapper->fail(FeatureWrapper::Op::SetValue, KYR::KYR_ERR_NO_ACCESS);
    EXPECT_THROW(manager.SetValue("SnapInt", 12.0), KYR::NoAccessException);
    wrapper->record(nullptr);
    wrapper->heal(FeatureWrapper::Op::SetValue);
    manager.SetValue("SnapInt", 12.0);
    EXPECT_EQ(journal->size(), 5u);
    EXPECT_EQ(manager.GetValue("SnapInt"), 12.0);
}
