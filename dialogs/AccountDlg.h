#pragma once

#include <QPoint>
#include <QPointer>

#include "settings/SipAccount.h"
#include <QDialog>

#include "ui/DialogTemplate.h"

class CmainDlg;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// The account editor: one SIP account of the ini file ("Account%d", 1 and
// up), a new one (-1), or the server-less local account (0). Modeless; the
// main window has at most one (accountEditor()). Saving a SIP account makes
// it the active one and registers it again; saving the local account adds it
// to the library again. The object deletes itself when its window closes.
// A plain dialog: the program-wide keys of the dialog base (F2, F4, Ctrl+Q
// and the like) stay with the windows that have them.
class AccountDlg final : public QDialog
{
    Q_OBJECT

public:
    enum ControlId : int {
        IDC_LABEL = 1152, IDC_SERVER = 1052, IDC_PROXY = 1051, IDC_USERNAME = 1053, IDC_DOMAIN = 1046,
        IDC_LOGIN = 1043, IDC_PASSWORD = 1049, IDC_SHOW_PASSWORD = 1109, IDC_DISPLAY_NAME = 1045,
        IDC_VOICEMAIL = 1172, IDC_DIALING_PREFIX = 1000, IDC_DIAL_PLAN = 1005, IDC_HIDE_CID = 1006,
        IDC_SRTP = 1098, IDC_TRANSPORT = 1136, IDC_PUBLIC_ADDR = 1082, IDC_REGISTER_REFRESH = 1003,
        IDC_KEEP_ALIVE = 1004, IDC_PUBLISH = 1083, IDC_ALLOW_REWRITE = 1091, IDC_ICE = 1058,
        IDC_DISABLE_SESSION_TIMER = 1167, IDC_DELETE = 1201, IDC_USERNAME_MARK = 1001, IDC_DOMAIN_MARK = 1002,
        IDC_SAVE = 1, IDC_CANCEL = 2,
    };

    explicit AccountDlg(QWidget *parent = nullptr);
    ~AccountDlg() override;
    Q_DISABLE_COPY_MOVE(AccountDlg)

    void Load(int number);
    int number() const { return m_number; }

    // Button 1, the delete link and the display-password link.
    void OnSave();
    void OnDelete();
    void OnDisplayPassword();

    bool OnInitDialog();
    QWidget *GetDlgItem(int id) const { return DialogTemplate::FindControl(this, id); }

protected:
    void closeEvent(QCloseEvent *e) override;
    void reject() override;
    void accept() override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    void buildControls();
    void OnPasswordChanged(const QString &text);
    void destroyWindow();

    int m_number = -1;
    SipAccount m_account;
    QLineEdit *m_password = nullptr;
    QLabel *m_showPassword = nullptr;
    QLabel *m_delete = nullptr;
    QComboBox *m_srtp = nullptr;
    QComboBox *m_transport = nullptr;
    QComboBox *m_publicAddr = nullptr;
    QPoint m_dragOffset;
    bool m_dragging = false;
};

// The open editor, or null.
AccountDlg *accountEditor();
// Opens the editor on account `number` (-1 new, 0 local), or brings the open
// one to the front and loads that number; focusPassword puts the caret after
// the last character of the password.
void OpenAccountEditor(int number, bool focusPassword = false);
// Points the main window's editAccount hook at OpenAccountEditor.
void InstallAccountEditor(CmainDlg &window);
