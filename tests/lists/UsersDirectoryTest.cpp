// The users directory's answer forms, request URL and periods, as pure
// functions.
#include "lists/UsersDirectory.h"

#include <gtest/gtest.h>

#include "tests/lists/ListsTestSupport.h"

using namespace zt::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// "name|number|fields..." of each record, for one-line expectations.
QStringList Describe(const QList<ContactWithFields> &records)
{
    // Fields are joined in the order the parser stored them, so an expectation also pins that
    // order. A record with the directory flag ends in "|dir"; one without it has no suffix.
    QStringList out;
    for (const ContactWithFields &r : records)
        out << r.name + u'|' + r.number + u'|' + r.fields.join(u',') + (r.directory ? u"|dir"_s : u""_s);
    return out;
}

// The default headers name no content type, so the body has to be recognised by its own form. The
// body is measured up to its first NUL, so text with zero bytes, such as UTF-16, must go to
// ParseDirectoryAnswer directly.
DirectoryAnswer Parse(const char *body, const QString &headers = u"HTTP/1.1 200 OK\r\n"_s)
{
    return ParseDirectoryAnswer(QByteArray(body), headers);
}

} // namespace

TEST(UsersDirectoryAnswer, JsonArrayAndObjectForms)
{
    // An array root is the item list itself; no refresh or silent then.
    DirectoryAnswer a = Parse(R"([{"name":"Ann","number":"100"},
                                  {"phone":"200","firstname":"Bob","lastname":"Stone"},
                                  {"telephone":"300"},
                                  {"name":"No number"}])");
    EXPECT_TRUE(a.found);
    EXPECT_FALSE(a.refresh);
    EXPECT_FALSE(a.silent);
    // "200" from "phone" becomes the number and the name is built as "Bob Stone"; "300" from
    // "telephone" becomes the number and, for want of a name, the name too. "number" is then
    // listed among the fields although the item had no such key, while "name" is not. The fourth
    // item has no number of any kind and is dropped.
    EXPECT_EQ(Describe(a.records), QStringList({u"Ann|100|name,number|dir"_s,
                                                u"Bob Stone|200|number,firstname,lastname,phone|dir"_s,
                                                u"300|300|number|dir"_s}));
    EXPECT_EQ(a.records[1].phone, u"200"_s);

    // The object form: refresh, silent, items and presence.
    a = Parse(R"({"refresh":30,"silent":1,
                  "items":[{"name":"Ann","number":"100","presence":1,"starred":1,"info":"Lunch",
                            "email":"ann@example.org","id":"7"}],
                  "presence":[{"number":"100","status":"ring","info":"Ringing"},
                              {"number":"101","status":"busy"},
                              {"number":"102"},
                              {"number":"103","status":"Online"}]})");
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a.refresh, 30); // used as given, not raised
    EXPECT_EQ(a.silent, 1);
    ASSERT_EQ(a.records.size(), 1);
    const ContactWithFields &ann = a.records[0];
    EXPECT_TRUE(ann.presence && ann.starred && ann.directory);
    EXPECT_EQ(ann.info, u"Lunch"_s);
    EXPECT_EQ(ann.email, u"ann@example.org"_s);
    // The list keeps a fixed order, not that of the keys: the JSON has presence, starred and info
    // before email and id.
    EXPECT_EQ(ann.fields, QStringList({u"name"_s, u"number"_s, u"email"_s, u"id"_s, u"info"_s, u"presence"_s,
                                       u"starred"_s}));
    // "ring" gives 5 and sets the ringing flag, "busy" gives 6 and "Online" gives 1 in spite of
    // its capital. Number 102 has no status and yields no entry, so four inputs make three.
    EXPECT_EQ(a.presence, QList<Prensence>({{u"100"_s, 5, true, u"Ringing"_s}, {u"101"_s, 6, false, {}},
                                            {u"103"_s, 1, false, {}}}));

    // An empty array and a null root are valid answers without entries.
    for (const char *empty : {"[]", "null", R"({"items":null})", R"({"items":[]})"}) {
        a = Parse(empty);
        // Found means that a list was recognised, not that it holds anything, so an emptied
        // directory can be told from an answer without a list.
        EXPECT_TRUE(a.found) << empty;
        EXPECT_TRUE(a.records.isEmpty()) << empty;
    }
    // An object without an item list leaves the entries alone (presence only).
    a = Parse(R"({"presence":[{"number":"100","status":"online"}]})");
    EXPECT_FALSE(a.found);
    EXPECT_EQ(a.presence.size(), 1);
}

TEST(UsersDirectoryAnswer, JsonTypesAndAWalkThatStops)
{
    // Only integers are flags and periods; only strings are texts.
    DirectoryAnswer a = Parse(R"({"refresh":"30","silent":true,"items":[
        {"name":"A","number":"1","starred":true,"presence":"1"},
        {"name":"B","number":2,"phone":"22"},
        {"name":"C","number":"3","starred":0,"presence":1.5}]})");
    // The string "30" and the boolean true are not integers, so both count as absent.
    EXPECT_FALSE(a.refresh);
    EXPECT_FALSE(a.silent);
    ASSERT_EQ(a.records.size(), 3);
    EXPECT_FALSE(a.records[0].starred);
    EXPECT_FALSE(a.records[0].presence);
    // A value of the wrong type is left out of the fields as well, as if the key were missing.
    EXPECT_EQ(a.records[0].fields, QStringList({u"name"_s, u"number"_s}));
    // The integer 2 is no text and is ignored, so "phone" steps in as the number.
    EXPECT_EQ(a.records[1].number, u"22"_s);
    // A 0 is a valid integer: "starred" is listed though the flag is off. 1.5 is not an integer,
    // so "presence" is missing from the list.
    EXPECT_EQ(a.records[2].fields, QStringList({u"name"_s, u"number"_s, u"starred"_s}));

    // A value of the wrong kind midway stops the walk; what came before stays.
    a = Parse(R"({"items":[{"number":"1"},{"number":"2"},"junk",{"number":"4"}],
                  "presence":[{"number":"1","status":"online"}]})");
    EXPECT_TRUE(a.found);
    // The walk ends at "junk", so number 4 is never reached, and neither is the presence array,
    // although that is well formed.
    EXPECT_EQ(Describe(a.records), QStringList({u"1|1|number|dir"_s, u"2|2|number|dir"_s}));
    EXPECT_TRUE(a.presence.isEmpty());

    // A huge refresh saturates instead of wrapping.
    a = Parse(R"({"refresh":99999999999999,"items":[]})");
    EXPECT_EQ(a.refresh, INT_MAX);
}

TEST(UsersDirectoryAnswer, XmlLayouts)
{
    DirectoryAnswer a = Parse(R"(<?xml version="1.0"?>
        <contacts refresh="120" silent="1">
          <contact name="Ann &amp; Co" number="100" presence="1" starred="yes" info="Out"/>
          <contact firstname="Bob" lastname="Bob" mobile="555"/>
          <other name="x" number="9"/>
        </contacts>)");
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a.refresh, 120);
    EXPECT_EQ(a.silent, 1);
    // "Ann &amp; Co" is decoded, and equal first and last names collapse into one "Bob". His
    // number comes from "mobile", but unlike the JSON form the fields then do not gain "number".
    // The "other" element is skipped.
    EXPECT_EQ(Describe(a.records), QStringList({u"Ann & Co|100|name,number,info,presence,starred|dir"_s,
                                                u"Bob|555|firstname,lastname,mobile|dir"_s}));
    EXPECT_TRUE(a.records[0].presence);
    // "yes" does not switch the flag on, yet "starred" is listed above because the attribute is
    // there.
    EXPECT_FALSE(a.records[0].starred);

    a = Parse(R"(<YealinkIPPhoneBook><Title>T</Title>
        <Menu Name="Staff"><Unit Name="Ann" Phone1="100" Phone2="200" Phone3="300"/>
                           <Unit Name="Bob" Phone3="301"/></Menu>
        <Menu><Unit Phone1="102"/></Menu></YealinkIPPhoneBook>)");
    // Phone1, Phone2 and Phone3 become number, phone and mobile. Bob has just Phone3, which fills
    // his number as well but is listed as "mobile" alone. Units of both menus are collected, and
    // the one without a name takes its number, 102, as the name.
    EXPECT_EQ(Describe(a.records), QStringList({u"Ann|100|name,number,phone,mobile|dir"_s,
                                                u"Bob|301|name,mobile|dir"_s, u"102|102|number|dir"_s}));
    EXPECT_EQ(a.records[0].mobile, u"300"_s);

    // Any other root: "entry" or "DirectoryEntry" children, numbers in order.
    a = Parse(R"(<CiscoIPPhoneDirectory>
        <DirectoryEntry><Name>Ann</Name><Telephone>100</Telephone><Telephone>200</Telephone></DirectoryEntry>
        <entry><extension>300</extension><name>Bob</name><Telephone>301</Telephone><extension>302</extension>
               <info>Away</info><presence>1</presence><starred>1</starred></entry>
        <Other><Name>No</Name><Telephone>9</Telephone></Other>
        </CiscoIPPhoneDirectory>)");
    ASSERT_EQ(a.records.size(), 2);
    // In this layout the numbers are listed before the name, although the Name element comes
    // first. The "Other" child is skipped.
    EXPECT_EQ(Describe(a.records).first(), u"Ann|100|number,phone,name|dir"_s);
    EXPECT_EQ(a.records[0].phone, u"200"_s);
    const ContactWithFields &bob = a.records[1];
    // The "extension" elements are taken before "Telephone": 300 becomes the number and 302 the
    // phone. 301 stands between them, so it is already passed and ends up in no field.
    EXPECT_EQ(bob.number, u"300"_s);
    EXPECT_EQ(bob.phone, u"302"_s);
    EXPECT_EQ(bob.mobile, QString()); // no "Telephone" after the last "extension"
    EXPECT_EQ(bob.info, u"Away"_s);
    EXPECT_TRUE(bob.presence && bob.starred);
}

TEST(UsersDirectoryAnswer, CsvByContentType)
{
    // The header row is matched without regard to case, and "Mobile Number" counts as the mobile
    // column. The comma inside the quotes belongs to the name, Bob's empty mobile cell adds no
    // field, and the last row is dropped for lack of a number.
    const char *csv = "name,PHONE,Mobile Number\r\nAnn,100,555\r\n\"Bob, Jr\",200,\r\nNo number,,\r\n";
    // A CSV body without the header is neither JSON nor XML.
    EXPECT_FALSE(Parse(csv).found);
    // The header's name and its value are both matched without regard to case, and the charset
    // parameter must not spoil the match.
    for (const QString &headers : {u"HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\n"_s,
                                   u"HTTP/2 200\r\ncontent-type: Text/CSV; charset=utf-8\r\n"_s}) {
        const DirectoryAnswer a = Parse(csv, headers);
        EXPECT_TRUE(a.found) << headers.toStdString();
        // Its rows are no directory contacts; "phone" alone is the number column.
        EXPECT_EQ(Describe(a.records), QStringList({u"Ann|100|name,number,mobile"_s, u"Bob, Jr|200|name,number"_s}));
    }
    // A CSV without a number column is not recognised: nothing found.
    EXPECT_FALSE(Parse("Name,Email\r\nAnn,a@example.org\r\n", u"Content-Type: text/csv\r\n"_s).found);
    // UTF-16 by its byte-order mark.
    const QString text = u"Name,Number\nÅsa,100\n"_s;
    // FF FE marks little-endian text. The units are appended in the machine's own byte order, two
    // bytes each, so the data agrees with the mark on a little-endian host.
    QByteArray utf16("\xFF\xFE");
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    const DirectoryAnswer a = ParseDirectoryAnswer(utf16, u"Content-Type: text/csv\r\n"_s);
    EXPECT_EQ(Describe(a.records), QStringList({u"Åsa|100|name,number"_s}));
}

TEST(UsersDirectoryAnswer, JunkAndHugeAnswersAreRefusedWhole)
{
    const struct
    {
        // Bytes that are not valid UTF-8 are refused in all three formats; a sequence cut short,
        // as E2 82 before the comma, counts as invalid.
        QByteArray body;
        QString headers;
        // True where a reason must be given in "refused"; false where the body is merely not
        // recognised and the reason stays empty.
        bool refused;
    } cases[] = {
        {"hello", {}, false},
        {"<contacts><contact number='1'>", {}, false}, // not well formed
        {"42", {}, false},                             // JSON without a list
        {"[{\"number\":\"1\"}] trailing", {}, false},
        {QByteArray("[{\"number\":\"\xC3\x28\"}]"), {}, true},
        {QByteArray("<contacts><contact number='\xFF'/></contacts>"), {}, true},
        {QByteArray("Name,Number\n\xE2\x82,1\n"), u"Content-Type: text/csv\r\n"_s, true},
        {QByteArray(200, '[') + QByteArray(200, ']'), {}, false}, // deeper than the limit
        {"[" + QByteArray("{\"number\":\"1\"},").repeated(100) + "{}]", {}, true}, // more than 100 entries
        {QByteArray(2001, ' ') + "[]", {}, true},                                 // more than 2000 bytes
    };
    DirectoryLimits limits;
    limits.maxBytes = 2000;
    // 100 objects and the closing "{}" make 101 items in 1504 bytes, so the entry limit is what
    // refuses them, not the byte limit. The "{}" counts although it has no number. With 99 objects
    // the total is exactly 100, which still passes.
    limits.maxEntries = 100;
    for (const auto &c : cases) {
        const DirectoryAnswer a = ParseDirectoryAnswer(c.body, c.headers, limits);
        EXPECT_FALSE(a.found) << c.body.left(60).toStdString();
        EXPECT_TRUE(a.records.isEmpty());
        EXPECT_EQ(!a.refused.isEmpty(), c.refused) << c.body.left(60).toStdString();
    }
    // Within the limits the same shapes are fine.
    EXPECT_TRUE(ParseDirectoryAnswer("[" + QByteArray("{\"number\":\"1\"},").repeated(99) + "{}]", {}, limits).found);
    // Twenty levels of nesting are accepted, against the 200 that fail above.
    EXPECT_TRUE(ParseDirectoryAnswer(QByteArray(20, '[') + QByteArray(20, ']'), {}).found);
}

TEST(UsersDirectoryAnswer, RefreshFromCacheControl)
{
    const struct
    {
        const char *headers;
        // A period of 30 is raised to 60 and a huge one is cut to 86400, but 0 stays 0. That
        // differs from no value at all, which is the result without a max-age or when the header's
        // name merely ends in "Cache-Control".
        std::optional<int> secs;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nCache-Control: max-age=30\r\n", 60},
        {"HTTP/1.1 200 OK\r\ncache-control: public, MAX-AGE=600\r\n", 600},
        {"HTTP/1.1 200 OK\r\nCache-Control: max-age=999999999999\r\n", 86400},
        {"HTTP/1.1 200 OK\r\nCache-Control: max-age=0\r\n", 0},
        {"HTTP/1.1 200 OK\r\nCache-Control: no-cache\r\n", std::nullopt},
        {"HTTP/1.1 200 OK\r\nX-Cache-Control: max-age=100\r\n", std::nullopt},
        {"HTTP/1.1 200 OK\r\n", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CacheControlRefresh(QString::fromLatin1(c.headers)), c.secs) << c.headers;
}

TEST(UsersDirectoryRequest, UrlAndPeriods)
{
    TemplateAccount account;
    account.active = true;
    account.username = u"100"_s;
    // The "&" shows whether a value is percent-encoded, and the "%s" whether inserted text is
    // scanned again for placeholders.
    account.password = u"p&%s"_s;
    account.domain = u"example.org"_s;
    const struct
    {
        const char *setting;
        int sequence;
        // Successive "%s" take the username, password, server and then nothing, all unencoded, and
        // the "%s" inside the password is not replaced again; "%d" is left alone. The named
        // placeholders are encoded, even the dot of the domain as "%2e". The sequence is joined
        // with "&" if the URL already has a "?", otherwise with "?".
        const char *url;
    } cases[] = {
        {"https://dir.test/users.xml", 0, "https://dir.test/users.xml?sequence=0"},
        {"https://dir.test/users?x=1", 2, "https://dir.test/users?x=1&sequence=2"},
        {"https://dir.test/%s/%s/%s/%s?a=%d", 1, "https://dir.test/100/p&%s/pbx.test/?a=%d&sequence=1"},
        {"https://dir.test/{username}?pw={password}&d={domain}", 3,
         "https://dir.test/100?pw=p%26%25s&d=example%2eorg&sequence=3"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DirectoryRequestUrl(QString::fromLatin1(c.setting), account, u"pbx.test"_s, c.sequence),
                  QString::fromLatin1(c.url));

    // Retries grow with the cube of the failures and never overflow; the
    // refresh period applies only without failures.
    EXPECT_EQ(DirectoryNextRequestMs(1, 30), 10000);
    // The delay is 10000 ms times the cube of the failures: 2 gives 8 * 10000 and 3 gives 27 *
    // 10000. Above, one failure gives 10000 although a refresh of 30 is set.
    EXPECT_EQ(DirectoryNextRequestMs(2, 0), 80000);
    EXPECT_EQ(DirectoryNextRequestMs(3, 0), 270000);
    // Without failures the refresh is turned from seconds into milliseconds, and zero or a
    // negative period gives 0.
    EXPECT_EQ(DirectoryNextRequestMs(0, 30), 30000);
    EXPECT_EQ(DirectoryNextRequestMs(0, 0), 0);
    EXPECT_EQ(DirectoryNextRequestMs(0, -1), 0);
    // Both the cube and the conversion to milliseconds would exceed an int here, so each is capped
    // at INT_MAX.
    EXPECT_EQ(DirectoryNextRequestMs(INT_MAX, 0), INT_MAX);
    EXPECT_EQ(DirectoryNextRequestMs(0, INT_MAX), INT_MAX);
}
