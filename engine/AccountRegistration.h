#pragma once

// The active SIP account and the server-less local account in the running SIP
// library: configuration from the stored SipAccount, adding, removing, the
// registration state and presence publishing. Plain data in and out, so the
// windows never see the library's types.
//
// Threads: user-interface thread only, and only while engineState().sipStarted
// (every function does nothing, or reports "not valid", otherwise).

#include <QString>

struct SipAccount;

// Registration state of the active SIP account as the library reports it.
struct AccountStatus
{
    bool valid = false;         // sipAccountId is an account of the library
    bool hasRegistration = false;
    int statusCode = 0;
    QString statusText;         // the library's text, e.g. "OK", "In Progress"
};
AccountStatus SipAccountStatus();
bool SipAccountIsValid();

// A display name as a SIP quoted string: quotes and backslashes escaped, so
// that any name gives a valid identity. Empty for an empty name.
QString QuotedDisplayName(const QString &displayName);

// The identity ("id") of the active account: the quoted display name and a
// blank when there is one, then the account's bracketed SIP address.
QString ActiveAccountIdentity(const SipAccount &account);
// The local account's identity; host is its domain or the first transport's
// published address.
QString LocalAccountIdentity(const SipAccount &local, const QString &transportHost);

// Adds theSettings.account as the library's default account. status is 0 on
// success, else the library's status (-1 when the engine does not run);
// registers tells whether a registration was started (the server is not empty).
struct AddAccountResult
{
    int status = -1;
    bool registers = false;
    QString errorText;
};
AddAccountResult AddActiveAccountToLibrary();

// Adds theSettings.localAccount when enableLocalAccount is on or no account is
// active. Failures are silent.
void AddLocalAccount();

// Deletes the active account from the library (the library unregisters it).
void DeleteActiveAccountFromLibrary();

// Publishes presence on every account of the library: activity 1 online,
// 2 away, 3 busy, with the note.
void PublishPresenceOnAllAccounts(int activity, const QString &note);

// Answers the first ringing incoming call (F2). Nothing while the engine is stopped.
void AnswerRingingCall();

// Hangs up every call (F4). Nothing while the engine is stopped.
void HangupAllCalls();
