/*
 * Builds the dial page and runs it: number box with history, keypad, call row, volume row and
 * logo. The constructor creates and places the controls, then initDialog translates, anchors,
 * styles and fills them. Clicks, command identifiers and keyboard keys meet in shared handlers
 * such as OnKey and Action, which pass calls and messages to dialerHooks(). UpdateCallButton
 * derives the call row from the box text and, in single-call mode, the active calls, so code that
 * changes the text runs it afterwards. m_sendShown decides whether key tones go out at once or
 * wait for Send.
 */
#include "ui/Dialer.h"

#include <QAbstractItemView>
#include <QChildEvent>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "core/LangPack.h"
#include "engine/CallHelpers.h"
#include "engine/EngineState.h"
#include "engine/Tones.h"
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"
#include "ui/CButtonBottom.h"
#include "ui/CButtonDialer.h"
#include "ui/CButtonEx.h"
#include "ui/CLevelsSliderCtrl.h"
#include "ui/DialerIcons.h"
#include "ui/DialogTemplate.h"
#include "ui/LangPackUi.h"
#include "ui/MainCommands.h"
#include "ui/MainDlg.h"

using namespace Qt::StringLiterals;

namespace {

// A QPointer turns null when the page is destroyed, so theDialer() then returns null instead of a
// dangling pointer.
QPointer<Dialer> g_dialer;

constexpr int kHistorySize = 10;
// The box shrinks by this much to make room for Send: 148 - 45 leaves it ending at unit 110, and
// Send starts at 112.
constexpr int kSendWidthUnits = 45;

// The sixteen keys in member order, with their identifiers.
struct KeyDef
{
    const char16_t *text;
    int id;
};
// The order is fixed: m_keys is filled in it, the placement and anchor tables are indexed by it,
// and "<", "C" and "R" are addressed elsewhere as 12, 14 and 15.
constexpr KeyDef kKeys[16] = {
    {u"1", 1061}, {u"2", 1062}, {u"3", 1063}, {u"4", 1064}, {u"5", 1065}, {u"6", 1066},
    {u"7", 1067}, {u"8", 1068}, {u"9", 1069}, {u"0", 1060}, {u"*", 1072}, {u"#", 1070},
    {u"<", 1035}, {u"+", 1071}, {u"C", 1028}, {u"R", 1200},
};

// A font like `base` whose pixel height is `pixels` at 96 dpi, scaled.
QFont fontOfHeight(const QFont &base, int pixels)
{
    QFont font(base);
    // setPixelSize needs a value above 0, so the scaled height is held to at least 1.
    font.setPixelSize(std::max(1, Scaled(pixels)));
    return font;
}

} // namespace

DialerHooks &dialerHooks()
{
    static DialerHooks hooks;
    return hooks;
}

Dialer *theDialer()
{
    return g_dialer.data();
}

Dialer::Dialer(QWidget *parent)
    : CBaseDialog(parent, Qt::Widget)
{
    // Set before the controls are made, so code that runs during construction can already find the
    // page through theDialer().
    g_dialer = this;
    setObjectName(u"Dialer"_s);
    createControls();
    initDialog();
}

Dialer::~Dialer()
{
    // These timers run on the main window and would otherwise go on after the page is gone.
    if (theMainDlg) {
        theMainDlg->KillTimer(IDT_LEVEL_METER);
        theMainDlg->KillTimer(IDT_DIALER_BLINK);
    }
}

// ---- creation ----

void Dialer::createControls()
{
    m_number = new QComboBox(this);
    m_number->setEditable(true);
    // Enter must not add the typed text to the list; AddDialed alone decides what enters the
    // history and in which order.
    m_number->setInsertPolicy(QComboBox::NoInsert);
    m_number->setDuplicatesEnabled(true);
    m_number->setCompleter(nullptr);
    m_send = new QPushButton(u"Send"_s, this);
    m_send->setAutoDefault(false);
    m_send->hide();

    for (const KeyDef &k : kKeys) {
        auto *key = new CButtonDialer(QString::fromUtf16(k.text), this);
        key->setAutoDefault(false);
        m_keys.append(key);
    }
    m_call = new CButtonEx(u"Call"_s, this);
    m_end = new CButtonEx(u"End"_s, this);
    m_video = new QPushButton(this);
    m_video->setToolTip(u"Video Call"_s);
    m_video->setAccessibleName(u"Video Call"_s);
    m_message = new QPushButton(this);
    m_message->setToolTip(u"Message"_s);
    m_message->setAccessibleName(u"Message"_s);
    m_hold = new QPushButton(this);
    m_hold->setCheckable(true);
    m_hold->setToolTip(u"Hold"_s);
    m_hold->setAccessibleName(u"Hold"_s);
    m_transfer = new QPushButton(this);
    m_transfer->setToolTip(u"Call Transfer"_s);
    m_transfer->setAccessibleName(u"Call Transfer"_s);
    m_voicemail = new QPushButton(this);
    m_voicemailNone = new QPushButton(this);
    // No button may become the default one, since Enter is dealt with in PreTranslateMessage and
    // accept().
    for (QPushButton *b : std::initializer_list<QPushButton *>{m_video, m_message, m_hold, m_transfer, m_voicemail,
                                                               m_voicemailNone, m_call, m_end})
        b->setAutoDefault(false);
    for (QPushButton *b : {m_voicemail, m_voicemailNone}) {
        b->setFlat(true);
        b->hide();
        b->setCursor(m_hand);
    }
    m_marker = new QWidget(this);

    m_muteSpeaker = new QPushButton(this);
    m_muteMicrophone = new QPushButton(this);
    for (QPushButton *b : {m_muteSpeaker, m_muteMicrophone}) {
        b->setCheckable(true);
        b->setAutoDefault(false);
        b->setFlat(true);
    }
    m_muteSpeaker->setToolTip(u"Mute Speaker"_s);
    m_muteMicrophone->setToolTip(u"Mute Microphone"_s);
    m_speaker = new CLevelsSliderCtrl(Qt::Horizontal, this);
    m_speaker->setAccessibleName(u"Speaker Level"_s);
    m_microphone = new CLevelsSliderCtrl(Qt::Horizontal, this);
    m_microphone->setAccessibleName(u"Microphone Level"_s);
    m_speakerMinus = new QLabel(u"_"_s, this);
    m_speakerPlus = new QLabel(u"+"_s, this);
    m_microphoneMinus = new QLabel(u"_"_s, this);
    m_microphonePlus = new QLabel(u"+"_s, this);
    for (QLabel *l : {m_speakerMinus, m_speakerPlus, m_microphoneMinus, m_microphonePlus}) {
        l->setAlignment(Qt::AlignCenter);
        l->installEventFilter(this);
    }

    // The keypad keeps its left-to-right order in a right-to-left window: the
    // page drops the direction it inherits before its controls are placed.
    if (rtlLayout)
        setLayoutDirection(Qt::LeftToRight);

    // Template 103 (dialog units).
    DialogTemplate tmpl(162, 274);
    tmpl.Control(m_number, IDC_NUMBER, 7, 6, 148, 17)
        .Control(m_send, IDC_SEND, 112, 6, 43, 17);
    // place holds column and row for each key in kKeys order. Key 9, "0", has {1, 3} and so lands
    // at 57, 115. Keys 12 and 15, "<" and "R", share {0, 4}; UpdateCallButton shows one of them at
    // a time.
    const int colX[3] = {7, 57, 107};
    const int rowY[5] = {28, 57, 86, 115, 144};
    // Keypad rows: 1 2 3 / 4 5 6 / 7 8 9 / * 0 # / R(<) + C.
    const int place[16][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2},
                              {2, 2}, {1, 3}, {0, 3}, {2, 3}, {0, 4}, {1, 4}, {2, 4}, {0, 4}};
    for (int i = 0; i < 16; ++i)
        tmpl.Control(m_keys[i], kKeys[i].id, colX[place[i][0]], rowY[place[i][1]], 48, 27);
    // Several pairs share one spot: video and hold, call and end, message and transfer, and the
    // two voicemail buttons. The code that shows one of a pair has to hide the other.
    tmpl.Control(m_video, IDC_VIDEO_CALL, 7, 177, 24, 22)
        .Control(m_hold, IDC_HOLD, 7, 177, 24, 22)
        .Control(m_call, IDC_CALL, 33, 177, 96, 22)
        .Control(m_end, IDC_END, 33, 177, 96, 22)
        .Control(m_message, IDC_MESSAGE, 131, 177, 24, 22)
        .Control(m_transfer, IDC_TRANSFER, 131, 177, 24, 22)
        .Control(m_muteSpeaker, IDC_MUTE_OUTPUT, 7, 205, 14, 13)
        .Control(m_speakerMinus, IDC_OUTPUT_MINUS, 22, 205, 9, 13)
        .Control(m_speaker, IDC_VOLUME_OUTPUT, 31, 205, 115, 13)
        .Control(m_speakerPlus, IDC_OUTPUT_PLUS, 146, 205, 9, 13)
        .Control(m_muteMicrophone, IDC_MUTE_INPUT, 7, 220, 14, 13)
        .Control(m_microphoneMinus, IDC_INPUT_MINUS, 22, 220, 9, 13)
        .Control(m_microphone, IDC_VOLUME_INPUT, 31, 220, 115, 13)
        .Control(m_microphonePlus, IDC_INPUT_PLUS, 146, 220, 9, 13)
        .Control(m_voicemail, IDC_VOICEMAIL, 133, 238, 22, 12)
        .Control(m_voicemailNone, IDC_VOICEMAIL_NONE, 133, 238, 22, 12)
        .Control(m_marker, IDC_MAIN_TAB, 0, 253, 0, 0);
    // The unit conversion is kept, because the logo and the later width changes of the number box
    // are also given in dialog units.
    m_units = tmpl.Apply(this, screenDpi);
    m_marker->hide();

    // The shortcut panel's room, as the main window was sized for it.
    if (theMainDlg && (theMainDlg->extraWidth || theMainDlg->extraHeight))
        resize(size() + QSize(theMainDlg->extraWidth, theMainDlg->extraHeight));

    // Typing raises textEdited but setEditText does not, which is why SetNumber runs
    // UpdateCallButton itself.
    connect(m_number->lineEdit(), &QLineEdit::textEdited, this, [this] { UpdateCallButton(false, -1); });
    connect(m_number, &QComboBox::activated, this, [this] { UpdateCallButton(true, -1); });
    connect(m_send, &QPushButton::clicked, this, [this] { OnSend(); });
    for (int i = 0; i < 16; ++i) {
        const int id = kKeys[i].id;
        connect(m_keys[i], &QPushButton::clicked, this, [this, id] { OnKey(id); });
    }
    connect(m_call, &QPushButton::clicked, this, [this] { Action(0); });
    connect(m_video, &QPushButton::clicked, this, [this] { Action(1); });
    connect(m_message, &QPushButton::clicked, this, [this] { Action(2); });
    connect(m_end, &QPushButton::clicked, this, [this] { OnEnd(); });
    // A checkable button toggles before clicked is emitted. Toggling it back leaves the mark alone
    // until SetHoldButton reports the real state of the call.
    connect(m_hold, &QPushButton::clicked, this, [this] {
        // The call window keeps the check state.
        m_hold->setChecked(!m_hold->isChecked());
        holdCall();
    });
    connect(m_transfer, &QPushButton::clicked, this, [this] { showTransferDialog(0); });
    connect(m_voicemail, &QPushButton::clicked, this, [this] { OnVoicemail(); });
    connect(m_voicemailNone, &QPushButton::clicked, this, [this] { OnVoicemail(); });
    connect(m_muteSpeaker, &QPushButton::clicked, this, [this] { OnMuteSpeaker(); });
    connect(m_muteMicrophone, &QPushButton::clicked, this, [this] { OnMuteMicrophone(); });
    connect(m_speaker, &QSlider::valueChanged, this, [this] { OnSliderChanged(m_speaker); });
    connect(m_microphone, &QSlider::valueChanged, this, [this] { OnSliderChanged(m_microphone); });
}

void Dialer::initDialog()
{
    CBaseDialog::OnInitDialog();
    // createControls turned the page left-to-right for the keypad's sake; the number box and the
    // sliders get the window's direction back.
    if (rtlLayout) {
        m_number->setLayoutDirection(Qt::RightToLeft);
        m_speaker->setLayoutDirection(Qt::RightToLeft);
        m_microphone->setLayoutDirection(Qt::RightToLeft);
    }
    m_initialSize = size();
    m_shortcutFont = fontOfHeight(font(), 11);
    CreateShortcutButtons(true);

    // The logo at its own size, centred in the page without the side panel,
    // its bottom 4 units above the page's bottom.
    const int logoSize = Scaled(24);
    m_logoIcon = DialerIcon(145, logoSize);
    // The page may have been widened for the shortcut panel, so that width is taken off before
    // centring the logo.
    const int pageWidth = width() - (theMainDlg ? theMainDlg->extraWidth : 0);
    // The widget stays hidden and serves as a place holder: the anchors move it with the page, and
    // paintEvent draws the icon at its geometry.
    m_logo = new QWidget(this);
    DialogTemplate::SetControlId(m_logo, IDC_LOGO);
    m_logo->setGeometry((pageWidth - logoSize) / 2, height() - m_units.ToPixelsY(4) - logoSize, logoSize, logoSize);
    m_logo->hide();
    AnchorWindow(m_logo, 50, 100, 0, 0);
    // The hand over the logo needs moves without a button held.
    setMouseTracking(true);

    TranslateWindowText(this);
    TranslateChildren(this);
    setupVoicemail();

    m_keys[15]->setToolTip(LookupTranslation(u"Redial"_s));
    m_keys[12]->setToolTip(LookupTranslation(u"Backspace"_s));
    m_keys[14]->setToolTip(LookupTranslation(u"Clear"_s));
    for (QPushButton *b : {m_voicemail, m_voicemailNone})
        b->setToolTip(LookupTranslation(u"Voicemail Number"_s));
    // The tips set in createControls are the English texts, which serve here as the keys for the
    // translation. That is why this loop reads each tip before replacing it.
    for (QWidget *w : std::initializer_list<QWidget *>{m_video, m_message, m_hold, m_transfer, m_muteSpeaker,
                                                       m_muteMicrophone})
        w->setToolTip(LookupTranslation(w->toolTip()));

    UpdateBottomButtons(true);
    // Comes after setupVoicemail, which changes the size of the voicemail buttons, so the anchors
    // are set on their final geometry.
    anchorControls();

    LoadDialed();
    applyFonts();

    m_call->SetTextColor(Qt::white);
    m_call->SetFaceColor(kCallFace);
    m_end->SetFaceColor(kEndFace);
    m_end->SetTextColor(Qt::white);
    // UpdateCallButton reads the mode of the call row from whether End is hidden, so the row has
    // to start with End, Hold and Transfer hidden.
    m_end->hide();
    m_hold->hide();
    m_transfer->hide();
    setupSliders();
    setupIcons();
    // Last, when history, colours and icons are in place, so that the call row matches what the
    // box holds now.
    UpdateCallButton(false, -1);
}

void Dialer::anchorControls()
{
    AnchorWindow(m_number, 0, 0, 100, 0);
    AnchorWindow(m_send, 100, 0, 0, 0);
    // Keypad columns: 1 4 7 * R <, 2 5 8 0 +, 3 6 9 # C; rows 0 to 4.
    const int column[16] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 1, 0, 2, 0, 1, 2, 0};
    const int row[16] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4};
    // Percentages of the page's growth. The columns take 33 + 34 + 33 = 100 of the width. Each of
    // the five rows takes 17 of the height, 85 together, and the call row takes the other 15. Key
    // 7, "8", in column 1 and row 2, thus moves by 33 and 34 and grows by 34 and 17.
    const int xMove[3] = {0, 33, 67};
    const int xSize[3] = {33, 34, 33};
    for (int i = 0; i < 16; ++i)
        AnchorWindow(m_keys[i], xMove[column[i]], 17 * row[i], xSize[column[i]], 17);
    AnchorWindow(m_video, 0, 85, 14, 15);
    AnchorWindow(m_hold, 0, 85, 14, 15);
    // The middle button takes 72 of the extra width and its neighbours 14 each, so the row stays
    // without gaps or overlap.
    AnchorWindow(m_call, 14, 85, 72, 15);
    AnchorWindow(m_end, 14, 85, 72, 15);
    AnchorWindow(m_message, 86, 85, 14, 15);
    AnchorWindow(m_transfer, 86, 85, 14, 15);
    // The volume rows keep their height and move with the bottom edge. The sliders take the whole
    // extra width, so what stands right of them moves by the full 100.
    for (QWidget *w : std::initializer_list<QWidget *>{m_muteSpeaker, m_muteMicrophone, m_speakerMinus,
                                                       m_microphoneMinus})
        AnchorWindow(w, 0, 100, 0, 0);
    AnchorWindow(m_speaker, 0, 100, 100, 0);
    AnchorWindow(m_microphone, 0, 100, 100, 0);
    for (QWidget *w : std::initializer_list<QWidget *>{m_speakerPlus, m_microphonePlus, m_voicemail,
                                                       m_voicemailNone})
        AnchorWindow(w, 100, 100, 0, 0);
}

void Dialer::applyFonts()
{
    m_numberFont = fontOfHeight(font(), 19);
    m_keyFont = fontOfHeight(font(), 19);
    m_callFont = fontOfHeight(font(), 13);
    m_number->setFont(m_numberFont);
    m_number->view()->setMinimumHeight(0);
    // The drop-down list is limited to a height of about Scaled(400), and to one row at the least.
    // If that is 400 pixels and a row takes 23 + 4, it shows 14 rows.
    m_number->setMaxVisibleItems(std::max(1, Scaled(400) / std::max(1, QFontMetrics(m_numberFont).height() + 4)));
    for (CButtonDialer *key : std::as_const(m_keys))
        key->setFont(m_keyFont);
    m_call->setFont(m_callFont);
    m_end->setFont(m_callFont);
}

void Dialer::setupIcons()
{
    const int size = Scaled(16);
    // Both hold icons are kept as members because SetHoldButton swaps them as the call changes
    // state.
    m_holdIcon = DialerIcon(143, size);
    m_heldIcon = DialerIcon(181, size);
    m_hold->setIcon(m_holdIcon);
    m_transfer->setIcon(DialerIcon(170, size));
    m_video->setIcon(DialerIcon(157, size));
    m_message->setIcon(DialerIcon(146, size));
    for (QPushButton *b : {m_hold, m_transfer, m_video, m_message})
        b->setIconSize(QSize(size, size));
}

void Dialer::setupVoicemail()
{
    const int dpi = screenDpi;
    // Sized to the bitmap, keeping the right edge and the vertical centre;
    // the focused face is the icon's active mode, the pressed one is swapped
    // in while the button is down.
    for (auto [button, waiting] : {std::pair{m_voicemail, true}, std::pair{m_voicemailNone, false}}) {
        const QPixmap face = VoicemailBitmap(waiting, 0, dpi);
        QIcon icon(face);
        icon.addPixmap(VoicemailBitmap(waiting, 2, dpi), QIcon::Active);
        const QIcon pressed(VoicemailBitmap(waiting, 1, dpi));
        const QRect r = button->geometry();
        const QSize s = face.size();
        // right() is the last pixel inside, hence the + 1. A button at 100 with width 22 ends at
        // pixel 121; a face 16 wide is put at 106 and ends there too.
        button->setGeometry(r.right() + 1 - s.width(), r.center().y() - s.height() / 2, s.width(), s.height());
        button->setIcon(icon);
        button->setIconSize(s);
        button->setStyleSheet(u"QPushButton { border: none; padding: 0px; }"_s);
        QPushButton *b = button;
        connect(b, &QPushButton::pressed, this, [b, pressed] { b->setIcon(pressed); });
        connect(b, &QPushButton::released, this, [b, icon] { b->setIcon(icon); });
    }
}

// ---- number box and call row ----

void Dialer::UpdateCallButton(bool forceEnabled, int activeCalls)
{
    // The row is enabled by a text in the box, by forceEnabled, or in single-call mode by an
    // active call. Pass -1 for activeCalls to have them counted here; outside single-call mode the
    // number is not used.
    const bool boxEmpty = m_number->currentText().isEmpty();
    bool enabled = forceEnabled || !boxEmpty;
    if (theSettings.singleMode) {
        if (activeCalls == -1)
            activeCalls = countActiveCalls();
        // setVisible, not show(): show() asks the platform for a window state
        // first, which a child button never takes.
        if (activeCalls > 0 && m_end->isHidden()) {
            // End takes the focus before the buttons it replaces go: hiding
            // a focused Call would first pass the focus along the row.
            m_end->setVisible(true);
            m_end->setFocus();
            m_call->setVisible(false);
            m_video->setVisible(false);
            m_message->setVisible(false);
            m_hold->setVisible(true);
            m_transfer->setVisible(true);
        }
        // During a call the row stays enabled even with an empty box. Once no call is left, a
        // visible End shows that the row has yet to be switched back.
        if (activeCalls > 0)
            enabled = true;
        else if (!m_end->isHidden()) {
            // Hidden before End, so that the focus End gives up passes over them.
            m_hold->setVisible(false);
            m_transfer->setVisible(false);
            m_end->setVisible(false);
            m_call->setVisible(true);
            m_video->setVisible(true);
            m_message->setVisible(true);
        }
    }
    if (enabled) {
        m_call->SetFaceColor(kCallFace);
        m_call->SetTextColor(Qt::white);
    } else {
        m_call->SetFaceColor(kDisabledFace);
        m_call->SetTextColor(palette().color(QPalette::ButtonText));
    }
    m_call->setEnabled(enabled);
    m_video->setEnabled(enabled && !theSettings.disableVideo);
    m_message->setEnabled(enabled && !theSettings.disableMessaging);
    // "<" and "R" share a place: there is something to delete when the row is enabled, and redial
    // is offered when it is not.
    m_keys[12]->setVisible(enabled); // "<"
    m_keys[15]->setVisible(!enabled); // "R"
    // Emptying the box also ends a pending tone entry. ShowDtmfInput calls back here through
    // SetNumber only when the box has text, so the two don't call each other endlessly.
    if (boxEmpty && !forceEnabled)
        ShowDtmfInput({});
}

void Dialer::SetNumber(const QString &number, int activeCalls)
{
    const QString current = m_number->currentText();
    if (current.isEmpty() || !number.startsWith(current))
        m_number->setEditText(number);
    UpdateCallButton(false, activeCalls);
}

void Dialer::clearBox()
{
    // Clearing the text alone would leave a history row current behind the empty field.
    m_number->setCurrentIndex(-1);
    m_number->clearEditText();
}

void Dialer::Action(int kind)
{
    // kind is 0 for an audio call, 1 for a video call and 2 for a message. If the hook is unset or
    // reports failure, the number stays in the box and is not entered in the history.
    const QString number = m_number->currentText().trimmed();
    if (number.isEmpty())
        return;
    bool done = false;
    if (kind == 0 || kind == 1) {
        if (dialerHooks().placeCall)
            done = dialerHooks().placeCall(number, kind == 1, false);
    } else if (dialerHooks().openMessagesTab) {
        done = dialerHooks().openMessagesTab(number);
    }
    if (!done)
        return;
    AddDialed(number);
    // With several calls allowed, the box is emptied for the next number. In single-call mode the
    // number stays.
    if (!theSettings.singleMode) {
        clearBox();
        UpdateCallButton(false, -1);
    }
}

void Dialer::OnEnd()
{
    // The current call ends together with its conference. Without a current call, HangUpAllCalls
    // takes care of calls that are not selected, such as ones still being set up.
    const int callId = currentCallId();
    if (callId != -1)
        EndCallAndConference(callId);
    else
        HangUpAllCalls(false);
}

void Dialer::OnRedial()
{
    const QString number = theSettings.lastCallNumber;
    if (number.isEmpty() || !dialerHooks().placeCall)
        return;
    // Repeats the last call with its video choice. Unlike Action, this passes true as the last
    // argument and leaves the box and the history alone.
    dialerHooks().placeCall(number, theSettings.lastCallHasVideo, true);
}

void Dialer::OnVoicemail()
{
    const QString number = theSettings.account.voicemailNumber;
    // Without an account or a voicemail number a click has no effect.
    if (theSettings.accountId == 0 || number.isEmpty() || !dialerHooks().placeCall)
        return;
    dialerHooks().placeCall(number, false, false);
}

void Dialer::SetMessageWaiting(bool waiting)
{
    // The state is stored even when no voicemail button can be shown. When voicemail is available,
    // exactly one of the two buttons is visible.
    m_messageWaiting = waiting;
    if (m_voicemailAvailable) {
        m_voicemail->setVisible(waiting);
        m_voicemailNone->setVisible(!waiting);
    } else {
        m_voicemail->hide();
        m_voicemailNone->hide();
    }
}

void Dialer::SetHoldButton(bool enabled, bool held)
{
    m_hold->setEnabled(enabled);
    m_hold->setChecked(held);
    // A button lays its row out and repaints at every new icon, the same one
    // too; this runs several times for each state of every call.
    const QIcon &icon = held ? m_heldIcon : m_holdIcon;
    if (m_hold->icon().cacheKey() != icon.cacheKey())
        m_hold->setIcon(icon);
}

// ---- history ----

void Dialer::LoadDialed()
{
    const IniFile &ini = theSettings.ini();
    // Keys count up from 0 and the first empty value ends the list, so a gap would hide the
    // entries behind it.
    for (int i = 0;; ++i) {
        const QString value = ini.readString(u"Dialed", QString::number(i), {}, 256);
        if (value.isEmpty())
            break;
        m_number->addItem(value);
    }
}

void Dialer::SaveDialed()
{
    IniFile &ini = theSettings.ini();
    // The section is emptied first; otherwise entries of a longer earlier list would remain behind
    // the new ones and be loaded again.
    ini.deleteSection(u"Dialed");
    for (int i = 0; i < m_number->count(); ++i)
        ini.writeString(u"Dialed", QString::number(i), m_number->itemText(i));
    ini.flush();
}

void Dialer::AddDialed(const QString &number)
{
    int found = -1;
    for (int i = 0; i < m_number->count(); ++i) {
        // Letter case is ignored, so a SIP address typed in another case is one entry. When it
        // moves to the top it takes the new spelling.
        if (m_number->itemText(i).compare(number, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    }
    if (found == -1) {
        // The list runs from newest to oldest. With ten entries, row 9 is dropped before the new
        // number goes in at row 0.
        if (m_number->count() >= kHistorySize)
            m_number->removeItem(m_number->count() - 1);
        m_number->insertItem(0, number);
        m_number->setCurrentIndex(0);
    } else if (found > 0) {
        m_number->removeItem(found);
        m_number->insertItem(0, number);
        m_number->setCurrentIndex(0);
    }
    SaveDialed();
}

QStringList Dialer::dialedList() const
{
    QStringList list;
    for (int i = 0; i < m_number->count(); ++i)
        list.append(m_number->itemText(i));
    return list;
}

// ---- keypad and DTMF ----

void Dialer::OnKey(int id)
{
    switch (id) {
    case IDC_KEY_PLUS:
        // "+" is typed without a tone, since it is not a DTMF digit.
        TypeDigits(u"+"_s, true);
        break;
    case IDC_DELETE:
        OnBackspace();
        break;
    case IDC_CLEAR:
        OnClear();
        break;
    case IDC_REDIAL:
        OnRedial();
        break;
    default:
        // Digits, "*" and "#" come here; they send their tone as well as entering the box.
        for (const KeyDef &k : kKeys)
            if (k.id == id)
                TypeDigits(QString::fromUtf16(k.text), false);
        break;
    }
}

void Dialer::TypeDigits(const QString &text, bool noDtmf)
{
    if (!noDtmf)
        DTMF(text, false);
    QLineEdit *edit = m_number->lineEdit();
    // Moves the cursor to the end and drops any selection, so a key appends instead of replacing
    // marked text.
    edit->end(false);
    edit->insert(text);
    UpdateCallButton(false, -1);
}

void Dialer::DTMF(const QString &digitsIn, bool force)
{
    QString digits = digitsIn;
    // A trailing "?" asks for the user's confirmation: "12?" puts "12" in the box with the Send
    // button and sends nothing yet. Without a current call it is ignored.
    const bool waiting = digits.endsWith(u'?');
    if (waiting)
        digits.chop(1);
    const int callId = currentCallId();
    if (waiting) {
        if (callId != -1)
            ShowDtmfInput(digits);
        return;
    }
    // While Send is shown, keys just fill the box, and OnSend passes force to send the whole entry
    // at once.
    if (!m_sendShown || force)
        SendDtmfDigits(digits, callId);
}

void Dialer::ShowDtmfInput(const QString &digits)
{
    if (!digits.isEmpty()) {
        SetNumber(digits, -1);
        // The box is narrowed when Send first appears. Further digits during the same entry must
        // not narrow it again.
        if (!m_sendShown) {
            m_sendShown = true;
            m_send->show();
            setBoxWidthDelta(-kSendWidthUnits);
        }
        return;
    }
    if (!m_number->currentText().isEmpty())
        SetNumber({}, -1);
    // Clearing the box above can reach this function again through UpdateCallButton, and that
    // inner call may already have hidden Send. Testing the flag here keeps the box from being
    // widened twice.
    if (m_sendShown) {
        m_sendShown = false;
        m_send->hide();
        setBoxWidthDelta(kSendWidthUnits);
    }
}

void Dialer::OnSend()
{
    const QString digits = m_number->currentText().trimmed();
    if (digits.isEmpty())
        return;
    // The digits go out before the entry is closed, because closing it empties the box.
    DTMF(digits, true);
    ShowDtmfInput({});
}

void Dialer::setBoxWidthDelta(int units)
{
    atInitialSize([this, units] {
        // The anchor is released for the resize and set again afterwards, so that later page
        // resizes start from the new width.
        RemoveAnchor(m_number);
        m_number->resize(m_number->width() + m_units.ToPixelsX(units), m_number->height());
        AnchorWindow(m_number, 0, 0, 100, 0);
    });
}

void Dialer::atInitialSize(const std::function<void()> &f)
{
    // Anchors relate to the page's initial size, so a control changed at another size would be
    // placed wrongly on the next resize. The page goes to its initial size, f makes the change,
    // and the page returns.
    const QSize present = size();
    const QSize initial = InitialClientSize();
    if (present != initial)
        resize(initial);
    f();
    if (present != initial)
        resize(present);
}

void Dialer::OnBackspace()
{
    QLineEdit *edit = m_number->lineEdit();
    if (edit->text().isEmpty())
        return;
    // Deletes the last character wherever the cursor stood.
    edit->end(false);
    edit->backspace();
    UpdateCallButton(false, -1);
}

void Dialer::OnClear()
{
    clearBox();
    UpdateCallButton(false, -1);
}

QPushButton *Dialer::keyButton(const QString &key) const
{
    for (int i = 0; i < 16; ++i)
        if (QStringView(kKeys[i].text) == key)
            return m_keys[i];
    return nullptr;
}

QAbstractButton *Dialer::button(int id) const
{
    // A control's identifier is given when it is made and kept: a button found
    // stays the answer while it lives, and so does "none" until the page gets
    // or loses a control.
    const auto it = m_buttonsById.constFind(id);
    // An entry has three meanings: a live button, a recorded "none" with found false, and a button
    // since destroyed, which reads as null with found true. The last one is looked up again.
    if (it != m_buttonsById.constEnd() && (it->button || !it->found))
        return it->button;
    auto *found = qobject_cast<QAbstractButton *>(GetDlgItem(id));
    m_buttonsById.insert(id, {found, found != nullptr});
    return found;
}

void Dialer::childEvent(QChildEvent *event)
{
    // A new child may carry an identifier recorded as "none", so the whole cache is dropped.
    if (event->added() || event->removed())
        m_buttonsById.clear();
    CBaseDialog::childEvent(event);
}

// ---- keyboard ----

bool Dialer::PreTranslateMessage(QWidget *target, QKeyEvent *event)
{
    // Returning true consumes the key; false lets it go on to its target. Keys aimed at the number
    // box mostly go on, so that the edit field inserts them itself, while elsewhere they act as
    // clicks on the keypad.
    if (event->type() == QEvent::KeyPress) {
        const bool inBox = target == m_number || target == m_number->lineEdit();
        // The box forwards its keys to its edit field: handle them once.
        if (target == m_number->lineEdit() && QApplication::focusWidget() == m_number)
            return false;
        const QString text = event->text();
        const int key = event->key();
        // Takes the same path as a mouse click, through OnKey, and gives the focus to the key if
        // it is visible. The key counts as consumed in either case.
        const auto clickKey = [this](const QString &k) {
            if (QPushButton *b = keyButton(k)) {
                if (!b->isHidden())
                    b->setFocus(Qt::ShortcutFocusReason);
                OnKey(DialogTemplate::ControlId(b));
            }
            return true;
        };
        if (key == Qt::Key_Escape) {
            // Escape works in stages: it ends a call in single-call mode, else returns to the box
            // and clears it, and when there was nothing to do it hides the main window.
            if (theSettings.singleMode && !m_end->isHidden()) {
                OnEnd();
                return true;
            }
            bool acted = false;
            if (!inBox) {
                m_number->setFocus(Qt::ShortcutFocusReason);
                acted = true;
            }
            if (!m_number->currentText().isEmpty()) {
                OnClear();
                acted = true;
            }
            if (acted)
                return true;
            if (CBaseDialog::PreTranslateMessage(target, event))
                return true;
            reject();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter on a focused button clicks that button. Call and End are left to accept(),
            // which picks between them by the state of the row.
            if (auto *b = qobject_cast<QPushButton *>(target); b && b->window() == window() && b != m_end
                && b != m_call) {
                b->click();
                return true;
            }
            accept();
            return true;
        }
        // Combinations with Ctrl or Alt are left for shortcuts.
        if (text.size() == 1 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            const QChar c = text.at(0);
            if ((c >= u'0' && c <= u'9') || c == u'*') {
                // The tone is sent here and the character is inserted by the edit field. Calling
                // clickKey instead would enter it twice.
                if (inBox) {
                    DTMF(QString(c), false);
                    return false;
                }
                return clickKey(QString(c));
            }
            if (c == u'#' || c == u'/') {
                if (inBox) {
                    DTMF(u"#"_s, false);
                    return false;
                }
                return clickKey(u"#"_s);
            }
            if (c == u'+')
                return inBox ? false : clickKey(u"+"_s);
            // Outside the box minus deletes the last character; inside it is typed like other
            // text.
            if (c == u'-')
                return inBox ? false : clickKey(u"<"_s);
            if (c == u'.') {
                if (inBox)
                    return false;
                // The keypad has no key for a dot, so it is entered directly and without a tone.
                TypeDigits(u"."_s, true);
                return true;
            }
        }
        if (key == Qt::Key_Backspace && !inBox)
            return clickKey(u"<"_s);
    }
    return CBaseDialog::PreTranslateMessage(target, event);
}

void Dialer::accept()
{
    // Enter: in single-call mode with End shown it ends the call, else it calls.
    if (theSettings.singleMode && !m_end->isHidden()) {
        // With End shown but disabled, Enter does nothing rather than placing a second call.
        if (m_end->isEnabled())
            OnEnd();
        return;
    }
    Action(0);
}

void Dialer::reject()
{
    // The pages' shared cancel: the main window goes out of sight.
    if (theMainDlg)
        theMainDlg->hide();
}

bool Dialer::OnCommand(int id)
{
    // Lets callers trigger a control by its identifier with the same handlers as a click. Fixed
    // identifiers are tested first, then the shortcut range, then the keypad table; the base class
    // gets the rest.
    switch (id) {
    case IDC_CALL: Action(0); return true;
    case IDC_VIDEO_CALL: Action(1); return true;
    case IDC_MESSAGE: Action(2); return true;
    case IDC_END: OnEnd(); return true;
    case IDC_SEND: OnSend(); return true;
    case IDC_VOICEMAIL:
    case IDC_VOICEMAIL_NONE: OnVoicemail(); return true;
    case IDC_AA:
    case IDC_AC:
    case IDC_FWD:
    case IDC_DND:
    case IDC_REC:
    case IDC_CONF: OnToggle(id); return true;
    default: break;
    }
    if (id >= IDC_SHORTCUT_FIRST && id <= IDC_SHORTCUT_LAST) {
        OnShortcut(id);
        return true;
    }
    for (const KeyDef &k : kKeys)
        if (k.id == id) {
            OnKey(id);
            return true;
        }
    return CBaseDialog::OnCommand(id);
}

void Dialer::FocusPage()
{
    m_number->setFocus();
}

bool Dialer::SelectTab(int, QTabBar *)
{
    return false;
}

// ---- logo ----

void Dialer::paintEvent(QPaintEvent *event)
{
    CBaseDialog::paintEvent(event);
    if (isMinimized() || !m_logo)
        return;
    const QRect r = m_logo->geometry();
    // Stored before the region test, so that it is up to date even when this paint doesn't touch
    // the logo.
    m_logoRect = r;
    // Most paints are of a button that changed: the logo only where it shows.
    if (!event->region().intersects(r))
        return;
    QPainter painter(this);
    painter.drawPixmap(r.topLeft(), m_logoIcon.pixmap(r.size()));
}

void Dialer::mouseMoveEvent(QMouseEvent *event)
{
    // The active area reaches one pixel beyond the logo at the right and bottom. mouseReleaseEvent
    // uses the same area, so the hand shows where a click works.
    if (m_logo && m_logo->geometry().adjusted(0, 0, 1, 1).contains(event->position().toPoint()))
        setCursor(m_hand);
    else
        unsetCursor();
    CBaseDialog::mouseMoveEvent(event);
}

void Dialer::leaveEvent(QEvent *event)
{
    unsetCursor();
    CBaseDialog::leaveEvent(event);
}

void Dialer::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_logo && m_logo->geometry().adjusted(0, 0, 1, 1).contains(event->position().toPoint()) && theMainDlg) {
        // At a release, buttons() no longer holds the released one, so this means no modifier and
        // no other button down. A plain right click opens the menu; a left click, or a right click
        // with a modifier or another button held, runs the website command.
        const bool plain = event->modifiers() == Qt::NoModifier && event->buttons() == Qt::NoButton;
        if (event->button() == Qt::LeftButton || (event->button() == Qt::RightButton && !plain))
            theMainDlg->OnCommand(ID_WEBSITE);
        else if (event->button() == Qt::RightButton)
            theMainDlg->MainMenu(false);
        return;
    }
    CBaseDialog::mouseReleaseEvent(event);
}

// ---- helpers ----

void Dialer::restartSaveTimer()
{
    // Changes share one timer identifier on the main window, so a series of them doesn't write the
    // settings each time. Without a main window nothing is scheduled.
    if (theMainDlg)
        theMainDlg->SetTimer(IDT_SAVE_SETTINGS, 5000);
}
