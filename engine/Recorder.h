#pragma once

#include <pjsua-lib/pjsua.h>

#include <QString>

// Recorders of call audio by file type: a name ending in ".wav" goes to the
// library's own WAV recorder, one ending in ".mp3" (either compared without
// regard to case) to our MP3 writer; any other ending fails with PJ_ENOTSUP.
// Both kinds share one id space and are used through the functions below.
// Any thread.

// Creates the recorder and adds it to the conference bridge; the id goes to
// *id. The path is handed to the library as UTF-8.
pj_status_t CreateRecorder(const QString &path, int *id);

// The bridge slot of a recorder; PJSUA_INVALID_ID for an unknown id.
pjsua_conf_port_id RecorderConfPort(int id);

// Removes the recorder from the bridge and closes its file.
pj_status_t DestroyRecorder(int id);

// Number of MP3 recorders open (the library counts its own).
int OpenMp3RecorderCount();

// Closes every MP3 recorder still open (the engine's stop, before the bridge goes).
void DestroyAllMp3Recorders();
