#pragma once

class QLabel;
class QWidget;

// The magnifier beside the filter box of the call-log and contacts pages:
// 16 pixels at 96 dots per inch, drawn at the screen's density, with a little
// room around it so that no edge of the page cuts it.
inline constexpr int kSearchIconSize = 16;
QLabel *CreateSearchIcon(QWidget *parent);
