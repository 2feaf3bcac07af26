/*
 * Puts one question through one of three routes, tried in order: an installed answerer, standard
 * error on the offscreen platform, or a real message box that blocks until it is closed. The
 * answerer is process-wide state.
 */
#include "app/AskUser.h"

#include <cstdio>

#include <QGuiApplication>

namespace {
// Built on first use, so it exists even when another file's static initialiser sets it.
AskUserAnswerer &answerer()
{
    static AskUserAnswerer a;
    return a;
}
} // namespace

void SetAskUserAnswerer(AskUserAnswerer a)
{
    answerer() = std::move(a);
}

QMessageBox::StandardButton AskUser(const QString &title, const QString &text, QMessageBox::Icon icon,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    // An empty function tests false, so setting a default-constructed answerer brings the other
    // two routes back.
    if (answerer())
        return answerer()(text);
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        std::fprintf(stderr, "%s: %s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        std::fflush(stderr);
        return defaultButton;
    }
    QMessageBox box(icon, title, text, buttons);
    box.setDefaultButton(defaultButton);
    // System-modal in spirit: on top of everything, since no window of ours exists.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
