#include "ui/MainDlgStatusText.h"

#include <QEvent>
#include <QLabel>

namespace {

// Texts measured and kept; a call shows only a handful.
constexpr qsizetype kMaxHints = 64;

} // namespace

StatusBarText::StatusBarText(QWidget *parent) : QWidget(parent)
{
    m_label = new QLabel(this);
    m_measure = new QLabel(this);
    m_measure->hide();
}

QString StatusBarText::text() const
{
    return m_label->text();
}

void StatusBarText::measureShownText() const
{
    // Only the layout asks, and seldom: the measuring label follows the shown
    // text when it does.
    if (m_measure->text() != m_label->text())
        m_measure->setText(m_label->text());
}

QSize StatusBarText::sizeHint() const
{
    measureShownText();
    return m_measure->sizeHint();
}

QSize StatusBarText::minimumSizeHint() const
{
    measureShownText();
    return m_measure->minimumSizeHint();
}

QSize StatusBarText::hintsFor(const QString &text)
{
    const auto known = m_hints.constFind(text);
    if (known != m_hints.constEnd())
        return *known;
    if (m_hints.size() >= kMaxHints)
        m_hints.clear();
    m_measure->setText(text);
    const QSize hints = m_measure->sizeHint().expandedTo(m_measure->minimumSizeHint());
    m_hints.insert(text, hints);
    return hints;
}

bool StatusBarText::fits(QSize hints) const
{
    return hints.width() <= width() && hints.height() <= height();
}

void StatusBarText::setText(const QString &text)
{
    const QString shown = m_label->text();
    if (shown == text)
        return;
    // While both texts fit, the bar's layout gives every item the same place
    // whatever the text's own size: only a text too large for its place
    // changes how the bar shares its room out.
    const QSize shownHints = hintsFor(shown);
    const QSize newHints = hintsFor(text);
    const bool placeKept = fits(shownHints) && fits(newHints);
    const bool hintsChange = shownHints != newHints;
    // The label has the stand-in's size: the label itself asks for no layout.
    m_label->setText(text);
    if (!placeKept) {
        m_hintsStale = false;
        updateGeometry();
    } else if (hintsChange) {
        m_hintsStale = true;
    }
}

void StatusBarText::forgetHints()
{
    m_hints.clear();
}

void StatusBarText::resizeEvent(QResizeEvent *event)
{
    m_label->setFixedSize(size());
    // The layout placed this with the hints of an earlier text; a new size
    // may be one where the difference counts.
    if (m_hintsStale) {
        m_hintsStale = false;
        updateGeometry();
    }
    QWidget::resizeEvent(event);
}

void StatusBarText::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        forgetHints();
    QWidget::changeEvent(event);
}

bool StatusBarText::event(QEvent *event)
{
    if (event->type() == QEvent::ScreenChangeInternal) {
        forgetHints();
        updateGeometry();
    }
    return QWidget::event(event);
}
