#pragma once

struct Shortcut;

// A shortcut button's action by its type; the button asks for the second
// number on every other click of a toggle shortcut (used only when the
// record has one). User-interface thread.
void RunShortcutAction(const Shortcut &shortcut, bool useSecondNumber);
