#pragma once

// The transports listen before the engine's start is complete: the accounts
// are added, the codecs set and the video started only afterwards, and a
// call taken in between would be refused (no account yet: 480) or set up
// with the wrong codecs. Requests outside a dialog that arrive in that time,
// OPTIONS apart, wait instead (copies, at most a few dozen; past that they
// are dropped and the sender repeats them) and are handled, in the order
// they came, as soon as the start is complete.
//
// Threads: HoldEarlyRequests on the thread that starts the library, after
// pjsua_init; ReleaseHeldRequests and DropHeldRequests on the thread that
// completes or stops the start. The held requests are handled on an event
// thread of the library.

void HoldEarlyRequests();
void ReleaseHeldRequests();
// What still waits is let go without an answer; before the library is
// destroyed.
void DropHeldRequests();
