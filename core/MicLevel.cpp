/*
 * Maps a slider level to a device volume and a software gain.
 */
#include "core/MicLevel.h"

#include <cmath>

int MicDeviceVolume(int level, bool amplification)
{
    if (!amplification)
        return level;
    return level < 50 ? level * 2 : 100;
}

int MicSoftwareLevel(int level, bool amplification, bool deviceVolumeSet)
{
    const bool boosted = amplification && level > 50;
    // With amplification, level 60 gives 147 here and 100 below.
    if (deviceVolumeSet)
        return boosted ? int(std::pow(double(level - 50), 1.68) + 100) : 100;
    return boosted ? int(std::pow(double(level - 50), 1.7) + 50) : level;
}
