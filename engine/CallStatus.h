#pragma once

// What the main window's call status line needs of a connected call, read
// from its CallContext under the record's lock. User-interface thread.
struct ConnectedCallState
{
    bool present = false;   // the engine runs and the call has a record
    int holdDuration = -1;  // seconds into the call when it was held; -1 not held
    bool secure = false;    // secure media
    bool hasMos = false;    // a quality estimate could be made
    float mos = 0;
};

// withMos: also take a quality sample (it advances the record's counters).
ConnectedCallState ReadConnectedCallState(int callId, bool withMos);
