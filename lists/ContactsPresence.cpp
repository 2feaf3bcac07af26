/*
 * Carries buddy state from the engine to the contacts page and the dialer's buttons, and answers
 * the engine's questions about who still needs a subscription. InstallContactsPresence wires both
 * directions once: the engine calls back through the presence hooks, and the window passes on its
 * buddy messages. Both routes end in HandleBuddyState, so they update the same displays.
 */
#include "lists/ContactsPresence.h"

#include <QCoreApplication>

#include "core/LangPack.h"
#include "engine/DialString.h"
#include "engine/Presence.h"
#include "engine/WindowMessages.h"
#include "lists/Contacts.h"
#include "settings/Shortcut.h"
#include "ui/MainDlg.h"

bool AddressStillWatched(const QString &address, const Contacts *contacts)
{
    if (contacts && contacts->FindByNumber(address, true))
        return true;
    for (const Shortcut &s : shortcutList) {
        // A shortcut stores a number as entered, so it is put through PrepareDialString before it
        // can equal an address.
        if (s.presence && PrepareDialString(s.number, nullptr, true) == address)
            return true;
    }
    return false;
}

void HandleBuddyState(int buddyId, Contacts *contacts, const DialerPresence &dialer)
{
    BuddyPresence presence;
    // If the buddy cannot be read, neither display is touched and both keep their last state.
    if (!ReadBuddyPresence(buddyId, presence))
        return;
    if (contacts)
        contacts->PresenceUpdate(presence.address, presence.image, presence.ringing, presence.note, false);
    if (dialer.update)
        dialer.update(presence.address, presence.image, presence.ringing);
}

void InstallContactsPresence(CmainDlg &mainDlg, Contacts *contacts, DialerPresence dialer)
{
    // The lambdas outlive this call, so they capture this pointer and copies of contacts and
    // dialer by value.
    CmainDlg *window = &mainDlg;
    PresenceHooks hooks;
    hooks.registeredOnce = [window] { return window->registeredOnce; };
    hooks.stillWatched = [contacts](const QString &address) { return AddressStillWatched(address, contacts); };
    hooks.buddyStateNow = [contacts, dialer](int id) { HandleBuddyState(id, contacts, dialer); };
    hooks.balloon = [window](const QString &title, const QString &text) { window->TrayBalloon(title, text, 1); };
    hooks.translate = [](const QString &text) { return LookupTranslation(text); };
    SetPresenceHooks(std::move(hooks));
    // The hooks point at the window and the page: they go with the window.
    QObject::connect(&mainDlg, &QObject::destroyed, QCoreApplication::instance(), [] { SetPresenceHooks({}); });

    mainDlg.setMessageHandler(UWM_BUDDY_STATE, [contacts, dialer](WindowMessageEvent &e) {
        HandleBuddyState(static_cast<int>(e.wParam), contacts, dialer);
    });
    mainDlg.hooks().unsubscribeAllBuddies = [window, contacts, dialer] {
        // Before the first registration this does nothing. Afterwards the subscriptions are
        // deleted first, then both displays are reset.
        if (!window->registeredOnce)
            return;
        DeleteAllBuddies();
        if (contacts)
            contacts->ResetPresence();
        if (dialer.reset)
            dialer.reset();
    };
}
