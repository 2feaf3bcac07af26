#pragma once

#include "ui/FlatButton.h"

// A toggle of the dialer's bottom row: white, light blue while the mouse is
// over it, blue with white text while checked or pushed.
class CButtonBottom final : public FlatButton
{
    Q_OBJECT

public:
    static inline const QColor kNormalFace{255, 255, 255};
    static inline const QColor kHoverFace{224, 238, 249};
    static inline const QColor kActiveFace{92, 146, 219};
    static inline const QColor kNormalText{0, 0, 0};
    static inline const QColor kActiveText{255, 255, 255};

    explicit CButtonBottom(QWidget *parent = nullptr);
    explicit CButtonBottom(const QString &text, QWidget *parent = nullptr);

    bool IsHovered() const { return m_hovered; }

protected:
    void DrawItem(QPainter &painter) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void SetHovered(bool hovered);

    bool m_hovered = false;
};
