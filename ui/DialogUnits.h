#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QFont;
class QWidget;

// Converts dialog-template units to pixels the way the dialog manager does:
// one horizontal unit is a quarter of the font's average character width, one
// vertical unit an eighth of its height. Pixel sizes fixed at 96 dots per inch
// are scaled with Scale().
class DialogUnits final
{
public:
    DialogUnits(int baseX, int baseY);

    // Base units from the metrics of a font (average width of the 52 Latin
    // letters, rounded; the font's height).
    static DialogUnits ForFont(const QFont &font);
    // Base units of the font a widget draws with.
    static DialogUnits ForWidget(const QWidget *widget);

    // The template font at a given resolution: its size in points becomes a
    // pixel size, so the result does not depend on the screen it is used on.
    static QFont DialogFont(const QString &family, int pointSize, int dpi);

    // number * numerator / denominator, rounded half away from zero, without
    // intermediate overflow; -1 when the denominator is 0.
    static int MulDiv(int number, int numerator, int denominator);
    // A pixel size given at 96 dots per inch, at `dpi`.
    static int Scale(int pixelsAt96, int dpi);
    // Vertical dots per inch of the screen a widget is on (96 when unknown).
    static int ScreenDpi(const QWidget *widget);

    int baseX() const { return m_baseX; }
    int baseY() const { return m_baseY; }

    int ToPixelsX(int units) const { return MulDiv(units, m_baseX, 4); }
    int ToPixelsY(int units) const { return MulDiv(units, m_baseY, 8); }
    QSize MapSize(int cx, int cy) const { return {ToPixelsX(cx), ToPixelsY(cy)}; }
    // Position and size are converted each on its own, as controls of a
    // template are.
    QRect MapRect(int x, int y, int cx, int cy) const
    {
        return {ToPixelsX(x), ToPixelsY(y), ToPixelsX(cx), ToPixelsY(cy)};
    }

private:
    int m_baseX;
    int m_baseY;
};
