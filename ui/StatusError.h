#pragma once

// Shows StatusText of a library status (a pj_status_t) in a message box with
// an OK button (user-interface thread).
void ShowStatusError(int status);
