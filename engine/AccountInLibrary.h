#pragma once

// The active SIP account is an account of the running library (it may still
// be registering). False while the engine is stopped. User-interface thread.
bool SipAccountInLibrary();
