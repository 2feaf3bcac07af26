/*
 * Checks the command line run on call events, in two steps: the caller is parsed from the call
 * into SipUriParts, then those parts, the call information, the CallContext and the active account
 * in theSettings replace the placeholders. Each of the three pointers to the expansion may be
 * null.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <pjsua-lib/pjsua.h>

#include "engine/CallContext.h"
#include "engine/CallEventCommands.h"
#include "settings/SettingsStore.h"

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// The strings are not copied: pj_str_t points at the arguments, so they must outlive the result.
// Literals do.
pjsua_call_info callInfo(pjsip_role_e role, const char *callId, const char *remote)
{
    pjsua_call_info info;
    std::memset(&info, 0, sizeof info);
    info.role = role;
    info.call_id = pj_str(const_cast<char *>(callId));
    info.remote_info = pj_str(const_cast<char *>(remote));
    return info;
}

} // namespace

TEST(CallEventCommands, FillsInFromTheCallAndTheActiveAccount)
{
    theSettings.accountId = 1;
    theSettings.account.server = S("pbx.example.com");
    theSettings.account.username = S("1001");
    theSettings.account.password = S("a&b");

    CallContext context(3);
    context.finalDuration = 75;
    context.assertedIdentity = S("\"Dan Do\" <sip:+4930@carrier.example");
    const pjsua_call_info info = callInfo(PJSIP_ROLE_UAS, "x y@h", "\"Gateway\" <sip:trunk@gw.example>");

    SipUriParts caller;
    ParseCallerFromInfo(info, &context, caller);
    EXPECT_EQ(caller.name, S("Dan Do"));
    EXPECT_EQ(caller.user, S("+4930"));

    const QString command = S("notify {direction} {callid} {duration} {callerid} {number} {server} {extension} {password}");
    // Values are percent-encoded as they go in: the space becomes %20, @ becomes %40 and & becomes
    // %26. The caller comes from the asserted identity, not from the gateway in the remote URI.
    EXPECT_EQ(ExpandCallEventCommand(command, &context, &info, &caller),
              S("notify in x%20y%40h 75 Dan%20Do %2b4930 pbx.example.com 1001 a%26b"));

    // Without record, call information and parts.
    EXPECT_EQ(ExpandCallEventCommand(S("{duration}|{direction}|{callid}|{number}"), nullptr, nullptr, nullptr),
              S("0|||{number}"));
    const pjsua_call_info out = callInfo(PJSIP_ROLE_UAC, "c", "<sip:200@h>");
    EXPECT_EQ(ExpandCallEventCommand(S("{direction}"), nullptr, &out, nullptr), S("out"));

    // Without an asserted identity the remote URI stands.
    CallContext plain(4);
    // caller still holds +4930 from above, so this also shows that parsing replaces old parts.
    ParseCallerUri(S("\"Gateway\" <sip:trunk@gw.example>"), &plain, caller);
    EXPECT_EQ(caller.user, S("trunk"));
    ParseCallerUri(S("<sip:1@h>"), nullptr, caller);
    EXPECT_EQ(caller.user, S("1"));
}
