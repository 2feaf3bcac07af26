/*
 * Drives a real main window through start-up, tab changes, delayed saving, timers, status display,
 * tray clicks and shutdown. Most tests fill theSettings first and then build the window through
 * MainDlgFixture, because the saved tab, the position and the hidden start are taken up while it
 * is built; AfterCreate then shows it unless it starts hidden. Posted messages and timers take
 * effect only while events are handled, so their results are awaited with waitFor and a limit in
 * milliseconds. Message boxes, the program restart and several actions go through replaceable
 * callbacks, which lets a test record them.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <thread>

#include "MainDlgFixture.h"
#include "tests/lists/ListsTestSupport.h"
#include "engine/EngineState.h"
#include "lists/Calls.h"
#include "lists/Contacts.h"
#include "lists/ListsHost.h"
#include "ui/Dialer.h"
#include "ui/MainCommands.h"

using namespace zt::test;

TEST(MainDlgTest, ComesUpWithItsTabsAndTheSavedTab)
{
    MainDlgFixture f;
    // Set before the window is built, since the tab is expected to be current even before
    // AfterCreate.
    theSettings.activeTab = 2;
    auto window = f.makeWindow();
    EXPECT_EQ(theMainDlg, window.get());
    QTabBar *tabs = window->tabControl();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Phone"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Logs"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Contacts"));
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("ZUNTA Teb"));
    ASSERT_EQ(window->codecNames.size(), 28);
    EXPECT_EQ(window->codecNames.first(), std::make_pair(QStringLiteral("opus/48000/2"), QStringLiteral("Opus 24 kHz")));
    EXPECT_TRUE(window->codecNames.contains(std::make_pair(QStringLiteral("G722/16000/1"), QStringLiteral("G.722 16 kHz"))));
    EXPECT_EQ(window->presenceImages().size(), 15);

    // Each tab holds its page.
    EXPECT_EQ(window->page(0), static_cast<QWidget *>(theDialer()));
    EXPECT_NE(theDialer(), nullptr);
    EXPECT_EQ(window->page(1), static_cast<QWidget *>(window->calls()));
    EXPECT_EQ(window->page(2), static_cast<QWidget *>(window->contacts()));

    // A child widget does not count as visible while its window is hidden, so the pages'
    // visibility can be told only after this.
    window->AfterCreate();
    EXPECT_TRUE(waitFor([&] { return window->isVisible(); }, 2000));
    EXPECT_TRUE(window->page(2)->isVisible());
    EXPECT_FALSE(window->page(1)->isVisible());
    window.reset();
    EXPECT_EQ(theMainDlg, nullptr);
}

TEST(MainDlgTest, AFailedSaveOfTheSettingsIsToldOnce)
{
    MainDlgFixture f;
    auto window = f.makeWindow();
    QStringList told;
    // Takes the place of the real box, which would wait for a user, and keeps each text so that
    // the boxes can be counted.
    CmainDlg::messageBoxAnswer = [&](const QString &text) {
        told.append(text);
        return 0x00000400; // OK
    };
    {
        // The block bounds the life of the limit. Both saves fall inside it, yet only one message
        // may come of them.
        FileSizeLimit full(64);
        theSettings.mainX = 321;
        theSettings.Save();
        theSettings.Save();
    }
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Unable to save the settings to ") + theSettings.iniFile))
        << told[0].toStdString();
}

// Call-log entries wait for the delayed save; calls that keep coming every
// second must not put the save off for as long as they last.
TEST(MainDlgTest, ASteadyStreamOfCallLogChangesStillReachesTheDisk)
{
    MainDlgFixture f;
    auto window = f.makeWindow();
    theSettings.Save();
    const QByteArray before = readFile(theSettings.iniFile);
    // The file is watched by its content, so a setting has to differ from the first save;
    // otherwise a second save would write the same bytes and go unnoticed.
    theSettings.mainX = 4321;
    QElapsedTimer clock;
    clock.start();
    bool saved = false;
    // A five-second timer restarted every second would not fire while this goes on. The test
    // passes only if the putting off has a bound that lets a save through in less than 40 seconds.
    while (!saved && clock.elapsed() < 45000) {
        listsHost().RestartSaveTimer(); // as each call-log change does
        // The condition is never true, which makes this a pause of one second in which the
        // window's timers can still run.
        waitFor([] { return false; }, 1000);
        saved = readFile(theSettings.iniFile) != before;
    }
    EXPECT_TRUE(saved) << "nothing written while changes kept coming";
    EXPECT_LT(clock.elapsed(), 40000);
}

// Each change moves the delayed save back to five seconds after it, and the
// save still comes once the changes stop.
TEST(MainDlgTest, ACallLogChangePutsTheDelayedSaveBack)
{
    MainDlgFixture f;
    auto window = f.makeWindow();
    theSettings.Save();
    const QByteArray before = readFile(theSettings.iniFile);
    theSettings.mainX = 4322;
    listsHost().RestartSaveTimer();
    waitFor([] { return false; }, 3000);
    ASSERT_EQ(readFile(theSettings.iniFile), before) << "saved before the five seconds were over";
    QElapsedTimer sinceLast;
    sinceLast.start();
    // If this restart had no effect, the save would come five seconds after the first one, about
    // two seconds from here, and fail the 4500 ms check below.
    listsHost().RestartSaveTimer();
    bool saved = false;
    while (!saved && sinceLast.elapsed() < 20000) {
        // Taken before the file is read, so a slow read cannot make an early save look late.
        const qint64 checked = sinceLast.elapsed();
        saved = readFile(theSettings.iniFile) != before;
        if (saved)
            EXPECT_GE(checked, 4500) << "the later change did not put the save back";
        else
            waitFor([] { return false; }, 200);
    }
    EXPECT_TRUE(saved) << "the save never came";
}

// SelectTab takes an index, or -1 and -2 for one step forward and back, and returns whether the
// shown tab changed. With three tabs, -1 from index 2 leads to 0 and -2 from 0 leads back to 2.
TEST(MainDlgTest, SelectTabWrapsAndReportsChange)
{
    MainDlgFixture f;
    theSettings.activeTab = 2;
    auto window = f.makeWindow();
    EXPECT_TRUE(window->SelectTab(-1)); // next after the last: the first
    EXPECT_EQ(window->tabControl()->currentIndex(), 0);
    EXPECT_EQ(window->previousTab, 2);
    EXPECT_TRUE(window->SelectTab(-2)); // previous before the first: the last
    EXPECT_EQ(window->tabControl()->currentIndex(), 2);
    EXPECT_FALSE(window->SelectTab(2)); // already shown
}

TEST(MainDlgTest, PagesAreShownByTheirTabAndTheChoiceIsSaved)
{
    MainDlgFixture f;
    theSettings.activeTab = 0;
    auto window = f.makeWindow();
    // Bare widgets stand in for the real pages, so that visibility and width are those of the tab
    // handling alone. They have no parent here and are left to the window by SetPage.
    auto *logs = new QWidget;
    auto *contacts = new QWidget;
    window->SetPage(1, logs);
    window->SetPage(2, contacts);
    window->AfterCreate();
    EXPECT_FALSE(logs->isVisible());
    EXPECT_TRUE(window->SelectTabOfPage(logs));
    EXPECT_TRUE(logs->isVisible());
    EXPECT_FALSE(contacts->isVisible());
    EXPECT_EQ(theSettings.activeTab, 1);
    EXPECT_TRUE(window->TimerActive(IDT_SAVE_SETTINGS));
    window->tabControl()->setCurrentIndex(2); // a click on the tab
    EXPECT_TRUE(contacts->isVisible());
    EXPECT_FALSE(logs->isVisible());
    EXPECT_EQ(theSettings.activeTab, 2);
    // The call log page spans the width; it grows with the window.
    const int before = logs->width();
    window->resize(window->width() + 100, window->height() + 50);
    // The page is tied to both sides of the window, so 100 pixels more for the window are 100 more
    // for the page.
    EXPECT_EQ(logs->width(), before + 100);
}

TEST(MainDlgTest, HiddenStart)
{
    struct Case
    {
        const char *commandLine;
        bool iniExisted;
        bool minimizedSetting;
        bool hidden;
    } const cases[] = {
        {"/minimized", false, false, false}, // first start: shown
        {"/minimized", true, false, true},
        {"", true, false, false},
        {"", true, true, true},
    };
    for (const Case &c : cases) {
        // Each case gets a fixture of its own, because a settings file written for one case would
        // spoil the first start of another.
        MainDlgFixture f;
        if (c.iniExisted) {
            // Save creates the file and Load reads it back, after which the store knows that the
            // file existed; without the pair the start counts as the first.
            theSettings.Save();
            theSettings.Load(f.exe, QString());
        }
        // Set after the Load, which would otherwise put the saved value in its place.
        theSettings.minimized = c.minimizedSetting;
        auto window = f.makeWindow(QString::fromLatin1(c.commandLine));
        EXPECT_EQ(window->startHidden, c.hidden) << c.commandLine << " " << c.iniExisted;
        window->AfterCreate();
        EXPECT_EQ(window->isVisible(), !c.hidden) << c.commandLine << " " << c.iniExisted;
    }
}

TEST(MainDlgTest, TimerDispatchIgnoresUnknownIdentifiers)
{
    MainDlgFixture f;
    auto window = f.makeWindow();
    int ringbacks = 0, ipChanges = 0;
    window->hooks().playRingback = [&] { ++ringbacks; };
    window->hooks().handleIpChange = [&] { ++ipChanges; };
    // Mixes numbers with no timer behind them and timers that have nothing to do with the
    // ringback; none of them may reach its hook.
    for (int id : {4242, int(IDT_CONTACTS_BLINK), int(IDT_LEVEL_METER), 0, 3})
        window->OnTimer(id);
    EXPECT_EQ(ringbacks, 0);
    window->OnTimer(IDT_RINGBACK);
    EXPECT_EQ(ringbacks, 1);

    // One-shot timers stop themselves.
    window->SetTimer(IDT_IP_CHANGE, 10);
    EXPECT_TRUE(waitFor([&] { return ipChanges == 1; }, 2000));
    // The count alone would also be 1 after the first tick of a repeating timer; that the timer is
    // no longer active shows that it was stopped.
    EXPECT_FALSE(window->TimerActive(IDT_IP_CHANGE));

    // The delayed save writes the settings file.
    theSettings.activeTab = 1;
    window->SetTimer(IDT_SAVE_SETTINGS, 10);
    EXPECT_TRUE(waitFor([&] { return !window->TimerActive(IDT_SAVE_SETTINGS); }, 2000));
    EXPECT_TRUE(QFile::exists(theSettings.iniFile));
}

TEST(MainDlgTest, LibraryThreadTimerRequestsStartTimersOnTheWindow)
{
    MainDlgFixture f;
    auto window = f.makeWindow();
    int answered = -1;
    window->hooks().answerAutomatically = [&](int call) { answered = call; };
    // The timer carries only its own identifier, so the call to answer must be stored first. The
    // handler passes it to the hook and sets it back to -1, which means that no call waits.
    window->autoAnswerCallId = 3;
    // The thread has ended before the wait begins, so the request was made off the window's thread
    // and has to outlive its sender.
    std::thread([] { SetMainWindowTimer(IDT_AUTO_ANSWER, 20); }).join();
    EXPECT_TRUE(waitFor([&] { return answered == 3; }, 2000));
    EXPECT_EQ(window->autoAnswerCallId.load(), -1);
    EXPECT_FALSE(window->TimerActive(IDT_AUTO_ANSWER));
}

TEST(MainDlgTest, CopyDataWhileTheEngineIsStoppedIsDropped)
{
    MainDlgFixture f;
    auto window = f.makeWindow();
    int runs = 0;
    window->hooks().runCommandLine = [&](const QString &) { ++runs; return true; };
    ASSERT_FALSE(engineState().sipStarted);
    for (int id : {1, 2, 7})
        EXPECT_EQ(window->OnCopyData(id, QStringLiteral("sip:100@127.0.0.1")), 1) << id;
    // Gives a command that had been queued rather than run at once the chance to show up in the
    // count.
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
}

TEST(MainDlgTest, StatusWithoutEngine)
{
    MainDlgFixture f;
    theSettings.enableLocalAccount = false;
    theSettings.accountId = 0;
    auto window = f.makeWindow();
    EXPECT_EQ(window->statusText(), QStringLiteral("ZUNTA Teb"));
    EXPECT_EQ(window->statusIconId(), 140);
    EXPECT_EQ(window->trayIconShown(), 144);
    EXPECT_EQ(window->trayTipText(), QStringLiteral("ZUNTA Teb"));

    f.writeAccount(1, QStringLiteral("Work"), QStringLiteral("100"), QStringLiteral("pbx.test"));
    theSettings.accountId = 1;
    theSettings.ReadAccount(1, theSettings.account);
    theSettings.account.displayName = QStringLiteral("Alice");
    // The text and icon passed in do not win here: with an account chosen and the engine stopped,
    // the window shows "Offline" and icon 153.
    window->SetStatus(QStringLiteral("Connecting..."), 140);
    EXPECT_EQ(window->statusText(), QStringLiteral("Offline"));
    EXPECT_EQ(window->statusIconId(), 153);
    window->TrayTip();
    EXPECT_EQ(window->trayTipText(), QStringLiteral("ZUNTA Teb\nWork\nAlice"));
}

TEST(MainDlgTest, StatusPaneHidesWhenEmpty)
{
    MainDlgFixture f;
    auto window = f.makeWindow();
    window->show();
    window->SetStatusPaneText(QStringLiteral("alice"));
    QLabel *pane = nullptr;
    // The pane is found by its text while it has one. The pointer is kept, since the emptied pane
    // could not be found this way.
    for (QLabel *label : window->findChild<QStatusBar *>()->findChildren<QLabel *>()) {
        if (label->text() == u"alice")
            pane = label;
    }
    ASSERT_NE(pane, nullptr) << "the user name is in a pane of the status bar";
    EXPECT_TRUE(pane->isVisible());
    EXPECT_GT(pane->minimumWidth(), 0);
    window->SetStatusPaneText(QString());
    EXPECT_FALSE(pane->isVisible()) << "an empty pane takes no room in the status bar";
    window->SetStatusPaneText(QStringLiteral("bob"));
    EXPECT_TRUE(pane->isVisible());
}

TEST(MainDlgTest, F4HangsUpOnlyWithoutAlt)
{
    MainDlgFixture f;
    auto window = f.makeWindow();
    window->AfterCreate();
    int hangups = 0;
    CBaseDialog::Actions().hangUpAllCalls = [&] { ++hangups; };
    // Alt+F4 commonly closes a window, so with Alt held the key must not count as a hang-up.
    QTest::keyClick(window.get(), Qt::Key_F4, Qt::AltModifier);
    EXPECT_EQ(hangups, 0);
    QTest::keyClick(window.get(), Qt::Key_F4);
    EXPECT_EQ(hangups, 1);
}

TEST(MainDlgTest, RestartDestroysTheWindowThenStartsTheProgram)
{
    MainDlgFixture f;
    // Released from its owner because the window deletes itself during the restart; a unique_ptr
    // would delete it a second time.
    auto *window = f.makeWindow().release();
    window->AfterCreate();
    QString started;
    bool windowGoneFirst = false;
    bool destroyed = false;
    QObject::connect(window, &CmainDlg::destroyedWindow, [&] { destroyed = true; });
    CmainDlg::restartProgram = [&](const QString &exe) {
        started = exe;
        // Evaluated inside the callback, since the order matters: the window has to be gone at the
        // moment the new program is started, not merely by the end of the test.
        windowGoneFirst = destroyed && !MainWindowExists();
    };
    theSettings.activeTab = 2;
    ASSERT_TRUE(PostMessageToMainWindow(UWM_RESTART));
    EXPECT_TRUE(waitFor([&] { return !started.isEmpty(); }, 2000));
    EXPECT_EQ(started, theSettings.exeFile);
    EXPECT_TRUE(windowGoneFirst);
    // The settings were saved on the way out.
    SettingsStore reread;
    reread.Load(f.exe, QString());
    EXPECT_EQ(reread.activeTab, 2);
    EXPECT_TRUE(waitFor([] { return theMainDlg == nullptr; }, 2000)); // deleted itself
    // The callback refers to local variables of this test and must not outlast them.
    CmainDlg::restartProgram = nullptr;
}

TEST(MainDlgTest, MessagesOfTheWindowItself)
{
    MainDlgFixture f;
    auto window = f.makeWindow();
    window->AfterCreate();
    ASSERT_TRUE(PostMessageToMainWindow(UWM_ADDR_CHANGED));
    EXPECT_TRUE(waitFor([&] { return window->TimerActive(IDT_IP_CHANGE); }, 2000));

    QStringList ran;
    window->hooks().runCommandLine = [&](const QString &line) {
        ran << line;
        return false;
    };
    ASSERT_TRUE(PostToMainWindow(std::make_unique<TextMessageEvent>(UWM_RUN_COMMAND_LINE, 0, QStringLiteral("/answer"))));
    EXPECT_TRUE(waitFor([&] { return ran == QStringList{QStringLiteral("/answer")}; }, 2000));

    // A close from the window manager only hides.
    ASSERT_TRUE(window->isVisible());
    window->close();
    EXPECT_FALSE(window->isVisible());
    // Hiding leaves the object alive and still registered as the main window.
    EXPECT_EQ(theMainDlg, window.get());
    // The notification-area icon brings it back; a second click hides it.
    window->OnTrayNotify(CmainDlg::kTrayIconId, 514);
    EXPECT_TRUE(window->isVisible());
    window->OnTrayNotify(CmainDlg::kTrayIconId, 514);
    EXPECT_FALSE(window->isVisible());
    // Set by hand, so that opening the call log can be seen to clear it.
    window->missedCallMark = true;
    window->OnTrayNotify(0, 1029); // balloon clicked: shown with the call log
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->tabControl()->currentIndex(), 1);
    EXPECT_FALSE(window->missedCallMark);
}

TEST(MainDlgTest, MovingAndSizingTheShownWindowIsSavedLater)
{
    MainDlgFixture f;
    theSettings.mainX = 300;
    theSettings.mainY = 200;
    auto window = f.makeWindow();
    EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(300, 200));
    window->AfterCreate();
    // Showing the window may itself have asked for a save. With the timer stopped here, an active
    // one further down comes from the move.
    window->KillTimer(IDT_SAVE_SETTINGS);
    window->move(320, 240);
    EXPECT_TRUE(waitFor([&] { return theSettings.mainX == 320 && theSettings.mainY == 240; }, 2000));
    EXPECT_TRUE(window->TimerActive(IDT_SAVE_SETTINGS));
    window->resize(window->width() + 40, window->height() + 30);
    // The stored size is that of the frame, with its borders, not that of the area inside.
    EXPECT_TRUE(waitFor([&] { return theSettings.mainW == window->frameGeometry().width(); }, 2000));
    EXPECT_EQ(theSettings.mainH, window->frameGeometry().height());
    // Smaller than the first size is not allowed.
    window->resize(50, 50);
    EXPECT_GE(window->width(), window->minimumWidth());
    // Makes the check before it mean something: with a minimum of 50 or less the resize would
    // simply have been obeyed.
    EXPECT_GT(window->minimumWidth(), 50);
}

// A link the library cannot call from a second start ("sip:123" through the
// local account, no account 1) raises "Account or credentials not found.":
// the box comes after the answer, so the sender never waits for the user, and
// "Exit" while it is open ends the window with its save, the box going with it.
TEST(MainDlgTest, BoxFromAHandOverComesAfterTheAnswer)
{
    MainDlgFixture f;
    theSettings.sourcePort = freeUdpPort();
    theSettings.enableLocalAccount = false;
    theSettings.accountId = 0;
    // The window deletes itself on exit, so no owner may hold it; the QPointer turns null at that
    // moment and tells the test.
    const QPointer<CmainDlg> window = f.makeWindow().release();
    CmainDlg::messageBoxAnswer = nullptr; // real boxes, on the offscreen screen
    window->AfterCreate();
    ASSERT_TRUE(engineState().sipStarted);

    bool answered = false, boxBeforeAnswer = false, destroyed = false;
    QString shown;
    QObject::connect(window, &CmainDlg::destroyedWindow, window, [&] { destroyed = true; });
    // Runs inside the box's own loop once it is open.
    QTimer poll;
    // A modal box runs an event loop of its own, in which this timer keeps ticking. A tick without
    // a box does nothing, and once a text is stored the later ticks do nothing either, so the exit
    // command is sent once.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !shown.isEmpty())
            return;
        shown = box->text();
        boxBeforeAnswer = !answered;
        // Changed while the box is open, so that the value in the file proves a save made on the
        // way out.
        theSettings.activeTab = 2;
        window->OnCommand(ID_EXIT);
        // A box opened inside OnCopyData would keep that call from returning. Closing it lets the
        // test go on and fail by its checks instead of hanging.
        if (boxBeforeAnswer)
            box->accept(); // the old way: let the handler return
    });
    poll.start(10);

    EXPECT_EQ(window->OnCopyData(1, QStringLiteral("sip:123")), 0);
    answered = true;
    EXPECT_TRUE(waitFor([&] { return window.isNull(); }, 10000));
    EXPECT_FALSE(boxBeforeAnswer);
    EXPECT_EQ(shown, QStringLiteral("Account or credentials not found."));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(theMainDlg, nullptr);
    SettingsStore reread;
    reread.Load(f.exe, QString());
    EXPECT_EQ(reread.activeTab, 2);
}
