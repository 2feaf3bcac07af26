// The contacts page offscreen: loading and migration, saving through failures,
// sorting, filtering, deletion, merge and import, presence, the editor and
// the page's actions.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include "lists/AddDlg.h"
#include "ui/CListCtrl_SortItemsEx.h"
#include "lists/Contacts.h"
#include "lists/ContactsFile.h"
#include "support/TestSupport.h"
#include "tests/lists/ListsTestSupport.h"

using namespace zt::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Drives a real contacts page against a private home folder and a recording host, then checks the
// outcome in the page's contact list, the rows of its tree, Contacts.xml and what the host was
// asked. A test starts with PagesHome, which installs the ini and the host that the page works
// through, so it has to come before the page and outlive it. Starting data goes into the ini or
// Contacts.xml before the page is built, because the constructor does the loading and migration.
// After that the page is driven by direct calls, key presses or header clicks, and the host's
// plain fields decide how it answers questions and which mode it reports.
Contact Make(const QString &name, const QString &number, bool starred = false, bool presence = false)
{
    Contact c;
    c.name = name;
    c.number = number;
    c.starred = starred;
    c.presence = presence;
    return c;
}

// The serializer takes pointers, so the pointer list refers into the caller's contacts and is good
// only during this call. A failed ASSERT here leaves this helper but not the test that called it;
// the test goes on, already marked as failed.
void WriteContacts(const PagesHome &p, const QList<Contact> &contacts)
{
    QList<const Contact *> ptrs;
    for (const Contact &c : contacts)
        ptrs.append(&c);
    ASSERT_TRUE(WriteFileReplacing(p.contactsFile(), ContactsXmlBytes(ptrs)));
}

// Reads the rows in the order they are shown, so one comparison checks both which contacts pass
// the filter and how they are sorted.
QStringList Column(const QTreeWidget *list, int column)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out.append(list->topLevelItem(i)->text(column));
    return out;
}

// Matches the whole text of column 0, case included. A contact hidden by the filter has no row and
// is not selected, while rows that share a name are all selected.
void Select(QTreeWidget *list, const QStringList &names)
{
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        list->topLevelItem(i)->setSelected(names.contains(list->topLevelItem(i)->text(0)));
}

// The parser's result is not looked at: a file that cannot be read shows up as a wrong count in
// the calling test.
QList<Contact> StoredContacts(const PagesHome &p)
{
    QList<Contact> out;
    ReadContactsXml(readFile(p.contactsFile()), out);
    return out;
}

} // namespace

TEST(ContactsPage, MigratesLegacyIniEntriesThenRemovesThem)
{
    PagesHome p;
    p.ini.writeString(u"Contacts", u"0", u"100;Anna;1;0");
    p.ini.writeString(u"Contacts", u"1", u"200");
    // Keys are read upward from 0 and reading stops at the first one missing. With 0, 1 and 3
    // present, the gap at 2 ends the migration after two contacts.
    p.ini.writeString(u"Contacts", u"3", u"300;Lost after the gap");
    ASSERT_TRUE(p.ini.flush());
    Contacts page;
    ASSERT_EQ(page.contactList().size(), 2u);
    EXPECT_EQ(page.contactList()[0]->name, u"Anna"_s);
    EXPECT_TRUE(page.contactList()[0]->presence);
    // An entry without a name takes its number as the name.
    EXPECT_EQ(page.contactList()[1]->name, u"200"_s);
    EXPECT_EQ(StoredContacts(p).size(), 2);
    // reread() first flushes a delayed save if the page asked for one, so this sees the ini as the
    // main window's timer would leave it.
    EXPECT_FALSE(p.reread().sectionExists(u"Contacts"));
    EXPECT_TRUE(p.host.messages.isEmpty());
}

// With neither legacy entries nor a file, building the page is enough to create a valid file with
// an empty root element.
TEST(ContactsPage, EmptyLegacySectionStillWritesTheFile)
{
    PagesHome p;
    Contacts page;
    EXPECT_TRUE(page.contactList().empty());
    EXPECT_EQ(readFile(p.contactsFile()), QByteArray("<?xml version=\"1.0\"?>\r\n<contacts/>\r\n"));
}

TEST(ContactsPage, TheFileIsCreatedForItsOwnerOnlyAndKeepsAModeGivenLater)
{
    PagesHome p;
    Contacts page;
    ASSERT_TRUE(page.AddOrUpdate(Make(u"Anna"_s, u"100"_s), true, false, nullptr, QString(), true));
    EXPECT_EQ(fileMode(p.contactsFile()), 0600);
    // Adding group read makes the mode differ from the 0600 of a new file, so the next save shows
    // whether an existing mode is carried over.
    ASSERT_TRUE(QFile::setPermissions(p.contactsFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(page.AddOrUpdate(Make(u"Bob"_s, u"200"_s), true, false, nullptr, QString(), true));
    EXPECT_EQ(StoredContacts(p).size(), 2);
    EXPECT_EQ(fileMode(p.contactsFile()), 0640);
}

TEST(ContactsPage, LegacyEntriesStayWhenTheNewFileCannotBeWritten)
{
    PagesHome p;
    p.ini.writeString(u"Contacts", u"0", u"100;Anna");
    ASSERT_TRUE(p.ini.flush());
    // Only the data folder is locked. The ini lies one level above and stays writable, so the
    // entry surviving below means the page kept it, not that its removal failed. Being declared
    // after p, the lock is lifted before p is destroyed.
    ReadOnlyFolder ro(p.host.dataFolder);
    Contacts page;
    EXPECT_EQ(page.contactList().size(), 1u);
    EXPECT_FALSE(QFile::exists(p.contactsFile()));
    EXPECT_EQ(p.reread().readString(u"Contacts", u"0"), u"100;Anna"_s);
    ASSERT_EQ(p.host.messages.size(), 1);
    EXPECT_TRUE(p.host.messages[0].contains(u"Contacts.xml"_s));
}

TEST(ContactsPage, FailedSaveKeepsTheOldFileAndSaysSo)
{
    PagesHome p;
    WriteContacts(p, {Make(u"Anna"_s, u"100"_s)});
    const QByteArray before = readFile(p.contactsFile());
    Contacts page;
    {
        // An XML file with two contacts is longer than 64 bytes, so the save breaks off partway as
        // on a full disk. The block ends the limit before the later save.
        FileSizeLimit full(64);
        // The result is true although the save fails: it speaks for the change in memory, and the
        // failure reaches the user through the host's message.
        EXPECT_TRUE(page.AddOrUpdate(Make(u"Bob"_s, u"200"_s), true, false, nullptr, QString(), true));
    }
    EXPECT_EQ(readFile(p.contactsFile()), before);
    EXPECT_EQ(p.host.messages.size(), 1);
    EXPECT_EQ(page.contactList().size(), 2u); // still shown, saved with the next change
    // With the limit gone, a plain Save writes both contacts without any further change to the
    // list.
    EXPECT_TRUE(page.Save());
    EXPECT_EQ(StoredContacts(p).size(), 2);
}

TEST(ContactsPage, UnreadableFileIsKeptAsideBeforeItIsRewritten)
{
    PagesHome p;
    // The tags are never closed. The contact that was already begun must not be taken over, so the
    // list stays empty instead of half loaded.
    p.home.write(u"data/Contacts.xml"_s, "<contacts><contact number=\"1\">");
    Contacts page;
    EXPECT_TRUE(page.contactList().empty());
    EXPECT_EQ(readFile(p.contactsFile() + u".bad"_s), QByteArray("<contacts><contact number=\"1\">"));
}

TEST(ContactsPage, FileThatCannotBeOpenedIsMovedAsideNotOverwritten)
{
    PagesHome p;
    WriteContacts(p, {Make(u"Anna"_s, u"100"_s)});
    const QByteArray before = readFile(p.contactsFile());
    // Write permission alone lets the file be replaced but not read, which is the case where its
    // contacts could be lost without notice.
    QFile::setPermissions(p.contactsFile(), QFileDevice::WriteOwner);
    {
        // The test makes no folder of this name, so the permission change has nothing to act on.
        // What counts is that a process running as root gives up its override until the block
        // ends, and this must happen before the page tries to read.
        ReadOnlyFolder dropRootOverride(p.home.file(u"elsewhere"_s)); // only to read as a plain user would
        Contacts page;
        EXPECT_TRUE(page.contactList().empty());
    }
    // The moved file still has its write-only mode, so reading is allowed again before the bytes
    // are compared.
    QFile::setPermissions(p.contactsFile() + u".bad"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(readFile(p.contactsFile() + u".bad"_s), before);
}

TEST(ContactsPage, StarredFirstOnEveryColumnBothWays)
{
    PagesHome p;
    Contact b = Make(u"Bob"_s, u"300"_s);
    b.info = u"x"_s;
    Contact a2 = Make(u"Ann"_s, u"300"_s);
    a2.info = u"x"_s;
    // Two starred contacts, and two unstarred ones that tie on number and info, make both the
    // grouping and the tie rule visible. The order in the file matches none of the expected
    // orders.
    WriteContacts(p, {Make(u"Carl"_s, u"100"_s), b, Make(u"Zed"_s, u"900"_s, true), a2,
                      Make(u"Amy"_s, u"200"_s, true)});
    Contacts page;
    // Column 1 descending, traced: the starred go first as Zed 900 and Amy 200, then Ann and Bob
    // tie at 300 and fall back to ascending names, then Carl 100. In column 2 descending, "x" puts
    // Ann and Bob before Carl, whose info is empty.
    const struct
    {
        int column;
        bool ascending;
        QStringList names;
    } cases[] = {
        {0, true, {u"Amy"_s, u"Zed"_s, u"Ann"_s, u"Bob"_s, u"Carl"_s}},
        {0, false, {u"Zed"_s, u"Amy"_s, u"Carl"_s, u"Bob"_s, u"Ann"_s}},
        // equal numbers: by name, ascending in both directions
        {1, true, {u"Amy"_s, u"Zed"_s, u"Carl"_s, u"Ann"_s, u"Bob"_s}},
        {1, false, {u"Zed"_s, u"Amy"_s, u"Ann"_s, u"Bob"_s, u"Carl"_s}},
        {2, false, {u"Amy"_s, u"Zed"_s, u"Ann"_s, u"Bob"_s, u"Carl"_s}},
    };
    for (const auto &c : cases) {
        page.SetSort(c.column, c.ascending);
        page.SortColumn();
        EXPECT_EQ(Column(page.list(), 0), c.names) << c.column << c.ascending;
    }
    // A header click sorts by that column; the same column again turns it round.
    page.SetSort(0, true);
    // sectionClicked is the header's own signal, so calling it runs the connected handler without
    // a visible window or mouse position.
    page.list()->header()->sectionClicked(1);
    EXPECT_EQ(page.sortColumn(), 1);
    EXPECT_TRUE(page.sortAscending());
    page.list()->header()->sectionClicked(1);
    EXPECT_FALSE(page.sortAscending());
}

TEST(ContactsPage, FilterShowsMatchesOnlyAndKeepsTheSort)
{
    PagesHome p;
    WriteContacts(p, {Make(u"Carl"_s, u"100"_s), Make(u"anna"_s, u"555"_s), Make(u"Bob"_s, u"1555"_s),
                      Make(u"ANNABEL"_s, u"7"_s, true)});
    Contacts page;
    page.SetSort(0, true);
    page.SortColumn();
    QTest::keyClicks(page.filterEdit(), u"ANN"_s);
    // The filter ignores case. ANNABEL leads because it is starred.
    EXPECT_EQ(Column(page.list(), 0), (QStringList{u"ANNABEL"_s, u"anna"_s}));
    page.filterEdit()->setText(u"555"_s);
    // The filter also looks inside numbers: 555 is found in 1555. Bob comes before anna because
    // the sort, unlike the filter, respects case and capitals go first.
    EXPECT_EQ(Column(page.list(), 0), (QStringList{u"Bob"_s, u"anna"_s}));
    // Esc empties the filter and does not hide the window; Esc in the list does.
    QTest::keyClick(page.filterEdit(), Qt::Key_Escape);
    EXPECT_TRUE(page.filterEdit()->text().isEmpty());
    EXPECT_EQ(page.list()->topLevelItemCount(), 4);
    // Esc in a filter that is already empty still must not hide the window.
    QTest::keyClick(page.filterEdit(), Qt::Key_Escape);
    EXPECT_EQ(p.host.hidden, 0);
    QTest::keyClick(page.list(), Qt::Key_Escape);
    EXPECT_EQ(p.host.hidden, 1);
}

TEST(ContactsPage, DeleteAsksAndRemovesEveryContactWithTheNumber)
{
    PagesHome p;
    WriteContacts(p, {Make(u"Anna"_s, u"100"_s), Make(u"Anna at work"_s, u"100"_s), Make(u"Bob"_s, u"200"_s)});
    Contacts page;
    // Only one of the two contacts with number 100 is now shown and selected. The other is deleted
    // with it although the filter hides it, because deletion goes by number.
    page.filterEdit()->setText(u"work"_s);
    Select(page.list(), {u"Anna at work"_s});
    p.host.answerYes = false;
    page.OnDelete();
    EXPECT_EQ(page.contactList().size(), 3u);
    p.host.answerYes = true;
    QTest::keyClick(page.list(), Qt::Key_Delete);
    EXPECT_EQ(p.host.questions, (QStringList{u"Are you sure you want to delete?"_s, u"Are you sure you want to delete?"_s}));
    ASSERT_EQ(page.contactList().size(), 1u);
    EXPECT_EQ(page.contactList()[0]->name, u"Bob"_s);
    EXPECT_EQ(StoredContacts(p).size(), 1);
    // Delete in the filter edit edits text only.
    page.filterEdit()->setText(u"Bo"_s);
    // Home puts the cursor before the B. At the end of the text Delete would do nothing, and the
    // check would prove little.
    QTest::keyClick(page.filterEdit(), Qt::Key_Home);
    QTest::keyClick(page.filterEdit(), Qt::Key_Delete);
    EXPECT_EQ(page.filterEdit()->text(), u"o"_s);
    EXPECT_EQ(page.contactList().size(), 1u);
}

TEST(ContactsPage, ImportMergesByNumberAndName)
{
    PagesHome p;
    WriteContacts(p, {Make(u"Anna"_s, u"100"_s)});
    const QString csv = p.home.write(u"in.csv"_s,
                                     "Name,Number,City\nAnna,100,Rome\nAnna B,100,\nJohn,555,Oslo\n");
    Contacts page;
    page.ImportFile(csv);
    // Anna with 100 matches on both number and name and is updated in place; Anna B and John are
    // new, which makes 1 + 2 = 3.
    ASSERT_EQ(page.contactList().size(), 3u);
    EXPECT_EQ(page.contactList()[0]->city, u"Rome"_s);
    EXPECT_EQ(page.contactList()[1]->name, u"Anna B"_s); // same number, other name: another contact
    const QByteArray stored = readFile(p.contactsFile());
    // With the file gone, its absence after the second import proves that nothing was saved.
    QFile::remove(p.contactsFile()); // a second import must not even write
    page.ImportFile(csv);
    EXPECT_EQ(page.contactList().size(), 3u);
    EXPECT_FALSE(QFile::exists(p.contactsFile()));
    // The space after the tag name keeps the root element "<contacts>" out of the count.
    EXPECT_EQ(stored.count("<contact "), 3);

    // This header has no Number column. Comparing the whole message list also shows that the two
    // good imports said nothing.
    const QString bad = p.home.write(u"bad.csv"_s, "Name,Email\nx,y\n");
    page.ImportFile(bad);
    EXPECT_EQ(p.host.messages, QStringList{u"The received data cannot be recognized"_s});
}

TEST(ContactsPage, DirectoryMergeRemovesOnlyUnlistedDirectoryContacts)
{
    PagesHome p;
    Contact gone = Make(u"Gone"_s, u"1"_s);
    gone.directory = true;
    Contact kept = Make(u"Kept"_s, u"2"_s);
    kept.directory = true;
    WriteContacts(p, {gone, kept, Make(u"Own"_s, u"3"_s)});
    Contacts page;
    ContactWithFields listed;
    // The cast assigns only the Contact part of the record, so its own members are set separately.
    static_cast<Contact &>(listed) = kept;
    listed.info = u"Online"_s;
    listed.fields = {u"name"_s, u"number"_s, u"info"_s};
    QList<ContactWithFields> records{listed};
    // Gone is a directory contact missing from the records and is removed. Own is missing too but
    // is not marked as directory, so it stays. The call also marks the caller's records as
    // matched.
    page.Merge(records, true);
    EXPECT_TRUE(records[0].matched);
    ASSERT_EQ(page.contactList().size(), 2u);
    EXPECT_EQ(page.contactList()[0]->name, u"Kept"_s);
    EXPECT_EQ(page.contactList()[0]->info, u"Online"_s);
    EXPECT_EQ(page.contactList()[1]->name, u"Own"_s);
}

TEST(ContactsPage, ExportsImportBackIntoAnEmptyPhoneBook)
{
    PagesHome p;
    // The fields hold what is hard to carry through CSV: a comma, quotes, a line break, and
    // leading =, + and @, which spreadsheets may take for formulas. All must come back unchanged.
    Contact full = Make(u"=Anna, \"A\""_s, u"+100"_s, true, false);
    full.comment = u"two\nlines"_s;
    full.directory = true;
    full.email = u"@a"_s;
    WriteContacts(p, {full, Make(u"Bob"_s, u"200"_s)});
    Contacts page;
    page.filterEdit()->setText(u"Bob"_s);
    // The flag picks the format, CSV for false and XML for true, and the matching extension is
    // added to the bare name.
    ASSERT_TRUE(page.ExportFile(p.home.file(u"out"_s), false));
    ASSERT_TRUE(page.ExportFile(p.home.file(u"out"_s), true));
    EXPECT_EQ(readFile(p.home.file(u"out.xml"_s)), readFile(p.contactsFile()));

    QList<ContactWithFields> back;
    bool recognized = false;
    ASSERT_TRUE(ReadContactsCsvFile(p.home.file(u"out.csv"_s), false, back, &recognized));
    ASSERT_EQ(back.size(), 2); // the filter did not limit the export
    // Sorting makes the comparison independent of the export order; "=" sorts before "B", so the
    // difficult contact is back[0].
    std::sort(back.begin(), back.end(), [](const Contact &a, const Contact &b) { return a.name < b.name; });
    ExpectSameStoredFields(back[0], full);

    // A folder that cannot be written: nothing half-made, and the user is told.
    ReadOnlyFolder ro(p.home.path());
    // out.csv exists already and could be overwritten in place even in a read-only folder. The
    // expected failure thus holds the export to writing a new file beside it.
    EXPECT_FALSE(page.ExportFile(p.home.file(u"out.csv"_s), false));
    EXPECT_EQ(p.host.messages.size(), 1);
}

TEST(ContactsPage, PresenceUpdatesByAddressOrNumberAndBlinks)
{
    PagesHome p;
    WriteContacts(p, {Make(u"Watched"_s, u"100"_s, false, true), Make(u"Plain"_s, u"100"_s),
                      Make(u"Star"_s, u"200"_s, true, true)});
    Contacts page;
    // Looks the contact up afresh on each use; the indexes follow the file: 0 Watched, 1 Plain, 2
    // Star.
    const auto image = [&page](int index) { return page.contactList()[index]->image; };
    page.PresenceUpdate(u"sip:100@pbx.test"_s, 4, false, u"Online"_s, false);
    EXPECT_EQ(image(0), 4);
    EXPECT_EQ(image(1), Contacts::kNoPresence); // no presence flag: not reached by address
    page.PresenceUpdate(u"100"_s, 6, false, u"Busy"_s, true);
    EXPECT_EQ(image(0), 6);
    EXPECT_EQ(image(1), 6);
    EXPECT_FALSE(page.blinking());
    // Blinking is asked for, but no contact matches, so it must not start.
    page.PresenceUpdate(u"nobody"_s, 5, true, QString(), true);
    EXPECT_FALSE(page.blinking());

    page.PresenceUpdate(u"sip:200@pbx.test"_s, 5, true, u"Ringing"_s, false);
    EXPECT_TRUE(page.blinking());
    // This item pointer is used to the end of the test, which works only while presence updates
    // change rows in place and do not rebuild them.
    QTreeWidgetItem *star = page.list()->findItems(u"Star"_s, Qt::MatchExactly)[0];
    EXPECT_EQ(Contacts::ItemImage(star), 0);
    page.OnBlinkTimer();
    // A starred row shows its image number plus 7: image 5 gives 12 here, and image 4 gives 11
    // below. The 0 before the timer step is the other phase of the blinking.
    EXPECT_EQ(Contacts::ItemImage(star), 12);
    page.PresenceUpdate(u"sip:200@pbx.test"_s, 4, false, u"Online"_s, false);
    page.OnBlinkTimer();
    EXPECT_FALSE(page.blinking());
    EXPECT_EQ(Contacts::ItemImage(star), 11);

    // The reset also covers Plain, which has no presence flag, and empties the info text along
    // with the image.
    page.ResetPresence();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(image(i), Contacts::kNoPresence);
    EXPECT_EQ(Contacts::ItemImage(star), 14);
    EXPECT_TRUE(page.contactList()[2]->info.isEmpty());
}

TEST(ContactsPage, LookupNameAndFindByNumber)
{
    PagesHome p;
    WriteContacts(p, {Make(u"Short"_s, u"123"_s), Make(u"Desk"_s, u"4711"_s), Make(u"Exact"_s, u"904711"_s),
                      Make(u"Host"_s, u"sip:pbx.other"_s, false, true)});
    Contacts page;
    // An exact number wins: 904711 gives Exact although it also ends in Desk's 4711. Otherwise a
    // stored number may match the end of the text with up to three more digits in front: 1234711
    // finds Desk, 12344711 does not. 123 is too short for this, so 0123 finds nothing. A stored
    // "sip:" prefix does not matter.
    const struct
    {
        QString text, name;
    } cases[] = {
        {u"904711"_s, u"Exact"_s}, {u"004711"_s, u"Desk"_s},  {u"1234711"_s, u"Desk"_s},
        {u"12344711"_s, QString()}, {u"123"_s, u"Short"_s},   {u"0123"_s, QString()},
        {u"pbx.other"_s, u"Host"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(page.LookupName(c.text), c.name) << c.text.toStdString();
    EXPECT_EQ(page.FindByNumber(u"4711"_s, false)->name, u"Desk"_s);
    // Desk's dial string is this very address, but a search by address skips contacts without the
    // presence flag. Host has the flag, and its number already starts with "sip:", so it is
    // compared as it stands.
    EXPECT_EQ(page.FindByNumber(u"sip:4711@pbx.test"_s, true), nullptr);
    EXPECT_EQ(page.FindByNumber(u"sip:pbx.other"_s, true)->name, u"Host"_s);
}

TEST(ContactsPage, ContextMenuCallItemAndDefaultAction)
{
    PagesHome p;
    Contact one = Make(u"One"_s, u"100"_s);
    // The mobile repeats the number. Duplicates count once, which leaves a single number and a
    // plain Call item without a submenu.
    one.mobile = u"100"_s;
    Contact two = Make(u"Two"_s, u"200"_s);
    two.phone = u"201"_s;
    two.mobile = u"202"_s;
    two.ringing = 1;
    WriteContacts(p, {one, two});
    Contacts page;
    const auto texts = [](QMenu *menu) {
        QStringList out;
        for (QAction *a : menu->actions())
            out.append(a->isSeparator() ? u"-"_s : a->text());
        return out;
    };
    Select(page.list(), {u"One"_s});
    auto menu = page.BuildContextMenu();
    EXPECT_EQ(texts(menu.get()), (QStringList{u"Call"_s, u"Video Call"_s, u"Message"_s, u"-"_s, u"Add"_s, u"Edit"_s,
                                             u"Copy"_s, u"Delete"_s, u"-"_s, u"Import"_s, u"Export"_s}));
    EXPECT_EQ(menu->actions()[0]->menu(), nullptr);
    // Cleared first so that text left from before cannot satisfy the check.
    QGuiApplication::clipboard()->clear();
    // Separators count as actions, which puts Copy at index 6.
    menu->actions()[6]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"100"_s) << "Copy puts the number on the clipboard";

    Select(page.list(), {u"Two"_s});
    // A ringing contact gets the pickup item only while the host has the pickup code enabled, so
    // both are set before the menu is built again.
    page.PresenceUpdate(u"200"_s, 5, true, QString(), true);
    p.host.pickupCode = true;
    p.host.disableVideo = true;
    // The old menu is destroyed by this assignment, and action pointers taken from it end with it.
    menu = page.BuildContextMenu();
    EXPECT_EQ(texts(menu.get()), (QStringList{u"Call Pickup"_s, u"-"_s, u"Call"_s, u"Message"_s, u"-"_s, u"Add"_s,
                                             u"Edit"_s, u"Copy"_s, u"Delete"_s, u"-"_s, u"Import"_s, u"Export"_s}));
    // Pickup and its separator move Call to index 2. Three different numbers turn it into a
    // submenu.
    ASSERT_NE(menu->actions()[2]->menu(), nullptr);
    EXPECT_EQ(texts(menu->actions()[2]->menu()), (QStringList{u"200"_s, u"201"_s, u"202"_s}));
    menu->actions()[2]->menu()->actions()[2]->trigger();
    ASSERT_EQ(p.host.placed.size(), 1u);
    EXPECT_EQ(p.host.placed[0].number, u"202"_s);

    page.list()->clearSelection();
    menu = page.BuildContextMenu();
    EXPECT_FALSE(menu->actions()[0]->isEnabled());

    // Enter: a message with no default action in multi-call mode; a transfer
    // while the current call tab has a call.
    Select(page.list(), {u"One"_s});
    page.list()->setFocus();
    QTest::keyClick(page.list(), Qt::Key_Return);
    ASSERT_EQ(p.host.placed.size(), 2u);
    EXPECT_TRUE(p.host.placed[1].message);
    // The same key now leads to a transfer, and the count of placed calls stays at 2.
    p.host.tabHasCall = true;
    QTest::keyClick(page.list(), Qt::Key_Return);
    EXPECT_EQ(p.host.transfers, QStringList{u"100"_s});
    EXPECT_EQ(p.host.placed.size(), 2u);
    // Single-call mode with a call going on: the phone tab comes up instead.
    p.host.tabHasCall = false;
    p.host.singleMode = true;
    p.host.activeCalls = 1;
    page.OnCall();
    // The host starts with -1 here, so 0 shows that the page really asked for the tab.
    EXPECT_EQ(p.host.selectedTab, 0);
    EXPECT_EQ(p.host.placed.size(), 2u);
}

TEST(ContactEditor, NameFollowsFirstAndLastNameUntilTypedOver)
{
    PagesHome p;
    Contacts page;
    page.OnAdd();
    AddDlg *dlg = page.editor();
    // Edits go by index: 0 name, 1 number, 2 first name, 3 last name, 4 phone. Typing sends the
    // signals of real input after each letter.
    QTest::keyClicks(dlg->edit(2), u"John"_s);
    EXPECT_EQ(dlg->edit(0)->text(), u"John"_s);
    QTest::keyClicks(dlg->edit(3), u"Smith"_s);
    EXPECT_EQ(dlg->edit(0)->text(), u"John Smith"_s);
    // setText does not send textEdited, so the name must stop following without a key press in its
    // own edit. The number follows the phone by the same rule below.
    dlg->edit(0)->setText(u"Boss"_s);
    QTest::keyClicks(dlg->edit(3), u"son"_s);
    EXPECT_EQ(dlg->edit(0)->text(), u"Boss"_s);

    QTest::keyClicks(dlg->edit(4), u"555"_s);
    EXPECT_EQ(dlg->edit(1)->text(), u"555"_s);
    dlg->edit(1)->setText(u"777"_s);
    QTest::keyClicks(dlg->edit(4), u"1"_s);
    EXPECT_EQ(dlg->edit(1)->text(), u"777"_s);
}

TEST(ContactEditor, OkAddsUpdatesAndAsksBeforeOverwriting)
{
    PagesHome p;
    Contact kept = Make(u"Anna"_s, u"100"_s);
    kept.id = u"x1"_s;
    kept.info = u"note"_s;
    kept.directory = true;
    WriteContacts(p, {kept, Make(u"Bob"_s, u"200"_s)});
    Contacts page;
    // One dialog serves both adding and editing, so this pointer stays in use through the whole
    // test.
    AddDlg *dlg = page.editor();

    page.OnAdd();
    dlg->edit(0)->setText(u"Nobody"_s);
    dlg->OnOK();
    EXPECT_TRUE(dlg->isVisible()); // no number: stays open, no question
    EXPECT_TRUE(p.host.questions.isEmpty());

    // Editing without changing the number asks nothing and keeps id, info, directory.
    Select(page.list(), {u"Anna"_s});
    page.OnEdit();
    dlg->edit(9)->setText(u"Lazio"_s);
    dlg->OnOK();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(p.host.questions.isEmpty());
    // Points at the page's own contact, so it is read before the next edit changes the list.
    const Contact *anna = page.FindByNumber(u"100"_s, false);
    EXPECT_EQ(anna->state, u"Lazio"_s);
    EXPECT_EQ(anna->id, u"x1"_s);
    EXPECT_EQ(anna->info, u"note"_s);
    EXPECT_TRUE(anna->directory);

    // Changing it to another contact's number asks; No keeps everything.
    Select(page.list(), {u"Anna"_s});
    page.OnEdit();
    dlg->edit(1)->setText(u"200"_s);
    p.host.answerYes = false;
    dlg->OnOK();
    EXPECT_EQ(p.host.questions.size(), 1);
    EXPECT_TRUE(dlg->isVisible());
    p.host.answerYes = true;
    // After No the dialog still holds the typed values, so a second OK repeats the same change
    // without filling it in again.
    dlg->OnOK();
    // Anna is changed in place and Bob is left alone, so two contacts now share number 200. The
    // last step relies on this.
    EXPECT_EQ(page.contactList().size(), 2u);
    EXPECT_EQ(page.contactList()[0]->number, u"200"_s);
    EXPECT_EQ(page.contactList()[1]->name, u"Bob"_s);

    // A new contact with an existing number updates the contacts that have it.
    page.OnAdd();
    dlg->edit(0)->setText(u"Both"_s);
    dlg->edit(1)->setText(u"200"_s);
    // The host still answers Yes. Both contacts with 200 take the new name and no third one is
    // added.
    dlg->OnOK();
    EXPECT_EQ(page.contactList().size(), 2u);
    EXPECT_EQ(page.contactList()[0]->name, u"Both"_s);
    EXPECT_EQ(page.contactList()[1]->name, u"Both"_s);
    EXPECT_EQ(StoredContacts(p)[1].name, u"Both"_s);
}
