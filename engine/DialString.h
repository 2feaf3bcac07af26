#pragma once

#include <QString>

// The SIP URI to dial for a dial string (dialer, contact, call log, shortcut,
// link, command line): post-dial digits split off into `postDial` (from the
// first "," on, comma included; empty when there are none), the number cleaned
// up, prefixed and rewritten by the active account's dial plan unless
// `noTransform`, the number is already bracketed, or it is meant for the local
// account; then the bracketed URI, never with a transport parameter. A dial
// plan that matches no rule gives an empty number, which fails VerifySipUrl.
// Thread: any.
QString PrepareDialString(const QString &number, QString *postDial = nullptr, bool noTransform = false);
