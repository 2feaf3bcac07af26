#pragma once

#include <pjsua-lib/pjsua.h>

#include <QString>

#include "core/CallEventCommand.h"
#include "core/SipUri.h"

struct CallContext;

// Call-event templates and caller parts filled in from a call of the library.
// Thread: any; each record is locked only while its fields are copied.

// The command with its placeholders filled in from the active account, the
// call's record (may be null), its call information (may be null) and the
// remote party's parts (may be null: their placeholders then stay).
QString ExpandCallEventCommand(const QString &command, CallContext *context, const pjsua_call_info *info,
                               const SipUriParts *remote);

// The caller's parts from the remote URI, the asserted identity kept in the
// call's record (may be null) taking precedence for user, domain and name.
void ParseCallerUri(const QString &remoteUri, CallContext *context, SipUriParts &parts);

// The same from the call information's remote URI.
void ParseCallerFromInfo(const pjsua_call_info &info, CallContext *context, SipUriParts &parts);
