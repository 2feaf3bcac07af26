#pragma once

#include <QString>

#include "engine/CallSnapshot.h"

struct CallContext;

// The call-state work the windows ask of the engine, without the library's
// headers.

// Cancels a still scheduled duration limit of the record (end of the call).
void CancelCallDurationTimer(CallContext *record);

// The texts of a state for the windows: the status ("Connected" and the like,
// translated) and, for a confirmed call, the media details in parentheses.
// Sets CallContext.secureMedia for a confirmed call. User-interface thread.
struct CallStateText
{
    QString status;      // whole line, details included
    QString mediaDetail; // codec and encryption part alone (without the host)
    int secureMedia = 0;
};
CallStateText DescribeCallState(const CallSnapshot &call, CallContext *record, const QString &hostDetail);

// The media part of a confirmed call: "PCMU@8kHz 64kbit/s, unencrypted, "
// and so on, with the secure mark. User-interface thread.
QString MediaDetails(int callId, int &secureMedia);

// The encryption label of one medium: "DTLS-SRTP, ", "unencrypted, ",
// "SRTP, " or "SRTP without TLS, "; secure tells whether it counts as secure.
QString EncryptionLabel(const QString &transportProtocol, bool srtpActive, bool tlsTransport,
                        bool accountUsesTls, bool &secure);

// The host of a caller for the status line: the caller's domain without port,
// its host name when an IPv4 address is looked up within 500 ms.
QString CallerHostName(const QString &domain);
