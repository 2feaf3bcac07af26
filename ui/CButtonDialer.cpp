/*
 * Paints a keypad button in the style's frame with its own text layout, and makes a fast second
 * click count as a press. Init fixes the DPI and the small letters font at construction;
 * paintEvent then looks up the label with Letters and draws either a digit with its letters or a
 * centred grey text.
 */
#include "ui/CButtonDialer.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>

#include "ui/DialogUnits.h"

namespace {

const QColor kGrey(127, 127, 127);

const QHash<QString, QString> &lettersMap()
{
    static const QHash<QString, QString> map{
        {QStringLiteral("1"), QString()},         {QStringLiteral("2"), QStringLiteral("ABC")},
        {QStringLiteral("3"), QStringLiteral("DEF")}, {QStringLiteral("4"), QStringLiteral("GHI")},
        {QStringLiteral("5"), QStringLiteral("JKL")}, {QStringLiteral("6"), QStringLiteral("MNO")},
        {QStringLiteral("7"), QStringLiteral("PQRS")}, {QStringLiteral("8"), QStringLiteral("TUV")},
        {QStringLiteral("9"), QStringLiteral("WXYZ")}, {QStringLiteral("0"), QString()},
        {QStringLiteral("*"), QString()},         {QStringLiteral("#"), QString()},
    };
    return map;
}

// The largest pixel size whose line height fits a cell of `cellHeight`.
QFont fontWithCellHeight(QFont font, int cellHeight)
{
    for (int size = cellHeight; size > 1; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() <= cellHeight)
            return font;
    }
    font.setPixelSize(1);
    return font;
}

} // namespace

CButtonDialer::CButtonDialer(QWidget *parent)
    : QPushButton(parent)
{
    Init();
}

CButtonDialer::CButtonDialer(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    Init();
}

void CButtonDialer::Init()
{
    setAttribute(Qt::WA_Hover);
    m_dpi = DialogUnits::ScreenDpi(this);
    QFont letters(QStringLiteral("Microsoft Sans Serif"));
    letters.setStyleHint(QFont::SansSerif);
    m_lettersFont = fontWithCellHeight(letters, DialogUnits::Scale(12, m_dpi));
}

std::optional<QString> CButtonDialer::Letters(const QString &key)
{
    const auto &map = lettersMap();
    const auto it = map.constFind(key);
    // An unknown key and a key without letters differ: "+" gives no value and is drawn centred,
    // "1" gives an empty string and keeps the digit layout.
    if (it == map.constEnd())
        return std::nullopt;
    return it.value();
}

void CButtonDialer::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Dialling 55 quickly must give two digits, not a double click: the
    // second press counts even where no press came before the double click.
    if (!isDown())
        QPushButton::mousePressEvent(event);
}

void CButtonDialer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = rect();
    painter.fillRect(area, palette().color(QPalette::Window));

    QStyleOptionButton option;
    initStyleOption(&option);
    // The style draws just the bevel; the label is painted below by hand.
    option.text.clear();
    option.icon = QIcon();
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);

    const QString label = text();
    const std::optional<QString> letters = Letters(label);
    painter.setFont(font());
    if (letters) {
        const QRect digitRect = area.adjusted(DialogUnits::Scale(14, m_dpi), 0, 0, 0);
        // Naming the Active group keeps the digit's colour the same when the window is inactive.
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::ButtonText));
        painter.drawText(digitRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
        if (!letters->isEmpty()) {
            const QRect lettersRect = area.adjusted(DialogUnits::Scale(14 + 12, m_dpi), 0,
                                                    -DialogUnits::Scale(4, m_dpi), 0);
            painter.setFont(m_lettersFont);
            painter.setPen(kGrey);
            painter.drawText(lettersRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, *letters);
        }
    } else {
        painter.setPen(kGrey);
        painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, label);
    }

    // Drawn last, so that the frame lies over the bevel and the text.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = area.adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
