#pragma once

#include <QString>

// Puts a text on the clipboard as plain Unicode text (the "Copy" commands of
// the call log and the contacts). True when the clipboard took it.
bool CopyTextToClipboard(const QString &text);
