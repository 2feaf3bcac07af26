#pragma once

#include <QString>

#include "engine/EngineConfig.h"

// Sound and video devices chosen by name. User-interface thread.

// While one lives, the process's standard error goes nowhere. The sound
// back end's device probe opens every device the sound configuration names,
// and back ends the machine does not run (a JACK server, say) print their
// failures there at each start; the probe's own results are what counts.
// Any thread's standard-error output during the probe is lost too.
class QuietDeviceProbe final
{
public:
    QuietDeviceProbe();
    ~QuietDeviceProbe();
    QuietDeviceProbe(const QuietDeviceProbe &) = delete;
    QuietDeviceProbe &operator=(const QuietDeviceProbe &) = delete;

private:
    int m_saved = -1;
};

// captureDeviceId, playbackDeviceId and ringDeviceId of engineState() from the
// configured device names (exact names; the last match wins; no match keeps
// the library's default device). Nothing is opened here.
void FindSoundDeviceIds(const EngineConfig &config);

// Id of the capture device named name (empty: the one named by the
// videoCaptureDevice setting); -1, the library's default, when none matches.
int FindVideoCaptureDevice(const QString &name, const QString &videoCaptureDeviceSetting);

// The device refresh after a device or session change: the device lists are
// read again and an open sound device is reopened on the same role.
void RefreshDevices(const EngineConfig &config);

// Makes the library use the configured capture device with this playback
// device; unless forced, nothing happens when that pair is already in use.
void SwitchPlaybackDevice(int playbackDevice, bool forced);

// Microphone level in percent. Applied to the capture device's own input
// volume where the sound back end has one (at most 100; kept for the next
// time the device opens); the requested value is remembered as asked.
// Returns the library status (PJ_SUCCESS when applied or kept).
int SetInputVolume(unsigned requested);
unsigned InputVolume();
