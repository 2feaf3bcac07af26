// The main window's side of the headset: what its buttons do, and its poll
// timer.
#include "ui/MainDlg.h"

#include "core/Headset.h"
#include "engine/CallHelpers.h"
#include "ui/Dialer.h"
#include "ui/MainDlgCalls.h"

void CmainDlg::InstallHeadset()
{
    HeadsetActions &a = Headset::instance().actions();
    a.answerOldestRingin = [] { return CallControlUi::instance().AnswerOldestRingin(); };
    a.declineNewestRingin = [] { return CallControlUi::instance().DeclineNewestRingin(); };
    a.dialerCall = [] {
        if (Dialer *d = theDialer())
            d->Action(0);
    };
    a.redial = [] {
        if (Dialer *d = theDialer())
            d->OnRedial();
    };
    a.hangUpAll = [] { HangUpAllCalls(true); };
    a.setMicrophoneMute = [](bool muted) {
        Dialer *d = theDialer();
        if (d && d->microphoneMuted() != muted)
            d->OnMuteMicrophone();
    };
    a.pollTimer = [this](bool on) {
        if (on)
            SetTimer(IDT_HEADSET_POLL, 200, [] { HeadsetPollTimerProc(); });
        else
            KillTimer(IDT_HEADSET_POLL);
    };
    if (!dialerHooks().headsetSetMute)
        dialerHooks().headsetSetMute = [](bool muted) { HeadsetSetMute(muted); };
}

void CmainDlg::ForgetHeadset()
{
    // The device goes with the window: its lamps off, its timer gone.
    Headset::instance().Stop();
    Headset::instance().actions() = {};
}
