#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Two lower-case hexadecimal digits per byte, no separators.
QString BytesToHex(QByteArrayView bytes);
// Each pair of characters read as a hexadecimal number, either case; a pair
// that is not hex gives the value of its leading hex digits (or 0); an odd
// last character is read alone.
QByteArray HexToBytes(QStringView hex);
// True when the text holds only hexadecimal digits (either case).
bool IsHexText(QStringView text);

// 8-bit text of the "system code page": valid UTF-8 is read as UTF-8 (the
// code page of this platform), anything else as Windows-1252, the code page
// the program's older files were written in. Stops at the first zero byte.
QString WideFromAnsi(const char *text);
QString WideFromAnsi(QByteArrayView bytes);
// A whole 8-bit text file: a UTF-8 byte-order mark is dropped, then the rest
// is read as WideFromAnsi does (zero bytes included).
QString DecodeEightBitFile(QByteArrayView bytes);
// Windows-1252 to UTF-16 (the five unassigned bytes map to U+0081 etc.).
QString WideFromWindows1252(QByteArrayView bytes);
