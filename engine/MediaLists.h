#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the running engine offers, as plain data for the windows (the
// settings dialog lists it). User-interface thread. Every list is empty
// while the engine is stopped or when the library cannot enumerate.

struct SoundDeviceInfo
{
    QString name;
    bool input = false;  // has capture channels
    bool output = false; // has playback channels
};
// At most 128, in the library's order.
QList<SoundDeviceInfo> EnumSoundDevices();

// Names of the video devices that can capture and offer a format (at most 16).
QStringList EnumVideoCaptureDevices();

struct AudioCodecInfo
{
    QString id;
    int priority = 0; // 0: disabled
};
// At most 32, in the library's priority order.
QList<AudioCodecInfo> EnumAudioCodecs();

// Identifiers of the video codecs (at most 32).
QStringList EnumVideoCodecs();

// The H.264 codec's default maximum bit rate in kbit/s; 0 when unknown.
int H264DefaultBitrateKbps();
