// Reading and setting a test camera's features behind the tab's back, for
// test fixtures that hold a PluginTestCamera; every access must succeed.
#pragma once

#include "PluginTestCamera.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A base for fixtures: its members are protected, so a fixture derives from it and must fill
// camera before calling any helper, since none checks for null.
class CameraAccess {
protected:
    // In the setters a failed ASSERT ends the helper but not the test, which runs on with the
    // failure recorded.
    void setText(const char* feature, const std::string& value)
    {
        ASSERT_EQ(camera->feature(feature)->SetValue(value), 0) << feature << "=" << value;
    }
    void setInt(const char* feature, long value)
    {
        ASSERT_EQ(camera->feature(feature)->SetValue(value), 0) << feature << "=" << value;
    }
    void setBool(const char* feature, bool value)
    {
        ASSERT_EQ(camera->feature(feature)->SetValue(value), 0) << feature << "=" << value;
    }
    void setFloat(const char* feature, double value)
    {
        ASSERT_EQ(camera->feature(feature)->SetValue(value), 0) << feature << "=" << value;
    }
    // The readers return a value, which rules out ASSERT; a failed read is recorded and the
    // variable is returned as it stands.
    std::string text(const char* feature)
    {
        std::string value;
        EXPECT_EQ(camera->feature(feature)->GetValue(value), 0) << feature;
        return value;
    }
    double number(const char* feature)
    {
        double value = 0;
        EXPECT_EQ(camera->feature(feature)->GetValue(value), 0) << feature;
        return value;
    }
    bool flag(const char* feature)
    {
        bool value = false;
        EXPECT_EQ(camera->feature(feature)->GetValue(value), 0) << feature;
        return value;
    }

    std::unique_ptr<PluginTestCamera> camera;
};
