#pragma once

class QWidget;

// The language pack applied to windows (user-interface thread).

// Replaces the text of one window by its translation when there is one: a
// control's own text (label, button, group box, line edit), or a top-level
// window's caption.
void TranslateWindowText(QWidget *window);

// Translates the controls of a dialog as its child walk does: labels and
// buttons of every kind (push buttons, check boxes, radio buttons, group
// boxes), and line edits only when they are read-only. Other controls (an
// editable field, a list, a combo box) keep their texts.
void TranslateChildren(QWidget *dialog);

