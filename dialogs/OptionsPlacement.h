#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where the auto-answer options and feature codes open: their top-left
// corner 250 pixels (at 96 dpi) left of and 10 below the mouse pointer,
// moved back inside the available area of the mouse's screen when it would
// reach past an edge.
QPoint OptionsDialogPosition(QPoint mouse, QSize frame, QRect available, int dpi);

// Moves a dialog there for the mouse position given, with its outer size as
// far as it is known (again once its frame is there).
void PlaceOptionsDialog(QWidget *dialog, QPoint mouse);
