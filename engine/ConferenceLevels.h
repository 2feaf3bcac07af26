#pragma once

// The level meters' reading of the conference bridge (shared module
// "global"). User-interface thread.

// The microphone's receive level on the sound device's port (0 when its
// level adjustment is 0, that is muted) and the loudest receive level of the
// other ports whose adjustment is above 0, each 0 to 255. False while the
// engine is stopped, without calls, or with fewer than two ports.
bool ReadConferenceLevels(int &microphone, int &speaker);
