/*
 * Swaps the texts shown by widgets for their language-pack translations. TranslateChildren() picks
 * the controls and hands each to TranslateWindowText(), which looks up the text now shown and
 * writes back only a hit.
 */
#include "ui/LangPackUi.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "core/LangPack.h"

namespace {

// The translation, or nothing when the pack has none (so an untranslated
// text is never written back).
bool translation(const QString &text, QString *out)
{
    // This must stay a reference: a miss is recognised by getting the very same object back, and a
    // copy would make every lookup look like a hit.
    const QString &found = LookupTranslation(text);
    if (&found == &text)
        return false;
    *out = found;
    return true;
}

bool isTranslatedChild(QWidget *w)
{
    if (qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) || qobject_cast<QGroupBox *>(w))
        return true;
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->isReadOnly();
    return false;
}

} // namespace

void TranslateWindowText(QWidget *window)
{
    if (!window)
        return;
    QString text;
    if (auto *label = qobject_cast<QLabel *>(window)) {
        if (translation(label->text(), &text))
            label->setText(text);
    } else if (auto *button = qobject_cast<QAbstractButton *>(window)) {
        if (translation(button->text(), &text))
            button->setText(text);
    } else if (auto *group = qobject_cast<QGroupBox *>(window)) {
        if (translation(group->title(), &text))
            group->setTitle(text);
    } else if (auto *edit = qobject_cast<QLineEdit *>(window)) {
        // Read-only is not checked here, so a direct call also translates an editable field; only
        // the child walk filters those out.
        if (translation(edit->text(), &text))
            edit->setText(text);
    } else if (translation(window->windowTitle(), &text)) {
        window->setWindowTitle(text);
    }
}

void TranslateChildren(QWidget *dialog)
{
    if (!dialog)
        return;
    // The search is recursive, so controls inside group boxes are found too, but the dialog itself
    // is not: its caption needs its own TranslateWindowText() call.
    const QList<QWidget *> children = dialog->findChildren<QWidget *>();
    for (QWidget *child : children) {
        if (isTranslatedChild(child))
            TranslateWindowText(child);
    }
}
