// The tab strip with close boxes: where the box is, and what clicks notify.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "ui/CClosableTabCtrl.h"

namespace {

TEST(CClosableTabCtrlTest, CloseBoxRectangleTable)
{
    // The right edge is meant exclusively: QRect::right() gives 99 here. The plain classic box
    // runs from 82 to 98, two pixels short of the edge, while the themed box of a tab that is not
    // last runs from 83 to 100 and touches it.
    const QRect item(0, 0, 100, 20); // right edge at 100
    struct
    {
        const char *name;
        bool selected, themed;
        int index, count;
        int left, width;
    } const table[] = {
        {"classic", false, false, 0, 3, 82, 16},
        {"classic selected", true, false, 0, 3, 81, 16},
        {"themed, not last", false, true, 0, 3, 83, 17},
        {"themed, last", false, true, 2, 3, 81, 17},
        {"themed, only tab", false, true, 0, 1, 81, 17},
        {"themed selected, not last", true, true, 1, 3, 80, 17},
        {"themed selected, last of several: 3 further left", true, true, 2, 3, 78, 17},
        {"themed selected, only tab", true, true, 0, 1, 80, 17},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        // This static overload works from its arguments alone, so the table needs no widget, style
        // or window.
        const QRect box = CClosableTabCtrl::CloseBoxRect(item, row.selected, row.themed, row.index, row.count);
        EXPECT_EQ(box.left(), row.left);
        EXPECT_EQ(box.width(), row.width);
        EXPECT_EQ(box.top(), 2);
        EXPECT_EQ(box.height(), 16);
    }
}

class TabStrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tabs.addTab(QStringLiteral("Alice"));
        tabs.addTab(QStringLiteral("Bob"));
        tabs.addTab(QStringLiteral("Carol"));
        tabs.setCurrentIndex(0);
        tabs.resize(500, 40);
        tabs.show();
        // A fatal failure here keeps the test body from running, so no test clicks on a strip that
        // never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    }

    QPoint boxCentre(int index) { return tabs.CloseBoxRect(index).center(); }

    // Must stay declared before the spies: members are built in this order, and both spies connect
    // to the strip in their initialisers.
    CClosableTabCtrl tabs;
    QSignalSpy closed{&tabs, &CClosableTabCtrl::TabClose};
    QSignalSpy doubleClicked{&tabs, &CClosableTabCtrl::TabDblClk};
};

TEST_F(TabStrip, PressOnCloseBoxThenReleaseElsewhereClosesThatTab)
{
    ASSERT_FALSE(tabs.CloseBoxRect(1).isEmpty());
    // The press only arms the close. The signal is expected at the release, so the count is still
    // 0 in between.
    QTest::mousePress(&tabs, Qt::LeftButton, {}, boxCentre(1));
    EXPECT_EQ(tabs.currentIndex(), 0) << "a press on the close box does not select the tab";
    EXPECT_EQ(closed.count(), 0);
    QTest::mouseRelease(&tabs, Qt::LeftButton, {}, tabs.tabRect(2).center());
    ASSERT_EQ(closed.count(), 1);
    // The argument is the tab that was pressed, 1, although the button came up over tab 2.
    EXPECT_EQ(closed.at(0).at(0).toInt(), 1);

    // A click on the tab beside its close box selects it and closes nothing.
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(2).center() - QPoint(10, 0));
    EXPECT_EQ(tabs.currentIndex(), 2);
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(TabStrip, MiddleClickAnywhereOnATabClosesIt)
{
    // Aims 15 pixels left of the centre, so the click lands on the tab itself and not on its close
    // box.
    QTest::mouseClick(&tabs, Qt::MiddleButton, {}, tabs.tabRect(2).center() - QPoint(15, 0));
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).toInt(), 2);
    // Beyond the last tab there is nothing to close.
    QTest::mouseClick(&tabs, Qt::MiddleButton, {}, QPoint(tabs.width() - 3, 20));
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(TabStrip, DoubleClickOnATabOnlyNotifies)
{
    QTest::mouseDClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(1).center() - QPoint(15, 0));
    ASSERT_EQ(doubleClicked.count(), 1);
    EXPECT_EQ(doubleClicked.at(0).at(0).toInt(), 1);
    EXPECT_EQ(closed.count(), 0);
}

TEST_F(TabStrip, OwnerCanHideATabsCloseBox)
{
    // The strip asks through a bool pointer that the slot fills in. That works because the
    // connection is direct within one thread: the answer is there before the emit returns.
    QObject::connect(&tabs, &CClosableTabCtrl::QueryCloseBox, &tabs, [](int index, bool *noCloseBox) {
        if (index == 1)
            *noCloseBox = true;
    });
    // Tab 1 is unselected, themed and not last of three, so its box would start 17 pixels before
    // the tab's right edge. The static overload still gives that place, whereas the member one
    // returns an empty rectangle once the owner hides the box.
    const QPoint where = CClosableTabCtrl::CloseBoxRect(tabs.tabRect(1), false, true, 1, 3).center();
    EXPECT_TRUE(tabs.CloseBoxRect(1).isEmpty());
    EXPECT_FALSE(tabs.CloseBoxRect(2).isEmpty());
    // Where the hidden box would be, a click is a click on the tab.
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, where);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(tabs.currentIndex(), 1);
}

TEST_F(TabStrip, RightToLeftStripHasItsCloseBoxesOnTheLeft)
{
    tabs.setLayoutDirection(Qt::RightToLeft);
    // Both rectangles are read after the direction change, since mirroring moves the tabs as well
    // as their boxes.
    const QRect item = tabs.tabRect(1);
    const QRect box = tabs.CloseBoxRect(1);
    EXPECT_LT(box.center().x(), item.center().x());
    EXPECT_TRUE(item.contains(box));
    QTest::mousePress(&tabs, Qt::LeftButton, {}, box.center());
    QTest::mouseRelease(&tabs, Qt::LeftButton, {}, box.center());
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).toInt(), 1);
}

TEST_F(TabStrip, DisabledCloseBoxesCloseNothing)
{
    tabs.EnableCloseBoxes(false);
    EXPECT_TRUE(tabs.CloseBoxRect(1).isEmpty());
    // Switching the boxes off also turns off closing by middle click, which does not need a box to
    // aim at.
    QTest::mouseClick(&tabs, Qt::MiddleButton, {}, tabs.tabRect(1).center());
    EXPECT_EQ(closed.count(), 0);
}

TEST_F(TabStrip, HighlightFollowsItsTabAndColoursTheText)
{
    // The mark belongs to the tab and not to the index: inserting before it moves it from 1 to 2,
    // and removing that tab brings it back to 1.
    tabs.SetTabHighlighted(1, true);
    tabs.insertTab(0, QStringLiteral("Dave"));
    EXPECT_FALSE(tabs.IsTabHighlighted(1));
    EXPECT_TRUE(tabs.IsTabHighlighted(2));
    tabs.removeTab(0);
    EXPECT_TRUE(tabs.IsTabHighlighted(1));

    // Some pixel of the highlighted tab's text is dark red.
    const QImage image = tabs.grab().toImage();
    const QRect r = tabs.tabRect(1);
    bool darkRed = false;
    for (int y = r.top(); y <= r.bottom() && !darkRed; ++y) {
        for (int x = r.left(); x <= r.right() && !darkRed; ++x) {
            const QColor c = image.pixelColor(x, y);
            // The limits are loose because text edges are blended with the background; one clearly
            // red pixel is enough, and both loops stop there.
            darkRed = c.red() > 150 && c.green() < 60 && c.blue() < 60;
        }
    }
    EXPECT_TRUE(darkRed);
}

} // namespace
