#pragma once

#include <QString>
#include <QStringView>

// Account passwords are stored as the lower-case hex text of the RC2
// encryption (key from the MD5 of the build's pass phrase) of the password
// serialised as a length-prefixed UTF-16 string.

// The stored text of a password; empty in, empty out. Empty also when the
// protection failed (the caller must then keep the old stored value).
QString ProtectPassword(const QString &password);
// Replaces `text` by the password and returns true; on failure leaves it
// unchanged. An empty text succeeds and stays empty.
bool UnprotectPassword(QString &text);
// True when the text has the form of a protected password: non-empty, hex
// digits only, a whole number of 8-byte cipher blocks.
bool HasProtectedForm(QStringView text);
