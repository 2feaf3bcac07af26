/*
 * Builds the main window's menu under different account settings, flattens it to text lines and
 * compares those with literal lists, then sends menu commands to the window and checks what they
 * open or activate. Each test sets up accounts through its fixture and writes the global
 * theSettings, which the window reads, so the settings have to be in place before the menu is
 * built or the command is sent. MenuOf makes a new window for each call, and Describe turns its
 * menu into comparable text.
 */
#include <gtest/gtest.h>

#include <QMenu>

#include "MainDlgFixture.h"
#include "ui/MainCommands.h"

using namespace zt::test;

namespace {

// One line per item: "id text" with [x] when checked and (off) when disabled,
// "---" for a separator, and a sub-menu as "> text" followed by its items
// indented.
QStringList Describe(const QMenu *menu, const QString &indent = {})
{
    QStringList out;
    for (const QAction *a : menu->actions()) {
        // A separator is also a QAction, so it is sorted out first; otherwise it would come out as
        // an item with id 0.
        if (a->isSeparator()) {
            out << indent + QStringLiteral("---");
        } else if (a->menu()) {
            out << indent + QStringLiteral("> ") + a->text();
            out += Describe(a->menu(), indent + QStringLiteral("  "));
        } else {
            // The command id travels in the action's data; an action without data would read as 0
            // here.
            QString line = indent + QString::number(a->data().toInt()) + u' ' + a->text();
            if (a->isChecked())
                line += QStringLiteral(" [x]");
            if (!a->isEnabled())
                line += QStringLiteral(" (off)");
            out << line;
        }
    }
    return out;
}

// The part of the menu below the account entries, as expected with logging and always-on-top off.
// Tests replace entries by index, counting from 0 with separators included: 4 is Always on Top and
// 5 is View Log File, so a new line above them shifts those indexes.
const QStringList kCommonTail = {
    QStringLiteral("32789 Settings\tCtrl+P"), QStringLiteral("---"), QStringLiteral("32798 Shortcuts\tCtrl+S"),
    QStringLiteral("---"), QStringLiteral("32776 Always on Top"), QStringLiteral("32786 View Log File (off)"),
    QStringLiteral("---"), QStringLiteral("32791 Visit Website\tCtrl+W"),
    QStringLiteral("32813 Check for Updates"), QStringLiteral("---"),
    QStringLiteral("32799 Help\tv3.22.3"), QStringLiteral("---"), QStringLiteral("32784 Exit\tCtrl+Q")};

// Returns plain strings, so nothing refers to the menu after the return. The menu is declared
// after the window and is therefore destroyed before it, which matters in Qt because a parent
// deletes the children it still has.
QStringList MenuOf(MainDlgFixture &f)
{
    auto window = f.makeWindow();
    std::unique_ptr<QMenu> menu(window->BuildMainMenu(window.get()));
    return Describe(menu.get());
}

} // namespace

TEST(MainMenuTest, NoAccount)
{
    MainDlgFixture f;
    theSettings.enableLocalAccount = false;
    // With no accounts and the local account off there is neither an Edit Account nor an Edit
    // Local Account entry.
    EXPECT_EQ(MenuOf(f), QStringList{QStringLiteral("32771 Add Account...")} + kCommonTail);
}

// A lone account is offered as "Make Active" instead of by its label, and it stays in the menu
// without its check mark once no account is active.
TEST(MainMenuTest, OneAccountReadsMakeActiveAndIsCheckedWhileActive)
{
    MainDlgFixture f;
    f.writeAccount(1, QStringLiteral("Work"), QStringLiteral("100"), QStringLiteral("pbx.test"));
    theSettings.enableLocalAccount = true;
    theSettings.accountId = 1;
    theSettings.enableLog = true;
    theSettings.alwaysOnTop = true;
    QStringList tail = kCommonTail;
    // Index 4 gains the check mark from alwaysOnTop, and index 5 loses "(off)" because enableLog
    // is set.
    tail.replace(4, QStringLiteral("32776 Always on Top [x]"));
    tail.replace(5, QStringLiteral("32786 View Log File"));
    EXPECT_EQ(MenuOf(f), QStringList({QStringLiteral("40000 Make Active [x]"),
                                      QStringLiteral("40100 Edit Account\tCtrl+M"),
                                      QStringLiteral("32771 Add Account..."),
                                      QStringLiteral("32808 Edit Local Account\tCtrl+L")}) + tail);
    theSettings.accountId = 0;
    EXPECT_EQ(MenuOf(f).first(), QStringLiteral("40000 Make Active"));
}

// Without an active account the edit entry can't know which account is meant, so it becomes a
// sub-menu. Account n has id 40000 + n - 1 for activation and 40100 + n - 1 for editing: account 2
// gives 40001 and 40101. Its empty label is replaced by user@domain.
TEST(MainMenuTest, TwoAccountsNoneActiveEditIsASubMenu)
{
    MainDlgFixture f;
    f.writeAccount(1, QStringLiteral("Work"), QStringLiteral("100"), QStringLiteral("pbx.test"));
    f.writeAccount(2, QString(), QStringLiteral("alice"), QStringLiteral("sip.example"));
    theSettings.enableLocalAccount = false;
    theSettings.accountId = 0;
    EXPECT_EQ(MenuOf(f), QStringList({QStringLiteral("40000 Work"), QStringLiteral("40001 alice@sip.example"),
                                      QStringLiteral("---"), QStringLiteral("> Edit Account"),
                                      QStringLiteral("  40100 Work"), QStringLiteral("  40101 alice@sip.example"),
                                      QStringLiteral("32771 Add Account...")}) + kCommonTail);
}

// accountId counts from 1 while the command ids count from 0, so accountId 2 checks item 40001.
// With an account active, Edit Account is a single entry again, always with the first edit id.
TEST(MainMenuTest, ThreeAccountsSecondActive)
{
    MainDlgFixture f;
    for (int i = 1; i <= 3; ++i)
        f.writeAccount(i, QStringLiteral("Line %1").arg(i), QStringLiteral("u%1").arg(i), QStringLiteral("pbx.test"));
    // A gap ends the list: account 5 is never shown.
    f.writeAccount(5, QStringLiteral("Hidden"), QStringLiteral("u5"), QStringLiteral("pbx.test"));
    theSettings.enableLocalAccount = true;
    theSettings.accountId = 2;
    EXPECT_EQ(MenuOf(f), QStringList({QStringLiteral("40000 Line 1"), QStringLiteral("40001 Line 2 [x]"),
                                      QStringLiteral("40002 Line 3"), QStringLiteral("---"),
                                      QStringLiteral("40100 Edit Account\tCtrl+M"),
                                      QStringLiteral("32771 Add Account..."),
                                      QStringLiteral("32808 Edit Local Account\tCtrl+L")}) + kCommonTail);
}

// The hook records which account number would be opened: 0 stands for the local account and -1 for
// a new one. The same command, ID_EDIT_ACCOUNT_FIRST + 1, opens account 2 while none is active but
// account 1 once that is active, because an active account overrides the offset. The refused local
// edit leaves no entry, so five commands give four numbers.
TEST(MainMenuTest, EditCommandsOpenTheRightAccount)
{
    MainDlgFixture f;
    f.writeAccount(1, QStringLiteral("Work"), QStringLiteral("100"), QStringLiteral("pbx.test"));
    f.writeAccount(2, QStringLiteral("Home"), QStringLiteral("200"), QStringLiteral("pbx.test"));
    theSettings.enableLocalAccount = false;
    theSettings.accountId = 0;
    auto window = f.makeWindow();
    QList<int> opened;
    window->hooks().editAccount = [&](int n, bool) { opened << n; };

    window->OnCommand(ID_EDIT_ACCOUNT_FIRST + 1); // second entry of the sub-menu
    window->OnCommand(ID_EDIT_LOCAL_ACCOUNT);     // no account active: allowed
    theSettings.accountId = 1;
    window->OnCommand(ID_EDIT_ACCOUNT_FIRST + 1); // Ctrl+M: the active one
    window->OnCommand(ID_EDIT_LOCAL_ACCOUNT);     // local account off, one active: nothing
    window->OnCommand(ID_ADD_ACCOUNT);
    EXPECT_EQ(opened, QList<int>({2, 0, 1, -1}));
}

// The account command is a toggle: sent once it loads account 2 into theSettings, sent again for
// the same account it sets accountId back to 0. The tray tip carries the account's label on a
// second line only while the account is active.
TEST(MainMenuTest, AccountItemActivatesAndDeactivates)
{
    MainDlgFixture f;
    f.writeAccount(1, QStringLiteral("Work"), QStringLiteral("100"), QStringLiteral("pbx.test"));
    f.writeAccount(2, QStringLiteral("Home"), QStringLiteral("200"), QStringLiteral("home.test"));
    theSettings.accountId = 0;
    auto window = f.makeWindow();
    window->OnCommand(ID_ACCOUNT_FIRST + 1);
    EXPECT_EQ(theSettings.accountId, 2);
    EXPECT_EQ(QString(theSettings.account.domain), QStringLiteral("home.test"));
    EXPECT_EQ(window->trayTipText(), QStringLiteral("ZUNTA Teb\nHome"));
    window->OnCommand(ID_ACCOUNT_FIRST + 1);
    EXPECT_EQ(theSettings.accountId, 0);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("ZUNTA Teb"));
    EXPECT_EQ(window->trayTipText(), QStringLiteral("ZUNTA Teb"));
}
