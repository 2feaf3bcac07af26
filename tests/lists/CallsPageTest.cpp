// The call-log page offscreen over the real ini file: adding and completing
// entries, the ring at its size, deleting, filtering, sorting, exports and
// the default action.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include "lists/Calls.h"
#include "ui/CListCtrl_SortItemsEx.h"
#include "lists/Contacts.h"
#include "lists/ContactsFile.h"
#include "support/TestSupport.h"
#include "tests/lists/ListsTestSupport.h"

using namespace zt::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The shown text of one column from the top row down, so a comparison covers the rows present as
// well as their order.
QStringList Column(const QTreeWidget *list, int column)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out.append(list->topLevelItem(i)->text(column));
    return out;
}

// Writes the raw value "number;name;type;time;duration;info" to a slot, so a test can choose times
// freely. It does not set "callsLastKey".
void Store(IniFile &ini, int slot, const QString &value)
{
    ini.writeString(u"Calls", QString::number(slot), value);
}

} // namespace

// The call id decides which entry a change belongs to. The second Add for "call-a" renames Anna's
// entry in place, while "call-b" opens a new one above it, and an unknown id changes nothing.
TEST(CallsPage, AddUpdatesOneEntryPerCallAndStoresIt)
{
    // Declared before the page in these tests, so the ini file and host it holds are destroyed
    // after the page.
    PagesHome p;
    Calls page;
    page.Add(u"100"_s, u"Anna"_s, 1, u"call-a"_s);
    page.Add(u"100"_s, u"Anna Smith"_s, 1, u"call-a"_s);
    page.Add(u"200"_s, u"Bob"_s, 0, u"call-b"_s);
    page.SetDuration(65, u"call-a"_s);
    page.SetInfo(u"Bye"_s, u"call-a"_s);
    page.SetInfo(u"ignored"_s, u"no-such-call"_s);
    // The same values again change nothing; a first value equal to the
    // entry's own is kept as it is, a new one is shown and stored.
    page.SetDuration(65, u"call-a"_s);
    page.SetInfo(u"Bye"_s, u"call-a"_s);
    page.SetDuration(0, u"call-b"_s);
    page.SetInfo(QString(), u"call-b"_s);
    page.SetDuration(3, u"call-b"_s);
    ASSERT_EQ(page.list()->topLevelItemCount(), 2);
    EXPECT_EQ(page.list()->topLevelItem(0)->text(3), u"0:03"_s);
    EXPECT_EQ(Column(page.list(), 0), (QStringList{u"Bob"_s, u"Anna Smith"_s}));
    EXPECT_EQ(page.list()->topLevelItem(1)->text(3), u"1:05"_s);
    EXPECT_EQ(page.list()->topLevelItem(1)->text(4), u"Bye"_s);

    // Read again from disk, so the checks below cover what was stored and not what the page holds
    // in memory.
    const IniFile disk = p.reread();
    CallLogEntry a;
    ParseCallEntry(disk.readString(u"Calls", u"0"), a);
    EXPECT_EQ(a.number, u"100"_s);
    EXPECT_EQ(a.name, u"Anna Smith"_s);
    EXPECT_EQ(a.type, 1);
    EXPECT_EQ(a.duration, 65);
    EXPECT_EQ(a.info, u"Bye"_s);
    // The time comes from the clock during Add, hence the tolerance of five seconds.
    EXPECT_NEAR(a.time, static_cast<double>(std::time(nullptr)), 5.0);
    EXPECT_TRUE(disk.readString(u"Calls", u"1").startsWith(u"200;Bob;0;"_s));
    // The value ends with the duration 3 and an empty info: the later 3 replaced the first
    // duration, 0.
    EXPECT_TRUE(disk.readString(u"Calls", u"1").endsWith(u";3;"_s)) << disk.readString(u"Calls", u"1").toStdString();
    EXPECT_EQ(disk.readString(u"Settings", u"callsLastKey"), u"1"_s);
    // Three Add calls used two slots, because the second one updated slot 0.
    EXPECT_FALSE(disk.hasKey(u"Calls", u"2"));
}

TEST(CallsPage, RingWrapsAtItsSizeAndTheOverwrittenEntryLeavesTheList)
{
    PagesHome p;
    // Both "%1" take the slot and "%2" the time, so slot 5 holds "5;old 5;1;1005;0;". Times rise
    // with the slots, which makes slot 0 the oldest call and the last row when the newest stands
    // on top.
    for (int i = 0; i < 1000; ++i)
        Store(p.ini, i, u"%1;old %1;1;%2;0;"_s.arg(i).arg(1000 + i));
    p.ini.writeString(u"Settings", u"callsLastKey", u"999");
    ASSERT_TRUE(p.ini.flush());
    Calls page;
    page.SetSort(2, false);
    page.SortColumn();
    ASSERT_EQ(page.list()->topLevelItemCount(), 1000);
    EXPECT_EQ(page.list()->topLevelItem(999)->text(0), u"old 0"_s);

    // The last key is 999, so this call wraps to slot 0, where "old 0" was stored.
    page.Add(u"555"_s, u"New"_s, 0, u"new-call"_s);
    EXPECT_EQ(p.reread().readString(u"Settings", u"callsLastKey"), u"0"_s);
    EXPECT_TRUE(p.reread().readString(u"Calls", u"0").startsWith(u"555;New;0;"_s));
    // The call the slot held is gone from the list as from the file.
    ASSERT_EQ(page.list()->topLevelItemCount(), 1000);
    EXPECT_TRUE(page.list()->findItems(u"old 0"_s, Qt::MatchExactly).isEmpty());
    EXPECT_EQ(page.list()->topLevelItem(0)->text(0), u"New"_s);

    // An entry of its own slot is deleted as "null"; the last key stays.
    page.list()->clearSelection();
    page.list()->findItems(u"old 5"_s, Qt::MatchExactly)[0]->setSelected(true);
    page.OnDelete();
    EXPECT_EQ(p.reread().readString(u"Calls", u"5"), u"null"_s);
    EXPECT_EQ(p.reread().readString(u"Settings", u"callsLastKey"), u"0"_s);
    EXPECT_EQ(page.list()->topLevelItemCount(), 999);
    EXPECT_TRUE(p.reread().readString(u"Calls", u"0").startsWith(u"555;New;0;"_s));

    // The deleted entry's slot takes the next call; no other entry leaves.
    p.ini.writeString(u"Settings", u"callsLastKey", u"4");
    page.Add(u"666"_s, u"Newer"_s, 0, u"newer-call"_s);
    EXPECT_TRUE(p.reread().readString(u"Calls", u"5").startsWith(u"666;Newer;0;"_s));
    EXPECT_EQ(page.list()->topLevelItemCount(), 1000);
    EXPECT_EQ(page.list()->topLevelItem(0)->text(0), u"Newer"_s);
    // After a rebuild of the list, a wrap still finds the entry it replaces.
    page.filterEdit()->setText(u"old"_s);
    // The last key is 5, so this takes slot 6 and "old 6" leaves. The count also shows that Add
    // cleared the filter: only 997 rows still have "old" in their names.
    page.Add(u"777"_s, u"Newest"_s, 0, u"newest-call"_s);
    EXPECT_EQ(page.list()->topLevelItemCount(), 1000);
    EXPECT_TRUE(page.list()->findItems(u"old 6"_s, Qt::MatchExactly).isEmpty());
}

// While the page is hidden, new calls wait outside the list; once it shows
// they stand on top, newest first, with their later changes, the oldest
// call whose slot a newer one took gone, and the selection kept.
TEST(CallsPage, CallsMadeWhileTheListIsHiddenShowOnTopOnceItShows)
{
    PagesHome p;
    Store(p.ini, 0, u"100;Anna;1;10;5;"_s);
    Store(p.ini, 1, u"200;Bob;0;20;0;"_s);
    p.ini.writeString(u"Settings", u"callsLastKey", u"1");
    ASSERT_TRUE(p.ini.flush());
    Calls page;
    // The list itself, as the view shows it: list() would take the waiting calls in.
    const auto *view = page.findChild<QTreeWidget *>(u"list"_s);
    ASSERT_NE(view, nullptr);
    page.show();
    const QStringList loaded = Column(view, 0);
    ASSERT_EQ(loaded.size(), 2);
    QTreeWidgetItem *anna = view->findItems(u"Anna"_s, Qt::MatchExactly).value(0);
    ASSERT_NE(anna, nullptr);
    // Anna becomes the current and selected row before hiding. The pointer is compared again at
    // the end, which works only if the loaded rows are kept and not built anew.
    page.list()->setCurrentItem(anna);
    page.hide();

    page.Add(u"300"_s, u"Carl"_s, 0, u"carl"_s);  // slot 2
    page.Add(u"400"_s, u"Dora"_s, 1, u"dora"_s);  // slot 3
    page.Add(u"400"_s, u"Dora B"_s, 1, u"dora"_s);
    // The two changes go to calls that have no row in the view yet, so they must be found among
    // the waiting ones.
    page.SetDuration(7, u"carl"_s);
    page.SetInfo(u"Bye"_s, u"dora"_s);
    // Puts the last key back to 2, so the next call takes slot 3 a second time. Doing the same
    // again before Fay makes one waiting call replace another that was itself a replacement.
    p.ini.writeString(u"Settings", u"callsLastKey", u"2");
    page.Add(u"500"_s, u"Eve"_s, 0, u"eve"_s);    // takes Dora's slot
    p.ini.writeString(u"Settings", u"callsLastKey", u"2");
    page.Add(u"600"_s, u"Fay"_s, 0, u"fay"_s);    // takes Eve's

    page.show();
    // Of the five calls made or replaced while hidden, the two that still own a slot appear: Fay
    // with slot 3 and Carl with slot 2. The rows loaded before stay below in their old order.
    EXPECT_EQ(Column(view, 0), QStringList({u"Fay"_s, u"Carl"_s}) + loaded);
    EXPECT_EQ(view->topLevelItem(1)->text(3), u"0:07"_s);
    EXPECT_EQ(view->currentItem(), anna);
    EXPECT_EQ(view->selectedItems(), QList<QTreeWidgetItem *>{anna});
    // The result is a row number: Carl stands in row 1, below Fay. Calls that lost their slot give
    // -1, so a late change for them finds no entry.
    EXPECT_EQ(page.FindEntryByCallId(u"carl"_s), 1);
    EXPECT_EQ(page.FindEntryByCallId(u"dora"_s), -1);
    EXPECT_EQ(page.FindEntryByCallId(u"eve"_s), -1);
    EXPECT_TRUE(p.reread().readString(u"Calls", u"3").startsWith(u"600;Fay;0;"_s));

    // Shown, a new call goes straight in.
    page.Add(u"700"_s, u"Gus"_s, 0, u"gus"_s);
    EXPECT_EQ(view->topLevelItem(0)->text(0), u"Gus"_s);
}

TEST(CallsPage, FilterRebuildsFromTheIniAndKeepsCallsInProgress)
{
    PagesHome p;
    Store(p.ini, 0, u"100;Anna;1;10;0;"_s);
    Store(p.ini, 1, u"200;Bob;2;20;0;"_s);
    p.ini.writeString(u"Settings", u"callsLastKey", u"1");
    ASSERT_TRUE(p.ini.flush());
    Calls page;
    // Added through the page, not stored by hand, so this entry has a call id that must survive
    // the rebuilds below.
    page.Add(u"300"_s, u"Carl"_s, 0, u"going-on"_s);
    // The file's bytes before filtering. An equal copy afterwards proves that rows the filter
    // hides are not written back as deleted.
    const QByteArray before = p.reread().bytes();
    // "an" finds "Anna", so the case of letters does not matter. Typing it key by key rebuilds the
    // list as a user would.
    QTest::keyClicks(page.filterEdit(), u"an"_s);
    EXPECT_EQ(Column(page.list(), 0), QStringList{u"Anna"_s});
    EXPECT_EQ(p.reread().bytes(), before); // filtering changes no slot
    page.filterEdit()->setText(u"20"_s);
    EXPECT_EQ(Column(page.list(), 0), QStringList{u"Bob"_s});
    // The call still going on finds its entry after the rebuild.
    page.SetDuration(12, u"going-on"_s);
    EXPECT_TRUE(page.filterEdit()->text().isEmpty());
    EXPECT_EQ(page.list()->topLevelItemCount(), 3);
    EXPECT_TRUE(p.reread().readString(u"Calls", u"2").startsWith(u"300;Carl;0;"_s));
    EXPECT_TRUE(p.reread().readString(u"Calls", u"2").endsWith(u";12;"_s));
    // Entries read from the ini file are never taken for a new call.
    page.Add(u"100"_s, u"Anna"_s, 1, QString());
    EXPECT_EQ(page.list()->topLevelItemCount(), 4);
}

TEST(CallsPage, SortsEveryColumnBothWays)
{
    PagesHome p;
    // Slot order, times, numbers and names all disagree, so each column gives an order of its own.
    // Three of the durations are 5, to show how ties are broken.
    Store(p.ini, 0, u"300;Bob;0;30;5;"_s);
    Store(p.ini, 1, u"100;Anna;1;10;5;"_s);
    Store(p.ini, 2, u"200;Carl;2;20;7;"_s);
    Store(p.ini, 3, u"150;Abe;2;5;5;"_s);
    p.ini.writeString(u"Settings", u"callsLastKey", u"3");
    ASSERT_TRUE(p.ini.flush());
    Calls page;
    const struct
    {
        int column;
        bool ascending;
        QStringList names;
    } cases[] = {
        {2, false, {u"Bob"_s, u"Carl"_s, u"Anna"_s, u"Abe"_s}},
        {2, true, {u"Abe"_s, u"Anna"_s, u"Carl"_s, u"Bob"_s}},
        {0, true, {u"Abe"_s, u"Anna"_s, u"Bob"_s, u"Carl"_s}},
        {1, false, {u"Bob"_s, u"Carl"_s, u"Abe"_s, u"Anna"_s}},
        // equal durations are ordered by name ascending in both directions
        {3, true, {u"Abe"_s, u"Anna"_s, u"Bob"_s, u"Carl"_s}},
        {3, false, {u"Carl"_s, u"Abe"_s, u"Anna"_s, u"Bob"_s}},
    };
    for (const auto &c : cases) {
        // SetSort chooses the column and direction, and SortColumn then arranges the rows already
        // in the list.
        page.SetSort(c.column, c.ascending);
        page.SortColumn();
        EXPECT_EQ(Column(page.list(), 0), c.names) << c.column << c.ascending;
    }
    // A rebuild keeps the sort.
    page.SetSort(2, false);
    page.filterEdit()->setText(u"a"_s);
    EXPECT_EQ(Column(page.list(), 0), (QStringList{u"Carl"_s, u"Anna"_s, u"Abe"_s}));
}

TEST(CallsPage, ExportsTheWholeLogWhateverTheFilter)
{
    PagesHome p;
    // The number and the name begin with characters that a spreadsheet reads as a formula, and the
    // name also has a comma.
    Store(p.ini, 0, u"+100;=Anna, A;1;10;5;Bye"_s);
    Store(p.ini, 1, u"200;Bob;2;20;0;Missed Call"_s);
    p.ini.writeString(u"Settings", u"callsLastKey", u"1");
    ASSERT_TRUE(p.ini.flush());
    Calls page;
    // Newest first, so Bob with time 20 comes before Anna with time 10 in both exported files: the
    // export keeps the list's order while ignoring its filter.
    page.SetSort(2, false);
    page.SortColumn();
    page.filterEdit()->setText(u"Bob"_s);
    // The name comes without an ending and the file is written as "calls.csv". In the CSV the
    // risky texts get a leading apostrophe, and the name is quoted for its comma; the XML below
    // takes both as they are.
    ASSERT_TRUE(page.ExportFile(p.home.file(u"calls"_s), false));
    EXPECT_EQ(readFile(p.home.file(u"calls.csv"_s)),
              QByteArray("\xEF\xBB\xBFType,Name,Number,Time,Duration,Info\n"
                         "miss,Bob,200,20,0,Missed Call\n"
                         "in,\"'=Anna, A\",'+100,10,5,Bye\n"));
    // Set again so that the XML export, too, starts with a filter that hides Anna.
    page.filterEdit()->setText(u"Bob"_s);
    ASSERT_TRUE(page.ExportFile(p.home.file(u"calls.xml"_s), true));
    EXPECT_EQ(readFile(p.home.file(u"calls.xml"_s)),
              QByteArray("<?xml version=\"1.0\"?>\r\n<calls>\r\n"
                         "<call type=\"miss\" name=\"Bob\" number=\"200\" time=\"20\" duration=\"0\" info=\"Missed Call\"/>\r\n"
                         "<call type=\"in\" name=\"=Anna, A\" number=\"+100\" time=\"10\" duration=\"5\" info=\"Bye\"/>\r\n"
                         "</calls>\r\n"));
    {
        // With room for 32 bytes the export cannot finish. It returns false and shows one message,
        // the first of this test, and the earlier "calls.xml" stays complete.
        FileSizeLimit full(32);
        EXPECT_FALSE(page.ExportFile(p.home.file(u"calls.xml"_s), true));
    }
    EXPECT_EQ(p.host.messages.size(), 1);
    EXPECT_TRUE(readFile(p.home.file(u"calls.xml"_s)).endsWith("</calls>\r\n"));
}

TEST(CallsPage, DefaultActionContextMenuAndKeys)
{
    PagesHome p;
    Store(p.ini, 0, u"100;Anna;1;10;5;"_s);
    Store(p.ini, 1, u"200;Bob;0;20;0;"_s);
    p.ini.writeString(u"Settings", u"callsLastKey", u"1");
    ASSERT_TRUE(p.ini.flush());
    Calls page;
    Contacts contacts;
    // The page needs the phone book to decide whether "Add Contact" is offered for the selected
    // number.
    page.SetContactsPage(&contacts);
    // Fixes the rows by time: Bob with 20 in row 0, Anna with 10 in row 1. The row numbers used
    // below depend on it.
    page.SetSort(2, false);
    page.SortColumn();
    page.list()->topLevelItem(1)->setSelected(true); // Anna, incoming
    page.list()->setFocus();
    QTest::keyClick(page.list(), Qt::Key_Return);
    ASSERT_EQ(p.host.placed.size(), 1u);
    EXPECT_TRUE(p.host.placed[0].message);
    EXPECT_TRUE(p.host.placed[0].unchanged); // not outgoing: dialled as it stands
    // The default action is looked up when it is carried out, so the change works on the page that
    // already exists.
    p.host.defaultAction = u"video"_s;
    page.DefaultAction();
    ASSERT_EQ(p.host.placed.size(), 2u);
    EXPECT_TRUE(p.host.placed[1].video);
    EXPECT_EQ(p.host.placed[1].number, u"100"_s);

    // Separators are actions too and count in the indexes used below: 0 is Call, 4 Add Contact, 5
    // Copy and 6 Delete.
    auto menu = page.BuildContextMenu();
    QStringList texts;
    for (QAction *a : menu->actions())
        texts.append(a->isSeparator() ? u"-"_s : a->text());
    EXPECT_EQ(texts, (QStringList{u"Call"_s, u"Video Call"_s, u"Message"_s, u"-"_s, u"Add Contact"_s, u"Copy"_s,
                                  u"Delete"_s, u"-"_s, u"Export"_s}));
    // Emptied first, so the text read afterwards must come from Copy.
    QGuiApplication::clipboard()->clear();
    menu->actions()[5]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"100"_s) << "Copy puts the number on the clipboard";
    EXPECT_TRUE(menu->actions()[4]->isEnabled());
    Contact anna;
    anna.name = u"Anna"_s;
    anna.number = u"100"_s;
    contacts.AddOrUpdate(anna, true, false, nullptr, QString(), true);
    // Built again after the contact is added, so that the enabled states match the phone book.
    // Anna's number 100 is now known, which turns "Add Contact" off.
    menu = page.BuildContextMenu();
    EXPECT_FALSE(menu->actions()[4]->isEnabled()); // already a contact
    // Bob's row joins Anna's in the selection. Call needs a single entry and is disabled, while
    // Delete works on several.
    page.list()->topLevelItem(0)->setSelected(true);
    menu = page.BuildContextMenu();
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_TRUE(menu->actions()[6]->isEnabled());

    // Escape in the filter field must not hide the window; the same key in the list asks the host
    // to hide it once.
    QTest::keyClick(page.filterEdit(), Qt::Key_Escape);
    EXPECT_EQ(p.host.hidden, 0);
    QTest::keyClick(page.list(), Qt::Key_Escape);
    EXPECT_EQ(p.host.hidden, 1);
}

TEST(CallsPage, TimesAreFormattedAgainWhenTheDayChanges)
{
    PagesHome p;
    const QDateTime noon(QDate(2026, 3, 10), QTime(12, 0));
    Store(p.ini, 0, u"100;Anna;1;%1;5;"_s.arg(noon.toSecsSinceEpoch()));
    p.ini.writeString(u"Settings", u"callsLastKey", u"0");
    ASSERT_TRUE(p.ini.flush());
    Calls page;
    // FormatTime takes the moment to compare with as an argument, so both forms can be made for
    // the same call without waiting for a new day.
    const QString today = page.FormatTime(static_cast<qint32>(noon.toSecsSinceEpoch()), noon);
    const QString later = page.FormatTime(static_cast<qint32>(noon.toSecsSinceEpoch()), noon.addDays(1));
    EXPECT_NE(today, later); // the time alone on its day, date and time after it
    // A marker that no formatting would produce. If it survives, the refresh left the cell alone;
    // if it is gone, the text was made again.
    page.list()->topLevelItem(0)->setText(2, u"stale"_s);
    page.RefreshTimesOnDayChange(QDateTime::currentDateTime());
    EXPECT_EQ(page.list()->topLevelItem(0)->text(2), u"stale"_s); // the same day: nothing
    page.RefreshTimesOnDayChange(QDateTime::currentDateTime().addDays(1));
    EXPECT_EQ(page.list()->topLevelItem(0)->text(2), later);
}
