/*
 * Subscribes to the presence of SIP addresses as pjsua buddies and turns their state into an image
 * code for display. Each buddy added here owns a heap copy of its address as user data, and that
 * text, not the URI, is what later lookups compare. State changes come in through the library
 * callback, which passes on only the buddy id; ReadBuddyPresence then fetches the details. The
 * rest of the program plugs in through one shared set of hooks, and without registeredOnce nothing
 * is subscribed or read.
 */
#include "engine/Presence.h"

#include <pjsua-lib/pjsua.h>

#include "engine/DialString.h"
#include "engine/EngineState.h"
#include "engine/SipAddress.h"
#include "engine/WindowMessages.h"
#include "settings/Shortcut.h"

static_assert(PJSUA_BUDDY_STATUS_UNKNOWN == 0 && PJSUA_BUDDY_STATUS_ONLINE == 1 && PJSUA_BUDDY_STATUS_OFFLINE == 2);

namespace {

PresenceHooks &Hooks()
{
    static PresenceHooks hooks;
    return hooks;
}

bool Active()
{
    const PresenceHooks &h = Hooks();
    return engineState().sipStarted.load() && h.registeredOnce && h.registeredOnce();
}

// Subscribing and unsubscribing both go through here, so that the same number gives the same text
// for FindBuddy's exact comparison.
QString Address(const QString &number)
{
    const PresenceHooks &h = Hooks();
    return h.prepareAddress ? h.prepareAddress(number) : PrepareDialString(number, nullptr, true);
}

QString Tr(const QString &text)
{
    return Hooks().translate ? Hooks().translate(text) : text;
}

// The buddy whose user data holds this address, or PJSUA_INVALID_ID.
pjsua_buddy_id FindBuddy(const QString &address)
{
    pjsua_buddy_id ids[PJSUA_MAX_BUDDIES];
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (pjsua_enum_buddies(ids, &count) != PJ_SUCCESS)
        return PJSUA_INVALID_ID;
    for (unsigned i = 0; i < count; ++i) {
        const auto *text = static_cast<const QString *>(pjsua_buddy_get_user_data(ids[i]));
        if (text && *text == address)
            return ids[i];
    }
    return PJSUA_INVALID_ID;
}

void DeleteBuddy(pjsua_buddy_id id)
{
    // Fetched before the deletion, while the id is still valid, and freed only if that succeeded:
    // otherwise the buddy still points to it.
    auto *text = static_cast<QString *>(pjsua_buddy_get_user_data(id));
    if (pjsua_buddy_del(id) == PJ_SUCCESS)
        delete text;
}

QString StatusMessage(pj_status_t status)
{
    char buffer[PJ_ERR_MSG_SIZE];
    const pj_str_t text = pj_strerror(status, buffer, sizeof(buffer));
    QString message = QString::fromUtf8(text.ptr, static_cast<qsizetype>(text.slen));
    // The library's text ends with its code in parentheses; the user sees the words.
    const qsizetype paren = message.lastIndexOf(QStringLiteral(" ("));
    if (paren > 0 && message.endsWith(u')'))
        message.truncate(paren);
    return message;
}

} // namespace

void SetPresenceHooks(PresenceHooks hooks)
{
    Hooks() = std::move(hooks);
}

const PresenceHooks &PresenceHooksInForce()
{
    return Hooks();
}

// The activity gives a first code for an online buddy and the status text may override it: busy
// with "Ringing" goes from 3 to 5 and sets ringing, while "On the phone" gives 5 without it. Other
// states return before the text is looked at. Both text tests are case-sensitive, and ringing may
// be null.
int PresenceImageCode(int status, int activity, const QString &statusText, bool *ringing)
{
    if (ringing)
        *ringing = false;
    if (status == PJSUA_BUDDY_STATUS_OFFLINE)
        return 2;
    if (status != PJSUA_BUDDY_STATUS_ONLINE)
        return 1;
    int code = 4;
    if (activity == PJRPID_ACTIVITY_UNKNOWN)
        code = 5;
    else if (activity == PJRPID_ACTIVITY_BUSY)
        code = 3;
    else if (activity == 3)
        code = 6;
    if (statusText == u"On the phone") {
        code = 5;
    } else if (statusText.left(4) == u"Ring") {
        code = 5;
        if (ringing)
            *ringing = true;
    }
    return code;
}

void SubscribeBuddy(const QString &number)
{
    if (!Active())
        return;
    const QString address = Address(number);
    const pjsua_buddy_id existing = FindBuddy(address);
    // One buddy serves every request for an address. No new subscription is made that would report
    // its state, so the hook is given the buddy at once.
    if (existing != PJSUA_INVALID_ID) {
        if (Hooks().buddyStateNow)
            Hooks().buddyStateNow(existing);
        return;
    }
    pj_status_t status = VerifySipUrl(address);
    if (status == PJ_SUCCESS) {
        QByteArray uri;
        if (Hooks().selectAccount) {
            int accountId = PJSUA_INVALID_ID;
            QString target = address;
            // Without an account for the address the request ends here, with no balloon.
            if (!Hooks().selectAccount(address, &accountId, &target))
                return;
            uri = target.toUtf8();
        } else {
            pjsua_acc_id accountId = PJSUA_INVALID_ID;
            if (!SelectAccountForUri(address, accountId, &uri))
                return;
        }
        pjsua_buddy_config cfg;
        pjsua_buddy_config_default(&cfg);
        // Points into uri, which must therefore stay unchanged until the add has returned.
        cfg.uri = pj_str(uri.data());
        cfg.subscribe = PJ_TRUE;
        // The buddy owns this text once the add succeeds, and DeleteBuddy frees it.
        auto *holder = new QString(address);
        cfg.user_data = holder;
        pjsua_buddy_id id = PJSUA_INVALID_ID;
        status = pjsua_buddy_add(&cfg, &id);
        if (status == PJ_SUCCESS)
            return;
        delete holder;
    }
    if (Hooks().balloon)
        Hooks().balloon(QStringLiteral("%1\r\n%2").arg(Tr(QStringLiteral("Presence Subscription")), number),
                        Tr(StatusMessage(status)));
}

void UnsubscribeBuddy(const QString &number)
{
    if (!Active())
        return;
    const QString address = Address(number);
    const pjsua_buddy_id id = FindBuddy(address);
    if (id == PJSUA_INVALID_ID)
        return;
    // Others may share the buddy, so a caller must drop its own mark first, as ClearShortcutList
    // does.
    if (Hooks().stillWatched && Hooks().stillWatched(address))
        return;
    DeleteBuddy(id);
}

// The list is emptied even when presence is not active and the unsubscribing does nothing.
void ClearShortcutList()
{
    for (Shortcut &s : shortcutList) {
        if (s.presence) {
            // Cleared first: the shortcut itself no longer keeps the buddy.
            s.presence = false;
            UnsubscribeBuddy(s.number);
        }
    }
    shortcutList.clear();
}

// Unlike UnsubscribeBuddy, this needs no registration and does not ask stillWatched.
void DeleteAllBuddies()
{
    if (!engineState().sipStarted.load())
        return;
    pjsua_buddy_id ids[PJSUA_MAX_BUDDIES];
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (pjsua_enum_buddies(ids, &count) != PJ_SUCCESS)
        return;
    for (unsigned i = 0; i < count; ++i)
        DeleteBuddy(ids[i]);
}

int BuddyCount()
{
    if (!engineState().sipStarted.load())
        return 0;
    return static_cast<int>(pjsua_get_buddy_count());
}

// On false, out is left as it was. The validity check matters because a posted id may be read
// after its buddy was deleted.
bool ReadBuddyPresence(int buddyId, BuddyPresence &out)
{
    if (!Active() || !pjsua_buddy_is_valid(buddyId))
        return false;
    pjsua_buddy_info info;
    if (pjsua_buddy_get_info(buddyId, &info) != PJ_SUCCESS)
        return false;
    const auto *address = static_cast<const QString *>(pjsua_buddy_get_user_data(buddyId));
    out.address = address ? *address : QString();
    out.note = QString::fromUtf8(info.status_text.ptr, static_cast<qsizetype>(info.status_text.slen));
    out.image = PresenceImageCode(info.status, info.rpid.activity, out.note, &out.ringing);
    return true;
}

void OnBuddyStateCallback(int buddyId)
{
    if (Hooks().postBuddyState)
        Hooks().postBuddyState(buddyId);
    else if (MainWindowExists())
        PostMessageToMainWindow(UWM_BUDDY_STATE, buddyId);
}

// Must run before pjsua_init, which copies the callback table.
void FillPresenceCallbacks(pjsua_callback &cb)
{
    cb.on_buddy_state = &OnBuddyStateCallback;
}
