#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

class AAOptionsDlg;
class CmainDlg;
class FeatureCodesDlg;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QSlider;

// The settings dialog: every program-wide setting that is not account data.
// Modeless, at most one (settingsDialog()); the object deletes itself when
// its window closes. Save hides it, stops the engine and applies the controls
// from its own posted UWM_SETTINGS_APPLY: the settings are stored and saved,
// the autostart entry follows "Run at System Startup", and the engine starts
// again with the account. Cancel, Esc and the close box store nothing.
class SettingsDlg final : public QDialog
{
    Q_OBJECT

public:
    enum ControlId : int {
        IDC_SINGLE_MODE = 1036, IDC_RINGTONE = 1003, IDC_RINGTONE_CHOOSE = 1004, IDC_RINGTONE_CLEAR = 1005,
        IDC_RING_VOLUME = 1075, IDC_RING_DEVICE = 1006, IDC_SPEAKER = 1007, IDC_MICROPHONE = 1008,
        IDC_MIC_AMPLIFICATION = 1009, IDC_SW_LEVEL = 1010, IDC_AVAILABLE_CODECS = 1011,
        IDC_CODEC_ARROWS = 1013, IDC_CODEC_ORDER = 1014, IDC_ENABLED_CODECS = 1012, IDC_VAD = 1015,
        IDC_EC = 1016, IDC_OPUS_STEREO = 1025, IDC_FORCE_CODEC = 1017, IDC_DISABLE_VIDEO = 1093,
        IDC_CAMERA = 1018, IDC_PREVIEW = 1019, IDC_VIDEO_CODEC = 1020, IDC_H264 = 1021, IDC_H263 = 1022,
        IDC_VP8 = 1023, IDC_VP9 = 1026, IDC_VIDEO_BITRATE = 1024, IDC_SOURCE_PORT = 1044, IDC_RPORT = 1043,
        IDC_RTP_PORT_MIN = 1045, IDC_RTP_PORT_MAX = 1046, IDC_NAMESERVER = 1049, IDC_DNS_SRV = 1050,
        IDC_STUN_ON = 1031, IDC_STUN = 1032, IDC_AUTO_RECORDING = 1061, IDC_RECORDING_PATH = 1062,
        IDC_RECORDING_CHOOSE = 1063, IDC_RECORDING_CLEAR = 1064, IDC_MP3 = 1079, IDC_WAV = 1080,
        IDC_RECORDING_BUTTON = 1081, IDC_DTMF_METHOD = 1027, IDC_AUTO_ANSWER = 1028,
        IDC_AUTO_ANSWER_OPTIONS = 1076, IDC_FORWARDING = 1090, IDC_FORWARDING_NUMBER = 1091,
        IDC_FORWARDING_DELAY = 1092, IDC_FEATURE_CODES = 1110, IDC_DENY_INCOMING = 1029,
        IDC_USERS_DIRECTORY = 1030, IDC_DEFAULT_ACTION = 1071, IDC_MEDIA_BUTTONS = 1033,
        IDC_HEADSET = 1089, IDC_SOUND_EVENTS = 1034, IDC_ENABLE_LOG = 1035, IDC_BRING_TO_FRONT = 1042,
        IDC_LOCAL_ACCOUNT = 1037, IDC_RANDOM_POPUP = 1038, IDC_CALL_WAITING = 1077,
        IDC_DISABLE_MESSAGING = 1094, IDC_MULTI_MONITOR = 1111, IDC_NETWORK_CHANGES = 1112,
        IDC_DISABLE_NAME_LOOKUP = 1113, IDC_UPDATES = 1040, IDC_RUN_AT_STARTUP = 1041,
        IDC_SAVE = 1, IDC_CANCEL = 2,
    };

    explicit SettingsDlg(QWidget *parent = nullptr);
    ~SettingsDlg() override;
    Q_DISABLE_COPY_MOVE(SettingsDlg)

    QWidget *GetDlgItem(int id) const;

    // Save: checks the server lists, hides the dialog, stops the engine and
    // posts UWM_SETTINGS_APPLY to itself. Apply is that message's handler.
    void OnSave();
    void OnApply();
    // Cancel (also Esc): stops a ring-tone preview and closes.
    void OnCancel();

    // The codec lists: the selected available codec to the end of the
    // enabled ones and back, and the selected enabled codec up (-1) or down.
    void EnableSelectedCodec();
    void DisableSelectedCodec();
    void MoveEnabledCodec(int step);

    // The ring-volume slider was let go: the ring tone plays once at its level.
    void OnRingVolumeReleased();
    void OnPreview();
    // The sub-dialogs, brought to the front when open.
    void OpenAutoAnswerOptions();
    void OpenFeatureCodes();
    AAOptionsDlg *autoAnswerOptions() const;
    FeatureCodesDlg *featureCodes() const;

    // Stored values of the Auto Answer, Call Forwarding and Deny Incoming items.
    const QStringList &autoAnswerValues() const { return m_autoAnswerValues; }

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void reject() override;
    void accept() override;
    void closeEvent(QCloseEvent *e) override;

private:
    friend class AAOptionsDlg;
    friend class FeatureCodesDlg;
    void buildControls();
    void fill();
    void fillDevices();
    void fillCodecs();
    void store();
    void OnChooseRingtone();
    void OnChooseRecordingFolder();
    void destroyWindow();
    bool serverListsAccepted();

    QPointer<AAOptionsDlg> m_autoAnswerOptions;
    QPointer<FeatureCodesDlg> m_featureCodes;
    QStringList m_autoAnswerValues;
    QStringList m_forwardingValues;
    QStringList m_denyIncomingValues;

    QListWidget *m_available = nullptr;
    QListWidget *m_enabled = nullptr;
    QSlider *m_ringVolume = nullptr;
    bool m_applying = false;
};

// The open dialog, or null.
SettingsDlg *settingsDialog();
// Opens the dialog, or brings the open one to the front.
void OpenSettingsDialog();
// Points the main window's openSettings hook at OpenSettingsDialog.
void InstallSettingsDialog(CmainDlg &window);

// What the ring-tone edit receives for a chosen file: the bare name when the
// file lies directly in the folder bare names are looked up in (beside the
// executable), else the full path.
QString RingtoneTextForFile(const QString &chosenFile, const QString &exeFolder);
