#pragma once

#include <QString>

// The notification sounds and their one player: at most one sound plays at a
// time; a play-once sound reports its end with UWM_PLAYER_EOF.
// User-interface thread (the end-of-file callback only posts).

enum SoundKind : int {
    SOUND_FILE_LOOP = 0,
    SOUND_FILE_ONCE = 1,
    SOUND_MESSAGE_IN = 2,
    SOUND_MESSAGE_OUT = 3,
    SOUND_HANGUP = 4,
    SOUND_RINGTONE = 5,
    SOUND_BEEP = 6,
    SOUND_RINGBACK = 7,
};

struct SoundChoice
{
    QString path;
    bool once = true;
    bool playbackDevice = false; // else the ring device
    float level = 1.0f;
};

// File, repeat, device and level of a kind. Bare names lie beside the
// executable; a name holding '/' or '\' is used as it is; environment
// variables ($NAME, ${NAME}) of the given file are expanded.
SoundChoice NotificationSound(SoundKind kind, const QString &file = {});

// Stops what plays, then plays the file. True when a play-once sound will
// report its end; false for a once sound that could not start (its end is
// then due at once) and for every looped sound.
bool PlayWaveFile(const QString &path, bool once, bool playbackDevice, float level);

// Stops the sound now playing (harmless when none plays or the engine is stopped).
void StopWavePlayer();

// True while a sound plays.
bool WavePlayerActive();

// Which start the sound now playing (or the last one) was: UWM_PLAYER_EOF
// carries it in wParam.
int WavePlayerGeneration();

// Engine stop: destroys a playing player.
void ReleaseSoundPlayer();
