#pragma once

#include <QList>
#include <QString>

// The library's side of a change of the machine's addresses. User-interface
// thread, only while the engine runs (nothing happens otherwise).
//
// The library restarts its listeners and, per account, re-registers and
// updates contacts and calls by its own rules; then every account whose
// media public address is set gets the local address nearest to it (when
// that differs), so a laptop that moved to another private network announces
// its new address. Accounts without one (STUN, or none configured) are left
// to the library. False when the library refused the change (nothing else
// is then done).
bool HandleLibraryIpChange();

// The per-account step alone, against the given local addresses; returns how
// many accounts were changed.
int UpdateAccountsMediaAddress(const QList<quint32> &localAddresses);
