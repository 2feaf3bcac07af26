/*
 * Lays out a dialog from measures in dialog units and finds its controls again by number. Calls to
 * Control collect the items and can be chained; Apply then sets the font, the size and the places.
 * The numbers live in a dynamic property on each widget, which FindControl searches.
 */
#include "ui/DialogTemplate.h"

#include <QVariant>
#include <QWidget>

namespace {
constexpr char kControlIdProperty[] = "ztControlId";
}

DialogTemplate::DialogTemplate(int cx, int cy, const QString &fontFamily, int pointSize)
    : m_cx(cx)
    , m_cy(cy)
    , m_fontFamily(fontFamily)
    , m_pointSize(pointSize)
{
}

DialogTemplate &DialogTemplate::Control(QWidget *control, int id, int x, int y, int cx, int cy)
{
    m_items.append(Item{control, id, x, y, cx, cy});
    return *this;
}

DialogUnits DialogTemplate::Apply(QWidget *dialog, int dpi) const
{
    if (dpi <= 0)
        dpi = DialogUnits::ScreenDpi(dialog);
    // The font must be set before the units are taken, because dialog units depend on it.
    dialog->setFont(DialogUnits::DialogFont(m_fontFamily, m_pointSize, dpi));
    const DialogUnits units = DialogUnits::ForWidget(dialog);
    const QSize client = units.MapSize(m_cx, m_cy);
    dialog->resize(client);
    const bool mirrored = dialog->layoutDirection() == Qt::RightToLeft;
    for (const Item &item : m_items) {
        if (!item.control)
            continue;
        QRect place = units.MapRect(item.x, item.y, item.cx, item.cy);
        // In a client 300 wide, a control at 10 with width 50 moves to 240, keeping its margin of
        // 10.
        if (mirrored)
            place.moveLeft(client.width() - place.left() - place.width());
        item.control->setGeometry(place);
        SetControlId(item.control, item.id);
    }
    return units;
}

void DialogTemplate::SetControlId(QWidget *control, int id)
{
    control->setProperty(kControlIdProperty, id);
}

int DialogTemplate::ControlId(const QWidget *control)
{
    // A widget without the property reads as 0, which is why FindControl refuses to search for 0.
    return control ? control->property(kControlIdProperty).toInt() : 0;
}

QWidget *DialogTemplate::FindControl(const QWidget *parent, int id)
{
    if (!parent || id == 0)
        return nullptr;
    // Direct children first: a page's controls never hide the dialog's own.
    const auto direct = parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : direct) {
        if (ControlId(child) == id)
            return child;
    }
    const auto children = parent->findChildren<QWidget *>();
    for (QWidget *child : children) {
        if (ControlId(child) == id)
            return child;
    }
    return nullptr;
}
