#pragma once

#include <optional>

// Milliseconds since the user's last input anywhere on the desktop, from the X
// server's screen-saver extension (libX11 and libXss loaded at run time, so
// the program runs without them). Empty when no X display or no extension is
// available (for example under Wayland or on the offscreen platform); the
// caller then falls back to the program's own input.
//
// User-interface thread only (it keeps one display connection of its own).
std::optional<unsigned long> SystemIdleMilliseconds();
