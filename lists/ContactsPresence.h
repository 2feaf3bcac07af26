#pragma once

#include <functional>

#include <QString>

class CmainDlg;
class Contacts;

// The dialer's share of presence: its busy-lamp buttons (optional).
struct DialerPresence
{
    std::function<void(const QString &address, int image, bool ringing)> update;
    std::function<void()> reset;
};

// Connects the contacts page to the engine's presence subscriptions through
// the main window: the UWM_BUDDY_STATE handler, the drop of every
// subscription, and what a subscription needs to know (registration, who
// still watches an address, the balloon of a failed subscription).
// User-interface thread; the page and the window outlive the connection.
void InstallContactsPresence(CmainDlg &mainDlg, Contacts *contacts, DialerPresence dialer = {});

// Whether a contact with presence or a busy-lamp shortcut still watches the
// SIP address (a buddy is kept while one does).
bool AddressStillWatched(const QString &address, const Contacts *contacts);

// CmainDlg::OnBuddyStateMessage: spreads one buddy's state to the contacts
// and the busy-lamp buttons.
void HandleBuddyState(int buddyId, Contacts *contacts, const DialerPresence &dialer);
