/*
 * Assigns one account to another field by field, so that the target's own storeCredentials
 * survives. A new field must be added here by hand, while the defaulted copy constructor picks it
 * up by itself and copies storeCredentials too.
 */
#include "SipAccount.h"

SipAccount &SipAccount::operator=(const SipAccount &other)
{
    if (this == &other)
        return *this;
    const bool keep = storeCredentials;
    label = other.label;
    server = other.server;
    proxy = other.proxy;
    username = other.username;
    domain = other.domain;
    authID = other.authID;
    password = other.password;
    displayName = other.displayName;
    dialingPrefix = other.dialingPrefix;
    dialPlan = other.dialPlan;
    hideCID = other.hideCID;
    voicemailNumber = other.voicemailNumber;
    srtp = other.srtp;
    transport = other.transport;
    publicAddr = other.publicAddr;
    registerRefresh = other.registerRefresh;
    keepAlive = other.keepAlive;
    publish = other.publish;
    ice = other.ice;
    allowRewrite = other.allowRewrite;
    disableSessionTimer = other.disableSessionTimer;
    // Travels with password, so a copy whose password is empty still has the stored text to write
    // back.
    undecryptedPassword = other.undecryptedPassword;
    storeCredentials = keep;
    return *this;
}
