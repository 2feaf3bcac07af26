#pragma once

#include "ui/FlatButton.h"

// The flat button of the shortcut (speed-dial) buttons.
class CButtonSafe final : public FlatButton
{
    Q_OBJECT

public:
    explicit CButtonSafe(QWidget *parent = nullptr);
    explicit CButtonSafe(const QString &text, QWidget *parent = nullptr);
};
