// The dialog base: anchored resizing from the first rectangles, the minimum
// size, and the program-wide keys that act on the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include "ui/CBaseDialog.h"
#include "ui/DialogTemplate.h"

namespace {

// Stands in for a real dialog: it records what the base class asks of it and does nothing else.
// Each command is reported as handled.
class TestDialog final : public CBaseDialog
{
public:
    using CBaseDialog::CBaseDialog;

    void FocusPage() override { ++focusPageCalls; }
    bool SelectTab(int n, QTabBar *) override
    {
        // The request is noted even when hasTabs is false, so a test can tell "asked and declined"
        // from "not asked".
        selectTabCalls.append(n);
        return hasTabs;
    }
    bool OnCommand(int id) override
    {
        commands.append(id);
        return true;
    }

    // The answer SelectTab gives. False means there are no tabs to switch here, and the key may go
    // on to the main window.
    bool hasTabs = true;
    int focusPageCalls = 0;
    QList<int> selectTabCalls;
    QList<int> commands;
};

struct AnchorCase
{
    const char *name;
    // Percentages of the dialog's growth: the move values shift the child, the size values stretch
    // it.
    int xMove, yMove, xSize, ySize;
    // Growth of the dialog in pixels from its first size of 300 x 200.
    int dx, dy;
    QRect expected; // from the first rectangle 10, 20, 50 x 30
};

// Each edge is the first value plus growth times percentage, cut to whole pixels. For 40/40/20/20
// and a growth of 100 x 50, x is 10 + 40, y is 20 + 20, the width 50 + 20 and the height 30 + 10.
TEST(CBaseDialogTest, AnchoredChildrenFollowEachResizeFromTheirFirstRectangle)
{
    const AnchorCase cases[] = {
        {"fixed", 0, 0, 0, 0, 100, 50, QRect(10, 20, 50, 30)},
        {"follows right edge", 100, 0, 0, 0, 100, 50, QRect(110, 20, 50, 30)},
        {"follows bottom edge", 0, 100, 0, 0, 100, 50, QRect(10, 70, 50, 30)},
        {"stretches with width", 0, 0, 100, 0, 100, 50, QRect(10, 20, 150, 30)},
        {"stretches with height", 0, 0, 0, 100, 100, 50, QRect(10, 20, 50, 80)},
        {"all four edges", 0, 0, 100, 100, 100, 50, QRect(10, 20, 150, 80)},
        {"status bar", 0, 100, 100, 0, 100, 50, QRect(10, 70, 150, 30)},
        {"dialer page 40/40/20/20", 40, 40, 20, 20, 100, 50, QRect(50, 40, 70, 40)},
        {"half of 3 pixels truncates to 1", 50, 50, 50, 50, 3, 3, QRect(11, 21, 51, 31)},
        {"half of 103 pixels truncates to 51", 50, 0, 0, 0, 103, 0, QRect(61, 20, 50, 30)},
        {"unchanged size", 100, 100, 100, 100, 0, 0, QRect(10, 20, 50, 30)},
    };
    for (const AnchorCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestDialog dialog;
        // Dialog and child get their first sizes before OnInitDialog and the anchoring, because
        // later positions are worked out from these.
        dialog.resize(300, 200);
        auto *child = new QPushButton(&dialog);
        child->setGeometry(10, 20, 50, 30);
        // AnchorControl finds the child by this id; the tests below pass the widget itself to
        // AnchorWindow.
        DialogTemplate::SetControlId(child, 1234);
        dialog.OnInitDialog();
        dialog.AnchorControl(1234, c.xMove, c.yMove, c.xSize, c.ySize);
        // Qt holds back the resize event of a hidden widget until it is shown. With the dialog
        // visible, the children are already placed when resize returns.
        dialog.show();

        dialog.resize(300 + c.dx, 200 + c.dy);
        EXPECT_EQ(child->geometry(), c.expected);
        // Back to the first size: exactly the first rectangle again.
        dialog.resize(300, 200);
        EXPECT_EQ(child->geometry(), QRect(10, 20, 50, 30));
    }
}

TEST(CBaseDialogTest, ShrinkingAfterGrowingRecomputesFromTheFirstRectangle)
{
    TestDialog dialog;
    dialog.resize(300, 200);
    auto *child = new QPushButton(&dialog);
    child->setGeometry(10, 20, 50, 30);
    dialog.OnInitDialog();
    dialog.AnchorWindow(child, 50, 50, 50, 50);
    dialog.show();
    // Runs from 333 x 233 down to 303 x 203 in steps of 5. Adding up the halves step by step would
    // drift: 16 for the first 33 pixels, then six times 2 off, leaves x at 14 instead of 11.
    for (int step = 0; step < 7; ++step) {
        dialog.resize(300 + 33 - step * 5, 200 + 33 - step * 5); // odd sizes
    }
    dialog.resize(303, 201);
    // Growth is now 3 x 1 pixels. Half of that, truncated, is 1 x 0, so x and width gain one pixel
    // while y and height stay.
    EXPECT_EQ(child->geometry(), QRect(11, 20, 51, 30));
}

TEST(CBaseDialogTest, MinimumSizeIsTheSizeAtFirstInitialisation)
{
    TestDialog dialog;
    dialog.resize(300, 200);
    dialog.OnInitDialog();
    dialog.show();
    // Both dimensions are below the first size, so both are held at it. In the next resize only
    // the height is too small, and the width of 400 is kept.
    dialog.resize(120, 80);
    EXPECT_EQ(dialog.size(), QSize(300, 200));
    dialog.resize(400, 150);
    EXPECT_EQ(dialog.size(), QSize(400, 200));

    // A second initialisation takes the client size anew but keeps the minimum.
    dialog.resize(500, 300);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.InitialClientSize(), QSize(500, 300));
    // Smaller than the second client size but above the minimum of 300 x 200. Had the second
    // initialisation raised the minimum to 500 x 300, this resize would be held there.
    dialog.resize(310, 210);
    EXPECT_EQ(dialog.size(), QSize(310, 210));
}

TEST(CBaseDialogTest, RemovedAnchorAndDestroyedChildStayPut)
{
    TestDialog dialog;
    dialog.resize(300, 200);
    auto *kept = new QPushButton(&dialog);
    kept->setGeometry(10, 20, 50, 30);
    auto *removed = new QPushButton(&dialog);
    removed->setGeometry(70, 20, 50, 30);
    auto *destroyed = new QPushButton(&dialog);
    destroyed->setGeometry(130, 20, 50, 30);
    dialog.OnInitDialog();
    dialog.AnchorWindow(kept, 100, 0, 0, 0);
    dialog.AnchorWindow(removed, 100, 0, 0, 0);
    dialog.AnchorWindow(destroyed, 100, 0, 0, 0);
    dialog.RemoveAnchor(removed);
    // Deleted after it was anchored and before the resize, so placing the children has to cope
    // with one that no longer exists.
    delete destroyed;
    dialog.show();
    dialog.resize(340, 200);
    EXPECT_EQ(kept->geometry(), QRect(50, 20, 50, 30));
    EXPECT_EQ(removed->geometry(), QRect(70, 20, 50, 30));
    // Three children were anchored and two entries remain, so removal and deletion do not each
    // take an entry away.
    EXPECT_EQ(dialog.Anchors().size(), 2);
}

TEST(CBaseDialogTest, ChildInsideAContainerIsPlacedInItsParentsCoordinates)
{
    TestDialog dialog;
    dialog.resize(300, 200);
    auto *container = new QWidget(&dialog);
    container->setGeometry(20, 30, 260, 160);
    auto *child = new QPushButton(container);
    child->setGeometry(5, 10, 50, 30); // 25, 40 in the dialog
    dialog.OnInitDialog();
    dialog.AnchorWindow(child, 100, 100, 0, 0);
    dialog.show();
    dialog.resize(340, 220);
    // The growth of 40 x 20 is added to 5, 10 inside the container, which is not anchored and
    // stays put. Dialog coordinates applied directly would have given 65, 60.
    EXPECT_EQ(child->geometry(), QRect(45, 30, 50, 30));
}

// Positions count from the right edge here. The far child starts 300 - 10 - 50 = 240 from it and
// moves to 340, which is x = 400 - 340 - 50 = 10 again. The origin child stays 10 from the right,
// so its x becomes 400 - 10 - 50 = 340.
TEST(CBaseDialogTest, RightToLeftDialogAnchorsToTheMirroredEdges)
{
    TestDialog dialog;
    dialog.setLayoutDirection(Qt::RightToLeft);
    dialog.resize(300, 200);
    // Physically at the left edge: in a mirrored dialog that is the far edge.
    auto *farEdge = new QPushButton(&dialog);
    farEdge->setGeometry(10, 20, 50, 30);
    // Physically at the right edge: the mirrored origin.
    auto *origin = new QPushButton(&dialog);
    origin->setGeometry(240, 20, 50, 30);
    auto *stretched = new QPushButton(&dialog);
    stretched->setGeometry(100, 60, 100, 30);
    dialog.OnInitDialog();
    dialog.AnchorWindow(farEdge, 100, 0, 0, 0);
    dialog.AnchorWindow(origin, 0, 0, 0, 0);
    dialog.AnchorWindow(stretched, 0, 0, 100, 0);
    dialog.show();
    dialog.resize(400, 200);
    EXPECT_EQ(farEdge->geometry(), QRect(10, 20, 50, 30));
    EXPECT_EQ(origin->geometry(), QRect(340, 20, 50, 30));
    // The distance of 100 from the right edge stays and the width grows to 200, so the left edge
    // is at 400 - 100 - 200 = 100.
    EXPECT_EQ(stretched->geometry(), QRect(100, 60, 200, 30));
}

// The main window with its Menu button and a page, a popup it owns, and a
// window of its own without the main window as parent.
class GlobalKeys : public ::testing::Test
{
protected:
    // Builds the windows, registers the main one and the actions, then shows it and puts the focus
    // in the page. Tests start with the keyboard in pageEdit and all counters at zero.
    void SetUp() override
    {
        main.resize(300, 400);
        menu = new QPushButton(QStringLiteral("Menu"), &main);
        menu->setGeometry(250, 2, 40, 20);
        // With this id the button is the one that Alt and F10 move the focus to.
        DialogTemplate::SetControlId(menu, CBaseDialog::IDC_MENU_BUTTON);
        // Qt::Widget makes the page a plain child inside the main window. The popup below is
        // created without that flag and is a window of its own with the main window as parent.
        page = new TestDialog(&main, Qt::Widget);
        page->setGeometry(0, 30, 300, 370);
        // Without tabs of its own the page leaves Ctrl+Tab to the main window.
        page->hasTabs = false;
        pageEdit = new QLineEdit(page);
        popup = new TestDialog(&main);
        popupEdit = new QLineEdit(popup);
        pageEdit->setGeometry(10, 10, 200, 24);
        CBaseDialog::SetMainDialog(&main);
        other.resize(200, 100);
        otherEdit = new QLineEdit(&other);

        auto &actions = CBaseDialog::Actions();
        // The actions are shared by the whole program and these lambdas hold the fixture's
        // address, so TearDown has to clear them before the fixture goes.
        actions.answerRingingCall = [this] { ++answered; };
        actions.hangUpAllCalls = [this] { ++hungUp; };
        actions.openHelp = [this] { ++help; };

        main.OnInitDialog();
        main.show();
        main.activateWindow();
        // A widget reports the focus only while its window is active, so the focus checks have to
        // wait for this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
        pageEdit->setFocus();
        ASSERT_TRUE(pageEdit->hasFocus());
        ASSERT_FALSE(page->isWindow());
        // The two edits are watched, the popup's edit and the Menu button are not. Keys sent to
        // those do not show in seen.presses.
        pageEdit->installEventFilter(&seen);
        otherEdit->installEventFilter(&seen);
    }

    void TearDown() override
    {
        // Both the actions and the main dialog pointer outlive a single test. Left in place, they
        // would refer to a destroyed fixture in the next one.
        CBaseDialog::Actions() = {};
        CBaseDialog::SetMainDialog(nullptr);
    }

    // Counts the key presses (of keys other than modifiers) that reach a control.
    struct SeenKeys final : QObject
    {
        int presses = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() != QEvent::KeyPress)
                return false;
            const int key = static_cast<QKeyEvent *>(event)->key();
            // QTest sends a press of the modifier itself before the key, so Ctrl+A would otherwise
            // count as two.
            if (key != Qt::Key_Control && key != Qt::Key_Shift && key != Qt::Key_Alt && key != Qt::Key_Meta)
                ++presses;
            // Lets the event go on, so watching does not change what the control does with it.
            return false;
        }
    };

    TestDialog main;
    // The raw pointers are children of main or other, directly or through the page and popup, and
    // Qt deletes them with their parents.
    QPushButton *menu = nullptr;
    TestDialog *page = nullptr;
    QLineEdit *pageEdit = nullptr;
    TestDialog *popup = nullptr; // owned by the main window, with tabs of its own
    QLineEdit *popupEdit = nullptr;
    TestDialog other;
    QLineEdit *otherEdit = nullptr;
    SeenKeys seen;
    int answered = 0;
    int hungUp = 0;
    int help = 0;
};

TEST_F(GlobalKeys, CtrlLetterPostsItsCommandToTheMainWindow)
{
    struct
    {
        Qt::Key key;
        int command;
    } const table[] = {
        {Qt::Key_M, 40100}, {Qt::Key_L, 32808}, {Qt::Key_P, 32789},      {Qt::Key_S, 32798},
        {Qt::Key_Q, 32784}, {Qt::Key_I, 32802}, {Qt::Key_QuoteLeft, 32802}, {Qt::Key_O, 32803},
        {Qt::Key_W, 32791},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.command);
        main.commands.clear();
        seen.presses = 0;
        QTest::keyPress(pageEdit, row.key, Qt::ControlModifier);
        EXPECT_EQ(seen.presses, 0) << "the key is consumed";
        // The command waits in the event queue, so it arrives after the key event is finished and
        // shows up only once processEvents has run.
        EXPECT_TRUE(main.commands.isEmpty()) << "posted, not sent";
        QCoreApplication::processEvents();
        EXPECT_EQ(main.commands, QList<int>{row.command});
        // The page is a dialog of the same base and holds the focus, yet the command goes past it.
        EXPECT_TRUE(page->commands.isEmpty());
    }
    // From a window that is not the main window's: still the main window.
    main.commands.clear();
    QTest::keyPress(otherEdit, Qt::Key_P, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(main.commands, QList<int>{32789});
}

TEST_F(GlobalKeys, AltOrNoCtrlMakesNoCommand)
{
    QTest::keyPress(pageEdit, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyPress(pageEdit, Qt::Key_Q, Qt::NoModifier);
    QTest::keyPress(pageEdit, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(main.commands.isEmpty());
    // One for each key: Alt besides Ctrl, no Ctrl at all, and a letter without a command all reach
    // the edit as ordinary input.
    EXPECT_EQ(seen.presses, 3);
}

TEST_F(GlobalKeys, CtrlTabSwitchesTheMainWindowsTabFromItsPages)
{
    QTest::keyPress(pageEdit, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyPress(pageEdit, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    // Qt may report Shift+Tab as Backtab, so both forms must step backwards. The base asks for -1
    // for the next tab and -2 for the previous one.
    QTest::keyPress(pageEdit, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(main.selectTabCalls, (QList<int>{-1, -2, -2}));
    EXPECT_EQ(seen.presses, 0);

    // A window of the main window with tabs of its own switches those.
    main.selectTabCalls.clear();
    QTest::keyPress(popupEdit, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(popup->selectTabCalls, QList<int>{-1});
    EXPECT_TRUE(main.selectTabCalls.isEmpty());
    popup->hasTabs = false; // nothing to switch: the main window's tabs then
    QTest::keyPress(popupEdit, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(main.selectTabCalls, QList<int>{-1});

    // A window the main window does not own keeps Ctrl+Tab to itself.
    QTest::keyPress(otherEdit, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(main.selectTabCalls.size(), 1);
    // Although it would answer that it has tabs, this window is not even asked.
    EXPECT_TRUE(other.selectTabCalls.isEmpty());
    EXPECT_EQ(seen.presses, 1);
}

// Ctrl leaves both keys to the control and Shift makes no difference. Alt separates them: F2 still
// answers, F4 no longer hangs up.
TEST_F(GlobalKeys, F2AnswersAndF4HangsUpOnlyWithoutAlt)
{
    struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int answered, hungUp;
        bool consumed;
    } const table[] = {
        {Qt::Key_F2, Qt::NoModifier, 1, 0, true},
        {Qt::Key_F2, Qt::AltModifier, 1, 0, true},
        {Qt::Key_F2, Qt::ShiftModifier, 1, 0, true},
        {Qt::Key_F2, Qt::ControlModifier, 0, 0, false},
        {Qt::Key_F4, Qt::NoModifier, 0, 1, true},
        {Qt::Key_F4, Qt::ShiftModifier, 0, 1, true},
        {Qt::Key_F4, Qt::AltModifier, 0, 0, false}, // closes the window instead
        {Qt::Key_F4, Qt::ControlModifier, 0, 0, false},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(testing::Message() << row.key << " " << row.modifiers.toInt());
        answered = hungUp = seen.presses = 0;
        QTest::keyPress(pageEdit, row.key, row.modifiers);
        EXPECT_EQ(answered, row.answered);
        EXPECT_EQ(hungUp, row.hungUp);
        // A consumed key does not get as far as the edit's own filter; any other counts exactly
        // once.
        EXPECT_EQ(seen.presses, row.consumed ? 0 : 1);
    }
    // Also in a window that is not the main window's, and with nothing to
    // answer the key is still taken.
    answered = hungUp = seen.presses = 0;
    QTest::keyPress(otherEdit, Qt::Key_F4);
    EXPECT_EQ(hungUp, 1);
    CBaseDialog::Actions().answerRingingCall = nullptr;
    QTest::keyPress(otherEdit, Qt::Key_F2);
    // Covers both keys sent to this edit: F4 with its action and F2 with none set.
    EXPECT_EQ(seen.presses, 0);
}

TEST_F(GlobalKeys, AltAndF10MoveTheFocusToTheMenuButtonAndBack)
{
    // The release of Alt moves the focus, not the press, so the release is sent alone.
    QTest::keyRelease(pageEdit, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_TRUE(menu->hasFocus());

    // F10 on the Menu button gives the keyboard back to the page.
    QTest::keyPress(menu, Qt::Key_F10);
    // FocusPage merely counts in TestDialog, so the focus is still on the button and the test
    // moves it back by hand below.
    EXPECT_EQ(main.focusPageCalls, 1);

    pageEdit->setFocus();
    QTest::keyPress(pageEdit, Qt::Key_F10);
    EXPECT_TRUE(menu->hasFocus());
    EXPECT_EQ(seen.presses, 0);

    // Alt released again while the Menu button has the focus keeps it there.
    QTest::keyRelease(menu, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_TRUE(menu->hasFocus());
    // Unlike F10, Alt does not toggle: no further request to focus the page has been made.
    EXPECT_EQ(main.focusPageCalls, 1);

    // With Ctrl held neither key moves the focus.
    pageEdit->setFocus();
    QTest::keyRelease(pageEdit, Qt::Key_Alt, Qt::ControlModifier);
    QTest::keyPress(pageEdit, Qt::Key_F10, Qt::ControlModifier);
    EXPECT_TRUE(pageEdit->hasFocus());
}

TEST_F(GlobalKeys, EscapeOnTheMenuButtonFocusesThePageOnlyThere)
{
    menu->setFocus();
    QTest::keyPress(menu, Qt::Key_Escape);
    EXPECT_EQ(main.focusPageCalls, 1);

    // Elsewhere Esc goes on to the window's own handling.
    pageEdit->setFocus();
    QTest::keyPress(pageEdit, Qt::Key_Escape);
    EXPECT_EQ(main.focusPageCalls, 1);
    // The key arrived at the edit, which shows that Esc was not taken on the way.
    EXPECT_EQ(seen.presses, 1);
}

TEST_F(GlobalKeys, EscapeAndEnterNeverHideAPage)
{
    // A line edit does not use up Esc or Return, so both climb to the page. Hiding it as a dialog
    // would leave an empty area in the main window.
    QTest::keyClick(pageEdit, Qt::Key_Escape);
    QTest::keyClick(pageEdit, Qt::Key_Return);
    EXPECT_TRUE(page->isVisible());
    // A window of its own still ends with Esc.
    other.show();
    QTest::keyClick(otherEdit, Qt::Key_Escape);
    EXPECT_FALSE(other.isVisible());
}

TEST_F(GlobalKeys, F1OpensTheHelpPage)
{
    QTest::keyPress(pageEdit, Qt::Key_F1);
    QTest::keyPress(otherEdit, Qt::Key_F1);
    EXPECT_EQ(help, 2);
    EXPECT_EQ(seen.presses, 0);
}

TEST_F(GlobalKeys, NoMainWindowTakesCommandKeysWithoutActing)
{
    // The main window still exists and is visible; only its registration is gone. Ctrl+M is taken
    // all the same, but there is nobody to post the command to.
    CBaseDialog::SetMainDialog(nullptr);
    QTest::keyPress(otherEdit, Qt::Key_M, Qt::ControlModifier);
    QTest::keyPress(otherEdit, Qt::Key_Tab, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(main.commands.isEmpty());
    EXPECT_TRUE(main.selectTabCalls.isEmpty());
    EXPECT_EQ(seen.presses, 1); // Ctrl+Tab stays with the window
}

} // namespace
