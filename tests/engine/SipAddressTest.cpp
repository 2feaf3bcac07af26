/*
 * Checks how dialled text becomes a SIP URI, which account a call goes out on, which URIs are
 * accepted and how a caller's identity is read from a request. The functions under test read the
 * globals theSettings and engineState(), so the tests steer them by changing those two between
 * checks. Plain tests need no library; tests on SipAddressEngine run with pjsua started and at
 * least its UDP transport in place. Later checks in a test often build on settings left by earlier
 * ones, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <pjsua-lib/pjsua.h>

#include "engine/DialString.h"
#include "engine/EngineState.h"
#include "engine/SipAddress.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "support/BarePjsua.h"

using namespace zt::test;

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// An active account at example.com that calls over TCP, the TCP and TLS
// transports marked as running. Each test runs in a process of its own.
void configureAccounts()
{
    // Non-zero stands for an active account; the end of BuildsUrisTable sets 0 to take it away.
    theSettings.accountId = 1;
    theSettings.account.domain = S("example.com");
    theSettings.account.transport = S("tcp");
    theSettings.localAccount.domain = QString();
    theSettings.localAccount.transport = S("udp");
    // Without the library these ids name no real transport. They only have to differ from -1,
    // which stands for a transport that does not run.
    engineState().tcpTransportId = 1;
    engineState().tlsTransportId = 2;
}

// pjsua with the null sound device and a UDP transport on 127.0.0.1.
class SipAddressEngine : public ::testing::Test
{
protected:
    // The UDP transport is added before pjsua_start(), and engineState() is filled in last, when
    // everything it describes exists. A failed ASSERT here skips the test body, but googletest
    // still runs TearDown().
    void SetUp() override
    {
        configureAccounts();
        ASSERT_TRUE(InitBarePjsua());
        ASSERT_NE(AddLoopbackTransport(&m_udp), 0);
        ASSERT_EQ(pjsua_start(), PJ_SUCCESS);
        engineState().udpTransportId = m_udp;
        // SelectAccountForUri() and VerifySipUrl() refuse to work while this is false.
        engineState().sipStarted = true;
    }
    void TearDown() override
    {
        // Cleared before the library goes, so that the state never claims a running engine that
        // has been destroyed.
        engineState().sipStarted = false;
        pjsua_destroy();
    }

    // Adds a server-less account on the UDP transport and publishes its id in engineState(), where
    // the account selection looks for it.
    pjsua_acc_id addLocalAccount()
    {
        pjsua_acc_id id = PJSUA_INVALID_ID;
        EXPECT_EQ(pjsua_acc_add_local(m_udp, PJ_FALSE, &id), PJ_SUCCESS);
        engineState().localAccountId = id;
        return id;
    }
    pjsua_acc_id addSipAccount()
    {
        pjsua_acc_config cfg;
        pjsua_acc_config_default(&cfg);
        // pj_str() only points at the text. The literal lives as long as the program, so nothing
        // dangles.
        cfg.id = pj_str(const_cast<char *>("sip:1001@example.com"));
        // No REGISTER is sent, so the test does not depend on a server at example.com.
        cfg.register_on_acc_add = PJ_FALSE;
        pjsua_acc_id id = PJSUA_INVALID_ID;
        EXPECT_EQ(pjsua_acc_add(&cfg, PJ_FALSE, &id), PJ_SUCCESS);
        engineState().sipAccountId = id;
        return id;
    }

    pjsua_transport_id m_udp = PJSUA_INVALID_ID;
};

// A received request parsed by the library from its text.
class ParsedRequest
{
public:
    // The library parses in place and the message keeps pointers into the buffer, so the text is
    // held in m_text for as long as the object lives. The non-const data() gives a writable buffer
    // of its own, with the terminating zero the parser needs.
    explicit ParsedRequest(const QByteArray &text) : m_text(text)
    {
        m_pool = pjsua_pool_create("test-rdata", 4000, 4000);
        std::memset(&m_rdata, 0, sizeof m_rdata);
        m_rdata.tp_info.pool = m_pool;
        // The zeroed structure has null list links; the parser appends its errors to this list, so
        // it must be a valid empty list first.
        pj_list_init(&m_rdata.msg_info.parse_err);
        m_msg = pjsip_parse_rdata(m_text.data(), m_text.size(), &m_rdata);
    }
    // The message and its headers live in this pool, so nothing obtained through rdata() may be
    // used after the object is gone.
    ~ParsedRequest() { pj_pool_release(m_pool); }
    // A copy would release the same pool a second time.
    ParsedRequest(const ParsedRequest &) = delete;
    ParsedRequest &operator=(const ParsedRequest &) = delete;

    const pjsip_rx_data *rdata() const { return &m_rdata; }
    bool parsed() const { return m_msg != nullptr; }

private:
    QByteArray m_text;
    pj_pool_t *m_pool = nullptr;
    pjsip_rx_data m_rdata;
    pjsip_msg *m_msg = nullptr;
};

// Each extra header must end in its own line break, because Content-Length follows directly. The
// empty line at the end closes the headers, and no body follows.
QByteArray invite(const QByteArray &extraHeaders)
{
    return "INVITE sip:1001@127.0.0.1 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-1\r\n"
           "From: <sip:gw@gw.example>;tag=1\r\n"
           "To: <sip:1001@127.0.0.1>\r\n"
           "Call-ID: abc@127.0.0.1\r\n"
           "CSeq: 1 INVITE\r\n"
           "Max-Forwards: 70\r\n"
        + extraHeaders + "Content-Length: 0\r\n\r\n";
}

} // namespace

// A bare number gets scheme, domain and brackets. A scheme is recognised in upper, lower or mixed
// case and kept as typed. The transport parameter goes inside the brackets and before the "?" that
// starts the URI's headers.
TEST(SipAddress, BuildsUrisTable)
{
    configureAccounts();
    struct Case
    {
        const char *number;
        // Chooses whose domain and transport are used, the local account's or the active one's.
        bool local;
        const char *domain;
        bool noTransport;
        const char *uri;
    } const cases[] = {
        {"100", false, "", false, "<sip:100@example.com;transport=tcp>"},
        {"100", false, "", true, "<sip:100@example.com>"},
        {"100", false, "other.org", true, "<sip:100@other.org>"},
        {"SIP:bob@host", false, "", true, "<SIP:bob@host>"},
        {"Sip:bob@host", false, "", false, "<Sip:bob@host;transport=tcp>"},
        {R"("Bob" <sip:bob@host>)", false, "", false, R"("Bob" <sip:bob@host;transport=tcp>)"},
        {R"("Bob" <sip:bob@host>)", false, "", true, R"("Bob" <sip:bob@host>)"},
        {"sip:bob@host?Subject=hi", false, "", false, "<sip:bob@host;transport=tcp?Subject=hi>"},
        // The display name's "?" is not the URI's.
        {R"("Who?" <sip:1@h?X=1>)", false, "", false, R"("Who?" <sip:1@h;transport=tcp?X=1>)"},
        // "sips:" stays as it is.
        {"sips:bob@host", false, "", true, "<sips:bob@host>"},
        {"sips:bob", false, "", true, "<sips:bob@example.com>"},
        {"SIPS:bob@host", false, "", true, "<SIPS:bob@host>"},
        // The local account has no domain here and calls over UDP.
        {"100", true, "", false, "<sip:100>"},
        {"100@10.0.0.7", true, "", false, "<sip:100@10.0.0.7>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BuildSipUri(S(c.number), c.local, S(c.domain), c.noTransport), S(c.uri)) << c.number;

    // From here on each check changes one more setting and keeps the earlier changes.
    theSettings.localAccount.domain = S("192.168.1.2");
    // The local account's UDP adds no transport parameter, although noTransport is false.
    EXPECT_EQ(BuildSipUri(S("100"), true, QString(), false), S("<sip:100@192.168.1.2>"));
    theSettings.account.transport = S("tls");
    EXPECT_EQ(BuildSipUri(S("sip:bob@host?Subject=hi"), false, QString(), false),
              S("<sip:bob@host;transport=tls?Subject=hi>"));
    // A transport that does not run adds no parameter.
    engineState().tlsTransportId = -1;
    // The account still asks for TLS and the TCP transport still has its id, yet TCP is not named
    // instead.
    EXPECT_EQ(BuildSipUri(S("100"), false, QString(), false), S("<sip:100@example.com>"));
    // Without an active account no domain is added at all.
    theSettings.accountId = 0;
    // The domain example.com is still stored here; only the account id has changed.
    EXPECT_EQ(BuildSipUri(S("100"), false, QString(), false), S("<sip:100>"));
}

TEST(SipAddress, AppendsTransportParameters)
{
    // Sets the transport ids; without a running TCP transport the last check would get no
    // parameter.
    configureAccounts();
    QString uri = S("sip:1@h");
    AppendTransportParam(uri, nullptr);
    EXPECT_EQ(uri, S("sip:1@h"));
    SipAccount account;
    account.transport = S("TCP"); // compared exactly
    AppendTransportParam(uri, &account);
    EXPECT_EQ(uri, S("sip:1@h"));
    account.transport = S("tcp");
    AppendTransportParam(uri, &account);
    EXPECT_EQ(uri, S("sip:1@h;transport=tcp"));
}

TEST(SipAddress, AccountAccessorsAndProxies)
{
    theSettings.account.username = S("1001");
    theSettings.account.domain = S("example.com");
    theSettings.account.server = S("pbx.example.com");
    theSettings.account.password = S("stored");
    EXPECT_EQ(CurrentAccountUsername(), S("1001"));
    EXPECT_EQ(CurrentAccountDomain(), S("example.com"));
    EXPECT_EQ(CurrentAccountServer(), S("pbx.example.com"));
    EXPECT_EQ(CurrentAccountPassword(), S("stored"));
    // This password wins over the stored one, which is still set.
    commandLinePassword = S("given");
    EXPECT_EQ(CurrentAccountPassword(), S("given"));

    SipAccount account;
    // The list is split at white space only, so ";lr" stays with its proxy, and the outer and
    // doubled spaces give no empty entries.
    account.proxy = S("  sip:p1.example  sip:p2.example;lr ");
    // The old entry shows that the result replaces the list instead of being appended to it.
    QStringList proxies{S("old")};
    SplitProxyList(account, proxies);
    EXPECT_EQ(proxies, QStringList({S("sip:p1.example"), S("sip:p2.example;lr")}));
    account.proxy = QString();
    SplitProxyList(account, proxies);
    EXPECT_TRUE(proxies.isEmpty());
}

// sipStarted is not set here, so no account can be selected and the URIs are built for the active
// account. They carry no transport parameter, although the account uses TCP.
TEST(SipAddress, PreparesDialStringsWithoutTheEngine)
{
    configureAccounts();
    theSettings.account.dialingPrefix = S("9");
    theSettings.account.dialPlan = QString();
    struct Case
    {
        const char *in;
        // When true, the number is neither cleaned up nor prefixed: "(555) 1" stays as typed.
        bool noTransform;
        // The part from the first comma on, comma included. "12345,,678" is split into 12345,
        // which becomes 912345 with the prefix, and ",,678". With nothing before the comma, as in
        // ",123", there is no split. The three digits of "123" get no prefix.
        const char *uri, *postDial;
    } const cases[] = {
        {"(555) 123-4567", false, "<sip:95551234567@example.com>", ""},
        {"12345,,678", false, "<sip:912345@example.com>", ",,678"},
        {",123", false, "<sip:,123@example.com>", ""},
        {"123", false, "<sip:123@example.com>", ""},
        {"(555) 1", true, "<sip:(555) 1@example.com>", ""},
        {"<sip:(555)-1@host>", false, "<sip:(555)-1@host>", ""},
        {"alice", false, "<sip:alice@example.com>", ""},
        {"sips:1234@secure.example", false, "<sips:1234@secure.example>", ""},
    };
    for (const auto &c : cases) {
        // The old text shows that the output is also cleared when nothing follows the number.
        QString postDial = S("stale");
        EXPECT_EQ(PrepareDialString(S(c.in), &postDial, c.noTransform), S(c.uri)) << c.in;
        EXPECT_EQ(postDial, S(c.postDial)) << c.in;
    }

    // The first alternative drops a leading 9 before seven digits, the second puts a 1 before ten
    // digits. After clean-up 91234567 becomes 1234567, and 5551234567 becomes 15551234567.
    theSettings.account.dialPlan = S("(<9:>xxxxxxx|<:1>xxxxxxxxxx)");
    theSettings.account.dialingPrefix = QString();
    EXPECT_EQ(PrepareDialString(S("9123-4567")), S("<sip:1234567@example.com>"));
    EXPECT_EQ(PrepareDialString(S("555 123 4567")), S("<sip:15551234567@example.com>"));
    // Three digits match neither alternative, which leaves the user part empty.
    EXPECT_EQ(PrepareDialString(S("123")), S("<sip:@example.com>"));
}

TEST_F(SipAddressEngine, ChoosesTheAccountForATarget)
{
    const pjsua_acc_id local = addLocalAccount();
    const pjsua_acc_id sip = addSipAccount();
    // With equal ids the table below could not tell the two accounts apart.
    ASSERT_NE(local, sip);

    struct Case
    {
        const char *target;
        bool local;
    } const cases[] = {
        {"sip:100@10.0.0.7", true},
        {"100@10.0.0.7:5062", true},
        {"100@LocalHost", true},
        {"<sip:100@localhost:5070>", true},
        {"localhost", true},
        {"sip:100@example.com", false},
        {"sip:100@other.org", false},
        {"100", false},
        {"sip:100@010.0.0.7", false},
        {"sip:100@0.0.0.0", false},
    };
    for (const auto &c : cases) {
        // Reset for each row, so that no row passes on the id of the one before.
        pjsua_acc_id id = PJSUA_INVALID_ID;
        ASSERT_TRUE(SelectAccountForUri(S(c.target), id)) << c.target;
        EXPECT_EQ(id, c.local ? local : sip) << c.target;
    }

    // The active account's own domain keeps the active account, IPv4 or not.
    theSettings.account.domain = S("10.0.0.7");
    pjsua_acc_id id = PJSUA_INVALID_ID;
    ASSERT_TRUE(SelectAccountForUri(S("sip:100@10.0.0.7"), id));
    EXPECT_EQ(id, sip);
    // Put back, because the next URI is expected to carry example.com.
    theSettings.account.domain = S("example.com");

    QByteArray uri;
    // The URI is built for the account that was chosen: the active one adds its domain and TCP,
    // while the local one adds nothing to a target that already has a host.
    ASSERT_TRUE(SelectAccountForUri(S("100"), id, &uri));
    EXPECT_EQ(uri, QByteArray("<sip:100@example.com;transport=tcp>"));
    ASSERT_TRUE(SelectAccountForUri(S("sip:100@10.0.0.7"), id, &uri));
    EXPECT_EQ(uri, QByteArray("<sip:100@10.0.0.7>"));
}

TEST_F(SipAddressEngine, UsesTheOnlyValidAccount)
{
    const pjsua_acc_id local = addLocalAccount();
    engineState().sipAccountId = 5; // not a library account
    // With both accounts valid, the first two targets would go to the active account and only the
    // third to the local one.
    for (const char *target : {"sip:100@example.com", "100", "sip:1@10.0.0.1"}) {
        pjsua_acc_id id = PJSUA_INVALID_ID;
        ASSERT_TRUE(SelectAccountForUri(S(target), id)) << target;
        EXPECT_EQ(id, local) << target;
    }
    // A local target keeps its number as dialled: no clean-up, prefix or plan.
    theSettings.account.dialingPrefix = S("9");
    theSettings.account.dialPlan = S("x");
    // The prefix 9 or the one-digit plan would have changed this target had they been applied.
    EXPECT_EQ(PrepareDialString(S("10.0.0.7")), S("<sip:10.0.0.7>"));

    engineState().localAccountId = -1;
    // The odd start value shows that a failed selection leaves the caller's id alone.
    pjsua_acc_id id = 42;
    EXPECT_FALSE(SelectAccountForUri(S("100"), id));
    EXPECT_EQ(id, 42);
    // The account is valid again, so the next refusal comes from sipStarted alone.
    engineState().localAccountId = local;
    engineState().sipStarted = false;
    EXPECT_FALSE(SelectAccountForUri(S("100"), id));
    EXPECT_EQ(id, 42);
}

TEST_F(SipAddressEngine, VerifiesUrls)
{
    EXPECT_EQ(VerifySipUrl(S("<sip:100@example.com>")), PJ_SUCCESS);
    EXPECT_EQ(VerifySipUrl(S("sip:100@example.com")), PJ_SUCCESS);
    EXPECT_NE(VerifySipUrl(S("not a uri")), PJ_SUCCESS);
    // A well-formed tel: URI is refused too; only sip: and sips: pass here.
    EXPECT_NE(VerifySipUrl(S("<tel:+4930123>")), PJ_SUCCESS);
    EXPECT_EQ(VerifySipUrl(S("<sips:100@example.com:5061;transport=tls>")), PJ_SUCCESS);
    EXPECT_EQ(VerifySipUrl(QString()), PJSIP_EINVALIDURI);
    // What an unmatched dial plan leaves is refused.
    theSettings.account.dialPlan = S("xxxx");
    // The plan wants four digits and gets three, so the string to verify is <sip:@example.com>,
    // without a user.
    EXPECT_EQ(VerifySipUrl(PrepareDialString(S("123"))), PJSIP_EINVALIDURI);

    const QString head = S("sip:");
    const QString tail = S("@example.com");
    // The head has 4 characters and the tail 12, so 884 letters fill the URI up to exactly 900,
    // the longest length accepted.
    const QString at900 = head + QString(900 - head.size() - tail.size(), u'a') + tail;
    ASSERT_EQ(at900.toUtf8().size(), 900);
    // The library's own check ends the process on a URI this long.
    EXPECT_EQ(VerifySipUrl(at900), PJ_SUCCESS);
    // With brackets and a parameter this one comes to 882 bytes, still within the limit.
    EXPECT_EQ(VerifySipUrl(u'<' + head + QString(860, u'b') + S("@h;transport=tcp>")), PJ_SUCCESS);
    EXPECT_EQ(VerifySipUrl(at900 + u'a'), PJSIP_EURITOOLONG);
    // Pins the number behind the name, so a library that numbers its errors differently is noticed
    // here.
    EXPECT_EQ(PJSIP_EURITOOLONG, 171043);
    // Counted in UTF-8 bytes, not characters.
    EXPECT_EQ(VerifySipUrl(head + QString(450, QChar(0xe9)) + tail), PJSIP_EURITOOLONG);

    engineState().sipStarted = false;
    // The same URI passed at the top of the test, so only the flag can be the reason.
    EXPECT_EQ(VerifySipUrl(S("<sip:100@example.com>")), PJSIP_ENOTINITIALIZED);
    EXPECT_EQ(PJSIP_ENOTINITIALIZED, 171004);
}

TEST_F(SipAddressEngine, ReadsTheAssertedIdentity)
{
    struct Case
    {
        // The value is trimmed and ends before the first semicolon. In the first row that
        // semicolon lies inside the brackets, so the closing bracket is gone as well.
        const char *headers, *identity;
    } const cases[] = {
        {"P-Asserted-Identity: \"Dan\" <sip:+4930123@carrier.example;user=phone>\r\n",
         "\"Dan\" <sip:+4930123@carrier.example"},
        {"p-asserted-identity:   <sip:77@pbx>  \r\n", "<sip:77@pbx>"},
        {"Remote-Party-Id: \"Eve\" <sip:88@pbx>;party=calling;privacy=off\r\n", "\"Eve\" <sip:88@pbx>"},
        // The first asserted identity wins, also over a Remote-Party-Id.
        {"Remote-Party-Id: <sip:88@pbx>\r\nP-Asserted-Identity: <sip:1@a>\r\nP-Asserted-Identity: <sip:2@b>\r\n",
         "<sip:1@a>"},
        // A tel: identity has no at sign: none, and no fall-back either.
        {"P-Asserted-Identity: <tel:+4930123>\r\nRemote-Party-Id: <sip:88@pbx>\r\n", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        const ParsedRequest request(invite(c.headers));
        // A header text that does not parse stops here instead of passing for a missing identity.
        ASSERT_TRUE(request.parsed()) << c.headers;
        EXPECT_EQ(ReadAssertedIdentity(request.rdata()), S(c.identity)) << c.headers;
    }
    EXPECT_EQ(ReadAssertedIdentity(nullptr), QString());

    // The caller then shows the identity's name and user, the remote URI's parameters.
    const ParsedRequest request(invite(cases[0].headers));
    const SipUriParts caller =
        ParseCallerUri(S("<sip:trunk@gw.example;user=phone>"), ReadAssertedIdentity(request.rdata()));
    EXPECT_EQ(caller.name, S("Dan"));
    EXPECT_EQ(caller.user, S("+4930123"));
    EXPECT_EQ(caller.domain, S("carrier.example"));
    // The identity was cut before its own ";user=phone", so this one comes from the remote URI.
    EXPECT_EQ(caller.parameters, S(";user=phone"));
}
