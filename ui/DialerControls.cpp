// The dialer's lower half: volume sliders with their level meters and mute
// boxes, the bottom toggles and the shortcut buttons with their busy lamps.
#include "ui/Dialer.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "core/LangPack.h"
#include "engine/AudioLevels.h"
#include "engine/CallContext.h"
#include "engine/ConferenceLevels.h"
#include "engine/DialString.h"
#include "engine/EngineState.h"
#include "engine/Presence.h"
#include "engine/Recording.h"
#include "settings/SettingsStore.h"
#include "settings/Shortcut.h"
#include "ui/CButtonBottom.h"
#include "ui/CButtonSafe.h"
#include "ui/CLevelsSliderCtrl.h"
#include "ui/DialerIcons.h"
#include "ui/DialogTemplate.h"
#include "ui/MainDlg.h"

using namespace Qt::StringLiterals;

namespace {

// Index into the main window's presenceImages. A presence shortcut shows this image until
// PresenceUpdate brings another, and again after ResetShortcutsPresence.
constexpr int kBusyLampImage = 7;
constexpr int kBlinkMs = 500;

bool engineRunning()
{
    return engineState().sipStarted;
}

} // namespace

// ---- sliders and mute boxes ----

void Dialer::setupSliders()
{
    for (CLevelsSliderCtrl *s : {m_speaker, m_microphone}) {
        // Signals stay blocked while the range and the stored volumes go in, so no handler can
        // take a start value for a move by the user.
        const QSignalBlocker block(s);
        s->setRange(0, 100);
        // The meters show the signal level on its own 0 to 255 scale.
        s->SetLevelRange(0, CLevelsSliderCtrl::kDefaultLevelMaximum);
    }
    {
        // The stored volumes go in after the range is set, because a slider clamps a new value to
        // the range it has at that moment.
        const QSignalBlocker a(m_speaker), b(m_microphone);
        m_speaker->setValue(theSettings.volumeOutput);
        m_microphone->setValue(theSettings.volumeInput);
    }
    const int size = Scaled(16);
    m_speakerIcon = DialerIcon(149, size);
    m_speakerMutedIcon = DialerIcon(152, size);
    m_microphoneIcon = DialerIcon(148, size);
    m_microphoneMutedIcon = DialerIcon(151, size);
    m_muteSpeaker->setIcon(m_speakerIcon);
    m_muteMicrophone->setIcon(m_microphoneIcon);
    m_muteSpeaker->setIconSize(QSize(size, size));
    m_muteMicrophone->setIconSize(QSize(size, size));
    for (QLabel *l : {m_speakerMinus, m_speakerPlus, m_microphoneMinus, m_microphonePlus}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(127, 127, 127));
        l->setPalette(p);
    }
}

// A slider pointer means that one channel was moved; null means that both levels are to be applied
// again. Only the first form can unmute. ToggleMute calls back with null, so the nested call skips
// the unmute branches and the recursion ends there. While the engine is stopped, nothing is
// applied or saved.
void Dialer::OnSliderChanged(CLevelsSliderCtrl *slider)
{
    if (!engineRunning())
        return;
    if (slider == m_speaker || slider == nullptr) {
        if (slider && m_speakerMuted) {
            // Dragging a muted slider unmutes it; the unmute applies the level.
            m_muteSpeaker->setChecked(true);
            ToggleMute(true);
        } else {
            // The slider keeps its place while muted. With the slider at 70 and the speaker muted,
            // 70 and the muted flag go out together and 70 is what gets stored, so unmuting brings
            // the old level back.
            const int level = m_speaker->value();
            SetSpeakerLevel(level, m_speakerMuted);
            // Every call's media state comes here too: save only a change.
            if (theSettings.volumeOutput != level) {
                theSettings.volumeOutput = level;
                restartSaveTimer();
            }
        }
    }
    if (slider == m_microphone || slider == nullptr) {
        if (slider && m_microphoneMuted) {
            m_muteMicrophone->setChecked(true);
            ToggleMute(false);
        } else {
            // The microphone follows the same path with its own flag and setting. With null both
            // blocks run, so one call can change both volumes.
            const int level = m_microphone->value();
            SetMicLevel(level, m_microphoneMuted);
            if (theSettings.volumeInput != level) {
                theSettings.volumeInput = level;
                restartSaveTimer();
            }
        }
    }
}

void Dialer::StepSlider(CLevelsSliderCtrl *slider, int delta)
{
    // A step past the end of the range stops here, before OnSliderChanged. A muted slider already
    // at 0 is therefore not unmuted by another minus click.
    const int position = slider->value();
    if (delta < 0 && position <= 0)
        return;
    if (delta > 0 && position >= 100)
        return;
    const QSignalBlocker block(slider);
    // A step from 98 by 5 is clamped to 100. The slider's signal is blocked and the handler is
    // called directly, so one click is handled once.
    slider->setValue(std::clamp(position + delta, 0, 100));
    OnSliderChanged(slider);
}

void Dialer::OnMuteSpeaker()
{
    ToggleMute(true);
}

void Dialer::OnMuteMicrophone()
{
    ToggleMute(false);
}

// Between calls a checked box means muted. From unmuted, the box is first put back to unchecked,
// the muted icon and flag are set, the levels are applied and the box ends checked; from muted,
// the same steps run the other way.
void Dialer::ToggleMute(bool speaker)
{
    QPushButton *box = speaker ? m_muteSpeaker : m_muteMicrophone;
    // A reference, so the assignments below change the member itself. That has to happen before
    // OnSliderChanged, which reads the flag when it sets the level.
    bool &muted = speaker ? m_speakerMuted : m_microphoneMuted;
    // The box is not automatic: its check state is flipped here, after the
    // levels. A click has flipped Qt's check state already; undo that first.
    const bool wasChecked = muted;
    {
        const QSignalBlocker block(box);
        box->setChecked(wasChecked);
    }
    if (box->isChecked()) {
        box->setIcon(speaker ? m_speakerIcon : m_microphoneIcon);
        muted = false;
    } else {
        box->setIcon(speaker ? m_speakerMutedIcon : m_microphoneMutedIcon);
        muted = true;
    }
    // With the engine stopped this returns at once, although the icon and flag have flipped. The
    // level then follows with the next call that finds the engine running.
    OnSliderChanged(nullptr);
    {
        const QSignalBlocker block(box);
        box->setChecked(!box->isChecked());
    }
    // The headset is told only about the microphone, and it gets the new state, not the one before
    // the click.
    if (!speaker && theSettings.headsetSupport && dialerHooks().headsetSetMute)
        dialerHooks().headsetSetMute(muted);
}

// ---- level meters ----

void Dialer::UpdateLevelMeters()
{
    int microphone = 0;
    int speaker = 0;
    // When no levels can be read, this tick stops the timer that drives it and clears both meters.
    // Nothing in this function starts the timer again.
    const bool running = ReadConferenceLevels(microphone, speaker);
    // The channel shows the level bar only while the meters run; otherwise
    // the sliders look like plain sliders.
    m_microphone->SetSelectionRangeEnabled(running);
    m_speaker->SetSelectionRangeEnabled(running);
    if (running) {
        m_microphone->SetMeterActive(true);
        m_speaker->SetMeterActive(true);
    } else {
        if (theMainDlg)
            theMainDlg->KillTimer(IDT_LEVEL_METER);
        m_microphone->SetMeterActive(false);
        m_speaker->SetMeterActive(false);
        microphone = 0;
        speaker = 0;
    }
    // The selection is on the level's own scale (0 to 255), not the slider's.
    // A slider repaints itself when its level or flags change; a steady
    // level costs no paint at ten ticks a second.
    m_microphone->SetSelection(0, int(microphone / 0.95));
    m_speaker->SetSelection(0, int(speaker / 1.15));
}

bool Dialer::eventFilter(QObject *watched, QEvent *event)
{
    // The type is tested first because the cast to QMouseEvent is valid only for a mouse event.
    // The minus and plus signs are plain labels without a clicked signal, so the release of the
    // left button serves as the click.
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == m_speakerMinus)
            StepSlider(m_speaker, -5);
        else if (watched == m_speakerPlus)
            StepSlider(m_speaker, 5);
        else if (watched == m_microphoneMinus)
            StepSlider(m_microphone, -5);
        else if (watched == m_microphonePlus)
            StepSlider(m_microphone, 5);
    }
    // The event is passed on even after a step, so the label still gets its own release.
    return CBaseDialog::eventFilter(watched, event);
}

// ---- bottom toggles ----

void Dialer::UpdateBottomButtons(bool initial)
{
    // This is renewed before the buttons are built, because the row starts one place further left
    // when the voicemail button is in use.
    m_voicemailAvailable = theSettings.accountId != 0 && !theSettings.account.voicemailNumber.isEmpty();
    SetMessageWaiting(m_messageWaiting);

    // The old row is removed in full before the settings are read, so switching every option off
    // leaves an empty row. A QPointer is null if its button is already gone; for the others the
    // anchor is removed while the widget still exists.
    for (const QPointer<CButtonBottom> &b : std::as_const(m_bottom)) {
        if (!b)
            continue;
        RemoveAnchor(b);
        delete b.data();
    }
    m_bottom.clear();

    const bool dnd = theSettings.denyIncoming.value() == u"button";
    // Forwarding needs a number as well as the button setting; without one its toggle is not
    // offered.
    const bool fwd = theSettings.forwarding.value() == u"button" && !theSettings.forwardingNumber.isEmpty();
    const bool aa = theSettings.autoAnswer.value() == u"button";
    const bool conf = theSettings.buttonCONF;
    const bool rec = theSettings.recordingButton;
    if (!dnd && !fwd && !aa && !conf && !rec)
        return;

    const auto build = [&] {
        // Voicemail button 1000's place, one pixel taller at each end.
        QRect r = m_voicemail->geometry().adjusted(0, -1, 0, 1);
        const int gap = m_units.ToPixelsX(2);
        const int step = r.width() + gap;
        if (m_voicemailAvailable)
            r.translate(-step, 0);
        const auto make = [&](const QString &caption, int id, bool checkable, bool checked, bool enabled,
                              const QString &tip, int extraLeft) {
            auto *b = new CButtonBottom(LookupTranslation(caption), this);
            DialogTemplate::SetControlId(b, id);
            b->setFont(font());
            b->setAutoDefault(false);
            b->setCheckable(checkable);
            b->setChecked(checked);
            b->setEnabled(enabled);
            b->setToolTip(LookupTranslation(tip));
            // The extra width goes to the left edge only, and the move to the next place includes
            // it, so the gap stays the same. With a step of 34 and an extra of 8, a 30 pixel
            // button becomes 38 wide and the next place lies 42 to the left.
            const QRect place = r.adjusted(-extraLeft, 0, 0, 0);
            b->setGeometry(place);
            b->show();
            AnchorWindow(b, 100, 100, 0, 0);
            // The identifier is captured and not the button. OnToggle looks the button up again,
            // so it copes with one that is not there.
            connect(b, &QPushButton::clicked, this, [this, id] { OnToggle(id); });
            m_bottom.append(b);
            r.translate(-(step + extraLeft), 0);
        };
        // The order of these calls is the order on screen from right to left. REC and CONF start
        // disabled and unchecked, while the other three start enabled and show their stored state.
        if (rec)
            make(u"REC"_s, IDC_REC, true, false, false, u"Call Recording"_s, 0);
        if (conf)
            make(u"CONF"_s, IDC_CONF, false, false, false, u"Conference"_s, m_units.ToPixelsX(5));
        if (aa)
            make(u"AA"_s, IDC_AA, true, theSettings.AA, true, u"Auto Answer"_s, 0);
        if (fwd)
            make(u"FWD"_s, IDC_FWD, true, theSettings.FWD, true, u"Call Forwarding"_s, 0);
        if (dnd)
            make(u"DND"_s, IDC_DND, true, theSettings.DND, true, u"Do Not Disturb"_s, 0);
    };
    if (initial)
        build();
    else
        atInitialSize(build);
}

void Dialer::OnToggle(int id)
{
    // Qt flips a checkable button before it emits clicked. AA, AC and FWD take over that new
    // state, while DND and REC first put the old one back.
    auto *b = qobject_cast<QAbstractButton *>(GetDlgItem(id));
    switch (id) {
    case IDC_AA:
    case IDC_AC:
    case IDC_FWD: {
        // The setting takes the sending toggle's state; no toggle, no change.
        if (!b)
            break;
        const bool on = b->isChecked();
        if (id == IDC_AA)
            theSettings.AA = on;
        else if (id == IDC_AC)
            theSettings.AC = on;
        else
            theSettings.FWD = on;
        if (theMainDlg)
            theMainDlg->SetStatus({}, 140, false);
        restartSaveTimer();
        break;
    }
    case IDC_DND:
        // Not automatic: the main window flips DND and sets this toggle.
        if (b) {
            const QSignalBlocker block(b);
            b->setChecked(theSettings.DND);
        }
        if (theMainDlg)
            theMainDlg->ToggleDoNotDisturb();
        // The setting is read again after the call, so the toggle shows what the main window left
        // there, even if it did not change.
        if (b) {
            const QSignalBlocker block(b);
            b->setChecked(theSettings.DND);
        }
        break;
    case IDC_REC:
        if (b) {
            // Not automatic: the call window sets its state.
            const QSignalBlocker block(b);
            // If OnRecord leaves early, for example because there is no current call, the toggle
            // keeps the state it had before the click.
            b->setChecked(!b->isChecked());
        }
        OnRecord();
        break;
    case IDC_CONF:
        if (theSettings.singleMode)
            showTransferDialog(2);
        else
            showCallMenu(1);
        break;
    default:
        break;
    }
}

void Dialer::OnRecord()
{
    const int callId = currentCallId();
    if (callId == -1)
        return;
    CallContext *record = FindCallContext(callId);
    if (!record)
        return;
    bool recording = false;
    {
        // The lock covers just this read. A recorderId of -1 means that no recorder is attached to
        // the call, so the click starts one; any other value makes it a stop.
        std::lock_guard<std::recursive_mutex> guard(record->lock);
        recording = record->recorderId != -1;
    }
    // The recording helpers take the record's lock themselves and call the
    // library, which must not happen while this thread holds it.
    if (!recording)
        StartCallRecording(record);
    else
        StopCallRecording(record, true);
    // This runs after a start and after a stop alike, so the button follows the call's record and
    // not the click.
    updateRecordButton(callId);
}

// ---- shortcut buttons ----

QIcon Dialer::presenceImage(int index) const
{
    // A missing main window or an index without an image gives an empty icon, so callers need no
    // check of their own.
    return theMainDlg ? theMainDlg->presenceImages().value(index) : QIcon();
}

void Dialer::CreateShortcutButtons(bool initial)
{
    if (!initial) {
        for (const QPointer<QPushButton> &b : std::as_const(m_shortcuts)) {
            if (!b)
                continue;
            RemoveAnchor(b);
            delete b.data();
        }
        m_shortcuts.clear();
    }
    // Whether and where buttons appear follows the values from program start, not theSettings.
    // ApplyShortcutSettings asks for a restart when these differ.
    if (!theMainDlg || !theMainDlg->shortcutsEnabledAtStart())
        return;
    const bool bottom = theMainDlg->shortcutsBottomAtStart();
    const auto build = [&] {
        const int count = static_cast<int>(shortcutList.size());
        // Leaving here for an empty list also protects the divisions by count further down.
        if (count == 0)
            return;
        const int dpi = screenDpi;
        QRect area;
        int rowHeight = DialogUnits::Scale(25, dpi);
        if (bottom) {
            // QRect::bottom() is the last row inside the rectangle, so the first free row below
            // the marker is one more.
            const int top = m_marker->geometry().bottom() + 1;
            area = QRect(m_units.ToPixelsX(4), top, width() - 2 * m_units.ToPixelsX(4), 0);
        } else {
            const int right = width() - m_units.ToPixelsX(4);
            const int top = m_units.ToPixelsY(2);
            const int bottomEdge = height() - m_units.ToPixelsY(1);
            area = QRect(right - theMainDlg->extraWidth, top, theMainDlg->extraWidth, bottomEdge - top);
            // Whole pixels are shared out and the rest is split above and below. A height of 305
            // with 7 shortcuts gives rows of 43, which fill 301, and the column moves down by 2.
            rowHeight = area.height() / count;
            area.translate(0, (area.height() - rowHeight * count) / 2);
        }
        for (int i = 0; i < count; ++i) {
            const Shortcut &s = shortcutList.at(i);
            auto *b = new CButtonSafe(LookupTranslation(s.label), this);
            DialogTemplate::SetControlId(b, IDC_SHORTCUT_FIRST + i);
            b->setAutoDefault(false);
            // Only a shortcut with a second number keeps a check state; OnShortcut uses it to
            // choose between the two actions.
            b->setCheckable(!s.number2.isEmpty());
            b->setFont(m_shortcutFont);
            QRect place;
            // Up to four shortcuts at the bottom take a full row each. From five on they stand in
            // pairs.
            if (bottom && count <= 4) {
                place = QRect(area.left(), area.top() + i * rowHeight, area.width(), rowHeight);
                b->setGeometry(place);
                AnchorWindow(b, 0, 100, 100, 0);
            } else if (bottom) {
                const int half = area.width() / 2;
                const int left = i % 2 == 0 ? area.left() : area.left() + half;
                // Index 5 lands in row 2 on the right. The right column takes the odd pixel: a
                // width of 301 is split into 150 and 151.
                place = QRect(left, area.top() + (i / 2) * rowHeight, i % 2 == 0 ? half : area.width() - half,
                              rowHeight);
                b->setGeometry(place);
                if (i % 2 == 0)
                    AnchorWindow(b, 0, 100, 50, 0);
                else
                    AnchorWindow(b, 50, 100, 50, 0);
            } else {
                place = QRect(area.left(), area.top() + i * rowHeight, area.width(), rowHeight);
                b->setGeometry(place);
                // Each button gets an equal whole share of the height anchor. With three shortcuts
                // p is 33, and the button at index 2 is anchored with 66 and 33.
                const int p = 100 / count;
                AnchorWindow(b, 100, i * p, 0, p);
            }
            if (s.presence)
                b->setIcon(presenceImage(kBusyLampImage));
            const int id = IDC_SHORTCUT_FIRST + i;
            connect(b, &QPushButton::clicked, this, [this, id] { OnShortcut(id); });
            b->show();
            m_shortcuts.append(b);
        }
        // Subscribing comes after the loop, when every button is in m_shortcuts. PresenceUpdate
        // drops a report while the two lists differ in size.
        for (const Shortcut &s : std::as_const(shortcutList))
            if (s.presence)
                SubscribeBuddy(s.number);
    };
    if (initial)
        build();
    else
        atInitialSize(build);
}

void Dialer::OnShortcut(int id)
{
    const int index = id - IDC_SHORTCUT_FIRST;
    // The button list and shortcutList are matched by index alone. If their sizes differ, the
    // index could name the wrong entry, so the click is ignored.
    if (m_shortcuts.size() != shortcutList.size() || index < 0 || index >= shortcutList.size())
        return;
    const QPushButton *b = m_shortcuts.at(index);
    // The check state has already flipped when the click arrives. The first click leaves the
    // button checked and runs the first action; the next leaves it unchecked and makes this true.
    const bool second = b && b->isCheckable() && !b->isChecked();
    if (dialerHooks().runShortcutAction)
        dialerHooks().runShortcutAction(shortcutList.at(index), second);
}

void Dialer::ApplyShortcutSettings()
{
    if (!theMainDlg)
        return;
    const bool startEnabled = theMainDlg->shortcutsEnabledAtStart();
    // Shortcuts that were off at start and are still off need neither buttons nor a restart.
    if (!theSettings.enableShortcuts && !startEnabled)
        return;
    const bool same = theSettings.enableShortcuts == startEnabled
                      && theSettings.shortcutsBottom == theMainDlg->shortcutsBottomAtStart();
    if (same) {
        // Buttons can be rebuilt in place at the side, or at the bottom while there are no more
        // than at start. With 4 at start, a change to 3 is rebuilt and a change to 5 leads to the
        // restart message.
        if (!theSettings.shortcutsBottom || shortcutList.size() <= theMainDlg->shortcutCountAtStart()) {
            CreateShortcutButtons(false);
            return;
        }
    } else {
        // The changed switches are saved first, so they are stored by the time the posted message
        // is handled.
        theSettings.Save();
    }
    PostMessageToMainWindow(UWM_RESTART);
}

void Dialer::SubscribeShortcuts()
{
    if (m_shortcuts.size() != shortcutList.size())
        return;
    for (const Shortcut &s : std::as_const(shortcutList))
        if (s.presence)
            SubscribeBuddy(s.number);
}

void Dialer::ResetShortcutsPresence()
{
    if (m_shortcuts.size() != shortcutList.size())
        return;
    for (int i = 0; i < shortcutList.size(); ++i) {
        Shortcut &s = shortcutList[i];
        if (!s.presence)
            continue;
        // Clearing the ringing flag is enough to end the blinking: the next BlinkStep finds
        // nothing ringing and stops the timer.
        s.image = kBusyLampImage;
        s.ringing = false;
        if (m_shortcuts.at(i))
            m_shortcuts.at(i)->setIcon(presenceImage(kBusyLampImage));
    }
}

void Dialer::PresenceUpdate(const QString &uri, int image, bool ringing, bool plainNumber)
{
    if (m_shortcuts.size() != shortcutList.size())
        return;
    bool anyRinging = false;
    for (int i = 0; i < shortcutList.size(); ++i) {
        Shortcut &s = shortcutList[i];
        // A plain number is compared with each shortcut as it stands, even one without presence.
        // Otherwise only presence shortcuts count, and their number is first put into dial string
        // form to match the uri.
        if (!s.presence && !plainNumber)
            continue;
        const QString key = plainNumber ? s.number : PrepareDialString(s.number, nullptr, true);
        if (key != uri)
            continue;
        // The loop goes on after a match, so several shortcuts with the same number change
        // together.
        s.ringing = ringing;
        s.image = image;
        if (m_shortcuts.at(i))
            m_shortcuts.at(i)->setIcon(presenceImage(image));
        anyRinging = anyRinging || ringing;
    }
    if (anyRinging && !m_blinkRunning) {
        // The flag must be set before BlinkStep runs, which would otherwise see no blinking and
        // kill the timer just started. It also keeps a second ringing report from restarting the
        // timer.
        m_blinkRunning = true;
        if (theMainDlg)
            theMainDlg->SetTimer(IDT_DIALER_BLINK, kBlinkMs);
        BlinkStep();
    }
}

void Dialer::BlinkStep()
{
    bool anyRinging = false;
    if (m_blinkRunning && m_shortcuts.size() == shortcutList.size()) {
        for (int i = 0; i < shortcutList.size(); ++i) {
            const Shortcut &s = shortcutList.at(i);
            if (!s.ringing)
                continue;
            anyRinging = true;
            // Ringing lamps switch between image 0 and their own image in one shared phase. At 500
            // ms a step, a full cycle takes a second.
            if (m_shortcuts.at(i))
                m_shortcuts.at(i)->setIcon(presenceImage(m_blinkOn ? s.image : 0));
        }
        m_blinkOn = !m_blinkOn;
    }
    // This also ends the blinking when the lists no longer match. A lamp that stopped ringing
    // needs no repair here, since PresenceUpdate or the reset has already set its steady icon.
    if (!anyRinging) {
        if (theMainDlg)
            theMainDlg->KillTimer(IDT_DIALER_BLINK);
        m_blinkRunning = false;
        m_blinkOn = false;
    }
}
