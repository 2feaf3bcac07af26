// The pure parts of call control: the incoming-call decision, header and
// body readers, status labels.
#include <gtest/gtest.h>

#include "engine/CallEvents.h"
#include "engine/CallStateText.h"
#include "engine/IncomingCall.h"

namespace {

// Runs the call-control functions that need no running engine: facts, header values or message
// bodies go in, and a decision or text is compared. The two decision tests share one pattern: each
// case takes a fresh copy of these base facts, changes a few fields and passes them to
// DecideIncomingCall. The base is a call from alice to bob on bob's own account that is neither
// refused nor answered nor forwarded, so a result comes from the changed fields alone. The
// remaining tests call the parsers and label functions directly.
IncomingCallFacts baseFacts()
{
    IncomingCallFacts f;
    f.callerUser = QStringLiteral("alice");
    f.callerDomain = QStringLiteral("example.org");
    f.calledUser = QStringLiteral("bob");
    f.calledDomain = QStringLiteral("example.org");
    f.sipCallId = "abc@host";
    f.accountId = 1;
    f.accountUsername = QStringLiteral("bob");
    f.accountDomain = QStringLiteral("example.org");
    f.callWaiting = true;
    return f;
}

struct RefusalCase
{
    const char *name;
    // Gets a fresh copy of the base facts, so cases do not influence each other and can be
    // reordered.
    std::function<void(IncomingCallFacts &)> change;
    // 0 means the call is not refused.
    int code;
    const char *reason;
};

} // namespace

TEST(IncomingCallDecision, RefusalsComeInTheirOrderWithExactReasons)
{
    // Some cases break two rules at once to fix the order: a duplicate caller under "deny all"
    // must give "Call already exists", not "Denied". activeCalls includes the incoming call
    // itself, so with call waiting off 1 passes and 2 is refused, and with a limit of 2 the third
    // call is the first one refused.
    const RefusalCase cases[] = {
        {"nothing", [](IncomingCallFacts &) {}, 0, ""},
        {"same caller", [](IncomingCallFacts &f) { f.duplicateCaller = true; f.denyIncoming = QStringLiteral("all"); },
         486, "Call already exists"},
        {"waiting off, one other", [](IncomingCallFacts &f) { f.callWaiting = false; f.activeCalls = 2; }, 486,
         "Active calls limit"},
        {"waiting off, alone", [](IncomingCallFacts &f) { f.callWaiting = false; f.activeCalls = 1; }, 0, ""},
        {"limit 2, third", [](IncomingCallFacts &f) { f.maxConcurrentCalls = 2; f.activeCalls = 3; }, 486,
         "Active calls limit"},
        {"limit 2, second", [](IncomingCallFacts &f) { f.maxConcurrentCalls = 2; f.activeCalls = 2; }, 0, ""},
        {"limit 0 is none", [](IncomingCallFacts &f) { f.maxConcurrentCalls = 0; f.activeCalls = 50; }, 0, ""},
        {"last answered Call-ID", [](IncomingCallFacts &f) { f.lastAnsweredCallId = QStringLiteral("abc@host"); },
         487, ""},
        {"other Call-ID", [](IncomingCallFacts &f) { f.lastAnsweredCallId = QStringLiteral("abc@other"); }, 0, ""},
        {"limit before 487", [](IncomingCallFacts &f) {
             // The Call-ID alone would give 487, but the active-call limit is checked earlier and
             // gives 486.
             f.lastAnsweredCallId = QStringLiteral("abc@host");
             f.callWaiting = false;
             f.activeCalls = 2;
         },
         486, "Active calls limit"},
        {"deny all", [](IncomingCallFacts &f) { f.denyIncoming = QStringLiteral("all"); }, 486, "Denied"},
        {"DND on", [](IncomingCallFacts &f) { f.denyIncoming = QStringLiteral("button"); f.DND = true; }, 486,
         "Do Not Disturb"},
        {"DND off", [](IncomingCallFacts &f) { f.denyIncoming = QStringLiteral("button"); }, 0, ""},
        {"user differs", [](IncomingCallFacts &f) {
             f.denyIncoming = QStringLiteral("user");
             f.calledUser = QStringLiteral("carol");
         },
         486, "Denied"},
        {"user case differs", [](IncomingCallFacts &f) {
             // The user is compared with regard to case: "Bob" is not the account's "bob".
             f.denyIncoming = QStringLiteral("user");
             f.calledUser = QStringLiteral("Bob");
         },
         486, "Denied"},
        {"domain differs", [](IncomingCallFacts &f) {
             // The called domain is compared with the account's domain, so a call addressed to the
             // bare IP address is refused.
             f.denyIncoming = QStringLiteral("domain");
             f.calledDomain = QStringLiteral("10.0.0.1");
         },
         486, "Denied"},
        {"domain without account", [](IncomingCallFacts &f) {
             // The same mismatch passes with account id 0: there the domain rule does not apply.
             f.denyIncoming = QStringLiteral("domain");
             f.accountId = 0;
             f.calledDomain = QStringLiteral("10.0.0.1");
         },
         0, ""},
        {"remote domain differs", [](IncomingCallFacts &f) {
             // This rule looks at the caller's domain; the called side still matches.
             f.denyIncoming = QStringLiteral("remotedomain");
             f.callerDomain = QStringLiteral("evil.example");
         },
         486, "Denied"},
        {"userdomain, empty account domain", [](IncomingCallFacts &f) {
             // With an empty account domain there is nothing to compare, so only the user counts,
             // and bob matches.
             f.denyIncoming = QStringLiteral("userdomain");
             f.accountDomain.clear();
             f.calledDomain = QStringLiteral("anything");
         },
         0, ""},
        {"userdomain, domain differs", [](IncomingCallFacts &f) {
             // The user still matches here, so the domain alone is enough to refuse.
             f.denyIncoming = QStringLiteral("userdomain");
             f.calledDomain = QStringLiteral("other.org");
         },
         486, "Denied"},
        {"unknown rule", [](IncomingCallFacts &f) { f.denyIncoming = QStringLiteral("All"); }, 0, ""},
    };
    for (const RefusalCase &c : cases) {
        IncomingCallFacts f = baseFacts();
        c.change(f);
        const IncomingCallDecision d = DecideIncomingCall(f);
        EXPECT_EQ(d.refuseCode, c.code) << c.name;
        EXPECT_EQ(d.refuseReason, QString::fromUtf8(c.reason)) << c.name;
        if (d.refused()) {
            // A refused call must carry no answer or forward, neither at once nor by timer.
            EXPECT_FALSE(d.answerNow || d.forwardNow || d.answerTimerMs || d.forwardTimerMs) << c.name;
        }
    }
}

TEST(IncomingCallDecision, AutoAnswerAndForwardingByRuleHeaderPatternAndDelay)
{
    struct Case
    {
        const char *name;
        std::function<void(IncomingCallFacts &)> change;
        bool answerNow;
        // Delays are set in seconds but come back in milliseconds, so a delay of 3 gives 3000; 0
        // means no timer.
        int answerMs;
        bool forwardNow;
        int forwardMs;
    };
    const Case cases[] = {
        {"no rule", [](IncomingCallFacts &) {}, false, 0, false, 0},
        {"all, no delay", [](IncomingCallFacts &f) { f.autoAnswer = QStringLiteral("all"); }, true, 0, false, 0},
        {"all, delay 3", [](IncomingCallFacts &f) { f.autoAnswer = QStringLiteral("all"); f.autoAnswerDelay = 3; },
         false, 3000, false, 0},
        {"all, timer taken", [](IncomingCallFacts &f) {
             // With the timer already in use the call is not answered at all; it does not fall
             // back to answering at once.
             f.autoAnswer = QStringLiteral("all");
             f.autoAnswerDelay = 3;
             f.autoAnswerTimerFree = false;
         },
         false, 0, false, 0},
        {"button off", [](IncomingCallFacts &f) { f.autoAnswer = QStringLiteral("button"); }, false, 0, false, 0},
        {"button on", [](IncomingCallFacts &f) { f.autoAnswer = QStringLiteral("button"); f.AA = true; }, true, 0,
         false, 0},
        {"header TRUE", [](IncomingCallFacts &f) {
             f.autoAnswer = QStringLiteral("header");
             f.xAutoAnswerHeader = QStringLiteral("TRUE");
         },
         true, 0, false, 0},
        {"header without request", [](IncomingCallFacts &f) { f.autoAnswer = QStringLiteral("header"); }, false, 0,
         false, 0},
        {"header, Call-Info auto answer", [](IncomingCallFacts &f) {
             // The Call-Info text only asks for an automatic answer and names no time, so the
             // configured delay of 2 applies.
             f.autoAnswer = QStringLiteral("header");
             f.autoAnswerDelay = 2;
             f.callInfoHeader = QStringLiteral("<sip:x>;Auto Answer");
         },
         false, 2000, false, 0},
        {"header, answer-after=3", [](IncomingCallFacts &f) {
             // Here the header brings its own delay: 3 seconds become 3000 ms without any
             // configured delay.
             f.autoAnswer = QStringLiteral("header");
             f.callInfoHeader = QStringLiteral("<sip:127.0.0.1>;answer-after=3");
         },
         false, 3000, false, 0},
        {"header, answer-after=0", [](IncomingCallFacts &f) {
             // The header's delay replaces the configured one even when it is 0, so the call is
             // answered at once and not after 9 seconds.
             f.autoAnswer = QStringLiteral("header");
             f.autoAnswerDelay = 9;
             f.callInfoHeader = QStringLiteral("<sip:127.0.0.1>;answer-after=0");
         },
         true, 0, false, 0},
        {"header, answer-after too big", [](IncomingCallFacts &f) {
             // Twenty digits do not fit into 64 bits. Such a value leads to no automatic answer,
             // neither at once nor after a delay.
             f.autoAnswer = QStringLiteral("header");
             f.callInfoHeader = QStringLiteral("<sip:x>;answer-after=99999999999999999999");
         },
         false, 0, false, 0},
        {"pattern matches", [](IncomingCallFacts &f) {
             // Both ; and | separate patterns and the blanks around them are dropped, so "al*"
             // matches the caller alice.
             f.autoAnswer = QStringLiteral("all");
             f.autoAnswerNumber = QStringLiteral(" 100 ; al* | 200");
         },
         true, 0, false, 0},
        {"pattern misses", [](IncomingCallFacts &f) {
             // The empty piece between the two semicolons must not match everyone. "bo*" would fit
             // the called bob, so this also shows that the caller is the one compared.
             f.autoAnswer = QStringLiteral("all");
             f.autoAnswerNumber = QStringLiteral("100;;bo*");
         },
         false, 0, false, 0},
        {"forward now wins", [](IncomingCallFacts &f) {
             // Both flags come back set: the decision does not clear answerNow, so code acting on
             // it has to look at forwardNow first.
             f.autoAnswer = QStringLiteral("all");
             f.forwarding = QStringLiteral("all");
             f.forwardingNumber = QStringLiteral("300");
         },
         true, 0, true, 0},
        {"forward without number", [](IncomingCallFacts &f) { f.forwarding = QStringLiteral("all"); }, false, 0,
         false, 0},
        {"forward button off", [](IncomingCallFacts &f) {
             f.forwarding = QStringLiteral("button");
             f.forwardingNumber = QStringLiteral("300");
         },
         false, 0, false, 0},
        {"forward after 10", [](IncomingCallFacts &f) {
             f.forwarding = QStringLiteral("button");
             f.FWD = true;
             f.forwardingNumber = QStringLiteral("300");
             f.forwardingDelay = 10;
         },
         false, 0, false, 10000},
        {"answer after 5 before forward after 10", [](IncomingCallFacts &f) {
             // The answer at 5 seconds comes before the forward at 10, so the forward timer is
             // dropped from the decision.
             f.autoAnswer = QStringLiteral("all");
             f.autoAnswerDelay = 5;
             f.forwarding = QStringLiteral("all");
             f.forwardingNumber = QStringLiteral("300");
             f.forwardingDelay = 10;
         },
         false, 5000, false, 0},
        {"answer after 10, forward after 5", [](IncomingCallFacts &f) {
             // The other way round both timers are kept, since the forward at 5 seconds is due
             // before the answer at 10.
             f.autoAnswer = QStringLiteral("all");
             f.autoAnswerDelay = 10;
             f.forwarding = QStringLiteral("all");
             f.forwardingNumber = QStringLiteral("300");
             f.forwardingDelay = 5;
         },
         false, 10000, false, 5000},
        {"forward timer taken", [](IncomingCallFacts &f) {
             // As with answering, a forward timer already in use means no forward, not an
             // immediate one.
             f.forwarding = QStringLiteral("all");
             f.forwardingNumber = QStringLiteral("300");
             f.forwardingDelay = 4;
             f.forwardTimerFree = false;
         },
         false, 0, false, 0},
    };
    for (const Case &c : cases) {
        IncomingCallFacts f = baseFacts();
        c.change(f);
        const IncomingCallDecision d = DecideIncomingCall(f);
        // None of these cases may be refused, otherwise the expected zeros would pass for the
        // wrong reason.
        EXPECT_FALSE(d.refused()) << c.name;
        EXPECT_EQ(d.answerNow, c.answerNow) << c.name;
        EXPECT_EQ(d.answerTimerMs, c.answerMs) << c.name;
        EXPECT_EQ(d.forwardNow, c.forwardNow) << c.name;
        EXPECT_EQ(d.forwardTimerMs, c.forwardMs) << c.name;
    }
}

TEST(IncomingCallHeaders, UserAgentIsCutAfterItsFirstCharacterOnly)
{
    // The text is cut at the first -, ~ or +, whichever comes first: "x+1-2" gives "x". A
    // separator in first place does not count, which keeps "-leading" whole and avoids an empty
    // result, and a blank does not cut.
    const std::pair<const char *, const char *> cases[] = {
        {"Acme-Phone 1.0", "Acme"},   {"Acme Phone", "Acme Phone"}, {"-leading", "-leading"},
        {"a~b+c", "a"},               {"x+1-2", "x"},               {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(ShortUserAgent(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(CallEventParsers, DtmfRelayMessageSummaryAndCancelReason)
{
    // The body is read line by line as name=value. Case and blanks around the name and value do
    // not matter, and exactly one character is accepted: "55" or a missing Signal line gives 400.
    // The line with an empty name is passed over and the next one is still read.
    EXPECT_EQ(ParseDtmfRelay(QStringLiteral("Signal=5\r\nDuration=160\r\n")).code, 200);
    EXPECT_EQ(ParseDtmfRelay(QStringLiteral("signal = 5")).digit, '5');
    EXPECT_EQ(ParseDtmfRelay(QStringLiteral("Signal=55\r\n")).code, 400);
    EXPECT_EQ(ParseDtmfRelay(QStringLiteral("Duration=160")).code, 400);
    EXPECT_EQ(ParseDtmfRelay(QStringLiteral("=5\r\nSignal=#")).digit, '#');

    // Only the Messages-Waiting line decides, with name and value read regardless of case.
    // Voice-Message counts alone do not mean that messages are waiting.
    EXPECT_TRUE(MessagesWaiting(QStringLiteral("Messages-Waiting: yes\r\nMessage-Account: sip:x@y\r\n")));
    EXPECT_TRUE(MessagesWaiting(QStringLiteral("messages-waiting:YES")));
    EXPECT_FALSE(MessagesWaiting(QStringLiteral("Messages-Waiting: no")));
    EXPECT_FALSE(MessagesWaiting(QStringLiteral("Voice-Message: 2/8")));

    EXPECT_EQ(CancelReasonText(QStringLiteral("SIP;cause=200;text=\"Call completed elsewhere\"")),
              QStringLiteral("Call completed elsewhere"));
    // A header without a text part gives no value at all, which callers can tell apart from an
    // empty text.
    EXPECT_FALSE(CancelReasonText(QStringLiteral("SIP;cause=487")).has_value());
}

TEST(CallEventParsers, TransferTargetAndEncryptionLabels)
{
    EXPECT_EQ(TransferTargetText(QStringLiteral("<sip:200@example.org>"), 1, QStringLiteral("example.org")),
              QStringLiteral("200"));
    EXPECT_EQ(TransferTargetText(QStringLiteral("sip:200@other.org"), 1, QStringLiteral("example.org")),
              QStringLiteral("200@other.org"));
    EXPECT_EQ(TransferTargetText(QStringLiteral("sip:200@example.org"), 0, QStringLiteral("example.org")),
              QStringLiteral("200@example.org"));
    EXPECT_EQ(TransferTargetText(QStringLiteral("sip:10.0.0.2"), 1, QStringLiteral("example.org")),
              QStringLiteral("10.0.0.2"));

    // The flag is an output that each call has to write. The expected values alternate between
    // false and true, starting against this true, so a call that left the flag alone would be
    // noticed.
    bool secure = true;
    EXPECT_EQ(EncryptionLabel(QStringLiteral("RTP/AVP"), false, true, true, secure), QStringLiteral("unencrypted, "));
    EXPECT_FALSE(secure);
    EXPECT_EQ(EncryptionLabel(QStringLiteral("RTP/SAVP"), true, true, true, secure), QStringLiteral("SRTP, "));
    EXPECT_TRUE(secure);
    // SAVP without protected signalling is still labelled as SRTP but does not count as secure.
    EXPECT_EQ(EncryptionLabel(QStringLiteral("RTP/SAVP"), true, false, false, secure),
              QStringLiteral("SRTP without TLS, "));
    EXPECT_FALSE(secure);
    // The DTLS profile counts as secure although all three flags are false, unlike the SAVP case
    // before it.
    EXPECT_EQ(EncryptionLabel(QStringLiteral("UDP/TLS/RTP/SAVPF"), false, false, false, secure),
              QStringLiteral("DTLS-SRTP, "));
    EXPECT_TRUE(secure);
}
