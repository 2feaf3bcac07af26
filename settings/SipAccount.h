#pragma once

#include "settings/LockedString.h"

// One SIP account as stored in an "Account%d" section of the ini file (number
// 0 is the server-less local account, 1 and up the user's SIP accounts). The
// password is held in the clear in memory and stored protected.
//
// String fields are LockedString: the active account lives in theSettings and
// is read by library callback threads while the user-interface thread may
// replace it.
struct SipAccount
{
    LockedString label;
    LockedString server;
    LockedString proxy;
    LockedString username;
    LockedString domain;
    LockedString authID;
    LockedString password;
    // Not stored: whether the writer keeps username and password in the file.
    // Set by the reader (username not empty) and by the account editor.
    bool storeCredentials = false;
    LockedString displayName;
    LockedString dialingPrefix;
    LockedString dialPlan;
    bool hideCID = false;
    LockedString voicemailNumber;
    LockedString srtp;
    LockedString transport;
    LockedString publicAddr;
    int registerRefresh = 0;
    int keepAlive = 0;
    bool publish = false;
    bool ice = false;
    bool allowRewrite = false;
    bool disableSessionTimer = false;
    // A stored password text that has the protected form but could not be
    // decrypted (another pass phrase, another cipher). The account then has
    // no password in memory; the writer keeps this text in the file while
    // `password` stays empty, so it is never lost or taken as a clear text.
    LockedString undecryptedPassword;

    SipAccount() = default;
    SipAccount(const SipAccount &) = default;
    // Copies every field except storeCredentials, which the target keeps.
    SipAccount &operator=(const SipAccount &other);
};
