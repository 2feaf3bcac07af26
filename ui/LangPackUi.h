#pragma once

class QMenu;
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

// Translates the items of one menu level (submenus are not walked; their
// titles are items of this level): the label before a tab is translated,
// the tab and the shortcut text after it stay.
void TranslateMenu(QMenu *menu);
