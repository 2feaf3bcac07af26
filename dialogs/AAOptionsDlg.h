#pragma once

#include <QDialog>
#include <QPoint>

class SettingsDlg;

// The auto-answer options beside the settings dialog: delay, caller-number
// patterns and what happens while other calls are active. OK stores and
// saves them at once; Cancel, Esc and the close box store nothing.
class AAOptionsDlg final : public QDialog
{
    Q_OBJECT

public:
    enum ControlId : int { IDC_DELAY = 1000, IDC_NUMBER = 1001, IDC_CALLS = 1002, IDC_OK = 1, IDC_CANCEL = 2 };

    explicit AAOptionsDlg(SettingsDlg *parent);
    Q_DISABLE_COPY_MOVE(AAOptionsDlg)

    QWidget *GetDlgItem(int id) const;
    void OnOK();

protected:
    void accept() override;
    void reject() override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    QPoint m_mouse;
    bool m_placed = false;
};

// The "Active Calls" values and labels, in the order of the list.
const QStringList &AutoAnswerCallsValues();
const QStringList &AutoAnswerCallsLabels();
