#pragma once

// Takes the server-less local account out of the running library (when it is
// there) so that it can be added again with new settings. Nothing while the
// engine is stopped. User-interface thread.
void DeleteLocalAccountFromLibrary();
