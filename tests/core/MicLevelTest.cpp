/*
 * Checks how one microphone level is split into a device volume and a software level.
 */
#include "core/MicLevel.h"

#include <gtest/gtest.h>

TEST(MicLevel, CurveTable)
{
    struct Case
    {
        int level;
        bool amplification;
        bool deviceSet;
        int device;
        int software;
    };
    // With amplification the device volume is twice the level, capped at 100: 40 gives 80 and 51
    // gives 100. If the device is set, the software level leaves 100 only above level 50; without
    // amplification it stays at 100.
    const Case cases[] = {
        {40, true, true, 80, 100},    {40, true, false, 80, 40},   {50, true, true, 100, 100},
        {51, true, true, 100, 101},   {100, true, true, 100, 814}, {100, true, false, 100, 823},
        {75, true, false, 100, 287},  {40, false, true, 40, 100},  {100, false, false, 100, 100},
        {0, false, true, 0, 100},     {0, true, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " amp " << c.amplification << " dev " << c.deviceSet);
        EXPECT_EQ(MicDeviceVolume(c.level, c.amplification), c.device);
        EXPECT_EQ(MicSoftwareLevel(c.level, c.amplification, c.deviceSet), c.software);
    }
}
