#pragma once

// Speaker and microphone levels (shared module "global"). User-interface
// thread; both do nothing while the engine is not running.

// Every call's audio entering the conference bridge at level / 100, or 0
// when muted.
void SetSpeakerLevel(int level, bool muted);

// The sound device's input volume and the microphone's software level for a
// slider level of 0 to 100, by the settings micAmplification and
// swLevelAdjustment (see MicLevel.h). Setting the device volume opens the
// sound system's mixer (a connection to the sound server), so it is done
// here, on this thread, and only when the level changed or a sound device
// was opened since the last time; every call's media state asks again.
// It is never left to the library for its device open: that runs on the
// thread that carries all SIP and RTP, before the answer goes out. While no
// sound device is open the new device volume waits for the next call's.
void SetMicLevel(int level, bool muted);
// Forgets what was applied (the engine start does it: a new library has none).
void ForgetAppliedMicLevel();
// The library's notice of a sound device opened (1) or closed (0); any
// thread, with the library's lock held: it only takes note.
int OnSoundDeviceOperation(int operation);
