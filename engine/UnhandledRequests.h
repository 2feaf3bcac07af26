#pragma once

// The last handler of requests outside any dialog: what no part of the
// program took (a REGISTER, a method it does not know) gets a final answer,
// 405 with an Allow header listing the methods it does handle, or 501 for a
// method it does not know, instead of no answer at all (which leaves the
// sender retransmitting for 32 s). Once per library start, after pjsua_init,
// on the thread of the start.
void RegisterUnhandledRequestHandler();
