#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "lists/CallLogEntry.h"

class ListsIni;

// The call log as the section "Calls" stores it: a ring of kSlots keys "0" to
// "999", the slot last written in "callsLastKey" of "Settings".
class CallLogRing final
{
public:
    static constexpr int kSlots = 1000;

    explicit CallLogRing(ListsIni &ini) : m_ini(ini) {}

    // Reads "callsLastKey"; a stored value other than -1 becomes the current
    // key. With advance the current key moves on one slot, wrapping after 999.
    int NextKey(bool advance);
    void SaveLastKey();
    // Writes the entry into its slot ("null" when its number is empty).
    bool SaveEntry(const CallLogEntry &entry);
    // Every stored entry that the filter keeps, newest first across the wrap
    // of the ring. Sets the current key to the slot of the newest entry when
    // "callsLastKey" is absent.
    std::vector<std::unique_ptr<CallLogEntry>> Load(const std::function<bool(const CallLogEntry &)> &filteredOut);

    int currentKey() const { return m_currentKey; }
    void setCurrentKey(int key) { m_currentKey = key; }

private:
    ListsIni &m_ini;
    int m_currentKey = -1;
};
