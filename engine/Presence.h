#pragma once

#include <functional>

#include <QString>

// Presence subscriptions: one library buddy per watched address, shared by
// every contact and busy-lamp shortcut with that address.
//
// Threads: everything here runs on the user-interface thread except
// OnBuddyStateCallback, which the library calls on its own threads (PJSUA_LOCK
// may be held) and which only hands the buddy id to postBuddyState.

// What presence needs of the rest of the program; the main window installs it.
struct PresenceHooks
{
    // Subscriptions exist only after the account's first registration.
    std::function<bool()> registeredOnce;
    // Every member may stay empty: the engine's own helpers are used then
    // (PrepareDialString, SelectAccountForUri, a post of UWM_BUDDY_STATE).
    // The SIP address a number is watched at (the dial string used unchanged).
    std::function<QString(const QString &number)> prepareAddress;
    // Whether a contact with presence or a busy-lamp shortcut still watches the address.
    std::function<bool(const QString &address)> stillWatched;
    // The account for a target and the target address as that account dials
    // it; false when no account can be chosen.
    std::function<bool(const QString &address, int *accountId, QString *target)> selectAccount;
    // Library thread: posts the buddy's state change to the main window.
    std::function<void(int buddyId)> postBuddyState;
    // User-interface thread: handles a buddy's state as if it had just changed.
    std::function<void(int buddyId)> buddyStateNow;
    // A notification-area balloon (title, text).
    std::function<void(const QString &title, const QString &text)> balloon;
    // Translation of user-visible texts.
    std::function<QString(const QString &text)> translate;
};

void SetPresenceHooks(PresenceHooks hooks);
// The hooks in force (user-interface thread).
const PresenceHooks &PresenceHooksInForce();

void SubscribeBuddy(const QString &number);
void UnsubscribeBuddy(const QString &number);
// Takes the busy lamp off every shortcut (dropping its subscription unless a
// contact still watches the number), then empties the shortcut list.
void ClearShortcutList();
// Deletes every buddy while the engine runs (the main window then resets the
// presence shown and clears its registered-once flag).
void DeleteAllBuddies();
// Buddies the library holds now.
int BuddyCount();

// The presence image code of a buddy's state: 1 unknown, 2 offline, 3 away,
// 4 online, 5 on the phone or ringing, 6 busy. status is the library's buddy
// status (0 unknown, 1 online, 2 offline), activity its presence activity.
int PresenceImageCode(int status, int activity, const QString &statusText, bool *ringing);

struct BuddyPresence
{
    QString address; // the address the buddy was added for
    int image = 1;
    bool ringing = false;
    QString note;
};
// Reads a buddy's state; false while the engine is stopped, before the first
// registration, or for a buddy that no longer exists.
bool ReadBuddyPresence(int buddyId, BuddyPresence &out);

// The library's on_buddy_state callback.
void OnBuddyStateCallback(int buddyId);

// Puts the presence callbacks into the library's callback table; whoever
// fills the engine's callbacks calls it before the engine starts.
struct pjsua_callback;
void FillPresenceCallbacks(pjsua_callback &cb);
