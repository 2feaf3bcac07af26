#pragma once

// What a command line or a link asks of the running SIP library, without its
// types: whether a call request can be carried out now, and the call helpers
// of the switches. Every function does nothing (false) while the engine is
// stopped. User-interface thread.

// The server-less local account is an account of the library.
bool LocalAccountInLibrary();
// The active SIP account is in the library and either registers with no
// server or its registration was answered 200.
bool ActiveAccountUsable();

// "/answer", "/hangupall", "/hangupincoming", "/hangupcalling".
void CommandAnswerRingingCall();
void CommandHangUpAllCalls();
void CommandRejectRingingCalls();
void CommandCancelOutgoingCalls();
