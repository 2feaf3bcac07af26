#pragma once

#include <functional>

#include <QRect>

class QWidget;

// Puts a top-level window so that its outer rectangle, the window manager's
// frame included, is the given one. The frame is known only once the window
// is shown and framed, so the size is set again then, with the real frame;
// until then the frame last seen on any window of the program stands in for it.
// The whole window is kept inside bounds when they are given. keepClient
// keeps the window's own size (the frame comes on top of it) and takes only
// the place from outer: a window without a stored size.
void PlaceWindowFrame(QWidget *window, const QRect &outer, const QRect &bounds = {}, bool keepClient = false);
// The same for a place that depends on the frame: outerFor gives the outer
// rectangle for a frame's extra width and height, and is asked again once the
// real frame is known.
void PlaceWindowFrame(QWidget *window, const std::function<QRect(const QSize &frameExtra)> &outerFor,
                      const QRect &bounds = {}, bool keepClient = false);

// A move of a window placed by PlaceWindowFrame that the placement did not
// make: false while the placement still waits for the frame, and while the
// window stands where the placement last put it.
bool MovedSincePlaced(const QWidget *window);

// The frame last seen around a window of the program: its extra width and
// height (left + right, top + bottom); zero before any window was framed.
QSize KnownFrameExtra();

// A window's outer size as the placement counts it (what is saved, so that a
// saved size places the same window again, also at a fractional scale).
QSize OuterSize(const QWidget *window);
