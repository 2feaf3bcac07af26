#pragma once

// What every users-directory answer must give, whatever its bytes: complete
// records (a number and a name each), presence images within their range, and
// nothing at all from an answer that was refused.
#include "lists/UsersDirectory.h"

inline void DirectoryRequire(bool condition)
{
    if (!condition)
        __builtin_trap();
}

inline void CheckDirectoryAnswer(const DirectoryAnswer &a)
{
    for (const ContactWithFields &r : a.records) {
        DirectoryRequire(!r.number.isEmpty());
        DirectoryRequire(!r.name.isEmpty());
        DirectoryRequire(!r.fields.isEmpty());
    }
    for (const Prensence &p : a.presence)
        DirectoryRequire(p.status >= 1 && p.status <= 6 && (!p.ringing || p.status == 5));
    if (!a.refused.isEmpty())
        DirectoryRequire(!a.found && a.records.isEmpty() && a.presence.isEmpty());
    if (!a.found)
        DirectoryRequire(a.records.isEmpty());
}
