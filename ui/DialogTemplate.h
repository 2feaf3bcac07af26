#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>

#include "ui/DialogUnits.h"

class QWidget;

// A dialog template: the client size and the controls' places in dialog units
// and the template font. Apply() gives a dialog that font at the screen's
// resolution, its client size and every control its place and identifier;
// with a right-to-left dialog the places are mirrored, as the dialog manager
// mirrors a right-to-left dialog.
class DialogTemplate final
{
public:
    DialogTemplate(int cx, int cy, const QString &fontFamily = QStringLiteral("Microsoft Sans Serif"),
                   int pointSize = 8);

    // Adds a control (already created as a child of the dialog).
    DialogTemplate &Control(QWidget *control, int id, int x, int y, int cx, int cy);

    // dpi 0: the resolution of the dialog's screen. Returns the units used.
    DialogUnits Apply(QWidget *dialog, int dpi = 0) const;

    // Control identifiers, as the template gives them.
    static void SetControlId(QWidget *control, int id);
    static int ControlId(const QWidget *control); // 0 when none
    // The first descendant of `parent` with that identifier, or null.
    static QWidget *FindControl(const QWidget *parent, int id);

private:
    struct Item
    {
        QPointer<QWidget> control;
        int id;
        int x, y, cx, cy;
    };
    int m_cx;
    int m_cy;
    QString m_fontFamily;
    int m_pointSize;
    QList<Item> m_items;
};
