/*
 * Builds, fills, checks and stores the settings dialog, mostly from tables: a row of kControls
 * gives a control's place and its setting, and fill() and store() walk the same rows in opposite
 * directions. Devices, codecs, choice lists and a few switches need their own code in both. Saving
 * takes two steps: OnSave() checks the server lists, hides the window and stops the SIP stack,
 * then a posted event runs OnApply(), which stores, saves and starts the stack again. A file-level
 * pointer marks the open dialog and is given up when it closes.
 */
#include "dialogs/SettingsDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/Browser.h"
#include "core/LangPack.h"
#include "dialogs/AAOptionsDlg.h"
#include "dialogs/CodecLists.h"
#include "dialogs/FeatureCodesDlg.h"
#include "dialogs/ShowOnce.h"
#include "engine/CallHelpers.h"
#include "engine/EngineState.h"
#include "engine/MediaLists.h"
#include "engine/SoundDevices.h"
#include "engine/SoundPlayer.h"
#include "engine/StartupRules.h"
#include "engine/WindowMessages.h"
#include "settings/IniFile.h"
#include "settings/RunAtStartup.h"
#include "settings/SettingsStore.h"
#include "ui/Dialer.h"
#include "ui/DialogTemplate.h"
#include "ui/LangPackUi.h"
#include "ui/MainDlg.h"
#include "ui/MainDlgCalls.h"
#include "ui/MessagesDlg.h"
#include "ui/Preview.h"
#include "ui/UiText.h"

using namespace Qt::StringLiterals;

namespace {

// The open dialog, or null. Closing only schedules the deletion, so the closing paths clear this
// by hand as well instead of waiting for QPointer to notice the destroyed object.
QPointer<SettingsDlg> dialog;

// Filled in by "DNS SRV" and "STUN Server" when their boxes are empty.
constexpr char16_t kDefaultNameServers[] = u"9.9.9.9; 1.1.1.1";
constexpr char16_t kDefaultStunServer[] = u"stun.l.google.com:19302";
// The mouse button left the window: WM_LBUTTONUP, as a click on the tray icon.
constexpr int kLeftButtonUp = 514;

using S = SettingsStore;

// How a control's text or state goes to its setting and back.
enum class Store { None, Flag, Text, Trimmed, Number };
// Ties a control to one member of the settings store. The store kind says which of the three
// pointers is set; the helper functions below keep the two in step, so rows should be made through
// them. A default Binding has no pointer and is skipped by fill() and store().
struct Binding
{
    Store store = Store::None;
    bool S::*flag = nullptr;
    LockedString S::*text = nullptr;
    int S::*number = nullptr;
};
constexpr Binding Flag(bool S::*m) { return {Store::Flag, m, nullptr, nullptr}; }
constexpr Binding Text(LockedString S::*m) { return {Store::Text, nullptr, m, nullptr}; }
constexpr Binding Trimmed(LockedString S::*m) { return {Store::Trimmed, nullptr, m, nullptr}; }
constexpr Binding Number(int S::*m) { return {Store::Number, nullptr, nullptr, m}; }

enum class Kind { Label, Check, CheckTextLeft, Edit, Combo, Button, Radio, Link, HiddenLabel };

// One control of the dialog: identifier, kind, caption, place in dialog
// units, and the setting it edits.
struct Control
{
    // 0 stands for a control that is not looked up later, such as a caption. fill() and store()
    // use a null widget for it, so a row with id 0 must not have a binding.
    int id;
    Kind kind;
    const char16_t *text;
    int x, y, cx, cy;
    // Left out where the control's text or state is not the stored value itself, as with the
    // device lists, or where setting it has to wait until the edits are filled, as with "DNS SRV".
    Binding binding = {};
};

using D = SettingsDlg;

// Three columns: sound and codecs; video, network, recording and calls;
// directory and behaviour.
constexpr int A = 7, AF = 72, B = 190, BF = 257, C = 372, CF = 449;
// The kind and the binding of a row must agree: fill() and store() cast without a check, a Flag to
// a button and the other bindings to a line edit. Widths are meant to line up: an edit with two
// buttons runs from AF to AF + 62, AF + 64 to AF + 80 and AF + 82 to AF + 98, which is the right
// edge of a combo 98 wide.
const Control kControls[] = {
    {D::IDC_SINGLE_MODE, Kind::Check, u"Single Call Mode", A, 7, 160, 10, Flag(&S::singleMode)},
    {0, Kind::Label, u"Ringtone", A, 23, 64, 8},
    {D::IDC_RINGTONE, Kind::Edit, nullptr, AF, 21, 62, 12, Text(&S::ringingSound)},
    {D::IDC_RINGTONE_CHOOSE, Kind::Button, u"...", AF + 64, 21, 16, 12},
    {D::IDC_RINGTONE_CLEAR, Kind::Button, u"X", AF + 82, 21, 16, 12},
    {0, Kind::Label, u"Ringtone Volume", A, 38, 64, 8},
    {0, Kind::Label, u"Ring Device", A, 54, 64, 8},
    {D::IDC_RING_DEVICE, Kind::Combo, nullptr, AF, 52, 98, 14},
    {0, Kind::Label, u"Speaker", A, 70, 64, 8},
    {D::IDC_SPEAKER, Kind::Combo, nullptr, AF, 68, 98, 14},
    {0, Kind::Label, u"Microphone", A, 86, 64, 8},
    {D::IDC_MICROPHONE, Kind::Combo, nullptr, AF, 84, 98, 14},
    {D::IDC_MIC_AMPLIFICATION, Kind::Check, u"Microphone Amplification", A, 101, 160, 10, Flag(&S::micAmplification)},
    {D::IDC_SW_LEVEL, Kind::Check, u"Software Level Adjustment", A, 114, 160, 10, Flag(&S::swLevelAdjustment)},
    {0, Kind::Label, u"Available Codecs", A, 129, 72, 8},
    {0, Kind::Label, u"Enabled Codecs", A + 92, 129, 72, 8},
    {0, Kind::HiddenLabel, u"Use Space key to enable selected codec", A, 139, 0, 8},
    {0, Kind::HiddenLabel, u"Use Delele key to disable selected codec", A + 92, 139, 0, 8},
    {D::IDC_VAD, Kind::Check, u"VAD", A, 216, 30, 10, Flag(&S::VAD)},
    {D::IDC_EC, Kind::Check, u"EC", A + 45, 216, 26, 10, Flag(&S::EC)},
    {D::IDC_OPUS_STEREO, Kind::Check, u"Opus 2ch", A + 86, 216, 50, 10, Flag(&S::opusStereo)},
    {D::IDC_FORCE_CODEC, Kind::Check, u"Force Codec for Incoming", A, 229, 160, 10, Flag(&S::forceCodec)},
    {D::IDC_DISABLE_VIDEO, Kind::Check, u"Disable Video", A, 242, 160, 10, Flag(&S::disableVideo)},

    {0, Kind::Label, u"Camera", B, 9, 64, 8},
    {D::IDC_CAMERA, Kind::Combo, nullptr, BF, 7, 80, 14},
    {D::IDC_PREVIEW, Kind::Button, u"P", BF + 82, 7, 16, 14},
    {0, Kind::Label, u"Video Codec", B, 25, 64, 8},
    {D::IDC_VIDEO_CODEC, Kind::Combo, nullptr, BF, 23, 98, 14},
    {D::IDC_H264, Kind::Check, u"H.264", B, 40, 38, 10, Flag(&S::videoH264)},
    {D::IDC_H263, Kind::Check, u"H.263+", B + 42, 40, 42, 10, Flag(&S::videoH263)},
    {D::IDC_VP8, Kind::Check, u"VP8", B + 88, 40, 32, 10, Flag(&S::videoVP8)},
    {D::IDC_VP9, Kind::Check, u"VP9", B + 124, 40, 32, 10, Flag(&S::videoVP9)},
    {0, Kind::Label, u"Video Bitrate", B, 55, 64, 8},
    {D::IDC_VIDEO_BITRATE, Kind::Edit, nullptr, BF, 53, 40, 12, Number(&S::videoBitrate)},
    {0, Kind::Label, u"Source Port", B, 71, 64, 8},
    {D::IDC_SOURCE_PORT, Kind::Edit, nullptr, BF, 69, 40, 12, Number(&S::sourcePort)},
    {D::IDC_RPORT, Kind::Check, u"rport", BF + 46, 70, 40, 10, Flag(&S::rport)},
    {0, Kind::Label, u"RTP Ports", B, 86, 64, 8},
    {D::IDC_RTP_PORT_MIN, Kind::Edit, nullptr, BF, 84, 40, 12, Number(&S::rtpPortMin)},
    {0, Kind::Label, u"-", BF + 43, 86, 6, 8},
    {D::IDC_RTP_PORT_MAX, Kind::Edit, nullptr, BF + 52, 84, 40, 12, Number(&S::rtpPortMax)},
    {0, Kind::Label, u"Nameserver", B, 101, 64, 8},
    {D::IDC_NAMESERVER, Kind::Edit, nullptr, BF, 99, 98, 12, Trimmed(&S::dnsSrvNs)},
    {D::IDC_DNS_SRV, Kind::Check, u"DNS SRV", BF, 113, 98, 10},
    {D::IDC_STUN_ON, Kind::CheckTextLeft, u"STUN Server", B, 128, 64, 10},
    {D::IDC_STUN, Kind::Edit, nullptr, BF, 127, 98, 12, Trimmed(&S::STUN)},
    {D::IDC_AUTO_RECORDING, Kind::CheckTextLeft, u"Call Recording", B, 143, 64, 10, Flag(&S::autoRecording)},
    {D::IDC_RECORDING_PATH, Kind::Edit, nullptr, BF, 142, 62, 12, Trimmed(&S::recordingPath)},
    {D::IDC_RECORDING_CHOOSE, Kind::Button, u"...", BF + 64, 142, 16, 12},
    {D::IDC_RECORDING_CLEAR, Kind::Button, u"X", BF + 82, 142, 16, 12},
    {D::IDC_MP3, Kind::Radio, u"MP3", BF, 157, 32, 10},
    {D::IDC_WAV, Kind::Radio, u"WAV", BF + 34, 157, 32, 10},
    {D::IDC_RECORDING_BUTTON, Kind::Check, u"REC", BF + 68, 157, 30, 10, Flag(&S::recordingButton)},
    {0, Kind::Label, u"DTMF Method", B, 173, 64, 8},
    {D::IDC_DTMF_METHOD, Kind::Combo, nullptr, BF, 171, 98, 14},
    {0, Kind::Label, u"Auto Answer", B, 189, 64, 8},
    {D::IDC_AUTO_ANSWER, Kind::Combo, nullptr, BF, 187, 80, 14},
    {D::IDC_AUTO_ANSWER_OPTIONS, Kind::Button, u"...", BF + 82, 187, 16, 14},
    {0, Kind::Label, u"Call Forwarding", B, 205, 64, 8},
    {D::IDC_FORWARDING, Kind::Combo, nullptr, BF, 203, 98, 14},
    {D::IDC_FORWARDING_NUMBER, Kind::Edit, nullptr, BF, 219, 62, 12, Text(&S::forwardingNumber)},
    {D::IDC_FORWARDING_DELAY, Kind::Edit, nullptr, BF + 64, 219, 18, 12, Number(&S::forwardingDelay)},
    {0, Kind::Label, u"sec", BF + 84, 221, 16, 8},
    {D::IDC_FEATURE_CODES, Kind::Link, nullptr, BF, 234, 90, 9},
    {0, Kind::Label, u"Deny Incoming", B, 249, 64, 8},
    {D::IDC_DENY_INCOMING, Kind::Combo, nullptr, BF, 247, 98, 14},

    {0, Kind::Label, u"Directory of Users", C, 9, 75, 8},
    {D::IDC_USERS_DIRECTORY, Kind::Edit, nullptr, CF, 7, 98, 12, Trimmed(&S::usersDirectory)},
    {0, Kind::Label, u"Default List Action", C, 25, 75, 8},
    {D::IDC_DEFAULT_ACTION, Kind::Combo, nullptr, CF, 23, 98, 14},
    {0, Kind::Label, u"Check for Updates", C, 41, 75, 8},
    {D::IDC_UPDATES, Kind::Combo, nullptr, CF, 39, 98, 14},
    {D::IDC_MEDIA_BUTTONS, Kind::Check, u"Handle Media Buttons", C, 59, 165, 10, Flag(&S::enableMediaButtons)},
    {D::IDC_HEADSET, Kind::Check, u"Headset Support", C, 72, 165, 10, Flag(&S::headsetSupport)},
    {D::IDC_SOUND_EVENTS, Kind::Check, u"Sound Events", C, 85, 165, 10, Flag(&S::localDTMF)},
    {D::IDC_ENABLE_LOG, Kind::Check, u"Enable Log File", C, 98, 165, 10, Flag(&S::enableLog)},
    {D::IDC_BRING_TO_FRONT, Kind::Check, u"Bring to Front on Incoming Call", C, 111, 165, 10,
     Flag(&S::bringToFrontOnIncoming)},
    {D::IDC_LOCAL_ACCOUNT, Kind::Check, u"Enable Local Account", C, 124, 165, 10, Flag(&S::enableLocalAccount)},
    {D::IDC_RANDOM_POPUP, Kind::Check, u"Random Popup Position", C, 137, 165, 10, Flag(&S::randomAnswerBox)},
    {D::IDC_CALL_WAITING, Kind::Check, u"Call Waiting", C, 150, 165, 10, Flag(&S::callWaiting)},
    {D::IDC_DISABLE_MESSAGING, Kind::Check, u"Disable Messaging", C, 163, 165, 10, Flag(&S::disableMessaging)},
    {D::IDC_MULTI_MONITOR, Kind::Check, u"Multi Monitor Support", C, 176, 165, 10, Flag(&S::multiMonitor)},
    {D::IDC_NETWORK_CHANGES, Kind::Check, u"Handle IP changes", C, 189, 165, 10, Flag(&S::networkChanges)},
    {D::IDC_DISABLE_NAME_LOOKUP, Kind::Check, u"Disable name lookup in directory", C, 202, 165, 10,
     Flag(&S::disableNameLookup)},
    {D::IDC_RUN_AT_STARTUP, Kind::Check, u"Run at System Startup", C, 215, 165, 10},
};
// In dialog units. The help links of the third column start at 549 and are 8 wide, so they end
// exactly at 557. Save and Cancel stand at 289 - 23 = 266, below the lowest list, which ends at
// 261.
constexpr int kWidth = 557, kHeight = 289;

// "?" links: identifier, help anchor, place.
struct HelpLink
{
    int id;
    const char16_t *anchor;
    int x, y;
};
// The links stand just right of what they explain. The VAD box, for example, covers 7 to 37 and
// its link starts at A + 31 = 38.
const HelpLink kHelpLinks[] = {
    {2018, u"singleMode", 174, 7},
    {2000, u"ringtone", 174, 23},
    {2001, u"microphoneAmplification", 174, 101},
    {2002, u"softwareLevelAdjustment", 174, 114},
    {2003, u"audioCodecs", 174, 129},
    {2004, u"vad", A + 31, 216},
    {2005, u"ec", A + 72, 216},
    {2006, u"forceCodec", 174, 229},
    {2008, u"video", 358, 25},
    {2009, u"ports", 358, 71},
    {2014, u"stunServer", 358, 101},
    {2010, u"DTMFMethod", 358, 173},
    {2011, u"autoAnswer", 358, 189},
    {2023, u"forwarding", 358, 205},
    {2024, u"featureCodes", 358, 235},
    {2012, u"denyIncoming", 358, 249},
    {2013, u"directory", 549, 9},
    {2015, u"handleMediaButtons", 549, 59},
    {2016, u"soundEvents", 549, 85},
    {2017, u"log", 549, 98},
    {2022, u"bringToFrontOnIncoming", 549, 111},
    {2019, u"enableLocal", 549, 124},
    {2020, u"randomAnswerBox", 549, 137},
};

// Choice lists show translated labels and store fixed values.
struct Choice
{
    const char16_t *label;
    // This is what gets saved, while the label only reaches the screen through UiText(). A label
    // can be reworded freely; a changed value would no longer match settings that are already
    // saved.
    const char16_t *value;
};
const Choice kAutoAnswer[] = {{u"No", u""}, {u"Control Button", u"button"}, {u"SIP Header", u"header"},
                              {u"All Calls", u"all"}};
const Choice kForwarding[] = {{u"No", u""}, {u"Control Button", u"button"}, {u"All Calls", u"all"}};
const Choice kDenyIncoming[] = {{u"No", u""},
                                {u"Control Button", u"button"},
                                {u"Different User", u"user"},
                                {u"Different Domain", u"domain"},
                                {u"Different User or Domain", u"userdomain"},
                                {u"Different Remote Domain", u"remotedomain"},
                                {u"All Calls", u"all"}};
const Choice kDefaultAction[] = {{u"Default", u""}, {u"Call", u"call"}, {u"Video Call", u"video"},
                                 {u"Message", u"message"}};
// Weekly has to stay at index 1: kChoiceLists gives 1 as the item for unmatched values, and fill()
// sets the same number once more.
const Choice kUpdates[] = {{u"Daily", u"daily"}, {u"Weekly", u""}, {u"Monthly", u"monthly"},
                           {u"Quarterly", u"quarterly"}, {u"Never", u"never"}};

// Connects a combo box with its choices and its setting. The array is held as a plain pointer,
// which has no length, so count is taken from the same array and bounds both loading and storing.
struct ChoiceList
{
    int id;
    const Choice *choices;
    int count;
    LockedString S::*setting;
    int unmatched; // the item a value matching none selects
};
const ChoiceList kChoiceLists[] = {
    {D::IDC_AUTO_ANSWER, kAutoAnswer, int(std::size(kAutoAnswer)), &S::autoAnswer, 0},
    {D::IDC_FORWARDING, kForwarding, int(std::size(kForwarding)), &S::forwarding, 0},
    {D::IDC_DENY_INCOMING, kDenyIncoming, int(std::size(kDenyIncoming)), &S::denyIncoming, 0},
    {D::IDC_DEFAULT_ACTION, kDefaultAction, int(std::size(kDefaultAction)), &S::defaultAction, 0},
    {D::IDC_UPDATES, kUpdates, int(std::size(kUpdates)), &S::updatesInterval, 1},
};

// The place in this array is the number stored as DTMFMethod: 0 for "Auto" up to 3 for "SIP-INFO".
// Inserting or reordering entries would change the meaning of saved numbers, so a new method
// belongs at the end.
const char16_t *const kDtmfMethods[] = {u"Auto", u"In-band", u"RFC2833", u"SIP-INFO"};

// The values in item order, so that a combo box index is also an index into this list.
QStringList valuesOf(const Choice *choices, int count)
{
    QStringList values;
    for (int i = 0; i < count; ++i)
        values << QString::fromUtf16(choices[i].value);
    return values;
}

// Gives null when the id is not found or the control has another type. Callers that use the result
// directly rely on the control table having that id with the matching kind.
template <typename T>
T *item(const SettingsDlg *dlg, int id)
{
    return qobject_cast<T *>(dlg->GetDlgItem(id));
}

QString editText(const SettingsDlg *dlg, int id)
{
    auto *edit = item<QLineEdit>(dlg, id);
    return edit ? edit->text() : QString();
}

// Asking for QAbstractButton makes this work for check boxes and for the WAV radio button alike; a
// control that is not found counts as not checked.
bool checked(const SettingsDlg *dlg, int id)
{
    auto *box = item<QAbstractButton>(dlg, id);
    return box && box->isChecked();
}

// Sound and video device lists: "Default" (an empty setting) first.
void fillDeviceCombo(QComboBox *combo, const QStringList &names, const QString &setting)
{
    combo->clear();
    combo->addItem(UiText(u"Default"_s));
    combo->setCurrentIndex(0);
    // A setting that matches no name leaves item 0 selected, and deviceSetting() gives an empty
    // string for that.
    for (const QString &name : names) {
        combo->addItem(name);
        if (name == setting)
            combo->setCurrentIndex(combo->count() - 1);
    }
}

// Decides by index and not by text, because the first item is translated and must not be stored as
// if it were a device name. Index 0 and index -1 (no item) both give an empty string.
QString deviceSetting(const QComboBox *combo)
{
    return combo && combo->currentIndex() > 0 ? combo->currentText() : QString();
}

// Removes the selected item of `from` and appends it to `to`; `from` then
// selects the item now at the same place, or its last one.
void moveSelected(QListWidget *from, QListWidget *to)
{
    const int row = from->currentRow();
    // The current item of a list can be unselected, as it may only carry the focus. Such an item
    // is not moved, so the arrows act only on what the user sees marked.
    if (row < 0 || !from->currentItem() || !from->currentItem()->isSelected())
        return;
    // takeItem() hands the item over to the caller and addItem() gives it to the other list, so
    // the item has an owner again at once and nothing is deleted.
    QListWidgetItem *moved = from->takeItem(row);
    to->addItem(moved);
    // With five items and row 4 moved, four remain and min(4, 3) selects the new last one; with
    // row 1 moved, row 1 stays selected and now holds the next item. Repeated key presses can thus
    // move one codec after another.
    if (from->count() > 0)
        from->setCurrentRow(std::min(row, from->count() - 1));
}

QStringList itemTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

QString RingtoneTextForFile(const QString &chosenFile, const QString &exeFolder)
{
    const QFileInfo file(chosenFile);
    if (QDir::cleanPath(file.absolutePath()) == QDir::cleanPath(QFileInfo(exeFolder).absoluteFilePath()))
        return file.fileName();
    return file.absoluteFilePath();
}

SettingsDlg::SettingsDlg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    if (rtlLayout)
        setLayoutDirection(Qt::RightToLeft);
    // The layout direction has to be set before this, since buildControls() reads it for the check
    // boxes with text on the left and for the codec arrows. fill() comes after it because it looks
    // the controls up by id and relies on the connections made here.
    buildControls();
    fill();
}

// The comparison matters: by the time this object is destroyed, another settings dialog may be the
// open one, and its pointer must stay.
SettingsDlg::~SettingsDlg()
{
    if (dialog == this)
        dialog = nullptr;
}

QWidget *SettingsDlg::GetDlgItem(int id) const
{
    return DialogTemplate::FindControl(this, id);
}

// Creates the widgets first, then applies the template and fixes the size, and makes most
// connections last, because they find their controls by id. No setting is read here; that is left
// to fill().
void SettingsDlg::buildControls()
{
    setWindowTitle(u"Settings"_s);
    DialogTemplate t(kWidth, kHeight);
    for (const Control &c : kControls) {
        QWidget *w = nullptr;
        const QString text = c.text ? QString::fromUtf16(c.text) : QString();
        switch (c.kind) {
        case Kind::Label:
            w = new QLabel(text, this);
            break;
        case Kind::HiddenLabel:
            w = new QLabel(text, this);
            // Showing the dialog also shows its children unless they were hidden explicitly, so
            // this call keeps the label invisible.
            w->hide();
            break;
        case Kind::Check:
            w = new QCheckBox(text, this);
            break;
        case Kind::CheckTextLeft:
            w = new QCheckBox(text, this);
            // The direction opposite to the dialog's own puts the text before the box:
            // right-to-left in a normal dialog, left-to-right in a mirrored one.
            w->setLayoutDirection(layoutDirection() == Qt::RightToLeft ? Qt::LeftToRight : Qt::RightToLeft);
            break;
        case Kind::Edit:
            w = new QLineEdit(this);
            break;
        case Kind::Combo:
            w = new QComboBox(this);
            break;
        case Kind::Button: {
            auto *button = new QPushButton(text, this);
            // Push buttons in a dialog are auto-default, so a focused one would take the Enter
            // key. Without this, Enter could open a file chooser instead of pressing Save.
            button->setAutoDefault(false);
            w = button;
            break;
        }
        case Kind::Radio:
            w = new QRadioButton(text, this);
            break;
        case Kind::Link: {
            auto *link = new QLabel(this);
            // The link has to work from the keyboard too, so it takes focus by Tab as well as by
            // click. Its text is still missing here; fill() sets it in the user's language.
            link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
            link->setFocusPolicy(Qt::StrongFocus);
            w = link;
            break;
        }
        }
        t.Control(w, c.id, c.x, c.y, c.cx, c.cy);
    }

    m_ringVolume = new QSlider(Qt::Horizontal, this);
    m_ringVolume->setRange(0, 100);
    t.Control(m_ringVolume, IDC_RING_VOLUME, AF, 36, 98, 12);

    // The two codec lists with the arrows between and beside them.
    m_available = new QListWidget(this);
    m_enabled = new QListWidget(this);
    // The filter lets eventFilter() see Space and Delete before the list does. Single selection is
    // what allows moveSelected() to work with the current row alone.
    for (QListWidget *list : {m_available, m_enabled}) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->installEventFilter(this);
    }
    t.Control(m_available, IDC_AVAILABLE_CODECS, A, 139, 72, 74);
    t.Control(m_enabled, IDC_ENABLED_CODECS, A + 92, 139, 72, 74);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Makes a box with two arrow buttons that share its space and registers the box as one control
    // of the template. The slots are generic parameters because the horizontal pair passes member
    // functions and the vertical pair passes lambdas. The dialog is the receiver, so the
    // connections end with it.
    auto arrows = [&](int id, Qt::Orientation orientation, Qt::ArrowType first, Qt::ArrowType second,
                      auto onFirst, auto onSecond, int x, int y, int cx, int cy) {
        auto *box = new QWidget(this);
        QBoxLayout *layout = orientation == Qt::Horizontal ? static_cast<QBoxLayout *>(new QHBoxLayout(box))
                                                           : static_cast<QBoxLayout *>(new QVBoxLayout(box));
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto add = [&](Qt::ArrowType arrow, auto slot) {
            auto *button = new QToolButton(box);
            button->setArrowType(arrow);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            connect(button, &QToolButton::clicked, this, slot);
            layout->addWidget(button);
        };
        add(first, onFirst);
        add(second, onSecond);
        t.Control(box, id, x, y, cx, cy);
    };
    // Left arrow towards Available, right arrow towards Enabled (mirrored
    // with the lists in a right-to-left dialog).
    arrows(IDC_CODEC_ARROWS, Qt::Horizontal, rtl ? Qt::RightArrow : Qt::LeftArrow,
           rtl ? Qt::LeftArrow : Qt::RightArrow, &SettingsDlg::DisableSelectedCodec,
           &SettingsDlg::EnableSelectedCodec, A + 74, 170, 16, 12);
    // Up is step -1, towards row 0. The row order is kept when saving, as store() writes the codec
    // ids in the order of the enabled list.
    arrows(IDC_CODEC_ORDER, Qt::Vertical, Qt::UpArrow, Qt::DownArrow, [this] { MoveEnabledCodec(-1); },
           [this] { MoveEnabledCodec(1); }, A + 166, 165, 10, 24);

    // The href is only there to make the text a link that emits linkActivated. The anchor is
    // captured by value, since the loop's variable is gone when the user clicks.
    for (const HelpLink &h : kHelpLinks) {
        auto *link = new QLabel(u"<a href=\"#\">?</a>"_s, this);
        const QString anchor = QString::fromUtf16(h.anchor);
        connect(link, &QLabel::linkActivated, this, [anchor] { OpenHelpTopic(anchor); });
        t.Control(link, h.id, h.x, h.y, 8, 10);
    }

    auto *save = new QPushButton(u"Save"_s, this);
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &SettingsDlg::OnSave);
    t.Control(save, IDC_SAVE, kWidth - 124, kHeight - 23, 55, 16);
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &SettingsDlg::OnCancel);
    t.Control(cancel, IDC_CANCEL, kWidth - 62, kHeight - 23, 55, 16);
    // Comes after the last Control() call, so that the template is complete, and before
    // setFixedSize(), which freezes whatever size the window has at that moment.
    t.Apply(this);
    setFixedSize(size());

    // Choosers, clearers, previews and the sub-dialogs.
    auto *ringtone = item<QLineEdit>(this, IDC_RINGTONE);
    auto *recording = item<QLineEdit>(this, IDC_RECORDING_PATH);
    auto *ringtoneClear = GetDlgItem(IDC_RINGTONE_CLEAR);
    auto *recordingClear = GetDlgItem(IDC_RECORDING_CLEAR);
    // textChanged fires only when the text changes, so an empty setting filled into an empty box
    // would not disable these buttons. They start disabled, and fill() enables them by setting a
    // text that is not empty.
    ringtoneClear->setEnabled(false);
    recordingClear->setEnabled(false);
    connect(ringtone, &QLineEdit::textChanged, this,
            [ringtoneClear](const QString &text) { ringtoneClear->setEnabled(!text.isEmpty()); });
    connect(recording, &QLineEdit::textChanged, this,
            [recordingClear](const QString &text) { recordingClear->setEnabled(!text.isEmpty()); });
    connect(item<QPushButton>(this, IDC_RINGTONE_CLEAR), &QPushButton::clicked, ringtone, &QLineEdit::clear);
    connect(item<QPushButton>(this, IDC_RECORDING_CLEAR), &QPushButton::clicked, recording, &QLineEdit::clear);
    connect(item<QPushButton>(this, IDC_RINGTONE_CHOOSE), &QPushButton::clicked, this,
            &SettingsDlg::OnChooseRingtone);
    connect(item<QPushButton>(this, IDC_RECORDING_CHOOSE), &QPushButton::clicked, this,
            &SettingsDlg::OnChooseRecordingFolder);
    connect(item<QPushButton>(this, IDC_PREVIEW), &QPushButton::clicked, this, &SettingsDlg::OnPreview);
    connect(item<QPushButton>(this, IDC_AUTO_ANSWER_OPTIONS), &QPushButton::clicked, this,
            &SettingsDlg::OpenAutoAnswerOptions);
    connect(item<QLabel>(this, IDC_FEATURE_CODES), &QLabel::linkActivated, this, &SettingsDlg::OpenFeatureCodes);
    connect(m_ringVolume, &QSlider::sliderReleased, this, &SettingsDlg::OnRingVolumeReleased);

    // Checking an empty server box fills in a public default.
    connect(item<QCheckBox>(this, IDC_DNS_SRV), &QCheckBox::toggled, this, [this](bool on) {
        auto *edit = item<QLineEdit>(this, IDC_NAMESERVER);
        if (on && edit->text().isEmpty())
            edit->setText(QString::fromUtf16(kDefaultNameServers));
    });
    connect(item<QCheckBox>(this, IDC_STUN_ON), &QCheckBox::toggled, this, [this](bool on) {
        auto *edit = item<QLineEdit>(this, IDC_STUN);
        if (on && edit->text().isEmpty())
            edit->setText(QString::fromUtf16(kDefaultStunServer));
    });
}

// Loads the settings into the controls. The table loop comes first, then what depends on it or
// needs its own conversion. Nothing is written to the settings here, so a dialog that is only
// opened and cancelled leaves them as they were.
void SettingsDlg::fill()
{
    m_autoAnswerOptions = nullptr;
    m_featureCodes = nullptr;
    TranslateWindowText(this);
    // Reaches only what exists now. Items added to the lists further down are passed through
    // UiText() one by one.
    TranslateChildren(this);
    item<QLabel>(this, IDC_FEATURE_CODES)->setText(u"<a href=\"#\">%1</a>"_s.arg(UiText(u"Feature Codes"_s)));

    for (const Control &c : kControls) {
        QWidget *w = c.id ? GetDlgItem(c.id) : nullptr;
        switch (c.binding.store) {
        case Store::None:
            break;
        case Store::Flag:
            static_cast<QAbstractButton *>(w)->setChecked(theSettings.*c.binding.flag);
            break;
        case Store::Text:
        case Store::Trimmed:
            static_cast<QLineEdit *>(w)->setText(theSettings.*c.binding.text);
            break;
        case Store::Number:
            static_cast<QLineEdit *>(w)->setText(QString::number(theSettings.*c.binding.number));
            break;
        }
    }
    m_ringVolume->setValue(theSettings.volumeRing);
    // The two server switches follow the table loop on purpose. Checking them fires the toggled
    // handlers, which look at the edit's text: with the stored text already in place they leave it
    // alone, and a switch stored as on without a server gets the public default.
    item<QCheckBox>(this, IDC_DNS_SRV)->setChecked(theSettings.dnsSrv);
    item<QCheckBox>(this, IDC_STUN_ON)->setChecked(theSettings.enableSTUN);
    // Only "wav" selects WAV; other values show as MP3. store() writes one of the two names back.
    const bool wav = theSettings.recordingFormat.value() == u"wav";
    item<QRadioButton>(this, IDC_WAV)->setChecked(wav);
    item<QRadioButton>(this, IDC_MP3)->setChecked(!wav);
    // Asked from the startup helper and not from the settings store, which is why this control has
    // no binding; OnApply() hands the state back the same way.
    item<QCheckBox>(this, IDC_RUN_AT_STARTUP)->setChecked(RunAtStartupEnabled());

    fillDevices();
    fillCodecs();

    // The library's own default bit rate is shown for 0; it is stored only
    // when the user saves.
    if (theSettings.videoBitrate == 0) {
        // The table loop has already put "0" into this box. A result of 0 or less leaves that in
        // place.
        if (const int kbps = H264DefaultBitrateKbps(); kbps > 0)
            item<QLineEdit>(this, IDC_VIDEO_BITRATE)->setText(QString::number(kbps));
    }

    auto *dtmf = item<QComboBox>(this, IDC_DTMF_METHOD);
    for (const char16_t *method : kDtmfMethods)
        dtmf->addItem(UiText(QString::fromUtf16(method)));
    // A stored number outside the list selects "Auto": with four methods, 3 is kept, while 4 or -1
    // becomes 0.
    dtmf->setCurrentIndex(theSettings.DTMFMethod >= 0 && theSettings.DTMFMethod < dtmf->count() ? theSettings.DTMFMethod
                                                                                                  : 0);

    for (const ChoiceList &list : kChoiceLists) {
        auto *combo = item<QComboBox>(this, list.id);
        const QString value = theSettings.*list.setting;
        combo->setCurrentIndex(-1);
        int selected = list.unmatched;
        for (int i = 0; i < list.count; ++i) {
            combo->addItem(UiText(QString::fromUtf16(list.choices[i].label)));
            // The second condition keeps the first match, as later items are no longer compared
            // once selected has moved. For the updates value "monthly" the selection goes from 1
            // to 2 and stays there.
            if (value == QStringView(list.choices[i].value) && selected == list.unmatched)
                selected = i;
        }
        // Weekly stands for every value but the other four.
        if (list.id == IDC_UPDATES && value != u"daily" && value != u"monthly" && value != u"quarterly"
            && value != u"never")
            selected = 1;
        combo->setCurrentIndex(selected);
    }
    m_autoAnswerValues = valuesOf(kAutoAnswer, int(std::size(kAutoAnswer)));
    m_forwardingValues = valuesOf(kForwarding, int(std::size(kForwarding)));
    m_denyIncomingValues = valuesOf(kDenyIncoming, int(std::size(kDenyIncoming)));
}

// A device that can both record and play goes into both name lists. The ring device and the
// speaker choose from the same outputs, but each has its own setting.
void SettingsDlg::fillDevices()
{
    QStringList inputs;
    QStringList outputs;
    for (const SoundDeviceInfo &device : EnumSoundDevices()) {
        if (device.input)
            inputs << device.name;
        if (device.output)
            outputs << device.name;
    }
    fillDeviceCombo(item<QComboBox>(this, IDC_RING_DEVICE), outputs, theSettings.audioRingDevice);
    fillDeviceCombo(item<QComboBox>(this, IDC_SPEAKER), outputs, theSettings.audioOutputDevice);
    fillDeviceCombo(item<QComboBox>(this, IDC_MICROPHONE), inputs, theSettings.audioInputDevice);
    fillDeviceCombo(item<QComboBox>(this, IDC_CAMERA), EnumVideoCaptureDevices(), theSettings.videoCaptureDevice);
    fillDeviceCombo(item<QComboBox>(this, IDC_VIDEO_CODEC), EnumVideoCodecs(), theSettings.videoCodec);
}

void SettingsDlg::fillCodecs()
{
    m_available->clear();
    m_enabled->clear();
    // The name table belongs to the main window, so without it both lists stay empty. store()
    // makes the same test and then leaves audioCodecs untouched, which keeps the empty list from
    // erasing it.
    if (!theMainDlg)
        return;
    const CodecListContent content = FillCodecLists(EnumAudioCodecs(), theMainDlg->codecNames, theSettings.audioCodecs);
    m_enabled->addItems(content.enabled);
    m_available->addItems(content.available);
}

void SettingsDlg::EnableSelectedCodec()
{
    moveSelected(m_available, m_enabled);
}

void SettingsDlg::DisableSelectedCodec()
{
    moveSelected(m_enabled, m_available);
}

void SettingsDlg::MoveEnabledCodec(int step)
{
    const int row = m_enabled->currentRow();
    if (row < 0 || !m_enabled->currentItem()->isSelected())
        return;
    const int to = row + step;
    if (to < 0 || to >= m_enabled->count())
        return;
    // Taking the item out first shifts the later rows up, and the target index is still right. In
    // a, b, c, moving b down takes it from row 1, leaving a, c, and inserts it at row 2: a, c, b.
    // The selection follows, so the arrow can be pressed again.
    QListWidgetItem *moved = m_enabled->takeItem(row);
    m_enabled->insertItem(to, moved);
    m_enabled->setCurrentRow(to);
}

// Lets Space in the available list and Delete in the enabled list do the work of the two arrows.
// Returning true keeps the list from handling the key as well. Without a selected item the key
// goes on to the list as usual.
bool SettingsDlg::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        auto *list = qobject_cast<QListWidget *>(watched);
        const bool selection = list && list->currentItem() && list->currentItem()->isSelected();
        if (watched == m_available && key == Qt::Key_Space && selection) {
            EnableSelectedCodec();
            return true;
        }
        if (watched == m_enabled && key == Qt::Key_Delete && selection) {
            DisableSelectedCodec();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// Checks the name server and STUN boxes before anything is stopped or stored. At the first entry
// that is refused it shows that entry, puts the focus into its box and returns false, so the user
// deals with one message at a time.
bool SettingsDlg::serverListsAccepted()
{
    const struct
    {
        int check, edit;
        int maxCount;
        bool (*test)(const QString &);
        const char16_t *message;
    } lists[] = {
        {IDC_DNS_SRV, IDC_NAMESERVER, 4, &IsNameServerAddress,
         u"Nameserver: enter IP addresses, separated by \";\". This entry is not one:"},
        {IDC_STUN_ON, IDC_STUN, 8, &IsStunServerEntry,
         u"STUN Server: enter a host name or IP address, with an optional port. This entry is not one:"},
    };
    for (const auto &list : lists) {
        // Text beside an unchecked box is not tested. store() still keeps that text, but with the
        // switch off.
        if (!checked(this, list.check))
            continue;
        const ServerListCheck check = CheckServerList(editText(this, list.edit), list.maxCount, list.test);
        if (check.refused.isEmpty())
            continue;
        UiMessageBox(UiText(QString::fromUtf16(list.message)) + u' ' + check.refused.first());
        if (QWidget *edit = GetDlgItem(list.edit))
            edit->setFocus();
        return false;
    }
    return true;
}

void SettingsDlg::OnSave()
{
    // m_applying blocks a second Save between posting the event and handling it, which would stop
    // the stack and apply the settings twice. It is tested first, so the server messages cannot
    // appear again either. A refused list returns before the flag is set, and Save stays usable.
    if (m_applying || !serverListsAccepted())
        return;
    m_applying = true;
    hide();
    if (theMainDlg)
        theMainDlg->StopSipStack();
    // Posted and not called, so that this handler returns to the event loop and events already
    // queued are delivered before the settings change. The queue takes ownership of the event
    // object.
    QCoreApplication::postEvent(this, new WindowMessageEvent(UWM_SETTINGS_APPLY));
}

// Receives the event posted by OnSave(). The type is compared as a number because it is one of the
// program's own message numbers and not a QEvent::Type name.
bool SettingsDlg::event(QEvent *e)
{
    if (static_cast<int>(e->type()) == UWM_SETTINGS_APPLY) {
        OnApply();
        return true;
    }
    return QDialog::event(e);
}

// Copies the controls into the settings in memory only; writing them out is left to OnApply(). The
// order counts: the codec message and the server switches below read members that the table loop
// has just set.
void SettingsDlg::store()
{
    S &s = theSettings;
    s.audioRingDevice = deviceSetting(item<QComboBox>(this, IDC_RING_DEVICE));
    s.audioOutputDevice = deviceSetting(item<QComboBox>(this, IDC_SPEAKER));
    s.audioInputDevice = deviceSetting(item<QComboBox>(this, IDC_MICROPHONE));

    for (const Control &c : kControls) {
        const QWidget *w = c.id ? GetDlgItem(c.id) : nullptr;
        switch (c.binding.store) {
        case Store::None:
            break;
        case Store::Flag:
            s.*c.binding.flag = static_cast<const QAbstractButton *>(w)->isChecked();
            break;
        case Store::Text:
            s.*c.binding.text = static_cast<const QLineEdit *>(w)->text();
            break;
        case Store::Trimmed:
            s.*c.binding.text = static_cast<const QLineEdit *>(w)->text().trimmed();
            break;
        case Store::Number:
            s.*c.binding.number = IniFile::parseInt(static_cast<const QLineEdit *>(w)->text());
            break;
        }
    }

    if (theMainDlg)
        s.audioCodecs = AudioCodecsFromNames(itemTexts(m_enabled), theMainDlg->codecNames);
    // Needs both the new EC flag from the loop and the codec text from the line above. The message
    // only informs the user; neither setting is changed by it.
    if (StereoConvertedToMono(s.audioCodecs, s.EC))
        UiMessageBox(UiText(u"Echo Canceler enabled. Stereo will be converted to Mono."_s));

    s.videoCaptureDevice = deviceSetting(item<QComboBox>(this, IDC_CAMERA));
    s.videoCodec = deviceSetting(item<QComboBox>(this, IDC_VIDEO_CODEC));
    // The server switches stay off without a server to use.
    s.dnsSrv = checked(this, IDC_DNS_SRV) && !s.dnsSrvNs.value().isEmpty();
    // Both switches test the text the loop has just stored, which is already trimmed. A box that
    // holds only blanks therefore counts as having no server.
    s.enableSTUN = checked(this, IDC_STUN_ON) && !s.STUN.value().isEmpty();
    // An index of -1, meaning no selection, is stored as 0, which is "Auto".
    s.DTMFMethod = std::max(item<QComboBox>(this, IDC_DTMF_METHOD)->currentIndex(), 0);
    for (const ChoiceList &list : kChoiceLists) {
        const int index = item<QComboBox>(this, list.id)->currentIndex();
        // Turns the item's place back into the fixed value, so the translated label never reaches
        // the settings. The range test covers the index -1 of a combo box without a selection.
        s.*list.setting = index >= 0 && index < list.count ? QString::fromUtf16(list.choices[index].value) : QString();
    }
    s.volumeRing = m_ringVolume->value();
    s.recordingFormat = checked(this, IDC_WAV) ? u"wav"_s : u"mp3"_s;
}

// Second half of Save, run while the window is hidden and the stack is stopped. The settings are
// stored and saved before the stack starts again, so the start sees the new values. The open
// windows are brought in line with them in between.
void SettingsDlg::OnApply()
{
    store();
    SetRunAtStartup(checked(this, IDC_RUN_AT_STARTUP));
    theSettings.Save();

    CmainDlg *window = theMainDlg;
    if (theSettings.singleMode) {
        HangUpAllCalls(false);
        // The hook goes first if one is installed; otherwise the messages window is hidden
        // directly, if there is one.
        if (window && window->hooks().hideCallWindow)
            window->hooks().hideCallWindow();
        else if (theMessagesDlg)
            theMessagesDlg->hide();
        // The message is posted, so the main window handles it only after control is back in the
        // event loop, not in the middle of applying.
        if (window)
            QCoreApplication::postEvent(window, new WindowMessageEvent(UWM_TRAY_NOTIFY, 0, kLeftButtonUp));
    }
    // The messages window and the dialer may not exist, so each is tested before its buttons are
    // updated. The input line follows the new messaging switch at once.
    if (MessagesDlg *messages = theMessagesDlg) {
        messages->UpdateCallButtons(false, nullptr, nullptr);
        messages->input()->setEnabled(!theSettings.disableMessaging);
    }
    if (Dialer *d = theDialer()) {
        d->UpdateBottomButtons(false);
        d->UpdateCallButton(false, -1);
    }

    // A start that fails asks Retry or Cancel, and Cancel opens a new
    // settings dialog: this one is no longer the open one.
    if (dialog == this)
        dialog = nullptr;
    if (window) {
        // Counterpart of the StopSipStack() call in OnSave(). A dialog opened from inside this
        // call takes over the file-level pointer, and the code after it must not clear that
        // pointer without comparing.
        window->StartSipStack();
        window->TrayTip();
        if (Dialer *d = theDialer())
            d->UpdateBottomButtons(false);
        window->ActivateAccount();
    }
    // Comes last because it closes this dialog and schedules its deletion. Its own comparison
    // leaves the pointer alone if a new dialog was opened during the start.
    destroyWindow();
}

void SettingsDlg::OnCancel()
{
    // A ring-tone preview stops with the dialog.
    if (WavePlayerActive())
        CallControlUi::instance().StopWavePlayer();
    destroyWindow();
}

// Esc arrives here, so it acts like the Cancel button and also stops a preview.
void SettingsDlg::reject()
{
    OnCancel();
}

void SettingsDlg::accept()
{
    OnSave();
}

void SettingsDlg::closeEvent(QCloseEvent *e)
{
    // The close box: nothing stored, the player left alone.
    if (dialog == this)
        dialog = nullptr;
    // The event is accepted without calling the base class, whose handler would call reject().
    // That would lead to OnCancel() and stop the player, and would make the close box the same as
    // Cancel.
    e->accept();
}

// Shared end of Cancel and Save. The pointer is cleared first, since the object lives on until its
// deferred deletion. close() also works after Save, when the window is already hidden: Qt still
// delivers the close event and honours WA_DeleteOnClose.
void SettingsDlg::destroyWindow()
{
    if (dialog == this)
        dialog = nullptr;
    close();
}

void SettingsDlg::OnRingVolumeReleased()
{
    // Uses the text in the box and not the stored setting, so that a newly chosen file can be
    // heard before it is saved.
    QString file = editText(this, IDC_RINGTONE);
    if (file.isEmpty())
        file = u"ringtone.wav"_s;
    // The preview plays at the slider's level; the stored level stays until Save.
    const int stored = theSettings.volumeRing;
    // The play call takes no level, so the slider's value is lent to the setting around it. With
    // 80 stored and the slider at 30, the setting is 30 during the call and 80 again afterwards.
    theSettings.volumeRing = m_ringVolume->value();
    CallControlUi::instance().PlayNotificationSound(SOUND_FILE_ONCE, file);
    theSettings.volumeRing = stored;
}

void SettingsDlg::OnChooseRingtone()
{
    const QString file = QFileDialog::getOpenFileName(this, {}, theSettings.exeFolder,
                                                      UiText(u"WAV Files (*.wav)"_s) + u";;"_s, nullptr,
                                                      QFileDialog::ReadOnly);
    // A cancelled chooser returns an empty string, which leaves the box as it was. Setting the
    // text also enables the clear button through textChanged.
    if (!file.isEmpty())
        item<QLineEdit>(this, IDC_RINGTONE)->setText(RingtoneTextForFile(file, theSettings.exeFolder));
}

void SettingsDlg::OnChooseRecordingFolder()
{
    // A relative folder lies beside the program, as the recorder takes it.
    const QString text = editText(this, IDC_RECORDING_PATH);
    // With the program in C:/App, the text "rec" opens the chooser at C:/App/rec, an absolute path
    // opens as it stands, and an empty box opens at C:/App itself. If the program's folder is not
    // known, the current folder takes its place.
    QString start = theSettings.exeFolder.isEmpty() ? QDir::currentPath() : theSettings.exeFolder;
    if (QDir::isAbsolutePath(text))
        start = text;
    else if (!text.isEmpty())
        start += u'/' + text;
    const QString folder = QFileDialog::getExistingDirectory(this, {}, start);
    // Qt returns the path with forward slashes; the box shows it in the platform's own style.
    // Nothing changes when the chooser is cancelled.
    if (!folder.isEmpty())
        item<QLineEdit>(this, IDC_RECORDING_PATH)->setText(QDir::toNativeSeparators(folder));
}

void SettingsDlg::OnPreview()
{
    auto *camera = item<QComboBox>(this, IDC_CAMERA);
    // Item 0 is "Default" and is passed on as -1, without a search by name. The list's current
    // choice counts, so a camera can be tried before saving.
    const int device = camera->currentIndex() > 0 ? FindVideoCaptureDevice(camera->currentText(), QString()) : -1;
    ShowVideoPreview(device);
}

AAOptionsDlg *SettingsDlg::autoAnswerOptions() const
{
    return m_autoAnswerOptions;
}

FeatureCodesDlg *SettingsDlg::featureCodes() const
{
    return m_featureCodes;
}

namespace {

// Each of the small dialogs is open at most once; a closed one is let go at
// once, so that the next click makes a new one.
template <class Dialog>
void OpenOnce(SettingsDlg *owner, QPointer<Dialog> &slot)
{
    // Only past this test is the signal connected, so repeated clicks do not pile up handlers on a
    // dialog that is already open.
    if (!ShowOnce(slot, owner))
        return;
    Dialog *dialog = slot;
    // slot is captured by reference, which holds because it is a member of owner and owner is also
    // the context object: the connection ends when owner is destroyed. The comparison keeps a late
    // signal of an old dialog from clearing the pointer to a newer one.
    QObject::connect(dialog, &OptionsDialog::closing, owner, [&slot, dialog] {
        if (slot == dialog)
            slot = nullptr;
    });
}

} // namespace

void SettingsDlg::OpenAutoAnswerOptions()
{
    OpenOnce(this, m_autoAnswerOptions);
}

void SettingsDlg::OpenFeatureCodes()
{
    OpenOnce(this, m_featureCodes);
}

SettingsDlg *settingsDialog()
{
    return dialog;
}

void OpenSettingsDialog()
{
    // A dialog whose Save is being applied is hidden and stays so.
    ShowOnce(dialog, theMainDlg);
}

void InstallSettingsDialog(CmainDlg &window)
{
    // The lambda captures nothing, so the hook can stay installed for as long as the window lives,
    // whether or not a settings dialog exists.
    window.hooks().openSettings = [] { OpenSettingsDialog(); };
}
