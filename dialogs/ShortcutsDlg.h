#pragma once

#include <QSize>

#include <QDialog>

#include "ui/DialogTemplate.h"

class CmainDlg;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// The shortcuts dialog: the dialer's eight speed-dial rows (label, number,
// optional second number, type, toggle, busy lamp), and whether the buttons
// are shown and sit below the keypad. Modeless; the main window has at most
// one (shortcutsDialog()). The object deletes itself when its window closes.
// A plain dialog: the program-wide keys of the dialog base (F2, F4, Ctrl+Q
// and the like) stay with the windows that have them.
class ShortcutsDlg final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kRows = 8;
    enum ControlId : int {
        IDC_FIRST_ROW = 1000, // + 6i: label, number, second number, type, toggle, BLF
        IDC_ENABLE = 1200, IDC_BOTTOM = 1201, IDC_NUMBER2_HEADER = 1202,
        IDC_TOGGLE_HELP = 1203, IDC_BLF_HELP = 1204, IDC_TOGGLE_HEADER = 1205, IDC_BLF_HEADER = 1206,
        IDC_SAVE = 1, IDC_CANCEL = 2,
    };

    explicit ShortcutsDlg(QWidget *parent = nullptr);
    ~ShortcutsDlg() override;
    Q_DISABLE_COPY_MOVE(ShortcutsDlg)

    QLineEdit *label(int row) const;
    QLineEdit *number(int row) const;
    QLineEdit *number2(int row) const;
    QComboBox *type(int row) const;
    QCheckBox *toggle(int row) const;
    QCheckBox *blf(int row) const;

    void OnToggle(int row);
    void OnSave();

    bool OnInitDialog();
    QWidget *GetDlgItem(int id) const { return DialogTemplate::FindControl(this, id); }

protected:
    void reject() override;
    void accept() override;

private:
    void buildControls();
    void setToggle(int row, bool on);

    // The first number box's size as the template lays it out.
    static QSize s_numberSize;
};

// The open dialog, or null.
ShortcutsDlg *shortcutsDialog();
// Opens the dialog, or brings the open one to the front.
void OpenShortcutsDialog();
// Points the main window's openShortcuts hook at OpenShortcutsDialog.
void InstallShortcutsDialog(CmainDlg &window);
