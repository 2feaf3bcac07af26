#pragma once

#include <functional>

#include <QMessageBox>
#include <QString>

// The one road to a message box for start-up and the crash helper, so tests
// can answer it. With an answerer set it is asked instead of the user. On
// Qt's offscreen platform, where nobody could see a box, the text goes to
// standard error and the default button is the answer.
using AskUserAnswerer = std::function<QMessageBox::StandardButton(const QString &text)>;
void SetAskUserAnswerer(AskUserAnswerer answerer);

QMessageBox::StandardButton AskUser(const QString &title, const QString &text, QMessageBox::Icon icon,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton);
