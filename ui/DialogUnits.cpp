/*
 * Turns dialog-template units and point sizes into whole pixels. A font is measured into base
 * units, and the conversions all end in MulDiv(), so they round alike.
 */
#include "ui/DialogUnits.h"

#include <cstdint>
#include <cstdlib>

#include <QFont>
#include <QFontMetrics>
#include <QWidget>

DialogUnits::DialogUnits(int baseX, int baseY)
    : m_baseX(baseX > 0 ? baseX : 1)
    , m_baseY(baseY > 0 ? baseY : 1)
{
}

DialogUnits DialogUnits::ForFont(const QFont &font)
{
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // letters / 26 is twice the average width, so adding 1 and halving rounds it: 338 pixels give
    // 13, then 14, then 7.
    return DialogUnits((letters / 26 + 1) / 2, metrics.height());
}

DialogUnits DialogUnits::ForWidget(const QWidget *widget)
{
    // The widget must not be null here, unlike in ScreenDpi().
    return ForFont(widget->font());
}

QFont DialogUnits::DialogFont(const QString &family, int pointSize, int dpi)
{
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(MulDiv(pointSize, dpi > 0 ? dpi : 96, 72));
    return font;
}

int DialogUnits::MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    const std::int64_t product = std::int64_t(number) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    const std::int64_t absProduct = std::llabs(product);
    const std::int64_t absDenominator = std::llabs(std::int64_t(denominator));
    // Half the divisor is added to the magnitude and the sign put back afterwards: -5 * 1 / 2
    // gives (5 + 1) / 2 = 3, then -3.
    const std::int64_t rounded = (absProduct + absDenominator / 2) / absDenominator;
    return int(negative ? -rounded : rounded);
}

int DialogUnits::Scale(int pixelsAt96, int dpi)
{
    return MulDiv(pixelsAt96, dpi > 0 ? dpi : 96, 96);
}

int DialogUnits::ScreenDpi(const QWidget *widget)
{
    const int dpi = widget ? widget->logicalDpiY() : 0;
    return dpi > 0 ? dpi : 96;
}
