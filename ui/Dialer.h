#pragma once

#include <functional>

#include <QCursor>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>

#include "ui/CBaseDialog.h"
#include "ui/DialogUnits.h"

class CButtonBottom;
class CButtonDialer;
class CButtonEx;
class CLevelsSliderCtrl;
class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
struct Shortcut;

// What the dialer asks of the call control and the call/chat window. Every
// member may stay empty: the page then does without (no call placed, no call
// window means no current call and no active calls).
struct DialerHooks
{
    // The make-call step: true when the call (or the chat) was started.
    // noRewrite dials the number as it is, without dial-string rewriting.
    std::function<bool(const QString &number, bool video, bool noRewrite)> placeCall;
    std::function<bool(const QString &number)> openMessagesTab;
    // The call of the call window's current tab, -1 when there is no tab or
    // the tab has no call.
    std::function<int()> currentCallId;
    // Active calls of the call window (calls without media counted too).
    std::function<int()> countActiveCalls;
    // Call window: the hold toggle, the record button of a call, its menus.
    std::function<void()> holdCall;
    std::function<void(int callId)> updateRecordButton;
    std::function<void(int menu)> showCallMenu;
    // The transfer dialog (action 0 transfer, 2 conference) for the current call.
    std::function<void(int action)> showTransferDialog;
    // A shortcut's action; secondNumber picks the record's second number.
    std::function<void(const Shortcut &shortcut, bool secondNumber)> runShortcutAction;
    // The headset's mute lamp.
    std::function<void(bool muted)> headsetSetMute;
};
DialerHooks &dialerHooks();

// The page behind the main window's "Phone" tab: the number box with the
// dialled-number history (section Dialed), the keypad, the call row, the
// voicemail buttons and the logo; below them the volume sliders that are also
// level meters, the mute boxes, the bottom toggles and the shortcut buttons.
// User-interface thread only.
class Dialer final : public CBaseDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Dialer)

public:
    // Control identifiers of the page.
    enum : int {
        IDC_NUMBER = 1078,
        IDC_SEND = 1012,
        IDC_KEY_1 = 1061, // "1" to "9": 1061 to 1069
        IDC_KEY_0 = 1060,
        IDC_KEY_STAR = 1072,
        IDC_KEY_GRATE = 1070,
        IDC_KEY_PLUS = 1071,
        IDC_DELETE = 1035,
        IDC_REDIAL = 1200,
        IDC_CLEAR = 1028,
        IDC_CALL = 1022,
        IDC_VIDEO_CALL = 1141,
        IDC_MESSAGE = 1076,
        IDC_END = 1055,
        IDC_HOLD = 1057,
        IDC_TRANSFER = 1135,
        IDC_VOICEMAIL = 1000,
        IDC_VOICEMAIL_NONE = 1013,
        IDC_MAIN_TAB = 1017,
        IDC_LOGO = 1199,
        IDC_VOLUME_OUTPUT = 1144,
        IDC_VOLUME_INPUT = 1143,
        IDC_MUTE_OUTPUT = 1019,
        IDC_MUTE_INPUT = 1018,
        IDC_OUTPUT_MINUS = 1177,
        IDC_OUTPUT_PLUS = 1176,
        IDC_INPUT_MINUS = 1175,
        IDC_INPUT_PLUS = 1174,
        IDC_REC = 1005,
        IDC_CONF = 1011,
        IDC_AA = 1001,
        IDC_AC = 1010,
        IDC_FWD = 1014,
        IDC_DND = 1002,
        IDC_SHORTCUT_FIRST = 40500,
        IDC_SHORTCUT_LAST = 40524,
    };

    static inline const QColor kCallFace{76, 217, 100};
    static inline const QColor kEndFace{255, 59, 48};
    static inline const QColor kDisabledFace{222, 222, 222};

    explicit Dialer(QWidget *parent = nullptr);
    ~Dialer() override;

    // Operations other windows use.
    void SetNumber(const QString &number, int activeCalls);
    void UpdateCallButton(bool forceEnabled, int activeCalls);
    void Action(int kind); // 0 audio call, 1 video call, 2 message
    void DTMF(const QString &digits, bool force);
    void TypeDigits(const QString &text, bool noDtmf);
    void ShowDtmfInput(const QString &digits);
    void AddDialed(const QString &number);
    void SetMessageWaiting(bool waiting);
    // Hold follows the current call: usable while it is confirmed, ticked
    // and showing the held icon while it is on hold.
    void SetHoldButton(bool enabled, bool held);
    void LoadDialed();
    void SaveDialed();

    // Controls (Part of the lower half).
    void UpdateBottomButtons(bool initial);
    void OnMuteSpeaker();
    void OnMuteMicrophone();
    void UpdateLevelMeters();
    void CreateShortcutButtons(bool initial);
    void ApplyShortcutSettings();
    void SubscribeShortcuts();
    void ResetShortcutsPresence();
    void PresenceUpdate(const QString &uri, int image, bool ringing, bool plainNumber);
    void BlinkStep();

    // Button handlers (also reached through OnCommand with their ids).
    void OnVoicemail();
    void OnEnd();
    void OnRedial();
    void OnSend();
    bool OnCommand(int id) override;

    void FocusPage() override;
    bool SelectTab(int n, QTabBar *tabs = nullptr) override;
    bool PreTranslateMessage(QWidget *target, QKeyEvent *event) override;

    // State for the main window and tests.
    QComboBox *numberBox() const { return m_number; }
    QStringList dialedList() const;
    QAbstractButton *button(int id) const;
    CLevelsSliderCtrl *speakerSlider() const { return m_speaker; }
    CLevelsSliderCtrl *microphoneSlider() const { return m_microphone; }
    bool speakerMuted() const { return m_speakerMuted; }
    bool microphoneMuted() const { return m_microphoneMuted; }
    bool voicemailAvailable() const { return m_voicemailAvailable; }
    bool messageWaiting() const { return m_messageWaiting; }
    const QList<QPointer<QPushButton>> &shortcutButtons() const { return m_shortcuts; }
    bool blinkRunning() const { return m_blinkRunning; }
    bool blinkPhaseOn() const { return m_blinkOn; }
    QRect logoRect() const { return m_logoRect; }

    // Slider handlers: a position change of one slider (null: both, as a
    // change without a source), and the "_" / "+" labels (-5 / +5).
    void OnSliderChanged(CLevelsSliderCtrl *slider);
    void StepSlider(CLevelsSliderCtrl *slider, int delta);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void reject() override;
    void accept() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    void createControls();
    void initDialog();
    void anchorControls();
    void applyFonts();
    void setupIcons();
    void setupSliders();
    void setupVoicemail();
    void OnKey(int id);
    void OnBackspace();
    void OnClear();
    void OnToggle(int id);
    void OnRecord();
    void OnShortcut(int id);
    void ToggleMute(bool speaker);
    void restartSaveTimer();
    // The call window's side (hooks first, else the call window itself).
    int countActiveCalls() const;
    int currentCallId() const;
    void holdCall();
    void showTransferDialog(int action);
    void showCallMenu(int menu);
    void updateRecordButton(int callId);
    void clearBox();
    void setBoxWidthDelta(int units);
    // Runs f with the page laid out at its initial size, then restores the
    // present size so that the anchors carry what f placed.
    void atInitialSize(const std::function<void()> &f);
    QPushButton *keyButton(const QString &key) const;
    QIcon presenceImage(int index) const;

    DialogUnits m_units{6, 13};
    QFont m_keyFont;
    QFont m_numberFont;
    QFont m_callFont;
    QFont m_shortcutFont;
    QList<CButtonDialer *> m_keys; // "1".."9", "0", "*", "#", "<", "+", "C", "R"
    CLevelsSliderCtrl *m_microphone = nullptr;
    CLevelsSliderCtrl *m_speaker = nullptr;
    QLabel *m_speakerMinus = nullptr;
    QLabel *m_speakerPlus = nullptr;
    QLabel *m_microphoneMinus = nullptr;
    QLabel *m_microphonePlus = nullptr;
    QSize m_initialSize;
    QWidget *m_logo = nullptr;
    QIcon m_logoIcon;
    QRect m_logoRect;
    QList<QPointer<CButtonBottom>> m_bottom;
    CButtonEx *m_call = nullptr;
    CButtonEx *m_end = nullptr;
    bool m_voicemailAvailable = false;
    bool m_messageWaiting = false;
    QPushButton *m_voicemail = nullptr;
    QPushButton *m_voicemailNone = nullptr;
    QIcon m_holdIcon;
    QIcon m_heldIcon;
    QIcon m_speakerIcon, m_speakerMutedIcon, m_microphoneIcon, m_microphoneMutedIcon;
    QCursor m_hand{Qt::PointingHandCursor};
    QList<QPointer<QPushButton>> m_shortcuts;

    // Buttons found by their control identifier: the call-state hooks ask for
    // the same few several times a call.
    struct KnownButton
    {
        QPointer<QAbstractButton> button;
        bool found = false;
    };
    mutable QHash<int, KnownButton> m_buttonsById;
    QComboBox *m_number = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_video = nullptr;
    QPushButton *m_message = nullptr;
    QPushButton *m_hold = nullptr;
    QPushButton *m_transfer = nullptr;
    QPushButton *m_muteSpeaker = nullptr;
    QPushButton *m_muteMicrophone = nullptr;
    QWidget *m_marker = nullptr;

    bool m_speakerMuted = false;
    bool m_microphoneMuted = false;
    bool m_blinkRunning = false;
    bool m_blinkOn = false;
    bool m_sendShown = false;
};

// The main window's dialer page, or null.
Dialer *theDialer();
