#pragma once

#include <functional>

#include <QString>

// What the call callbacks ask of the windows beyond posted messages. Called
// on library threads: each must only post or queue.
struct CallEventHooks
{
    // A notification-area balloon (the symmetric-NAT notice).
    std::function<void(const QString &title, const QString &text)> balloon;
};

// Any thread; takes effect for the next callback.
void SetCallEventHooks(CallEventHooks hooks);
// A copy of the hooks in force (any thread).
CallEventHooks CallEventHooksInForce();
