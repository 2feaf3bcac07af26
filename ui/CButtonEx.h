#pragma once

#include "ui/FlatButton.h"

// The dialer's Call and End buttons and the buttons of the call window: a flat
// button in its owner's colours that never takes a hover look.
class CButtonEx final : public FlatButton
{
    Q_OBJECT

public:
    explicit CButtonEx(QWidget *parent = nullptr);
    explicit CButtonEx(const QString &text, QWidget *parent = nullptr);
};
