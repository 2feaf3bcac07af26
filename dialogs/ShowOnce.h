#pragma once

#include <QPointer>

// A dialog that is open at most once: asked for again, the open one comes
// forward. True when a new one was made and shown.
template <class Dialog, class Parent>
bool ShowOnce(QPointer<Dialog> &slot, Parent *parent)
{
    if (slot) {
        slot->raise();
        slot->activateWindow();
        return false;
    }
    slot = new Dialog(parent);
    slot->show();
    return true;
}
