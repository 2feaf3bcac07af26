#pragma once

// Speaker and microphone levels (shared module "global"). User-interface
// thread; both do nothing while the engine is not running.

// Every call's audio entering the conference bridge at level / 100, or 0
// when muted.
void SetSpeakerLevel(int level, bool muted);

// The sound device's input volume and the microphone's software level for a
// slider level of 0 to 100, by the settings micAmplification and
// swLevelAdjustment (see MicLevel.h).
void SetMicLevel(int level, bool muted);
