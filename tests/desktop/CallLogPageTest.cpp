// The call log of the real main window at its default size, as the user sees
// it: the columns at their table widths or the width the user set, each one
// reachable by scrolling, and the magnifier beside the filter box drawn whole.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "DesktopSupport.h"
#include "lists/Calls.h"
#include "lists/SearchIcon.h"
#include "settings/IniFile.h"
#include "ui/CListCtrl_SortItemsEx.h"
#include "ui/MainDlgFixture.h"

using namespace zt::test;
using namespace Qt::StringLiterals;

namespace {

// The box around every pixel that stands out from the background.
QRect drawnBox(const QImage &image, QRgb background)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (colourDistance(image.pixel(x, y), background) > 30)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(CallLogPageTest, ColumnsKeepTheirWidthsWithinReachAndTheFilterIconIsWhole)
{
    // Without stored widths, and with the first column's width stored.
    for (const int storedName : {0, 150}) {
        SCOPED_TRACE(storedName);
        MainDlgFixture f;
        theSettings.callsWidth0 = storedName;
        theSettings.ini().writeString(u"Calls", u"0"_s, u"201;Alice Example;0;1766800000;65;Call Ended"_s);
        theSettings.ini().writeString(u"Calls", u"1"_s, u"202;Bob;2;1766801000;0;Missed Call"_s);
        theSettings.ini().writeString(u"Settings", u"callsLastKey"_s, u"1"_s);
        std::unique_ptr<CmainDlg> window = f.makeWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(settled(window.get(), u"ZUNTA Teb"_s));
        // The user opens the log.
        ASSERT_TRUE(window->SelectTab(1));
        Calls *calls = window->calls();
        ASSERT_NE(calls, nullptr);
        ASSERT_TRUE(waitFor([&] { return calls->isVisible(); }, 5000));
        CListCtrl_SortItemsEx *list = calls->list();

        const int widths[] = {storedName > 0 ? storedName : 160, 100, 135, 70, 120};
        int total = 0;
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(list->columnWidth(i), widths[i]) << "column " << i;
            total += list->columnWidth(i);
        }
        // Columns past the page's edge are reached by scrolling sideways.
        const int viewport = list->viewport()->width();
        if (total > viewport) {
            EXPECT_GE(list->horizontalScrollBar()->maximum(), total - viewport);
        }
        // Showing the log stores nothing.
        EXPECT_EQ(theSettings.callsWidth1, 0);
        EXPECT_EQ(theSettings.callsWidth4, 0);

        // The magnifier: drawn whole inside its place, at its own size.
        const QLabel *icon = calls->findChild<QLabel *>(u"searchIcon"_s);
        ASSERT_NE(icon, nullptr);
        const QRect place = screenRect(icon);
        const QRgb background = icon->palette().color(QPalette::Window).rgb();
        QImage image;
        QRect box;
        ASSERT_TRUE(waitFor(
            [&] {
                image = desktop().grab(place);
                box = drawnBox(image, background);
                return !box.isEmpty();
            },
            5000))
            << "no icon drawn";
        const double side = kSearchIconSize * desktop().dpi() / 96.0;
        EXPECT_GE(box.left(), 1) << "cut at the left";
        EXPECT_GE(box.top(), 1) << "cut at the top";
        EXPECT_LE(box.right(), image.width() - 2) << "cut at the right";
        EXPECT_LE(box.bottom(), image.height() - 2) << "cut at the bottom";
        EXPECT_GE(box.width(), side * 0.75);
        EXPECT_LE(box.width(), side + 1);
        EXPECT_GE(box.height(), side * 0.75);
        EXPECT_LE(box.height(), side + 1);
        // Beside the filter box, inside the window.
        const QRect filter = screenRect(calls->filterEdit());
        EXPECT_LE(place.right(), filter.left());
        EXPECT_TRUE(screenRect(window.get()).contains(place));
        keepScreenshot(desktop().grab(screenRect(window.get())), u"call-log-%1"_s.arg(storedName));
        window.reset();
    }
}
