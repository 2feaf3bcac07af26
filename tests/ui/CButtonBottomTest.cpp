// The bottom-row toggles' faces, and the flat buttons' own colours.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>

#include "ui/CButtonBottom.h"
#include "ui/CButtonEx.h"

namespace {

// Reads one pixel near the top-left corner, away from the caption, from an off-screen rendering,
// so the button need not be shown first.
QColor face(QWidget &button)
{
    return button.grab().toImage().pixelColor(1, 1);
}

void enter(QWidget &button)
{
    // The event is made by hand and delivered synchronously, so the real mouse plays no part and
    // the hover state can be read as soon as this returns.
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), button.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&button, &event);
}

TEST(CButtonBottomTest, FaceFollowsCheckedHoverAndFocus)
{
    CButtonBottom button(QStringLiteral("AA"));
    button.setCheckable(true);
    button.resize(40, 24);
    EXPECT_EQ(face(button), CButtonBottom::kNormalFace);

    enter(button);
    EXPECT_TRUE(button.IsHovered());
    EXPECT_EQ(face(button), CButtonBottom::kHoverFace);

    // Checked outranks hover. No leave event has been sent, so unchecking must bring back the
    // hover face and not the normal one.
    button.setChecked(true);
    EXPECT_EQ(face(button), CButtonBottom::kActiveFace);
    button.setChecked(false);
    EXPECT_EQ(face(button), CButtonBottom::kHoverFace);

    // Losing the focus drops the hover look at once, without a leave event.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(&button, &focusOut);
    EXPECT_FALSE(button.IsHovered());
    EXPECT_EQ(face(button), CButtonBottom::kNormalFace);

    // A pushed button looks active too.
    button.setDown(true);
    EXPECT_EQ(face(button), CButtonBottom::kActiveFace);
}

TEST(CButtonBottomTest, ButtonExKeepsItsOwnersColoursUnderTheMouse)
{
    CButtonEx call(QStringLiteral("Call"));
    call.resize(60, 24);
    call.SetFaceColor(QColor(76, 217, 100));
    call.SetTextColor(Qt::white);
    // Read before the mouse enters as well, so that the second reading shows hover changed
    // nothing.
    EXPECT_EQ(face(call), QColor(76, 217, 100));
    enter(call);
    EXPECT_EQ(face(call), QColor(76, 217, 100));
}

} // namespace
