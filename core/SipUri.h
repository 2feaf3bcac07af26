#pragma once

#include <QString>

// The parts of one SIP address as the program handles it: display name, user,
// host (with its port), URI parameters or headers, and a trailing list.
struct SipUriParts
{
    QString name;       // display name, without quotes, blanks and brackets
    QString user;       // before the at sign
    QString domain;     // host, with its port when the address has one
    QString parameters; // from the first ";" (else "?") after the host, delimiter included
    QString trailer;    // without parameters: from the first "," after the host, comma included
    // The address used the "sips:" scheme; formatting keeps it instead of turning
    // it into "sip:".
    bool secure = false;

    bool operator==(const SipUriParts &) const = default;
};

// Splits an address into its parts. Never fails; missing parts stay empty.
// The scheme is matched with case ("SIP:" is not a scheme).
SipUriParts SplitSipUri(const QString &text);

// Joins parts into "\"name\" <sip:user@domain;params>trailer" (each piece only when present).
QString FormatSipUri(const SipUriParts &parts);

// A user part as a SIP URI may carry it: every character outside ASCII, and
// control characters, as "%XX" escapes of its UTF-8 bytes ("josé" gives
// "jos%C3%A9"). ASCII characters, escapes already there among them, stay as
// they are, as dial strings have always reached the library.
QString EscapeSipUser(const QString &user);

// The user part of a SIP address in a text ("sip:" or "sips:" up to the at
// sign) escaped with EscapeSipUser; a text without one is returned unchanged.
QString EscapeSipUserInUri(const QString &text);

// The text before the first ":" (the host of "host:port"); the whole text without a colon.
QString HostPart(const QString &text);

// The caller's parts: the remote URI split, with the user, domain and name of the
// asserted identity (when it has them) in place of the remote URI's.
SipUriParts ParseCallerUri(const QString &remoteUri, const QString &assertedIdentity);
