#pragma once

#include <QDialog>
#include <QPoint>

class DialogTemplate;

// The small dialogs opened beside the settings dialog (auto-answer options,
// feature codes): non-modal, opened once each beside the mouse pointer, OK
// stores and saves at once, Cancel, Esc and the close box store nothing.
class OptionsDialog : public QDialog
{
    Q_OBJECT

public:
    enum : int { IDC_OK = 1, IDC_CANCEL = 2 };

    OptionsDialog(QWidget *parent, const QString &title);
    Q_DISABLE_COPY_MOVE(OptionsDialog)

    QWidget *GetDlgItem(int id) const;
    // Stores the controls in the settings, saves and closes.
    virtual void OnOK() = 0;

signals:
    // The owner opens a new one from now on.
    void closing();

protected:
    // OK and Cancel at the template's places (x of each, one y), then the
    // template applied, the size fixed and the texts translated.
    void FinishLayout(DialogTemplate &t, int okX, int cancelX, int y);

    void accept() override;
    void reject() override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    QPoint m_mouse;
    bool m_placed = false;
};
