// The stored and exchanged forms of the phone book and the call log: the bytes
// of "Contacts.xml", its reading rules, the legacy ini entries, the CSV columns
// and the call-log exports.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "lists/ContactsFile.h"
#include "support/TestSupport.h"
#include "tests/lists/ListsTestSupport.h"

using namespace zt::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Sets every stored field. The texts hold what the formats must escape or preserve: markup
// characters, both kinds of quote, a line break, a tab, a letter outside ASCII and a leading '+'.
Contact FullContact()
{
    Contact c;
    c.name = QStringLiteral("Anna & Bob <Team>");
    c.number = QStringLiteral("sip:100@example.com");
    c.firstname = QStringLiteral("Anna");
    c.lastname = QStringLiteral("O'Neil");
    c.phone = QStringLiteral("+49 30 123");
    c.mobile = QStringLiteral("0170 555");
    c.email = QStringLiteral("anna@example.com");
    c.address = QStringLiteral("Main St. 1\r\nFloor 2");
    c.city = QStringLiteral("K\u00f6ln");
    c.state = QStringLiteral("NRW");
    c.zip = QStringLiteral("50667");
    c.comment = QStringLiteral("says \"hi\"\ttwice");
    c.id = QStringLiteral("dir-7");
    c.info = QStringLiteral("On the phone");
    c.presence = true;
    c.starred = true;
    c.directory = true;
    return c;
}

// The opposite case: just a name and a number, the name in non-Latin letters, with all other
// fields at their defaults.
Contact PlainContact()
{
    Contact c;
    c.name = QStringLiteral("\u674e\u56db");
    c.number = QStringLiteral("200");
    return c;
}

} // namespace

TEST(ContactsXml, WritesEveryAttributeByteForByte)
{
    const Contact a = FullContact();
    const Contact b = PlainContact();
    // Compared as bytes and not as parsed XML, so a change in attribute order, escaping or line
    // ends fails here even if the file would still read back correctly.
    EXPECT_EQ(ContactsXmlBytes({&a, &b}), readFile(testDataFile(QStringLiteral("contacts-all-attributes.xml"))));
    EXPECT_EQ(ContactsXmlBytes({}), readFile(testDataFile(QStringLiteral("contacts-empty.xml"))));
}

TEST(ContactsXml, ReadsBackWhatItWrote)
{
    QList<Contact> read;
    ASSERT_TRUE(ReadContactsXml(readFile(testDataFile(QStringLiteral("contacts-all-attributes.xml"))), read));
    ASSERT_EQ(read.size(), 2);
    ExpectSameStoredFields(read[0], FullContact());
    ExpectSameStoredFields(read[1], PlainContact());
    // Writing what was read gives the same bytes again, so a load and save cycle loses nothing.
    // This covers the line break in the address and the tab in the comment, which an XML reader
    // turns into spaces unless they are written as character references.
    const Contact *again[] = {&read[0], &read[1]};
    EXPECT_EQ(ContactsXmlBytes({again[0], again[1]}),
              readFile(testDataFile(QStringLiteral("contacts-all-attributes.xml"))));

    QList<Contact> none;
    // A phone book without contacts reads successfully. The result true is what separates it from
    // an unreadable file, which also yields no contacts.
    EXPECT_TRUE(ReadContactsXml(readFile(testDataFile(QStringLiteral("contacts-empty.xml"))), none));
    EXPECT_TRUE(none.isEmpty());
}

TEST(ContactsXml, DropsCharactersXmlCannotHoldSoTheFileStaysReadable)
{
    Contact c = PlainContact();
    // XML 1.0 allows neither U+0007 nor U+0001, not even as a character reference. Written as they
    // are, they would make the whole file unreadable; here the two characters vanish and the text
    // around them stays.
    c.comment = QStringLiteral("bell\u0007 and nul\u0001 here");
    const QByteArray bytes = ContactsXmlBytes({&c});
    QList<Contact> read;
    ASSERT_TRUE(ReadContactsXml(bytes, read));
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].comment, QStringLiteral("bell and nul here"));
}

TEST(ContactsXml, ReadingRules)
{
    struct Case
    {
        const char *what;
        QByteArray xml;
        bool ok;
        int count;
    };
    // Contacts count when they are direct children of the root, so the one inside "group" is
    // passed over and its neighbour is read. A wrong root or broken markup fails and leaves the
    // list empty. In the first case the bytes are UTF-8 although the declaration names another
    // encoding.
    const Case cases[] = {
        {"declared encoding is ignored",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><contacts><contact name=\"K\xc3\xb6ln\" number=\"1\"/></contacts>",
         true, 1},
        {"no declaration", "<contacts><contact number=\"1\"/><contact number=\"2\"/></contacts>", true, 2},
        {"other elements ignored",
         "<contacts><group><contact number=\"9\"/></group><contact number=\"1\"/><x/></contacts>", true, 1},
        {"names are case-sensitive", "<contacts><Contact number=\"1\"/></contacts>", true, 0},
        {"root with other case", "<Contacts><contact number=\"1\"/></Contacts>", false, 0},
        {"not well formed", "<contacts><contact number=\"1\"></contacts>", false, 0},
        {"empty file", "", false, 0},
    };
    for (const Case &c : cases) {
        QList<Contact> read;
        EXPECT_EQ(ReadContactsXml(c.xml, read), c.ok) << c.what;
        EXPECT_EQ(read.size(), c.count) << c.what;
    }

    QList<Contact> read;
    // A flag is set by exactly "1": neither "true" nor " 1" with its space counts. Missing
    // attributes do not drop a contact: the first has no name, the second no number, and both are
    // read as they are.
    ASSERT_TRUE(ReadContactsXml("<contacts><contact number=\"5\" presence=\"true\" starred=\" 1\" directory=\"1\"/>"
                                "<contact name=\"K\xc3\xb6ln\"/></contacts>",
                                read));
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].name, QString());
    EXPECT_FALSE(read[0].presence);
    EXPECT_FALSE(read[0].starred);
    EXPECT_TRUE(read[0].directory);
    EXPECT_EQ(read[1].name, QStringLiteral("K\u00f6ln"));
}

TEST(ContactsLegacy, ParsesIniValues)
{
    struct Case
    {
        QString value, number, name;
        bool presence, directory;
    };
    // The parts are number, name, presence and directory. A value without ';' uses the number as
    // the name, but an empty name part, as in "100;;1", stays empty. The flags must be exactly
    // "1", so "11" and "yes" leave them off, and parts after the fourth are ignored.
    const Case cases[] = {
        {u"100"_s, u"100"_s, u"100"_s, false, false},
        {QString(), QString(), QString(), false, false},
        {u"100;Anna"_s, u"100"_s, u"Anna"_s, false, false},
        {u"100;Anna;1"_s, u"100"_s, u"Anna"_s, true, false},
        {u"100;Anna;0;1"_s, u"100"_s, u"Anna"_s, false, true},
        {u"100;Anna;1;1;extra"_s, u"100"_s, u"Anna"_s, true, true},
        {u"100;;1"_s, u"100"_s, QString(), true, false},
        {u"100;Anna;11;yes"_s, u"100"_s, u"Anna"_s, false, false},
    };
    for (const Case &c : cases) {
        Contact contact;
        ParseLegacyContactEntry(c.value, contact);
        EXPECT_EQ(contact.number, c.number) << c.value.toStdString();
        EXPECT_EQ(contact.name, c.name) << c.value.toStdString();
        EXPECT_EQ(contact.presence, c.presence) << c.value.toStdString();
        EXPECT_EQ(contact.directory, c.directory) << c.value.toStdString();
    }
}

TEST(ContactsPrepare, FillsNumberAndName)
{
    struct Case
    {
        QString name, number, first, last, phone, mobile;
        bool ok;
        QString wantName, wantNumber;
    };
    // An empty number is filled from the phone, then from the mobile: "Boss" with phone 2 and
    // mobile 3 gets 2. An empty name is made of first and last name, written once if they are
    // equal, and falls back to the number. A name alone is not enough: without any number the
    // record is refused.
    const Case cases[] = {
        {{}, {}, u"John"_s, {}, {}, u"555"_s, true, u"John"_s, u"555"_s},
        {{}, {}, u"Smith"_s, u"Smith"_s, u"1"_s, {}, true, u"Smith"_s, u"1"_s},
        {{}, u"7"_s, u"John"_s, u"Smith"_s, {}, {}, true, u"John Smith"_s, u"7"_s},
        {{}, u"7"_s, {}, u"Smith"_s, {}, {}, true, u"Smith"_s, u"7"_s},
        {{}, u"7"_s, {}, {}, {}, {}, true, u"7"_s, u"7"_s},
        {u"Boss"_s, {}, {}, {}, u"2"_s, u"3"_s, true, u"Boss"_s, u"2"_s},
        {u"Nobody"_s, {}, u"No"_s, {}, {}, {}, false, u"Nobody"_s, {}},
    };
    for (const Case &c : cases) {
        Contact contact;
        contact.name = c.name;
        contact.number = c.number;
        contact.firstname = c.first;
        contact.lastname = c.last;
        contact.phone = c.phone;
        contact.mobile = c.mobile;
        EXPECT_EQ(PrepareContactRecord(contact), c.ok);
        // For a refused record the result alone matters, so its fields are not compared.
        if (c.ok) {
            EXPECT_EQ(contact.name, c.wantName);
            EXPECT_EQ(contact.number, c.wantNumber);
        }
    }
}

TEST(ContactsCsv, EveryHeaderSpellingFindsItsField)
{
    struct Case
    {
        const char *header;
        const char *field;
    };
    // Case does not matter, as "phone" and "PHONE" show, but similar words lead to different
    // fields: "Phone" is the main number, "Phone Number" the phone. "Phone 1 - Value" fills the
    // mobile and "Phone 2 - Value" the phone.
    const Case cases[] = {
        {"Name", "name"},
        {"Number", "number"}, {"Primary Phone", "number"}, {"phone", "number"}, {"PHONE", "number"},
        {"First Name", "firstname"}, {"Given Name", "firstname"}, {"first_name", "firstname"},
        {"Last Name", "lastname"}, {"Family Name", "lastname"}, {"last_name", "lastname"},
        {"Phone Number", "phone"}, {"Home Phone", "phone"}, {"Phone 2 - Value", "phone"}, {"home_number", "phone"},
        {"Mobile Number", "mobile"}, {"Mobile Phone", "mobile"}, {"Phone 1 - Value", "mobile"},
        {"mobile_number", "mobile"},
        {"E-mail Address", "email"}, {"E-mail 1 - Value", "email"}, {"email", "email"},
        {"Address", "address"}, {"Home Address", "address"},
        {"City", "city"}, {"Home City", "city"},
        {"State", "state"}, {"Home State", "state"},
        {"Postal Code", "zip"}, {"home postal code", "zip"},
        {"Comment", "comment"}, {"Notes", "comment"},
        {"Id", "id"}, {"Info", "info"},
        {"Presence", "presence"}, {"Directory", "directory"}, {"Starred", "starred"},
    };
    for (const Case &c : cases) {
        const QString header = QString::fromLatin1(c.header);
        const QString field = QString::fromLatin1(c.field);
        const bool isFlag = field == u"presence" || field == u"directory" || field == u"starred";
        const bool isNumber = field == u"number";
        // A number column keeps the row alive; the tested column carries the value.
        QList<QStringList> rows{{u"Number"_s, header}, {u"99"_s, isFlag ? u"1"_s : u"v,\"q\""_s}};
        // A second number column would lose to the first, so here the other column gets a header
        // that belongs to no field. The tested column then has to supply the number itself.
        if (isNumber)
            rows = {{u"Ignored"_s, header}, {u"x"_s, u"v,\"q\""_s}};
        bool recognized = false;
        // The rows are already split into cells, so the comma and quotes in the value must come
        // through unchanged.
        const QList<ContactWithFields> out = ContactsFromCsvRows(rows, false, &recognized);
        ASSERT_TRUE(recognized) << c.header;
        ASSERT_EQ(out.size(), 1) << c.header;
        EXPECT_TRUE(out[0].fields.contains(field)) << c.header;
        const QString value = StoredField(out[0], field);
        EXPECT_EQ(value, isFlag ? u"1"_s : u"v,\"q\""_s) << c.header;
    }
}

TEST(ContactsCsv, ColumnsRowsAndFieldLists)
{
    // Starts as true, so the check below shows that the function itself sets it to false. Names
    // and mail addresses without any number column are not accepted as a contact list.
    bool recognized = true;
    EXPECT_TRUE(ContactsFromCsvRows({{u"Name"_s, u"Email"_s}, {u"a"_s, u"b"_s}}, false, &recognized).isEmpty());
    EXPECT_FALSE(recognized);
    EXPECT_TRUE(ContactsFromCsvRows({}, false, &recognized).isEmpty());
    EXPECT_FALSE(recognized);

    // The first column of a field wins; a short row supplies only the columns it has;
    // rows without any number are dropped; values are taken untrimmed.
    const QList<QStringList> rows{
        {u"First Name"_s, u"Number"_s, u"Given Name"_s, u"Mobile Number"_s, u"Starred"_s, u"Other"_s},
        {u"John"_s, QString(), u"Jack"_s, u"555"_s, u"1"_s, u"zzz"_s},
        {u" Ann "_s, u"42"_s},
        {u"Nobody"_s, QString(), QString(), QString()},
    };
    // The argument true marks every imported contact as a directory entry, although the file has
    // no such column.
    const QList<ContactWithFields> out = ContactsFromCsvRows(rows, true, &recognized);
    EXPECT_TRUE(recognized);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].name, u"John"_s);
    // The "Number" cell is empty, so the mobile number fills it in.
    EXPECT_EQ(out[0].number, u"555"_s);
    EXPECT_TRUE(out[0].starred);
    EXPECT_TRUE(out[0].directory);
    EXPECT_FALSE(out[0].matched);
    // The list names the fields the row supplied, in a fixed order and not that of the columns.
    // Neither "name", made from the first name, nor "directory", set by the argument, is in it, so
    // derived values can be told from given ones.
    EXPECT_EQ(out[0].fields, (QStringList{u"number"_s, u"firstname"_s, u"mobile"_s, u"starred"_s}));
    EXPECT_EQ(out[1].name, u"Ann"_s); // the name is trimmed, the first name is not
    EXPECT_EQ(out[1].firstname, u" Ann "_s);
    // The row ends after two cells, so the mobile and starred columns do not count as supplied for
    // Ann.
    EXPECT_EQ(out[1].fields, (QStringList{u"number"_s, u"firstname"_s}));
}

TEST(ContactsCsv, ExportRowImportsBackWithEveryField)
{
    Contact c = FullContact();
    // These three texts begin with '=', '@' and '-', and the phone from FullContact begins with
    // '+', so the row tests all four characters that could start a formula.
    c.name = QStringLiteral("=HYPERLINK(\"x\")");
    c.comment = QStringLiteral("@SUM(A1)");
    c.state = QStringLiteral("-5");
    c.presence = false; // the three flags must come back each on its own
    c.directory = true;
    c.starred = false;
    const QStringList row = ContactCsvRow(c);
    ASSERT_EQ(row.size(), 17);
    // Checks the whole row, so a column added later without the guard is caught when its text
    // starts with one of the four characters.
    for (const QString &cell : row)
        EXPECT_FALSE(cell.startsWith(u'=') || cell.startsWith(u'+') || cell.startsWith(u'-') || cell.startsWith(u'@'))
            << cell.toStdString();
    EXPECT_EQ(row[0], u"'=HYPERLINK(\"x\")"_s);
    EXPECT_EQ(row[4], u"'+49 30 123"_s);
    bool recognized = false;
    // The export's own header is used to import the row, which ties the two column lists together:
    // a header that the import did not know would lose its field here.
    const QList<ContactWithFields> back = ContactsFromCsvRows({ContactCsvHeader(), row}, false, &recognized);
    ASSERT_EQ(back.size(), 1);
    ExpectSameStoredFields(back[0], c);
    // All 17 columns count as supplied, even the flags that are off, so an import can also clear a
    // field.
    EXPECT_EQ(back[0].fields.size(), 17);
}

TEST(ContactsCsv, FormulaGuard)
{
    // Export adds an apostrophe before a leading '=', '+', '-' or '@'. Import removes one only if
    // such a character follows: "'=1+1" becomes "=1+1", while "'quoted" and a lone apostrophe keep
    // theirs. An '=' further inside, as in "a=b", needs no guard.
    const struct
    {
        QString plain, exported;
    } cases[] = {
        {u"=1+1"_s, u"'=1+1"_s}, {u"+491"_s, u"'+491"_s}, {u"-2"_s, u"'-2"_s}, {u"@x"_s, u"'@x"_s},
        {u"a=b"_s, u"a=b"_s},    {u"'quoted"_s, u"'quoted"_s}, {QString(), QString()}, {u"'"_s, u"'"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CsvExportText(c.plain), c.exported);
        EXPECT_EQ(CsvImportText(c.exported), c.plain);
    }
}

TEST(CallsExport, XmlBytesAndCsvRows)
{
    // One entry for each type name used in the exports: 0 is "out", 1 "in", 2 "miss", and 3 stands
    // for the rest, written as "else".
    CallLogEntry out, in, miss, other;
    out = {0, {}, u"Anna \"A\" & <B>"_s, u"100"_s, 0, 1700000000, 65, u"Bye"_s};
    in = {1, {}, u"O'Neil"_s, u"sip:200@h"_s, 1, 1700000100, 0, QString()};
    miss = {2, {}, u"x"_s, u"+3"_s, 2, -5, 0, u"Missed Call"_s};
    other = {3, {}, u"y"_s, u"4"_s, 3, 7, 1, u"Answered Elsewhere"_s};
    EXPECT_EQ(CallsXmlBytes({&out, &in, &miss, &other}), readFile(testDataFile(QStringLiteral("calls-export.xml"))));
    // Without calls the root element is still written, closed in itself, so the file remains valid
    // XML.
    EXPECT_EQ(CallsXmlBytes({}), QByteArray("<?xml version=\"1.0\"?>\r\n<calls/>\r\n"));
    EXPECT_EQ(CallCsvHeader(), (QStringList{u"Type"_s, u"Name"_s, u"Number"_s, u"Time"_s, u"Duration"_s, u"Info"_s}));
    // Quotes and markup stay as they are in a row; quoting is done later, when CsvFileBytes joins
    // the cells.
    EXPECT_EQ(CallCsvRow(out), (QStringList{u"out"_s, u"Anna \"A\" & <B>"_s, u"100"_s, u"1700000000"_s, u"65"_s, u"Bye"_s}));
    // The number "+3" gets the guarding apostrophe, but the time "-5" does not: it is a true
    // number and would otherwise turn into text.
    EXPECT_EQ(CallCsvRow(miss), (QStringList{u"miss"_s, u"x"_s, u"'+3"_s, u"-5"_s, u"0"_s, u"Missed Call"_s}));
    EXPECT_EQ(CallCsvRow(other)[0], u"else"_s);
}

TEST(WriteFileReplacing, ReplacesWholeAndLeavesNoTemporaryFile)
{
    TempHome home;
    const QString path = home.write(QStringLiteral("data/Contacts.xml"), "old");
    QString error;
    ASSERT_TRUE(WriteFileReplacing(path, "new bytes", &error)) << error.toStdString();
    EXPECT_EQ(readFile(path), QByteArray("new bytes"));
    // The folder holds the target alone, so whatever was written on the way has been renamed or
    // removed.
    EXPECT_EQ(QDir(home.file(QStringLiteral("data"))).entryList(QDir::Files), QStringList{u"Contacts.xml"_s});
}

TEST(WriteFileReplacing, ReadOnlyFolderKeepsTheOldFile)
{
    TempHome home;
    const QString path = home.write(QStringLiteral("ro/Contacts.xml"), "old");
    // No new file can be created in this folder. The replacement must then fail with an error
    // text, and must not fall back to writing over the old file.
    ReadOnlyFolder ro(home.file(QStringLiteral("ro")));
    QString error;
    EXPECT_FALSE(WriteFileReplacing(path, "new", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(path), QByteArray("old"));
}

TEST(WriteFileReplacing, FullDiskKeepsTheOldFile)
{
    TempHome home;
    const QString path = home.write(QStringLiteral("Contacts.xml"), "old");
    {
        // The limit lies far below the 4096 bytes to be written, so the write breaks off partway.
        // The block confines it to this one call.
        FileSizeLimit limit(16); // every write past 16 bytes fails as on a full disk
        QString error;
        EXPECT_FALSE(WriteFileReplacing(path, QByteArray(4096, 'x'), &error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(readFile(path), QByteArray("old"));
    // The pattern also matches names that extend the target's, so a half-written file left beside
    // it would show up.
    EXPECT_EQ(QDir(home.path()).entryList({u"Contacts.xml*"_s}, QDir::Files), QStringList{u"Contacts.xml"_s});
}

TEST(ContactsCsvFile, ExportBytesAndImportBack)
{
    const Contact a = FullContact();
    const Contact b = PlainContact();
    // The expected file fixes the whole form at once: byte-order mark, header, quoting, guards and
    // line ends.
    const QByteArray bytes = CsvFileBytes({ContactCsvHeader(), ContactCsvRow(a), ContactCsvRow(b)});
    EXPECT_EQ(bytes, readFile(testDataFile(QStringLiteral("contacts-export.csv"))));

    TempHome home;
    const QString path = home.write(QStringLiteral("Contacts.csv"), bytes);
    QList<ContactWithFields> back;
    bool recognized = false;
    // Import undoes the quoting and the guards, so both contacts return with the fields they had,
    // the line break inside the address included.
    ASSERT_TRUE(ReadContactsCsvFile(path, false, back, &recognized));
    ASSERT_EQ(back.size(), 2);
    ExpectSameStoredFields(back[0], a);
    ExpectSameStoredFields(back[1], b);
    // A file that cannot be opened gives false, which sets it apart from a readable one whose
    // columns are not recognized.
    EXPECT_FALSE(ReadContactsCsvFile(home.file(QStringLiteral("missing.csv")), false, back, &recognized));
}

TEST(ContactsCsvFile, ImportsQuotesLineBreaksAndByteOrderMarks)
{
    QList<ContactWithFields> out;
    bool recognized = false;
    // The file's headers are those of an address-book export and not this program's own, and some
    // of its quoted cells hold commas, doubled quotes and line breaks.
    ASSERT_TRUE(ReadContactsCsvFile(testDataFile(QStringLiteral("contacts-import-google.csv")), false, out, &recognized));
    ASSERT_TRUE(recognized);
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0].name, u"John Smith"_s);
    EXPECT_EQ(out[0].number, u"+1 (0) 2"_s); // no number column: the phone, then the mobile
    EXPECT_EQ(out[0].mobile, u"555"_s);
    EXPECT_EQ(out[0].email, u"john@example.com"_s);
    EXPECT_EQ(out[0].comment, u"line one\r\nline two, with comma and \"quotes\""_s);
    EXPECT_EQ(out[1].name, u"Smith"_s);
    EXPECT_EQ(out[1].number, u"556"_s);
    EXPECT_EQ(out[2].name, u"Quoted, Name"_s);
    EXPECT_EQ(out[2].number, u"557"_s);

    // The same rows as UTF-16LE, with and without a byte-order mark.
    QString text = QString::fromUtf8(readFile(testDataFile(QStringLiteral("contacts-import-google.csv"))).mid(3));
    // The three bytes of the UTF-8 mark were cut off before decoding, so the text starts with the
    // header. Each UTF-16 unit takes two bytes, hence the size times two.
    QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    TempHome home;
    // The second form has no mark, so the encoding must be recognized from the bytes themselves.
    // Both forms must give the same contacts as the UTF-8 file.
    for (const QByteArray &bytes : {QByteArray("\xFF\xFE") + utf16, utf16}) {
        QList<ContactWithFields> wide;
        ASSERT_TRUE(ReadContactsCsvFile(home.write(QStringLiteral("u16.csv"), bytes), false, wide, &recognized));
        ASSERT_EQ(wide.size(), 3);
        EXPECT_EQ(wide[0].comment, out[0].comment);
        EXPECT_EQ(wide[2].name, out[2].name);
    }
}

TEST(ContactsCsvFile, AQuoteThatNeverClosesCostsOnlyItsOwnRow)
{
    TempHome home;
    // The quote before Bob has no partner. Read strictly, the quoted field would run to the end of
    // the file and swallow the other three people; here it ends with its own line.
    const QString path = home.write(QStringLiteral("open-quote.csv"),
                                    "name,number\n\"Bob 5551,100\nAlice,200\nCarol,300\nDave,400\n");
    QList<ContactWithFields> out;
    bool recognized = false;
    ASSERT_TRUE(ReadContactsCsvFile(path, false, out, &recognized));
    // Bob's row is one field, a name without a number, so it makes no contact.
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0].name, u"Alice"_s);
    EXPECT_EQ(out[0].number, u"200"_s);
    EXPECT_EQ(out[2].name, u"Dave"_s);
    EXPECT_EQ(out[2].number, u"400"_s);
}

TEST(CallsExport, CsvBytes)
{
    // The name has a comma and quotes, and the number starts like a formula, so the one row needs
    // both kinds of protection.
    CallLogEntry e{0, {}, u"Anna, \"A\""_s, u"=1"_s, 1, 1700000000, 65, u"Bye"_s};
    // The name is put in quotes with its own quotes doubled, while the guarded number needs none.
    // Lines end in a bare line feed, unlike the XML export with its carriage returns.
    EXPECT_EQ(CsvFileBytes({CallCsvHeader(), CallCsvRow(e)}),
              QByteArray("\xEF\xBB\xBFType,Name,Number,Time,Duration,Info\nin,\"Anna, \"\"A\"\"\",'=1,1700000000,65,Bye\n"));
}
