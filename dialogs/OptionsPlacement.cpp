/*
 * Computes a position beside the mouse pointer, limits it to the screen's available area and moves
 * the dialog there.
 */
#include "dialogs/OptionsPlacement.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "ui/DialogUnits.h"

QPoint OptionsDialogPosition(QPoint mouse, QSize frame, QRect available, int dpi)
{
    QPoint p(mouse.x() - DialogUnits::Scale(250, dpi), mouse.y() + DialogUnits::Scale(10, dpi));
    if (available.isEmpty())
        return p;
    // QRect::right() is left + width - 1, hence the + 1. The outer max wins for a frame larger
    // than the area, which keeps its top left corner visible.
    p.setX(std::max(available.left(), std::min(p.x(), available.right() + 1 - frame.width())));
    p.setY(std::max(available.top(), std::min(p.y(), available.bottom() + 1 - frame.height())));
    return p;
}

void PlaceOptionsDialog(QWidget *dialog, QPoint mouse)
{
    const QScreen *screen = QGuiApplication::screenAt(mouse);
    if (!screen)
        screen = dialog->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    dialog->move(OptionsDialogPosition(mouse, dialog->frameGeometry().size(), available,
                                       DialogUnits::ScreenDpi(dialog)));
}
