#pragma once

// The microphone level curve behind the dialer's slider (0 to 100).

// The sound device's input volume for a slider level: the level itself, or
// with amplification twice the level below 50 and 100 from 50 up.
int MicDeviceVolume(int level, bool amplification);

// The software level in percent of the microphone's signal entering the
// conference bridge. With the device volume set it is 100, raised by the
// power curve (exponent 1.68) above 50 with amplification; without it the
// level itself, raised by the curve with exponent 1.7 above 50.
int MicSoftwareLevel(int level, bool amplification, bool deviceVolumeSet);
