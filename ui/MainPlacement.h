#pragma once

#include <QRect>
#include <QSize>

// Where the main window and the call/chat window go at start, from the saved
// geometry. A pure computation, so that it can be checked against a table.
struct MainPlacementInput
{
    QRect workArea;       // primary screen's available area
    QRect virtualScreen;  // all screens together
    bool multiMonitor = false;
    int mainX = 0, mainY = 0, mainW = 0, mainH = 0;
    QSize currentOuterSize; // the main window's size before placement
    int extraWidth = 0;     // side panel of shortcuts
    int messagesX = 0, messagesY = 0, messagesW = 0, messagesH = 0;
};

struct MainPlacement
{
    QRect main;
    QRect messages;
    // The call/chat window's position when it was computed (both saved values
    // were 0): it is written back into the settings.
    bool messagesPositionComputed = false;
    int messagesX = 0, messagesY = 0;
};

MainPlacement ComputeMainPlacement(const MainPlacementInput &in);

// Extra pixels for the shortcut panel, at 96 dpi before scaling: height for a
// bottom panel, width for a side panel.
struct ShortcutExtra
{
    int width = 0;
    int height = 0;
};
ShortcutExtra ComputeShortcutExtra(bool enableShortcuts, bool shortcutsBottom, int shortcutCount, int dpi);

// size × dpi / 96, rounded as MulDiv rounds.
int ScaleByDpi(int size, int dpi);
