// The main window's popup menu and its commands.
#include "ui/MainDlg.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QMenu>
#include <QPushButton>
#include <QUrl>

#include "core/Browser.h"
#include "engine/EngineState.h"
#include "settings/SettingsStore.h"
#include "settings/SipAccount.h"
#include "ui/MainCommands.h"
#include "ui/UiText.h"

using namespace Qt::StringLiterals;

namespace {

// Builds the popup menu from the settings and carries out what is chosen in it. Each item holds
// its command number as action data; MainMenu reads it after the menu closes and hands it to
// OnCommand. Account items use number ranges, from which OnAccountMenu and OnEditAccountMenu
// recover the account.
QAction *AddItem(QMenu *menu, QAction *before, const QString &text, int id)
{
    auto *action = new QAction(text, menu);
    action->setData(id);
    menu->insertAction(before, action);
    return action;
}

// Menu text with its shortcut suffix: the text translated, the suffix not.
QString ItemText(const char16_t *english, const QString &suffix = {})
{
    return UiText(QString::fromUtf16(english)) + suffix;
}

} // namespace

// The caller owns the returned menu and deletes it. Account items are inserted before "Add
// Account...", so they stand above it in the order of their numbers.
QMenu *CmainDlg::BuildMainMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *addAccount = AddItem(menu, nullptr, ItemText(u"Add Account..."), ID_ADD_ACCOUNT);
    auto *editList = new QMenu(ItemText(u"Edit Account"), menu);

    QList<QAction *> accountItems;
    bool anyActive = false;
    for (int i = 1; i <= 100; ++i) {
        SipAccount account;
        // The first number that cannot be read ends the list, so accounts after a gap are not
        // shown.
        if (!theSettings.ReadAccount(i, account))
            break;
        QString text = account.label;
        if (text.isEmpty())
            text = QString(account.username) + u'@' + QString(account.domain);
        // Account numbers start at 1 and commands at ID_ACCOUNT_FIRST: account 3 gets
        // ID_ACCOUNT_FIRST + 2, and OnCommand turns that back into 3.
        QAction *item = AddItem(menu, addAccount, text, ID_ACCOUNT_FIRST + i - 1);
        item->setCheckable(true);
        item->setChecked(i == theSettings.accountId);
        anyActive = anyActive || i == theSettings.accountId;
        accountItems.append(item);
        AddItem(editList, nullptr, text, ID_EDIT_ACCOUNT_FIRST + i - 1);
    }
    // A single account needs no name to tell it apart; its check mark still shows whether it is
    // active.
    if (accountItems.size() == 1)
        accountItems.first()->setText(ItemText(u"Make Active"));

    const QString editText = ItemText(u"Edit Account", u"\tCtrl+M"_s);
    if (accountItems.size() == 1) {
        AddItem(menu, addAccount, editText, ID_EDIT_ACCOUNT_FIRST);
    } else if (accountItems.size() >= 2) {
        menu->insertSeparator(addAccount);
        // With an active account one item is enough, as OnEditAccountMenu then edits that account
        // whatever the number. With none active, the submenu lets the user choose.
        if (anyActive)
            AddItem(menu, addAccount, editText, ID_EDIT_ACCOUNT_FIRST);
        else
            menu->insertMenu(addAccount, editList);
    }
    if (theSettings.enableLocalAccount)
        AddItem(menu, nullptr, ItemText(u"Edit Local Account", u"\tCtrl+L"_s), ID_EDIT_LOCAL_ACCOUNT);
    AddItem(menu, nullptr, ItemText(u"Settings", u"\tCtrl+P"_s), ID_SETTINGS);
    menu->addSeparator();
    AddItem(menu, nullptr, ItemText(u"Shortcuts", u"\tCtrl+S"_s), ID_SHORTCUTS);
    menu->addSeparator();
    QAction *onTop = AddItem(menu, nullptr, ItemText(u"Always on Top"), ID_ALWAYS_ON_TOP);
    onTop->setCheckable(true);
    onTop->setChecked(theSettings.alwaysOnTop);
    QAction *viewLog = AddItem(menu, nullptr, ItemText(u"View Log File"), ID_VIEW_LOG_FILE);
    viewLog->setEnabled(theSettings.enableLog);
    menu->addSeparator();
    AddItem(menu, nullptr, ItemText(u"Visit Website", u"\tCtrl+W"_s), ID_WEBSITE);
    AddItem(menu, nullptr, ItemText(u"Check for Updates"), ID_CHECK_FOR_UPDATES);
    menu->addSeparator();
    AddItem(menu, nullptr, ItemText(u"Help", u"\tv"_s + QString::fromUtf16(SettingsStore::kVersion)), ID_HELP);
    menu->addSeparator();
    AddItem(menu, nullptr, ItemText(u"Exit", u"\tCtrl+Q"_s), ID_EXIT);

    const QList<QAction *> actions = menu->actions();
    if (!actions.isEmpty() && actions.first()->isSeparator())
        menu->removeAction(actions.first());
    // The editing list lives with the menu (deleted together) whether shown or not.
    return menu;
}

void CmainDlg::MainMenu(bool atButton)
{
    QMenu *menu = BuildMainMenu(this);
    const QPoint at = atButton ? m_menuButton->mapToGlobal(QPoint(0, 0)) : QCursor::pos();
    raise();
    activateWindow();
    QAction *chosen = menu->exec(at);
    // The submenu's own action carries no data and a dismissed menu returns null; both give 0,
    // which runs nothing.
    const int id = chosen && chosen->data().isValid() ? chosen->data().toInt() : 0;
    // Deleted before the command runs, with the number already copied out, because the chosen
    // action goes with the menu and ID_EXIT takes down the window that is its parent.
    delete menu;
    if (id)
        OnCommand(id);
}

// Returns whether the number is known, even when its hook is unset and nothing happens. The two
// account ranges are tested first because their numbers are computed and have no case of their
// own.
bool CmainDlg::OnCommand(int id)
{
    if (id >= ID_ACCOUNT_FIRST && id < ID_ACCOUNT_FIRST + 100) {
        OnAccountMenu(id - (ID_ACCOUNT_FIRST - 1));
        return true;
    }
    if (id >= ID_EDIT_ACCOUNT_FIRST && id < ID_EDIT_ACCOUNT_FIRST + 100) {
        OnEditAccountMenu(id);
        return true;
    }
    switch (id) {
    case ID_ADD_ACCOUNT:
        // -1 asks for a new account, while 0 below stands for the local one.
        if (m_hooks.editAccount)
            m_hooks.editAccount(-1, false);
        break;
    case ID_EDIT_LOCAL_ACCOUNT:
        if ((theSettings.enableLocalAccount || theSettings.accountId == 0) && m_hooks.editAccount)
            m_hooks.editAccount(0, false);
        break;
    case ID_SETTINGS:
        if (m_hooks.openSettings)
            m_hooks.openSettings();
        break;
    case ID_SHORTCUTS:
        if (m_hooks.openShortcuts)
            m_hooks.openShortcuts();
        break;
    case ID_ALWAYS_ON_TOP: {
        theSettings.alwaysOnTop = !theSettings.alwaysOnTop;
        restartSaveTimer();
        // Read before the flag changes, because Qt hides a window whose flags are set; a window
        // that was already hidden stays so.
        const bool shown = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, theSettings.alwaysOnTop);
        if (shown)
            show();
        break;
    }
    case ID_VIEW_LOG_FILE:
        if (theSettings.enableLog)
            QDesktopServices::openUrl(QUrl::fromLocalFile(theSettings.logFile));
        break;
    case ID_WEBSITE:
        OpenInBrowser(QStringLiteral(ZT_WEBSITE_URL));
        break;
    case ID_HELP:
        OpenInBrowser(HelpSite() + QStringLiteral("/help"));
        break;
    case ID_EXIT:
        destroyWindow();
        deleteWhenNoBoxIsOpen();
        break;
    case ID_TOGGLE_MIC_MUTE:
        if (m_hooks.toggleMicMute)
            m_hooks.toggleMicMute();
        break;
    case ID_TOGGLE_SPEAKER_MUTE:
        if (m_hooks.toggleSpeakerMute)
            m_hooks.toggleSpeakerMute();
        break;
    case ID_CHECK_FOR_UPDATES:
        if (m_hooks.checkForUpdates)
            m_hooks.checkForUpdates();
        break;
    default:
        // 32787, 40400 to 40499 and anything unknown: nothing.
        return id == ID_NOTHING || (id >= 40400 && id <= 40499);
    }
    return true;
}

// Choosing an account makes it active, and choosing the one whose number is still in accountId
// switches to none. RemoveAccount comes first, while the settings still describe the old account.
void CmainDlg::OnAccountMenu(int n)
{
    if (theSettings.accountId != 0)
        RemoveAccount();
    if (n == theSettings.accountId) {
        theSettings.accountId = 0;
        ClearAccountStatus();
    } else {
        theSettings.accountId = n;
        theSettings.ReadAccount(n, theSettings.account);
    }
    // Needs the new accountId and account, from which the tip is built.
    TrayTip();
    if (m_hooks.updateBottomButtons)
        m_hooks.updateBottomButtons(0);
    theSettings.Save();
    ActivateAccount();
}

void CmainDlg::OnEditAccountMenu(int id)
{
    if (!m_hooks.editAccount)
        return;
    // The active account wins over the number in the command; only without one does the number
    // count, 40100 giving account 1.
    m_hooks.editAccount(theSettings.accountId > 0 ? theSettings.accountId : id - 40099, false);
}
