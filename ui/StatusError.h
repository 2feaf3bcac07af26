#pragma once

#include <pjsua-lib/pjsua.h>

// Shows StatusText of a library status in a message box with an OK button
// (user-interface thread).
void ShowStatusError(pj_status_t status);
