#pragma once

#include <pjsua-lib/pjsua.h>

#include <QByteArray>
#include <QString>

// Texts at the SIP library's boundary: the program's strings are UTF-16, the
// library's are UTF-8 byte strings, and every status is shown as text. All
// functions may be called from any thread.

// The text of a library status, translated: "Softphone is not initialized.
// Check your settings." while the engine is not running, fixed texts for
// network unreachable, invalid URIs and missing credentials, else the
// library's own text without the name in parentheses that ends it.
QString StatusText(pj_status_t status);

// A library string: decoded as UTF-8 when utf8 is set, else as the system's
// 8-bit text (WideFromAnsi).
QString StringFromPj(const pj_str_t &text, bool utf8 = true);
// Zero-terminated UTF-8 (nullptr gives an empty text).
QString WideFromUtf8(const char *utf8);
// The text as UTF-8 bytes; constData() is zero-terminated.
QByteArray Utf8FromWide(const QString &text);
// A library string holding the text in UTF-8, in a block from the C
// allocator: the caller frees ptr with free().
pj_str_t PjStrFromWide(const QString &text);
// Zero-terminated UTF-8 in a block of 4 bytes per character plus 1 from the
// C allocator: the caller frees it with free(). nullptr when out of memory.
char *Utf8DupFromWide(const QString &text);
// A library string that points into bytes (no copy): valid while bytes lives
// and is not changed.
pj_str_t PjStrView(const QByteArray &bytes);
