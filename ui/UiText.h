#pragma once

#include <QString>

// Texts the main window shows pass through the language pack at display time.
inline QString UiText(const QString &english);

// Shows a message box with an OK button (tests answer it through
// CmainDlg::messageBoxAnswer); returns the button pressed.
int UiMessageBox(const QString &text, bool retryCancel = false);

#include "core/LangPack.h"

inline QString UiText(const QString &english)
{
    return LookupTranslation(english);
}
