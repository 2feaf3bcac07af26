#pragma once

#include <QString>

// The private key behind the DTLS-SRTP certificate. The library makes a new
// 2048-bit RSA key at every start (a random prime search of 0.1 to 1 s on the
// thread that starts it); the engine keeps one in a file instead, readable by
// its owner only, and hands it to the library when it asks for a new key
// (the link maps the library's RSA_generate_key_ex to a wrapper here). The
// certificate itself is still made by the library at each start.
//
// Threads: PrepareDtlsKey on the thread that starts the engine; the wrapper on
// whichever thread runs the library's initialisation.

// Reads the key from path, or makes a new one on a background thread and
// writes it there (through a temporary file and a rename, mode 0600) when the
// file is missing or does not hold a usable 2048-bit RSA key. Returns at once.
// An empty path forgets the key: the library then makes its own at each start.
void PrepareDtlsKey(const QString &path);

// Waits until the key of the last PrepareDtlsKey is ready; false when there is
// none (no path, or it could not be made).
bool WaitDtlsKey();
