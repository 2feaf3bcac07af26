#pragma once

#include <ctime>

#include <QByteArray>
#include <QString>

// Small text helpers of the shared module "global". None keeps state; all
// may be called from any thread.

// "h:mm:ss" from one hour on, else "m:ss"; an empty text for 0 seconds
// unless always is set.
QString FormatDuration(int seconds, bool always = false);

// The time by the locale's time format ("%X") when it falls on today's local
// date, else by its date-and-time format ("%c").
QString FormatCallTime(std::time_t when);

// Replaces each %NAME% by the value of the environment variable NAME; a name
// that is not set stays as written.
void ExpandEnvironment(QString &text);

// MD5 (RFC 1321) as 32 lower-case hex digits.
QString Md5Hex(const QByteArray &bytes);
QString Md5HexUtf8(const QString &text);
