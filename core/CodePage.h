#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// 8-bit text in Windows code pages, converted through iconv. The code page
// numbers are the ones stored files and language packs name: 65001 is UTF-8,
// 1250..1258, 874, 932, 936, 949, 950 the ANSI code pages, and -1 (or 0) the
// system's own 8-bit encoding, read as WideFromAnsi reads it (valid UTF-8 as
// UTF-8, anything else as Windows-1252) and written as UTF-8.
inline constexpr int CP_UTF8_CODEPAGE = 65001;
inline constexpr int CP_SYSTEM_ANSI = -1;

// The iconv name of a code page ("UTF-8", "CP1251", ...).
QByteArray CodePageCharset(int codePage);

// 8-bit text in the code page to UTF-16. Bytes the code page does not define
// (or a UTF-8 sequence that is not valid) become U+FFFD.
QString MultiByteToWide(QByteArrayView text, int codePage);

// UTF-16 text to the code page. A character the code page lacks is written as
// the replacement byte, except in UTF-8, which holds every character.
QByteArray WideToMultiByte(QStringView text, int codePage, char replacement = '#');

// The default ANSI code page of a Windows locale identifier (LCID), as the
// language packs' "Locale" key gives it; -1 when the locale has none.
int AnsiCodePageOfLocale(unsigned lcid);
