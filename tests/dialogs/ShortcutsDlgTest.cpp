// The shortcuts dialog on a temporary ini file: the rows it shows, the
// toggle, and the records a save keeps.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "dialogs/ShortcutsDlg.h"
#include "settings/IniFile.h"
#include "settings/Shortcut.h"
#include "ui/MainDlgFixture.h"

using namespace zt::test;

namespace {

// shortcutList and theSettings are globals, so the fixture empties the list both before and after
// a test. The dialog works on that list and on the ini file, which the tests then inspect
// directly.
struct ShortcutsFixture : MainDlgFixture
{
    std::unique_ptr<CmainDlg> window;

    ShortcutsFixture()
    {
        window = makeWindow();
        InstallShortcutsDialog(*window);
        shortcutList.clear();
    }
    ~ShortcutsFixture()
    {
        // The dialog goes before the window whose command opened it. After a save or a cancel
        // shortcutsDialog() is null, and delete on null does nothing.
        delete shortcutsDialog();
        window.reset();
        shortcutList.clear();
    }

    // Sends the menu command through the window's own handler instead of constructing a dialog, so
    // a second call returns the dialog that is already open.
    ShortcutsDlg *open()
    {
        window->OnCommand(CBaseDialog::ID_SHORTCUTS);
        return shortcutsDialog();
    }

    // Returns the non-empty records as "key=value", so a test sees the position of a record as
    // well as its text. Ten keys are read although a full dialog stores eight, so a record written
    // just past the end would show up.
    static QStringList stored()
    {
        QStringList out;
        for (int i = 0; i < 10; ++i) {
            const QString v = theSettings.ini().readString(u"Shortcuts", QString::number(i));
            if (!v.isEmpty())
                out << QStringLiteral("%1=%2").arg(i).arg(v);
        }
        return out;
    }
};

} // namespace

TEST(ShortcutsDlgTest, OpenShowsTheRecords)
{
    ShortcutsFixture f;
    // One record for each case of interest: a first row with BLF set and no second number, a
    // second row with one, and a third with a type the dialog does not offer.
    shortcutList = {
        {QStringLiteral("Alice"), QStringLiteral("100"), {}, QStringLiteral("video"), true},
        {QStringLiteral("Desk"), QStringLiteral("200"), QStringLiteral("201"), QStringLiteral("attendedTransfer")},
        {QStringLiteral("Odd"), QStringLiteral("300"), {}, QStringLiteral("fax")},
    };
    theSettings.enableShortcuts = true;
    theSettings.shortcutsBottom = false;
    ShortcutsDlg *d = f.open();
    ASSERT_TRUE(d);
    EXPECT_EQ(f.open(), d) << "one dialog at a time";
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Shortcuts"));

    EXPECT_EQ(d->label(0)->text(), QStringLiteral("Alice"));
    EXPECT_EQ(d->type(0)->currentText(), QStringLiteral("Video Call"));
    EXPECT_TRUE(d->blf(0)->isChecked());
    EXPECT_EQ(d->type(1)->currentText(), QStringLiteral("Attended Transfer"));
    // "fax" matches no entry, so the box falls back to index 0, the plain call, instead of staying
    // blank.
    EXPECT_EQ(d->type(2)->currentIndex(), 0);
    EXPECT_EQ(d->type(0)->count(), 10);
    // Rows beyond the three records must still hold usable defaults, because a save reads them
    // too.
    for (int i = 3; i < ShortcutsDlg::kRows; ++i) {
        EXPECT_TRUE(d->label(i)->text().isEmpty()) << i;
        EXPECT_EQ(d->type(i)->currentText(), QStringLiteral("Call")) << i;
        EXPECT_FALSE(d->toggle(i)->isChecked()) << i;
        EXPECT_FALSE(d->blf(i)->isChecked()) << i;
    }
    EXPECT_TRUE(qobject_cast<QCheckBox *>(d->GetDlgItem(ShortcutsDlg::IDC_ENABLE))->isChecked());
    EXPECT_FALSE(qobject_cast<QCheckBox *>(d->GetDlgItem(ShortcutsDlg::IDC_BOTTOM))->isChecked());

    // The row with a second number: toggle on, number box halved, second box and header shown.
    QWidget *header = d->GetDlgItem(ShortcutsDlg::IDC_NUMBER2_HEADER);
    // Row 0 has no second number yet, so its number box gives the full width against which the
    // halved boxes are measured.
    const int full = d->number(0)->width();
    EXPECT_TRUE(d->toggle(1)->isChecked());
    EXPECT_EQ(d->number(1)->width(), full / 2);
    EXPECT_EQ(d->number(1)->x(), d->number(0)->x());
    EXPECT_TRUE(d->number2(1)->isVisibleTo(d));
    EXPECT_EQ(d->number2(1)->text(), QStringLiteral("201"));
    EXPECT_FALSE(d->number2(0)->isVisibleTo(d));
    EXPECT_TRUE(header->isVisibleTo(d));
    EXPECT_EQ(qobject_cast<QLabel *>(header)->text(), QStringLiteral("Number 2"));

    // Toggling row 1 on and row 2 off keeps the header; the last one off hides it.
    d->toggle(0)->click();
    EXPECT_EQ(d->number(0)->width(), full / 2);
    EXPECT_TRUE(d->number2(0)->isVisibleTo(d));
    d->toggle(1)->click();
    EXPECT_EQ(d->number(1)->width(), full);
    EXPECT_FALSE(d->number2(1)->isVisibleTo(d));
    EXPECT_TRUE(header->isVisibleTo(d));
    d->toggle(0)->click();
    EXPECT_FALSE(header->isVisibleTo(d));

    // Cancel changes nothing.
    d->label(0)->setText(QStringLiteral("Changed"));
    // Cancel closes the dialog, so the checks that follow look at the global list and no longer at
    // d.
    qobject_cast<QPushButton *>(d->GetDlgItem(ShortcutsDlg::IDC_CANCEL))->click();
    EXPECT_EQ(shortcutsDialog(), nullptr);
    EXPECT_EQ(shortcutList.size(), 3);
    EXPECT_EQ(shortcutList[0].label, QStringLiteral("Alice"));
}

TEST(ShortcutsDlgTest, SaveKeepsTheValidRowsWithoutGaps)
{
    struct Row
    {
        const char *label, *number, *number2;
        bool toggle;
        // An index into the type box, which a save turns into a word: 0 is call, 1 video, 2
        // message, 4 transfer, 5 attendedTransfer and 9 popURL.
        int type;
        bool blf;
    };
    // A stored value is label;number;type;second number;BLF. In the first case rows 0 and 2 are
    // filled and row 1 is empty, so C moves up to key 1 and is written as "C;3;message;;1". The
    // two transfer types are kept without a number, while a row without a label is dropped even if
    // it has one.
    struct Case
    {
        const char *name;
        QList<Row> rows;
        QStringList stored;
    } const cases[] = {
        {"gap closes", {{"A", "1", "", false, 0, false}, {"", "", "", false, 0, false}, {"C", "3", "", false, 2, true}},
         {QStringLiteral("0=A;1;call;;0"), QStringLiteral("1=C;3;message;;1")}},
        {"transfer without a number", {{"T", "", "", false, 4, false}, {"X", "", "", false, 0, false},
                                       {"AT", "", "", false, 5, false}},
         {QStringLiteral("0=T;;transfer;;0"), QStringLiteral("1=AT;;attendedTransfer;;0")}},
        {"no label", {{"", "100", "", false, 0, false}}, {}},
        {"second number only with the toggle", {{"P", "1", "2", true, 0, false}, {"Q", "3", "4", false, 0, false}},
         {QStringLiteral("0=P;1;call;2;0"), QStringLiteral("1=Q;3;call;;0")}},
        {"texts as typed", {{"L ", " 5 ", "", false, 9, false}}, {QStringLiteral("0=L ; 5 ;popURL;;0")}},
        // A separator in a field would shift the fields read back.
        {"separator", {{"a;b", "1;2", "3;4", true, 1, false}}, {QStringLiteral("0=ab;12;video;34;0")}},
    };
    for (const Case &c : cases) {
        // A new fixture for each case empties shortcutList, so every toggle starts off and one
        // click turns it on.
        ShortcutsFixture f;
        ShortcutsDlg *d = f.open();
        for (int i = 0; i < c.rows.size(); ++i) {
            const Row &r = c.rows[i];
            d->label(i)->setText(QString::fromUtf8(r.label));
            d->number(i)->setText(QString::fromUtf8(r.number));
            if (r.toggle)
                d->toggle(i)->click();
            // The text is set even when the toggle is off. Row Q relies on this: its 4 must be
            // missing from the saved record.
            d->number2(i)->setText(QString::fromUtf8(r.number2));
            d->type(i)->setCurrentIndex(r.type);
            d->blf(i)->setChecked(r.blf);
        }
        d->OnSave();
        EXPECT_EQ(shortcutsDialog(), nullptr) << c.name;
        EXPECT_EQ(ShortcutsFixture::stored(), c.stored) << c.name;
        EXPECT_EQ(shortcutList.size(), c.stored.size()) << c.name;
        // What was saved reads back the same.
        const QList<Shortcut> saved = shortcutList;
        // saved is a copy of the list, so clearing the global one leaves it intact and
        // LoadShortcuts has to rebuild the records from the ini file.
        shortcutList.clear();
        LoadShortcuts();
        // A fatal check, because the loop below indexes both lists up to the size of saved.
        ASSERT_EQ(shortcutList.size(), saved.size()) << c.name;
        for (int i = 0; i < saved.size(); ++i) {
            EXPECT_EQ(shortcutList[i].label, saved[i].label) << c.name;
            EXPECT_EQ(shortcutList[i].number2, saved[i].number2) << c.name;
            EXPECT_EQ(shortcutList[i].type, saved[i].type) << c.name;
        }
    }
}

TEST(ShortcutsDlgTest, SeparatorCannotBeTypedAndAllRowsFit)
{
    ShortcutsFixture f;
    ShortcutsDlg *d = f.open();
    d->label(0)->setFocus();
    // Key events take the path of real typing, which setText skips. The separator is refused on
    // its own and the y after it still arrives.
    QTest::keyClicks(d->label(0), QStringLiteral("x;y"));
    EXPECT_EQ(d->label(0)->text(), QStringLiteral("xy"));

    // This also overwrites the "xy" left in row 0, so each row has a label and a number and none
    // is dropped on saving.
    for (int i = 0; i < ShortcutsDlg::kRows; ++i) {
        d->label(i)->setText(QStringLiteral("S%1").arg(i));
        d->number(i)->setText(QString::number(i));
    }
    qobject_cast<QCheckBox *>(d->GetDlgItem(ShortcutsDlg::IDC_ENABLE))->setChecked(true);
    qobject_cast<QCheckBox *>(d->GetDlgItem(ShortcutsDlg::IDC_BOTTOM))->setChecked(true);
    d->OnSave();
    // One record for each row, with no row lost at either end of the list.
    EXPECT_EQ(ShortcutsFixture::stored().size(), 8);
    EXPECT_TRUE(theSettings.enableShortcuts);
    EXPECT_TRUE(theSettings.shortcutsBottom);
    shortcutList.clear();
    LoadShortcuts();
    EXPECT_EQ(shortcutList.size(), 8);
}
