/*
 * Bridges the library's call data and the core text functions of the same names: the overloads
 * here gather values from the call's record and call information, then hand plain copies to the
 * core versions, which do the expanding and parsing.
 */
#include "engine/CallEventCommands.h"

#include <mutex>

#include "engine/CallContext.h"

QString ExpandCallEventCommand(const QString &command, CallContext *context, const pjsua_call_info *info,
                               const SipUriParts *remote)
{
    CallEventValues values;
    if (context) {
        std::lock_guard guard(context->lock);
        values.finalDuration = context->finalDuration;
    }
    if (info) {
        // The library's strings carry a length and need not end in a null, hence slen.
        values.sipCallId = QByteArray(info->call_id.ptr, static_cast<qsizetype>(info->call_id.slen));
        values.incoming = info->role == PJSIP_ROLE_UAS;
    }
    if (remote)
        values.remote = *remote;
    return ExpandCallEventCommand(command, ActiveTemplateAccount(), values);
}

void ParseCallerUri(const QString &remoteUri, CallContext *context, SipUriParts &parts)
{
    QString identity;
    if (context) {
        std::lock_guard guard(context->lock);
        // Copied out so that the parsing runs without the record's lock.
        identity = context->assertedIdentity;
    }
    parts = ParseCallerUri(remoteUri, identity);
}

void ParseCallerFromInfo(const pjsua_call_info &info, CallContext *context, SipUriParts &parts)
{
    ParseCallerUri(QString::fromUtf8(info.remote_info.ptr, static_cast<qsizetype>(info.remote_info.slen)), context,
                   parts);
}
