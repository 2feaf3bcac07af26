#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QPushButton;
struct Contact;

// The transfer dialog: a number (typed, from the keypad or a contact) that
// the current call is transferred to, invited into a conference with, or a
// ringing call redirected to. At most one is open. User-interface thread.
class Transfer final : public QDialog
{
    Q_OBJECT

public:
    enum : int { IDC_NUMBER = 1078, IDC_ATTENDED = 1081, IDC_BLIND = 1082 };

    explicit Transfer(QWidget *parent);
    ~Transfer() override;
    Q_DISABLE_COPY_MOVE(Transfer)

    void SetAction(int action, int callId);
    void FillContacts(const Contact *contact);
    void ClearContacts();
    bool Execute(int action);
    void TypeText(const QString &text);

    int action = 0;
    int callId = -1;
    QComboBox *combo() const { return m_combo; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *attendedButton() const { return m_attended; }
    QPushButton *blindButton() const { return m_blind; }

private:
    void finish(bool ok);

    QComboBox *m_combo = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_attended = nullptr;
    QPushButton *m_blind = nullptr;
    QStringList m_numbers; // each item's contact number
};

// Opens the one transfer dialog (an open one is closed first).
void ShowTransferDialog(QWidget *parent, int action, int callId, const Contact *contact);
// The open transfer dialog, or null.
Transfer *OpenTransferDialog();
