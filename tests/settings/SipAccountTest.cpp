/*
 * Checks how SettingsStore reads, writes and erases the [AccountN] sections, and what happens to
 * passwords on the way. Each test builds a Store from literal ini text, calls ReadAccount or
 * WriteAccount, then looks at the record, at single keys through ini(), or at the file on disk
 * through text(). Reading is not always passive: a clear password is replaced in the file by its
 * protected form during ReadAccount, and Load itself moves old account keys out of [Settings].
 */
#include "settings/IniFile.h"
#include "settings/PasswordProtection.h"
#include "settings/SettingsStore.h"

#include "SettingsTestUtil.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace zt::test;

namespace {
// A store loaded from a portable copy whose ini file holds `text`.
struct Store
{
    // Members are initialised in the order they are declared, so home must stay ahead of exe,
    // whose initialiser writes into it.
    TempHome home;
    QString exe = home.write(QStringLiteral("app/zunta-teb"), "#!");
    SettingsStore s;

    explicit Store(const QString &text = QStringLiteral("[Settings]\r\naccountId=0\r\nenableLocalAccount=1\r\n"))
    {
        // The ini file has to be in place beside the executable before Load runs, or the store
        // would not start from the given text.
        home.write(QStringLiteral("app/zunta-teb.ini"), utf16File(text));
        s.Load(exe, {});
    }
    // Reads the file again on each call, so a comparison shows what has reached the disk and not
    // what the store holds in memory.
    QString text() const { return utf16Text(readFile(s.iniFile)); }
    IniFile &ini() const { return s.ini(); }
};

// Puts the given lines at the end of [Account1]. The domain already there is enough for
// ReadAccount to return true, so tests can add just the keys they are about.
QString base(const QString &lines)
{
    return QStringLiteral("[Settings]\r\naccountId=0\r\nenableLocalAccount=1\r\n[Account1]\r\ndomain=example.org\r\n") +
           lines;
}
} // namespace

TEST(SipAccountTest, IntervalClamps)
{
    // Missing, zero, negative and non-numeric values give the defaults, 300 and 15. A positive
    // value that is too small is raised to the minimum instead, 10 for registerRefresh and 2 for
    // keepAlive: "1" becomes 10 and 2, "5" becomes 10 and 5.
    struct Case
    {
        const char *stored; // nullptr: missing
        int refresh;
        int keepAlive;
    } cases[] = {
        {nullptr, 300, 15}, {"0", 300, 15}, {"-5", 300, 15}, {"1", 10, 2},   {"2", 10, 2},
        {"5", 10, 5},       {"10", 10, 10}, {"11", 11, 11},  {"abc", 300, 15}, {"", 300, 15},
    };
    for (const Case &c : cases) {
        QString lines;
        if (c.stored)
            lines = QStringLiteral("registerRefresh=%1\r\nkeepAlive=%1\r\n").arg(QString::fromLatin1(c.stored));
        Store st(base(lines));
        SipAccount a;
        EXPECT_TRUE(st.s.ReadAccount(1, a));
        const std::string what = c.stored ? c.stored : "(missing)";
        EXPECT_EQ(a.registerRefresh, c.refresh) << what;
        EXPECT_EQ(a.keepAlive, c.keepAlive) << what;
    }
}

TEST(SipAccountTest, FieldRules)
{
    // Flags are true only for the text "1"; "true", "yes" and "2" all read as false. An empty
    // transport stays empty, whereas a missing one becomes "udp" further down. The 300 and 1100
    // character values are longer than their fields hold and come back cut to 255 and 1040.
    Store st(base(QStringLiteral("transport=\r\nhideCID=true\r\nICE=1\r\npublish=yes\r\nallowRewrite=1\r\n"
                                 "disableSessionTimer=2\r\nlabel=%1\r\nserver=%2\r\n")
                      .arg(QString(300, u'l'), QString(1100, u's'))));
    SipAccount a;
    ASSERT_TRUE(st.s.ReadAccount(1, a));
    EXPECT_EQ(a.transport.value(), QString());
    EXPECT_FALSE(a.hideCID);
    EXPECT_TRUE(a.ice);
    EXPECT_FALSE(a.publish);
    EXPECT_TRUE(a.allowRewrite);
    EXPECT_FALSE(a.disableSessionTimer);
    EXPECT_EQ(a.label.size(), 255);
    EXPECT_EQ(a.server.size(), 1040);
    EXPECT_FALSE(a.storeCredentials);

    SipAccount b;
    EXPECT_FALSE(st.s.ReadAccount(7, b)); // missing section: defaults, not valid
    EXPECT_EQ(b.transport.value(), QStringLiteral("udp"));
    EXPECT_EQ(b.registerRefresh, 300);
    EXPECT_EQ(b.keepAlive, 15);
    EXPECT_TRUE(b.label.isEmpty());
    EXPECT_FALSE(st.ini().sectionExists(u"Account7")); // reading never creates

    SipAccount local;
    local.domain = QStringLiteral("left over");
    EXPECT_TRUE(st.s.ReadAccount(0, local));
    EXPECT_EQ(local.label.value(), QStringLiteral("Local (call by IP address)"));
    EXPECT_TRUE(local.domain.isEmpty()); // every field overwritten

    // The section exists and has a server, but the empty domain makes the account count as not
    // valid.
    Store keysOnly(QStringLiteral("[Settings]\r\n[Account3]\r\nserver=x\r\ndomain=\r\n"));
    SipAccount c;
    EXPECT_FALSE(keysOnly.s.ReadAccount(3, c));
}

TEST(SipAccountTest, WriteThenReadGivesTheRecordBack)
{
    Store st;
    SipAccount a;
    a.label = QStringLiteral("Work");
    a.server = QStringLiteral("sip.example.org");
    a.proxy = QStringLiteral("p1.example.org p2.example.org");
    a.username = QStringLiteral("alice");
    a.domain = QStringLiteral("example.org");
    a.authID = QStringLiteral("alice-auth");
    // One character here lies outside ASCII and one outside Latin-1, so the round trip fails if
    // protection narrows the text to 8 bits.
    a.password = QStringLiteral("s3cr\u00E9t \u20AC");
    a.storeCredentials = true;
    // A line break inside a value would split the ini line in two. Writing turns CR and LF into
    // one space each, which is why two spaces are expected below.
    a.displayName = QStringLiteral("Alice\r\nSmith");
    a.dialingPrefix = QStringLiteral("0");
    a.dialPlan = QStringLiteral("<1xx>|<2xx:+44>");
    a.hideCID = true;
    a.voicemailNumber = QStringLiteral("*97");
    a.srtp = QStringLiteral("optional");
    a.transport = QStringLiteral("tls");
    a.publicAddr = QStringLiteral("203.0.113.5");
    a.registerRefresh = 120;
    a.keepAlive = 30;
    a.publish = true;
    a.ice = true;
    a.allowRewrite = true;
    a.disableSessionTimer = true;
    // The section exists before the account is written, with a key that WriteAccount does not
    // know. That key must survive and keep its place at the top.
    st.ini().writeString(u"Account2", u"custom", u"kept");
    st.s.WriteAccount(2, a);

    const QString text = st.text();
    const qsizetype at = text.indexOf(QStringLiteral("[Account2]\r\n"));
    ASSERT_GE(at, 0);
    // Account2 is the last section, so the rest of the file from its header is exactly that
    // section.
    const QString section = text.mid(at);
    const QString stored = st.ini().readString(u"Account2", u"password");
    EXPECT_TRUE(HasProtectedForm(stored));
    EXPECT_EQ(stored, stored.toLower());
    // The whole section is compared, which fixes the order and spelling of the keys too. The
    // protected password is taken from the file and inserted, not spelled out.
    EXPECT_EQ(section, QStringLiteral("[Account2]\r\ncustom=kept\r\nlabel=Work\r\nserver=sip.example.org\r\n"
                                      "proxy=p1.example.org p2.example.org\r\ndomain=example.org\r\nusername=alice\r\n"
                                      "password=") +
                           stored +
                           QStringLiteral("\r\nauthID=alice-auth\r\ndisplayName=Alice  Smith\r\ndialingPrefix=0\r\n"
                                          "dialPlan=<1xx>|<2xx:+44>\r\nhideCID=1\r\nvoicemailNumber=*97\r\n"
                                          "transport=tls\r\npublicAddr=203.0.113.5\r\nSRTP=optional\r\n"
                                          "registerRefresh=120\r\nkeepAlive=30\r\npublish=1\r\nICE=1\r\n"
                                          "allowRewrite=1\r\ndisableSessionTimer=1\r\n"));

    SipAccount b;
    ASSERT_TRUE(st.s.ReadAccount(2, b));
    EXPECT_EQ(b.password.value(), a.password.value());
    EXPECT_EQ(b.displayName.value(), QStringLiteral("Alice  Smith"));
    EXPECT_EQ(b.dialPlan.value(), a.dialPlan.value());
    EXPECT_TRUE(b.storeCredentials);
    EXPECT_TRUE(b.hideCID && b.publish && b.ice && b.allowRewrite && b.disableSessionTimer);
    EXPECT_EQ(b.registerRefresh, 120);
    EXPECT_EQ(st.text(), text); // reading a protected password writes nothing

    // Erasing removes the section as a whole, including the foreign key that WriteAccount had
    // kept.
    st.s.EraseAccountSection(2);
    EXPECT_FALSE(st.text().contains(QStringLiteral("Account2")));
    EXPECT_FALSE(st.text().contains(QStringLiteral("custom=kept")));
}

TEST(SipAccountTest, CredentialsStoredOnlyWhenAsked)
{
    Store st(base(QStringLiteral("username=\r\npassword=\r\n")));
    SipAccount a;
    ASSERT_TRUE(st.s.ReadAccount(1, a));
    EXPECT_FALSE(a.storeCredentials);
    a.username = QStringLiteral("bob");
    a.password = QStringLiteral("for this run only");
    st.s.WriteAccount(1, a);
    // The default "x" tells an empty key from a missing one: an empty result means the key is
    // still there with no value. Since storeCredentials is false, neither bob nor his password was
    // written.
    EXPECT_EQ(st.ini().readString(u"Account1", u"username", QStringLiteral("x")), QString());
    EXPECT_EQ(st.ini().readString(u"Account1", u"password", QStringLiteral("x")), QString());

    // Assignment keeps the target's own choice.
    SipAccount stored;
    stored.storeCredentials = true;
    // The source has storeCredentials false and the target true. Assignment copies the password
    // but leaves that flag alone, while the copy constructor below takes it over.
    stored = a;
    EXPECT_TRUE(stored.storeCredentials);
    EXPECT_EQ(stored.password.value(), QStringLiteral("for this run only"));
    SipAccount copy(stored);
    EXPECT_TRUE(copy.storeCredentials);
}

TEST(SipAccountTest, ClearPasswordIsProtectedInPlace)
{
    Store st(base(QStringLiteral("username=alice\r\npassword=hunter2\r\nserver=s\r\n")));
    SipAccount a;
    ASSERT_TRUE(st.s.ReadAccount(1, a));
    // The caller gets the clear text even though the same call has replaced it in the file.
    EXPECT_EQ(a.password.value(), QStringLiteral("hunter2"));
    EXPECT_TRUE(a.storeCredentials);
    const QString stored = st.ini().readString(u"Account1", u"password");
    EXPECT_TRUE(HasProtectedForm(stored));
    // Written at once, in place.
    EXPECT_TRUE(st.text().contains(QStringLiteral("username=alice\r\npassword=") + stored + QStringLiteral("\r\nserver=s\r\n")));
    // UnprotectPassword changes its argument, so it works on a copy.
    QString back = stored;
    EXPECT_TRUE(UnprotectPassword(back));
    EXPECT_EQ(back, QStringLiteral("hunter2"));
}

TEST(SipAccountTest, UndecryptableProtectedTextIsKept)
{
    // The protected form, but not made with this build's key.
    const QString foreign = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    Store st(base(QStringLiteral("username=alice\r\npassword=%1\r\n").arg(foreign)));
    const QString before = st.text();
    SipAccount a;
    // A password that can't be decrypted does not make the account invalid: the read succeeds and
    // the record just has an empty password.
    ASSERT_TRUE(st.s.ReadAccount(1, a));
    EXPECT_TRUE(a.password.isEmpty());
    EXPECT_EQ(st.text(), before);

    // Saving the account for another change keeps the text; a new password
    // replaces it.
    a.label = QStringLiteral("renamed");
    st.s.WriteAccount(1, a);
    EXPECT_EQ(st.ini().readString(u"Account1", u"password"), foreign);
    a.password = QStringLiteral("new one");
    st.s.WriteAccount(1, a);
    SipAccount b;
    ASSERT_TRUE(st.s.ReadAccount(1, b));
    EXPECT_EQ(b.password.value(), QStringLiteral("new one"));
}

TEST(SipAccountTest, LegacyUndecryptablePasswordTravelsToAccountOne)
{
    const QString foreign = QStringLiteral("0011223344556677");
    // The account keys stand in [Settings] and there is no accountId. Load, called by the
    // constructor, moves them to [Account1] and selects account 1. The password text is carried
    // over unchanged because it can't be decrypted, and the old key is removed.
    Store st(QStringLiteral("[Settings]\r\ndomain=example.org\r\nusername=al\r\npassword=%1\r\n").arg(foreign));
    EXPECT_EQ(st.s.accountId, 1);
    EXPECT_EQ(st.ini().readString(u"Account1", u"password"), foreign);
    EXPECT_FALSE(st.ini().hasKey(u"Settings", u"password"));
    EXPECT_TRUE(st.s.account.password.isEmpty());
}
