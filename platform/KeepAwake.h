#pragma once

// Keeps the system and the display awake while calls are active: the
// desktop portal's Inhibit request (suspend and idle), else a logind
// inhibitor lock ("sleep:idle"). User-interface thread.
class KeepAwake final
{
public:
    // On: takes the request when it is not held yet; off: withdraws it.
    // Harmless without a session or system bus.
    static void Set(bool on);
    // True while a request is held.
    static bool Held();
    // Which service holds it: "portal", "logind" or empty.
    static const char *Holder();
};
