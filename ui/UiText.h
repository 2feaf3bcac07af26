#pragma once

#include <QString>

// Texts the main window shows pass through the language pack at display time.
inline QString UiText(const QString &english);

// Shows a message box with an OK button (tests answer it through
// CmainDlg::messageBoxAnswer); returns the button pressed.
int UiMessageBox(const QString &text, bool retryCancel = false);
// A Yes/No question with the question icon (Yes answers QMessageBox::Yes),
// and an information box with its own title; both answered by tests the same way.
int UiQuestionBox(const QString &title, const QString &text);
void UiInformationBox(const QString &title, const QString &text);

// While one lives, an OK box is shown a moment later from the event loop and
// UiMessageBox returns OK at once: a request from another process (a second
// start's command line) is answered without waiting for the user, and no box
// loop runs inside its handler. Retry/Cancel boxes need their answer and are
// shown at once.
class MessageBoxesLater
{
public:
    MessageBoxesLater();
    ~MessageBoxesLater();
    MessageBoxesLater(const MessageBoxesLater &) = delete;
    MessageBoxesLater &operator=(const MessageBoxesLater &) = delete;
};

#include "core/LangPack.h"

inline QString UiText(const QString &english)
{
    return LookupTranslation(english);
}
