// The users directory as the main window runs it, against a local HTTP server:
// the request, each answer form merged into the contacts page, presence, the
// next request from the answer or after failures, and the balloons.
#include <gtest/gtest.h>

#include <QMap>
#include <QMutex>
#include <QTreeWidget>

#include "MainDlgFixture.h"
#include "core/Log.h"
#include "engine/WindowMessages.h"
#include "lists/Contacts.h"
#include "lists/ContactsFile.h"
#include "tests/core/LocalHttpServer.h"
#include "ui/MainDlgDirectory.h"

using namespace zt::test;
using namespace Qt::Literals::StringLiterals;

namespace {

using Header = QPair<QByteArray, QByteArray>;

// Log lines come from the HTTP worker's thread too.
QMutex logMutex;
QStringList logged;
void captureLog(const QString &sender, int, const QString &text)
{
    const QMutexLocker lock(&logMutex);
    logged << sender + u": "_s + text;
}

// Answers by path (without the query); anything else is 404.
struct DirectoryServer
{
    QMap<QByteArray, HttpAnswer> answers;
    LocalHttpServer server{[this](const HttpSeen &s) {
        const QByteArray path = s.path.left(s.path.indexOf('?'));
        return answers.value(path, HttpAnswer{HttpAnswer::Normal, 404, "Not Found", {}, "no"});
    }};
    QString url(const char *path) const { return QString::fromLatin1(server.base() + path); }
    void json(const QByteArray &path, const QByteArray &body, QList<Header> headers = {})
    {
        answers[path] = HttpAnswer{HttpAnswer::Normal, 200, "OK", headers, body};
    }
};

// "number name" of each contact, with " dir" for directory contacts, sorted.
QStringList Book(const Contacts &contacts)
{
    QStringList out;
    for (const auto &c : contacts.contactList())
        out << c->number + u' ' + c->name + (c->directory ? u" dir"_s : QString());
    out.sort();
    return out;
}

Contact Own(const QString &number, const QString &name, bool directory = false)
{
    Contact c;
    c.number = number;
    c.name = name;
    c.directory = directory;
    return c;
}

struct DirectoryWindow
{
    MainDlgFixture f;
    DirectoryServer http;
    std::unique_ptr<CmainDlg> window = f.makeWindow();
    Contacts &contacts = *window->contacts();

    // Sends a first request or a refresh and waits for its answer to be handled.
    bool request(bool refresh)
    {
        const int before = usersDirectoryState().answersHandled;
        if (refresh)
            window->OnTimer(IDT_DIRECTORY_REFRESH); // what the timer does when it fires
        else
            window->RequestUsersDirectory(false);
        return waitFor([&] { return usersDirectoryState().answersHandled > before; }, 15000);
    }
};

} // namespace

TEST(UsersDirectory, MergesIntoTheContactsKeepingTheUsersOwnAndRefreshes)
{
    DirectoryWindow w;
    w.contacts.AddOrUpdate(Own(u"900"_s, u"Mine"_s), true, false, nullptr, {}, true);
    w.contacts.AddOrUpdate(Own(u"800"_s, u"Gone"_s, true), true, false, nullptr, {}, true);
    w.contacts.AddOrUpdate(Own(u"100"_s, u"Ann"_s, true), true, false, nullptr, {}, true);
    w.http.json("/dir", R"({"refresh":30,"items":[{"name":"Ann","number":"100","email":"ann@example.org"},
                                                   {"phone":"200","firstname":"Bob","lastname":"Stone"}],
                           "presence":[{"number":"100","status":"busy","info":"In a meeting"},
                                       {"number":"200","status":"ring"}]})");
    theSettings.usersDirectory = w.http.url("/dir");

    ASSERT_TRUE(w.request(false));
    EXPECT_EQ(w.http.server.seen().last().path, "/dir?sequence=0");
    EXPECT_EQ(Book(w.contacts), QStringList({u"100 Ann dir"_s, u"200 Bob Stone dir"_s, u"900 Mine"_s}));
    const Contact *ann = w.contacts.FindByNumber(u"100"_s, false);
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->email, u"ann@example.org"_s);
    EXPECT_EQ(ann->image, 6);
    EXPECT_EQ(ann->info, u"In a meeting"_s);
    EXPECT_TRUE(w.contacts.FindByNumber(u"200"_s, false)->ringing);
    EXPECT_TRUE(w.contacts.blinking());
    // Saved at once.
    QList<Contact> stored;
    ASSERT_TRUE(ReadContactsXml(readFile(w.contacts.contactsPath()), stored));
    EXPECT_EQ(stored.size(), 3);
    // The answer's own period, used as it is.
    EXPECT_EQ(usersDirectoryState().nextRequestMs, 30000);
    EXPECT_TRUE(w.window->TimerActive(IDT_DIRECTORY_REFRESH));
    EXPECT_EQ(w.window->lastBalloonText(), QString());

    // The refresh counts on; an empty list takes every directory contact away.
    w.http.json("/dir", "[]");
    ASSERT_TRUE(w.request(true));
    EXPECT_EQ(w.http.server.seen().last().path, "/dir?sequence=1");
    EXPECT_EQ(Book(w.contacts), QStringList({u"900 Mine"_s}));
    // The period stays that of the last answer that gave one.
    EXPECT_EQ(usersDirectoryState().nextRequestMs, 30000);
}

TEST(UsersDirectory, EveryAnswerFormReachesTheContacts)
{
    DirectoryWindow w;
    const struct
    {
        const char *path;
        QByteArray contentType;
        QByteArray body;
        QStringList book;
    } cases[] = {
        {"/array", "application/json", R"([{"name":"Ann","number":"100"}])", {u"100 Ann dir"_s}},
        {"/object", "application/json", R"({"items":[{"name":"Bob","telephone":"101"}]})", {u"101 Bob dir"_s}},
        {"/contacts", "text/xml", R"(<contacts><contact name="Cy" number="102"/></contacts>)", {u"102 Cy dir"_s}},
        {"/yealink", "text/xml", R"(<YealinkIPPhoneBook><Menu><Unit Name="Di" Phone1="103"/></Menu></YealinkIPPhoneBook>)",
         {u"103 Di dir"_s}},
        {"/entries", "text/xml",
         R"(<IPPhoneDirectory><DirectoryEntry><Name>Ed</Name><Telephone>104</Telephone></DirectoryEntry></IPPhoneDirectory>)",
         {u"104 Ed dir"_s}},
        // CSV rows are the user's from then on: no directory flag.
        {"/csv", "text/csv", "Name,Number\r\nFay,105\r\n", {u"105 Fay"_s}},
        // An empty answer afterwards removes directory contacts, never those of a CSV.
        {"/empty", "application/json", "[]", {u"105 Fay"_s}},
    };
    for (const auto &c : cases) {
        w.http.json(c.path, c.body, {{"Content-Type", c.contentType}});
        theSettings.usersDirectory = w.http.url(c.path);
        ASSERT_TRUE(w.request(false)) << c.path;
        EXPECT_EQ(Book(w.contacts), c.book) << c.path;
        EXPECT_EQ(w.window->lastBalloonText(), QString()) << c.path;
    }
}

TEST(UsersDirectory, RefreshFromCacheControlWithItsClamps)
{
    DirectoryWindow w;
    theSettings.usersDirectory = w.http.url("/dir");
    const struct
    {
        QByteArray cacheControl;
        qint64 nextMs;
    } cases[] = {
        {"max-age=30", 60000},          // raised to a minute
        {"public, max-age=7200", 7200000},
        {"max-age=9999999", 86400000},  // cut to a day
        {"no-store", 0},
    };
    for (const auto &c : cases) {
        w.http.json("/dir", "[]", {{"Cache-Control", c.cacheControl}});
        ASSERT_TRUE(w.request(false));
        EXPECT_EQ(usersDirectoryState().nextRequestMs, c.nextMs) << c.cacheControl.constData();
        EXPECT_EQ(w.window->TimerActive(IDT_DIRECTORY_REFRESH), c.nextMs > 0);
    }
    // Once known, a later header does not change the period.
    w.http.json("/dir", "[]", {{"Cache-Control", "max-age=600"}});
    ASSERT_TRUE(w.request(false));
    w.http.json("/dir", "[]", {{"Cache-Control", "max-age=900"}});
    ASSERT_TRUE(w.request(true));
    EXPECT_EQ(usersDirectoryState().nextRequestMs, 600000);
}

TEST(UsersDirectory, FailedConnectionsRetryLaterAndLaterAndAnAnswerResetsThem)
{
    DirectoryWindow w;
    theSettings.usersDirectory = u"http://127.0.0.1:%1/dir"_s.arg(freeTcpPort());
    ASSERT_TRUE(w.request(false));
    EXPECT_EQ(w.window->lastBalloonText(), u"Connection Failed"_s);
    EXPECT_EQ(usersDirectoryState().nextRequestMs, 10000);
    EXPECT_TRUE(w.window->TimerActive(IDT_DIRECTORY_REFRESH));
    ASSERT_TRUE(w.request(true));
    EXPECT_EQ(usersDirectoryState().nextRequestMs, 80000);
    ASSERT_TRUE(w.request(true));
    EXPECT_EQ(usersDirectoryState().nextRequestMs, 270000);
    EXPECT_EQ(usersDirectoryState().failures, 3);

    // The server is back but answers with an error: no more retries, and no
    // balloon (only a first answer has one).
    theSettings.usersDirectory = w.http.url("/missing");
    ASSERT_TRUE(w.request(true));
    EXPECT_EQ(usersDirectoryState().failures, 0);
    EXPECT_EQ(usersDirectoryState().nextRequestMs, 0);
    EXPECT_FALSE(w.window->TimerActive(IDT_DIRECTORY_REFRESH));
    EXPECT_EQ(w.window->lastBalloonText(), u"Connection Failed"_s);
    ASSERT_TRUE(w.request(false));
    EXPECT_EQ(w.window->lastBalloonText(), u"The server returned an error code: 404"_s);
}

TEST(UsersDirectory, JunkOrHugeAnswersLeaveTheContactsAlone)
{
    DirectoryWindow w;
    theSettings.usersDirectory = w.http.url("/dir");
    w.http.json("/dir", R"({"refresh":120,"items":[{"name":"Ann","number":"100"}]})");
    ASSERT_TRUE(w.request(false));
    const QByteArray file = readFile(w.contacts.contactsPath());
    ASSERT_EQ(Book(w.contacts), QStringList({u"100 Ann dir"_s}));

    QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    const QByteArray bodies[] = {
        "this is no directory",
        "[{\"name\":\"Bad \xC3\x28\",\"number\":\"1\"}]",
        deep,
        QByteArray(17 * 1024 * 1024, ' ') + "[]",
        "<contacts><contact number=\"1\">",
    };
    for (const QByteArray &body : bodies) {
        w.http.json("/dir", body);
        ASSERT_TRUE(w.request(true));
        EXPECT_EQ(Book(w.contacts), QStringList({u"100 Ann dir"_s})) << body.left(40).constData();
        EXPECT_EQ(readFile(w.contacts.contactsPath()), file);
        // The refresh goes on at the period known.
        EXPECT_EQ(usersDirectoryState().nextRequestMs, 120000);
    }
    // Not recognised in a first answer: the user is told.
    w.http.json("/dir", "this is no directory");
    ASSERT_TRUE(w.request(false));
    EXPECT_EQ(w.window->lastBalloonText(), u"The received data cannot be recognized"_s);
}

TEST(UsersDirectory, SilentAnswersShowNoBalloon)
{
    DirectoryWindow w;
    theSettings.usersDirectory = w.http.url("/dir");
    w.http.json("/dir", R"({"silent":1,"refresh":60})");
    ASSERT_TRUE(w.request(false));
    EXPECT_EQ(usersDirectoryState().silent, 1);
    EXPECT_EQ(w.window->lastBalloonText(), QString());
}

TEST(UsersDirectory, TheUrlIsFilledInAndItsPasswordNeverLogged)
{
    DirectoryWindow w;
    const LogSink previous = SetLogSink(captureLog);
    MainDlgFixture::writeAccount(1, u"Work"_s, u"alice"_s, u"pbx.test"_s, u"sip.pbx.test:5070"_s);
    theSettings.accountId = 1;
    SipAccount account;
    theSettings.ReadAccount(1, account);
    account.password = u"s3cr&t"_s;
    theSettings.WriteAccount(1, account);
    theSettings.ReadAccount(1, theSettings.account);
    w.http.json("/u/alice/s3cr%26t/dir", "[]");
    theSettings.usersDirectory = w.http.url("/u/{username}/{password}/dir?server={server}");
    ASSERT_TRUE(w.request(false));
    EXPECT_EQ(w.http.server.seen().last().path, "/u/alice/s3cr%26t/dir?server=sip.pbx.test&sequence=0");
    // A failed request logs its address without the password.
    theSettings.usersDirectory = u"http://127.0.0.1:%1/u/{password}/dir"_s.arg(freeTcpPort());
    ASSERT_TRUE(w.request(false));
    SetLogSink(previous);
    const QMutexLocker lock(&logMutex);
    const QString all = logged.join(u'\n');
    EXPECT_TRUE(all.contains(u"{password}"_s)) << all.toStdString();
    EXPECT_FALSE(all.contains(u"s3cr"_s)) << all.toStdString();
}

TEST(UsersDirectory, AskedAtEngineStartWhenItsUrlHasNoPlaceholders)
{
    DirectoryWindow w;
    w.http.json("/dir", R"([{"name":"Ann","number":"100"}])");
    theSettings.usersDirectory = w.http.url("/dir");
    theSettings.sourcePort = freeUdpPort();
    w.window->AfterCreate();
    ASSERT_TRUE(waitFor([&] { return usersDirectoryState().answersHandled == 1; }, 15000));
    EXPECT_EQ(w.http.server.seen().first().path, "/dir?sequence=0");
    EXPECT_EQ(Book(w.contacts), QStringList({u"100 Ann dir"_s}));
}
