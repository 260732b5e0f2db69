/*
 * Checks the conversions between the SDK's enumerations and those of GenTL for access modes, event
 * types and module levels. Besides the matching pairs, the tables hold inputs without a
 * counterpart, which pin down the fallback value of each conversion.
 */
#include "core/Conversions.h"

#include <gtest/gtest.h>

using namespace KYR;

TEST(Conversions, OpenMode)
{
    // Modes 5, 7 and -1 are expected to fall back to no access, never to a mode that opens the
    // device. Mode 0 has its own counterpart and does not use the fallback.
    const std::pair<int32_t, int32_t> cases[] = {
        {0, GenTL::DEVICE_ACCESS_UNKNOWN}, {1, GenTL::DEVICE_ACCESS_NONE}, {2, GenTL::DEVICE_ACCESS_EXCLUSIVE},
        {3, GenTL::DEVICE_ACCESS_READONLY}, {4, GenTL::DEVICE_ACCESS_CONTROL}, {5, GenTL::DEVICE_ACCESS_NONE},
        {7, GenTL::DEVICE_ACCESS_NONE}, {-1, GenTL::DEVICE_ACCESS_NONE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_gcOpenMode(static_cast<kyrDeviceAccessMode>(c.first)), c.second) << c.first;
    }
}

TEST(Conversions, EventTypes)
{
    EXPECT_EQ(to_gcEventType(KYR_EVT_NEWIMAGEDATA), GenTL::EVENT_NEW_BUFFER);
    EXPECT_EQ(to_gcEventType(KYR_EVT_ERROR), GenTL::EVENT_ERROR);
    EXPECT_EQ(to_gcEventType(KYR_EVT_MODULE), GenTL::EVENT_MODULE);

    // Three rules meet here: known types are translated, other values below 1000 (6, 999, -1)
    // become 0x1000, and values from 1000 up pass unchanged. 999 and 1000 mark the border.
    const std::pair<int32_t, int32_t> cases[] = {
        {GenTL::EVENT_ERROR, 1}, {GenTL::EVENT_NEW_BUFFER, 0}, {GenTL::EVENT_FEATURE_INVALIDATE, 3},
        {GenTL::EVENT_FEATURE_CHANGE, 4}, {GenTL::EVENT_REMOTE_DEVICE, 5}, {GenTL::EVENT_MODULE, 2},
        {6, 0x1000}, {999, 0x1000}, {-1, 0x1000}, {1000, 1000}, {4711, 4711},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_kyrEventType(c.first), c.second) << c.first;
    }
}

TEST(Conversions, ModuleLevels)
{
    EXPECT_EQ(to_kyrModuleLevel(GenTLCpp::ModuleType_System), KYR_TL_MODULE);
    EXPECT_EQ(to_kyrModuleLevel(GenTLCpp::ModuleType_Interface), KYR_INTERFACE_MODULE);
    EXPECT_EQ(to_kyrModuleLevel(GenTLCpp::ModuleType_Device), KYR_REMOTE_DEVICE_MODULE);
    EXPECT_EQ(to_kyrModuleLevel(GenTLCpp::ModuleType_DataStream), KYR_STREAM_MODULE);
    EXPECT_EQ(to_kyrModuleLevel(GenTLCpp::ModuleType_Buffer), KYR_BUFFER_MODULE);
    // An event module has no level of its own and is expected to come out as unknown.
    EXPECT_EQ(to_kyrModuleLevel(GenTLCpp::ModuleType_Event), KYR_UNKNOWN_MODULE);
}
