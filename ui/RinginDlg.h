#pragma once

#include "ui/CBaseDialog.h"

#include <QRect>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The popup of one ringing call: the caller's name and details and the
// buttons Answer, Answer with Video, Decline and Transfer. The main window
// lists the open popups (ringinDialogs), oldest first. User-interface thread.
class RinginDlg final : public CBaseDialog
{
    Q_OBJECT

public:
    enum : int {
        IDC_ANSWER = 1000, IDC_NAME_STATIC = 1002, IDC_DETAILS = 1025, IDC_NAME = 1026, IDC_DECLINE = 1032,
        IDC_HINT = 1059, IDC_TRANSFER = 1135, IDC_ANSWER_VIDEO = 1140,
    };

    explicit RinginDlg(QWidget *parent);
    ~RinginDlg() override;
    Q_DISABLE_COPY_MOVE(RinginDlg)

    // Fills the texts (the creator's step) and places and shows the popup.
    void SetCaller(const QString &name, const QString &details);
    bool OnInitDialog() override;
    void FocusPage() override {}
    bool SelectTab(int, QTabBar * = nullptr) override { return false; }

    void OnAnswer();
    void OnAnswerVideo();
    void OnDecline();
    void OnTransfer();
    void Dismiss();

    int callId = -1;
    bool videoOffered = false;

    // The caller's details: user agent, diversion, and the like (the creator's text block).
    static QString DetailsText(const QString &resolvedName, const QString &callerName, const QString &callerNumber,
                               const QString &userAgent, const QString &calledNumber, const QString &divertedFrom);

    QPlainTextEdit *nameBox() const { return m_name; }
    QPlainTextEdit *detailsBox() const { return m_details; }
    QPushButton *button(int id) const;
    QLabel *hint() const { return m_hint; }

protected:
    void closeEvent(QCloseEvent *e) override;
    void reject() override;
    void accept() override {}
    void moveEvent(QMoveEvent *e) override;

private:
    // Where the popup's outer top-left goes, and the area it must lie inside.
    struct Place
    {
        QPoint at;
        QRect bounds;
        bool centred = false; // in bounds
    };
    Place placement() const;

    QPlainTextEdit *m_name = nullptr;
    QPlainTextEdit *m_details = nullptr;
    QLabel *m_nameStatic = nullptr;
    QPushButton *m_answer = nullptr;
    QPushButton *m_answerVideo = nullptr;
    QPushButton *m_decline = nullptr;
    QPushButton *m_transfer = nullptr;
    QLabel *m_hint = nullptr;
    bool m_placed = false;
};

// CmainDlg::OnShowRinginMessage: opens the popup of a ringing call with the
// caller's name and details and lists it; null when the call is gone or has
// no record.
RinginDlg *OpenRinginDialog(int callId);
// Closes the popup of a call (it stopped ringing).
void CloseRinginDialog(int callId);
