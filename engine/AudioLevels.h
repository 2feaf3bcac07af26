#pragma once

// Speaker and microphone levels (shared module "global"). User-interface
// thread; both do nothing while the engine is not running.

// Every call's audio entering the conference bridge at level / 100, or 0
// when muted.
void SetSpeakerLevel(int level, bool muted);

// The sound device's input volume and the microphone's software level for a
// slider level of 0 to 100, by the settings micAmplification and
// swLevelAdjustment (see MicLevel.h). The device volume is set only when it
// differs from what this engine start last set: setting it opens the sound
// device's mixer, and every call's media state asks again.
void SetMicLevel(int level, bool muted);
// Forgets what was applied (the engine start does it: a new library has none).
void ForgetAppliedMicLevel();
