// The shortcut buttons of the real main window as the user sees them: rows of
// their own height in the bottom panel, the side panel's height shared out
// among its buttons, a button face drawn, and a face that answers the mouse
// pointer.
#include <gtest/gtest.h>

#include <cmath>

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include "DesktopSupport.h"
#include "settings/IniFile.h"
#include "settings/Shortcut.h"
#include "ui/Dialer.h"
#include "ui/MainDlgFixture.h"

using namespace zt::test;
using namespace Qt::StringLiterals;

namespace {

// A drawn face has an outline: along the row through the button's middle, a
// pixel near its left edge stands out from the page's background.
bool edgeStandsOut(const QImage &screen, const QRect &screenArea, const QRect &button, QRgb background)
{
    const int y = button.center().y() - screenArea.top();
    for (int x = button.left(); x <= button.left() + 2; ++x)
        if (colourDistance(screen.pixel(x - screenArea.left(), y), background) > 30)
            return true;
    return false;
}

struct Layout
{
    bool bottom;
    int count;
};

} // namespace

TEST(ShortcutButtonsTest, RowsOfTheirOwnHeightWithAFaceThatAnswersTheMouse)
{
    const Layout layouts[] = {{false, 1}, {false, 2}, {false, 8}, {true, 1}, {true, 2}, {true, 8}};
    const double rowAtDpi = 25.0 * desktop().dpi() / 96;
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(std::string(layout.bottom ? "bottom, " : "side, ") + std::to_string(layout.count));
        MainDlgFixture f;
        theSettings.enableShortcuts = true;
        theSettings.shortcutsBottom = layout.bottom;
        shortcutList.clear();
        for (int i = 0; i < layout.count; ++i) {
            Shortcut s;
            s.label = u"Speed %1"_s.arg(i);
            s.number = QString::number(200 + i);
            s.type = u"call"_s;
            s.number2 = i == 1 ? u"300"_s : QString(); // one toggle among them
            theSettings.ini().writeString(u"Shortcuts", QString::number(i), FormatShortcut(s));
        }
        std::unique_ptr<CmainDlg> window = f.makeWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(settled(window.get(), u"ZUNTA Teb"_s));
        Dialer *dialer = theDialer();
        ASSERT_NE(dialer, nullptr);
        const QList<QPointer<QPushButton>> buttons = dialer->shortcutButtons();
        ASSERT_EQ(buttons.size(), layout.count);

        // Geometry, in the page's own pixels and on the screen.
        const int perRow = layout.bottom && layout.count > 4 ? 2 : 1;
        const int rowHeight = buttons[0]->height();
        for (int i = 0; i < buttons.size(); ++i) {
            const QPushButton *b = buttons[i];
            if (layout.bottom) {
                EXPECT_LE(std::abs(screenRect(b).height() - rowAtDpi), 1.0)
                    << "button " << i << " is " << screenRect(b).height() << " px high";
            } else {
                EXPECT_EQ(b->height(), rowHeight) << "button " << i;
            }
            EXPECT_TRUE(dialer->rect().contains(b->geometry())) << "button " << i << " leaves the page";
            const int row = i / perRow;
            EXPECT_EQ(b->y(), buttons[0]->y() + row * rowHeight) << "button " << i << " leaves a gap or overlaps";
            if (perRow == 2 && i % 2 == 1) {
                EXPECT_EQ(b->x(), buttons[i - 1]->geometry().right() + 1);
            }
        }
        if (!layout.bottom) {
            // A column right of the keypad over the page's whole height (a
            // few dialog units and the rounding of the division left over).
            const int column = buttons.last()->geometry().bottom() - buttons[0]->y() + 1;
            EXPECT_GE(column, dialer->height() - layout.count - 12) << "the column is " << column << " px high";
            EXPECT_GE(buttons[0]->x(), dialer->width() - window->extraWidth - 12);
        }

        // A face is drawn: its outline stands out from the page.
        const QRect page = screenRect(dialer);
        const QRgb background = dialer->palette().color(QPalette::Window).rgb();
        QImage screen;
        ASSERT_TRUE(waitFor(
            [&] {
                screen = desktop().grab(page);
                return edgeStandsOut(screen, page, screenRect(buttons[0]), background);
            },
            5000))
            << "the first button has no face";
        for (int i = 1; i < buttons.size(); ++i)
            EXPECT_TRUE(edgeStandsOut(screen, page, screenRect(buttons[i]), background)) << "button " << i;
        keepScreenshot(screen, u"shortcuts-%1-%2"_s.arg(layout.bottom ? u"bottom"_s : u"side"_s).arg(layout.count));

        // The mouse over a button changes its face.
        const QRect last = screenRect(buttons.last());
        ASSERT_TRUE(desktop().mouseMove(page.topLeft() + QPoint(2, 2)));
        ASSERT_TRUE(waitFor([&] { return !buttons.last()->underMouse(); }, 5000));
        QCoreApplication::processEvents();
        const QImage before = desktop().grab(last);
        ASSERT_TRUE(desktop().mouseMove(last.center()));
        EXPECT_TRUE(waitFor(
            [&] { return buttons.last()->underMouse() && differingPixels(before, desktop().grab(last)) > last.width(); },
            5000))
            << "hovering does not change the button: under the mouse " << buttons.last()->underMouse() << ", "
            << differingPixels(before, desktop().grab(last)) << " pixels changed";
        window.reset();
    }
}
