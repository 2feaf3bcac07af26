#pragma once

#include <QIcon>

// The main window's icons by their resource numbers: the program icon 127,
// the notification-area icons 144 (offline) and 180 (missed call), the status
// icons (130 to 192), the Menu button's 165 and the presence images. Drawn
// once on first use and kept; an unknown number gives a grey dot.
QIcon StatusIcon(int id);
