#pragma once

#include <QColor>
#include <QPushButton>

class QPainter;

// A flat push button without borders: a face colour, a text colour, the icon
// and the text centred. The pushed look shifts the content by one pixel.
class FlatButton : public QPushButton
{
    Q_OBJECT

public:
    explicit FlatButton(QWidget *parent = nullptr);
    explicit FlatButton(const QString &text, QWidget *parent = nullptr);

    void SetFaceColor(const QColor &color);
    void SetTextColor(const QColor &color);
    QColor FaceColor() const;
    QColor TextColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Draws the whole button; the default is the flat drawing with the
    // button's own colours.
    virtual void DrawItem(QPainter &painter);
    void DrawFlat(QPainter &painter, const QColor &face, const QColor &text);

private:
    QColor m_face;
    QColor m_text;
};
