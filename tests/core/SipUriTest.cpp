/*
 * Checks how the text of a SIP address is split into its parts and put together again, and how the
 * host, the caller's identity and escaped user names are derived from such texts. Expected parts
 * are built with P() and compared as a whole, so a row also fails when a piece lands in the wrong
 * field.
 */
#include <gtest/gtest.h>

#include "core/SipUri.h"

namespace {

struct SplitCase
{
    const char *text;
    SipUriParts parts;
    // The formatted parts give the input back.
    bool roundTrips;
};

// The defaults let a row name only the pieces it has; the scheme counts as plain "sip:" unless
// secure is set.
SipUriParts P(const char *name, const char *user, const char *domain, const char *parameters = "",
              const char *trailer = "", bool secure = false)
{
    return {QString::fromUtf8(name), QString::fromUtf8(user), QString::fromUtf8(domain),
            QString::fromUtf8(parameters), QString::fromUtf8(trailer), secure};
}

} // namespace

// Found by argument lookup, so failures print the parts.
static void PrintTo(const SipUriParts &p, std::ostream *os)
{
    *os << "{name=" << p.name.toStdString() << " user=" << p.user.toStdString() << " domain=" << p.domain.toStdString()
        << " parameters=" << p.parameters.toStdString() << " trailer=" << p.trailer.toStdString()
        << " secure=" << p.secure << "}";
}

TEST(SipUri, SplitsAndFormatsTable)
{
    // A closing bracket is removed only at the very end of the text, which is why
    // "<sip:bob@host>;tag=abc" leaves "host>" as the domain. Text from a comma on becomes the
    // trailer. Without an at sign the whole rest is the domain, as with "123". The scheme is
    // matched by case, so "SIP:" stays in the user, while the name "unknown" is dropped in either
    // case.
    const SplitCase cases[] = {
        {R"("Alice Smith" <sip:alice@example.com>)", P("Alice Smith", "alice", "example.com"), true},
        {"<sip:100@10.0.0.5:5080;transport=tcp>", P("", "100", "10.0.0.5:5080", ";transport=tcp"), true},
        {"<sip:bob@host?Subject=hi>", P("", "bob", "host", "?Subject=hi"), true},
        {"<sip:a@one>,<sip:b@two>", P("", "a", "one>", "", ",<sip:b@two"), false},
        {"sip:a@one,sip:b@two", P("", "a", "one", "", ",sip:b@two"), false},
        {R"("unknown" <sip:1@h>)", P("", "1", "h"), false},
        {"UNKNOWN <sip:1@h>", P("", "1", "h"), false},
        {"123", P("", "", "123"), false},
        {"SIP:bob@host", P("", "SIP:bob", "host"), false},
        {"<sip:bob@host>;tag=abc", P("", "bob", "host>", ";tag=abc"), false},
        {"bob@host", P("", "bob", "host"), false},
        // Without a scheme, everything before the at sign is the user.
        {R"("Bob" bob@host)", P("", R"("Bob" bob)", "host"), false},
        // ";" wins over "?" wherever they stand.
        {"sip:u@h?x=1;y=2", P("", "u", "h?x=1", ";y=2"), false},
        {"", P("", "", ""), false},
        {"<sip:@h>", P("", "", "h"), false},
        {"sip:", P("", "", ""), false},
        // "sips:" keeps its scheme instead of becoming part of the user.
        {R"("Carol" <sips:carol@secure.example>)", P("Carol", "carol", "secure.example", "", "", true), true},
        {"<sips:200@h;transport=tls>", P("", "200", "h", ";transport=tls", "", true), true},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const SipUriParts parts = SplitSipUri(text);
        EXPECT_EQ(parts, c.parts) << c.text;
        // Other rows lose something on the way: "123" would come back as "<sip:123>", and a
        // dropped "unknown" cannot return.
        if (c.roundTrips) {
            EXPECT_EQ(FormatSipUri(parts), text) << c.text;
        }
    }
}

TEST(SipUri, FormatsOnlyThePiecesPresent)
{
    EXPECT_EQ(FormatSipUri(P("", "", "123")), QStringLiteral("<sip:123>"));
    // The trailer goes behind the closing bracket, and quotes appear only when there is a name.
    EXPECT_EQ(FormatSipUri(P("Al", "1", "h", "", ",x")), QStringLiteral("\"Al\" <sip:1@h>,x"));
    EXPECT_EQ(FormatSipUri(SipUriParts{}), QStringLiteral("<sip:>"));
    // A scheme-less text gets "sip:" once formatted; a secure one keeps "sips:".
    EXPECT_EQ(FormatSipUri(SplitSipUri(QStringLiteral("alice@example.com"))), QStringLiteral("<sip:alice@example.com>"));
    EXPECT_EQ(FormatSipUri(SplitSipUri(QStringLiteral("sips:alice@example.com"))),
              QStringLiteral("<sips:alice@example.com>"));
}

TEST(SipUri, HostPart)
{
    EXPECT_EQ(HostPart(QStringLiteral("10.0.0.1:5060")), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(HostPart(QStringLiteral("example.com")), QStringLiteral("example.com"));
    EXPECT_EQ(HostPart(QString()), QString());
    // Everything from the colon on is cut, so a text that starts with one leaves an empty host.
    EXPECT_EQ(HostPart(QStringLiteral(":5060")), QString());
}

TEST(SipUri, CallerPartsPreferTheAssertedIdentity)
{
    const QString remote = QStringLiteral("\"Gateway\" <sip:trunk@gw.example;user=phone>");
    const SipUriParts parts = ParseCallerUri(remote, QStringLiteral("\"Dan\" <sip:+4930123@carrier.example>"));
    // The identity carries no parameters, so ";user=phone" still comes from the remote URI while
    // the other three fields come from the identity.
    EXPECT_EQ(parts, P("Dan", "+4930123", "carrier.example", ";user=phone"));

    // Only the fields the identity has replace the remote URI's.
    EXPECT_EQ(ParseCallerUri(remote, QStringLiteral("<sip:77@pbx>")), P("Gateway", "77", "pbx", ";user=phone"));
    // No identity: the remote URI stands unchanged.
    EXPECT_EQ(ParseCallerUri(remote, QString()), SplitSipUri(remote));
}

TEST(SipUri, UserPartsOutsideAsciiAreEscaped)
{
    // Each UTF-8 byte of a non-ASCII character becomes a percent code: é is C3 A9 and turns into
    // %C3%A9. Display name and host keep their characters. The first row's output is also an input
    // below, which shows that escaping twice changes nothing more.
    const struct
    {
        const char16_t *in;
        const char16_t *out;
    } cases[] = {
        {u"sip:josé@example.com", u"sip:jos%C3%A9@example.com"},
        {u"<sips:Zoë@host;transport=tls>", u"<sips:Zo%C3%AB@host;transport=tls>"},
        {u"\"José\" <sip:zoë@host>", u"\"José\" <sip:zo%C3%AB@host>"},
        // Already escaped, or plain ASCII the library reads: unchanged.
        {u"sip:jos%C3%A9@example.com", u"sip:jos%C3%A9@example.com"},
        {u"sip:*72#@pbx", u"sip:*72#@pbx"},
        // No user part: nothing to escape.
        {u"sip:héte.example", u"sip:héte.example"},
        {u"josé", u"josé"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EscapeSipUserInUri(QString::fromUtf16(c.in)), QString::fromUtf16(c.out)) << QString::fromUtf16(c.in).toStdString();
    // Takes the bare user part, without scheme or host around it.
    EXPECT_EQ(EscapeSipUser(QStringLiteral("é")), QStringLiteral("%C3%A9"));
}
