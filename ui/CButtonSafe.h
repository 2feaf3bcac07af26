#pragma once

#include <QPushButton>

// A shortcut (speed-dial) button: a push button, or a toggle when the record
// has a second number, drawn with the desktop style's face, its hover look
// included.
class CButtonSafe final : public QPushButton
{
    Q_OBJECT

public:
    explicit CButtonSafe(QWidget *parent = nullptr);
    explicit CButtonSafe(const QString &text, QWidget *parent = nullptr);
};
