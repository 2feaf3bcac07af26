#pragma once

// The library callbacks of registration and redirection. They run on the SIP
// library's threads and only post to the main window (engine/WindowMessages.h).

#include <pjsua-lib/pjsua.h>

// Posts UWM_REG_STARTED (wParam 1) when a registration, not an
// unregistration, starts.
void on_reg_started2(pjsua_acc_id acc_id, pjsua_reg_info *info);
// Posts UWM_REG_STATE with the status code and the "P-Registrar-Error" value
// of a failure answer (when there is one).
void on_reg_state2(pjsua_acc_id acc_id, pjsua_reg_info *info);
// Every 3xx redirect is followed to its new target.
pjsip_redirect_op on_call_redirected(pjsua_call_id call_id, const pjsip_uri *target, const pjsip_event *e);

// Puts the three functions above into a callback table.
void FillRegistrationCallbacks(pjsua_callback &cb);
