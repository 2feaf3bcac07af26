// The program's own start-up (the application object, its main-window seam,
// the window's post-create step and engine start) leaves no hook empty that
// the windows and the engine rely on. Tests that fill a hook themselves cannot
// see it left empty; this one starts the real thing and looks.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <QCoreApplication>
#include <QDir>

#include "app/CvelmorixApp.h"
#include "core/Headset.h"
#include "engine/CallEventHooks.h"
#include "engine/CallHelpers.h"
#include "engine/EngineState.h"
#include "engine/Presence.h"
#include "engine/SipEngine.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "ui/Dialer.h"
#include "ui/MainCommands.h"
#include "ui/MainDlg.h"
#include "ui/MainDlgCalls.h"
#include "ui/MessagesDlg.h"

using namespace zt::test;
using namespace Qt::StringLiterals;

namespace {

// One row of the table below: a label and a question to be asked later. The table is a
// namespace-scope constant, built before main() runs, when there is no window and no hook is
// filled yet. Each row therefore stores a function, and the test calls it once the program is up.
// Storing the answer itself would freeze the state from before the start-up.
struct HookCheck
{
    // Printed when the check fails. The part before the dot names the group of hooks, the part
    // after it the member, so "dialer.holdCall" leads to holdCall in dialerHooks(). The text is a
    // string literal, so the row owns nothing.
    const char *name;
    // Returns true when the hook is filled. Rows for std::function members write bool(...) because
    // that type converts to bool only explicitly and a lambda's result must convert implicitly.
    // Rows for the engine's callbacks compare with nullptr instead.
    std::function<bool()> isSet;
};

// Follows the global window pointer at each call, so it may run only while the window exists:
// after InitInstance has made it and before the exit command's deletion takes effect. The three
// accessors here return references, so a row looks at the hooks in force and not at a copy.
CmainDlg::Hooks &Main()
{
    return theMainDlg->hooks();
}
// Holds two kinds of hook: the pjsua callbacks, grouped in the member `callbacks`, and the
// engine's own hooks beside them. Rows that use it have to be asked after the engine start,
// because that is when the window sets them.
SipEngine::Hooks &Engine()
{
    return SipEngine::instance().hooks();
}
// Reached through the call control's single instance and not through the window, so unlike Main()
// it does not depend on theMainDlg.
CallWindowHooks &CallWindow()
{
    return CallControlUi::instance().windowHooks();
}

// Every hook the start-up must have set once the window runs with its engine
// started. A hook joins this table, one line, when the code that sets it
// lands. Hooks that may stay empty by design (a test's answerer, a default
// used when empty) are not listed.
const HookCheck kHooks[] = {
    // The main window's.
    {"main.countActiveCalls", [] { return bool(Main().countActiveCalls); }},
    {"main.activeCallDuration", [] { return bool(Main().activeCallDuration); }},
    {"main.showCallWindow", [] { return bool(Main().showCallWindow); }},
    {"main.hideCallWindow", [] { return bool(Main().hideCallWindow); }},
    {"main.updateCallTab", [] { return bool(Main().updateCallTab); }},
    {"main.forwardCall", [] { return bool(Main().forwardCall); }},
    {"main.subscribeContacts", [] { return bool(Main().subscribeContacts); }},
    {"main.subscribeShortcuts", [] { return bool(Main().subscribeShortcuts); }},
    {"main.setMessageWaiting", [] { return bool(Main().setMessageWaiting); }},
    {"main.updateBottomButtons", [] { return bool(Main().updateBottomButtons); }},
    {"main.toggleMicMute", [] { return bool(Main().toggleMicMute); }},
    {"main.toggleSpeakerMute", [] { return bool(Main().toggleSpeakerMute); }},
    {"main.unsubscribeAllBuddies", [] { return bool(Main().unsubscribeAllBuddies); }},
    {"main.runCommandLine", [] { return bool(Main().runCommandLine); }},
    {"main.callOrMessageFromCommand", [] { return bool(Main().callOrMessageFromCommand); }},
    {"main.editAccount", [] { return bool(Main().editAccount); }},
    {"main.openShortcuts", [] { return bool(Main().openShortcuts); }},
    {"main.openSettings", [] { return bool(Main().openSettings); }},
    {"main.playRingback", [] { return bool(Main().playRingback); }},
    {"main.answerAutomatically", [] { return bool(Main().answerAutomatically); }},
    {"main.handleIpChange", [] { return bool(Main().handleIpChange); }},
    {"main.refreshDevices", [] { return bool(Main().refreshDevices); }},
    {"main.requestUsersDirectory", [] { return bool(Main().requestUsersDirectory); }},
    {"main.checkForUpdates", [] { return bool(Main().checkForUpdates); }},
    // The engine's, as the window's engine start sets them.
    {"engine.on_call_state", [] { return Engine().callbacks.on_call_state != nullptr; }},
    {"engine.on_incoming_call", [] { return Engine().callbacks.on_incoming_call != nullptr; }},
    {"engine.on_call_media_state", [] { return Engine().callbacks.on_call_media_state != nullptr; }},
    {"engine.on_call_transfer_status", [] { return Engine().callbacks.on_call_transfer_status != nullptr; }},
    {"engine.on_reg_state2", [] { return Engine().callbacks.on_reg_state2 != nullptr; }},
    {"engine.on_buddy_state", [] { return Engine().callbacks.on_buddy_state != nullptr; }},
    {"engine.on_pager2", [] { return Engine().callbacks.on_pager2 != nullptr; }},
    {"engine.on_mwi_info", [] { return Engine().callbacks.on_mwi_info != nullptr; }},
    {"engine.beforeStart", [] { return bool(Engine().beforeStart); }},
    {"engine.startIdleWatch", [] { return bool(Engine().startIdleWatch); }},
    {"engine.addLocalAccount", [] { return bool(Engine().addLocalAccount); }},
    {"engine.killTimers", [] { return bool(Engine().killTimers); }},
    {"engine.unsubscribeAllBuddies", [] { return bool(Engine().unsubscribeAllBuddies); }},
    {"engine.clearLocalRingback", [] { return bool(Engine().clearLocalRingback); }},
    {"engine.stopSoundPlayer", [] { return bool(Engine().stopSoundPlayer); }},
    {"engine.removeAccount", [] { return bool(Engine().removeAccount); }},
    {"engine.codecNames", [] { return Engine().codecNames != nullptr; }},
    {"engine.headsetOpen", [] { return bool(Engine().headsetOpen); }},
    {"engine.headsetClose", [] { return bool(Engine().headsetClose); }},
    {"engine.updateCheck", [] { return bool(Engine().updateCheck); }},
    {"engine.requestUsersDirectory", [] { return bool(Engine().requestUsersDirectory); }},
    // What the call handlers ask of the call/chat window and the dialer.
    {"callWindow.addTab", [] { return bool(CallWindow().addTab); }},
    {"callWindow.addSystemLine", [] { return bool(CallWindow().addSystemLine); }},
    {"callWindow.lastMediaStatus", [] { return bool(CallWindow().lastMediaStatus); }},
    {"callWindow.setLastMediaStatus", [] { return bool(CallWindow().setLastMediaStatus); }},
    {"callWindow.updateHoldButton", [] { return bool(CallWindow().updateHoldButton); }},
    {"callWindow.onEndCall", [] { return bool(CallWindow().onEndCall); }},
    {"callWindow.countActiveCalls", [] { return bool(CallWindow().countActiveCalls); }},
    {"callWindow.updateTabView", [] { return bool(CallWindow().updateTabView); }},
    {"callWindow.mergeAll", [] { return bool(CallWindow().mergeAll); }},
    {"callWindow.showRingin", [] { return bool(CallWindow().showRingin); }},
    {"callWindow.closeRingin", [] { return bool(CallWindow().closeRingin); }},
    {"callWindow.enableRecordButton", [] { return bool(CallWindow().enableRecordButton); }},
    {"callWindow.applyVolumeSliders", [] { return bool(CallWindow().applyVolumeSliders); }},
    {"callWindow.oldestRingin", [] { return bool(CallWindow().oldestRingin); }},
    {"callWindow.newestRingin", [] { return bool(CallWindow().newestRingin); }},
    {"callWindow.declineRingin", [] { return bool(CallWindow().declineRingin); }},
    {"callWindow.dialerCallAvailable", [] { return bool(CallWindow().dialerCallAvailable); }},
    {"callWindow.dialerCall", [] { return bool(CallWindow().dialerCall); }},
    {"callWindow.toggleHold", [] { return bool(CallWindow().toggleHold); }},
    {"callWindow.endCall", [] { return bool(CallWindow().endCall); }},
    // What the dialer asks of the call control and the call/chat window.
    {"dialer.placeCall", [] { return bool(dialerHooks().placeCall); }},
    {"dialer.openMessagesTab", [] { return bool(dialerHooks().openMessagesTab); }},
    {"dialer.currentCallId", [] { return bool(dialerHooks().currentCallId); }},
    {"dialer.countActiveCalls", [] { return bool(dialerHooks().countActiveCalls); }},
    {"dialer.holdCall", [] { return bool(dialerHooks().holdCall); }},
    {"dialer.updateRecordButton", [] { return bool(dialerHooks().updateRecordButton); }},
    {"dialer.showCallMenu", [] { return bool(dialerHooks().showCallMenu); }},
    {"dialer.showTransferDialog", [] { return bool(dialerHooks().showTransferDialog); }},
    {"dialer.runShortcutAction", [] { return bool(dialerHooks().runShortcutAction); }},
    {"dialer.headsetSetMute", [] { return bool(dialerHooks().headsetSetMute); }},
    // What the headset's buttons do.
    {"headset.answerOldestRingin", [] { return bool(Headset::instance().actions().answerOldestRingin); }},
    {"headset.declineNewestRingin", [] { return bool(Headset::instance().actions().declineNewestRingin); }},
    {"headset.dialerCall", [] { return bool(Headset::instance().actions().dialerCall); }},
    {"headset.redial", [] { return bool(Headset::instance().actions().redial); }},
    {"headset.hangUpAll", [] { return bool(Headset::instance().actions().hangUpAll); }},
    {"headset.setMicrophoneMute", [] { return bool(Headset::instance().actions().setMicrophoneMute); }},
    {"headset.pollTimer", [] { return bool(Headset::instance().actions().pollTimer); }},
    // What the call/chat window asks of the others.
    {"messages.answerCall", [] { return bool(MessagesDlg::hooks().answerCall); }},
    {"messages.resolveCallerName", [] { return bool(MessagesDlg::hooks().resolveCallerName); }},
    {"messages.playSound", [] { return bool(MessagesDlg::hooks().playSound); }},
    {"messages.dialerSetNumber", [] { return bool(MessagesDlg::hooks().dialerSetNumber); }},
    {"messages.dialerClear", [] { return bool(MessagesDlg::hooks().dialerClear); }},
    {"messages.dialerUpdateCallButton", [] { return bool(MessagesDlg::hooks().dialerUpdateCallButton); }},
    {"messages.dialerHoldButtons", [] { return bool(MessagesDlg::hooks().dialerHoldButtons); }},
    {"messages.dialerRecordButton", [] { return bool(MessagesDlg::hooks().dialerRecordButton); }},
    {"messages.showVideoPreview", [] { return bool(MessagesDlg::hooks().showVideoPreview); }},
    {"messages.placeCall", [] { return bool(MessagesDlg::hooks().placeCall); }},
    {"messages.openMessagesTab", [] { return bool(MessagesDlg::hooks().openMessagesTab); }},
    {"messages.sendDtmf", [] { return bool(MessagesDlg::hooks().sendDtmf); }},
    {"messages.openCommandLink", [] { return bool(MessagesDlg::hooks().openCommandLink); }},
    {"messages.trayBalloon", [] { return bool(MessagesDlg::hooks().trayBalloon); }},
    {"messages.setStatus", [] { return bool(MessagesDlg::hooks().setStatus); }},
    {"messages.dropPendingAnswers", [] { return bool(MessagesDlg::hooks().dropPendingAnswers); }},
    {"messages.stopRingSound", [] { return bool(MessagesDlg::hooks().stopRingSound); }},
    {"messages.rememberAnswered", [] { return bool(MessagesDlg::hooks().rememberAnswered); }},
    // The call helpers', the call events' and presence's.
    {"callHelpers.endOfCall", [] { return bool(CallHelperHooksInForce().endOfCall); }},
    {"callHelpers.updateCallTab", [] { return bool(CallHelperHooksInForce().updateCallTab); }},
    {"callHelpers.answerCall", [] { return bool(CallHelperHooksInForce().answerCall); }},
    {"callEvents.balloon", [] { return bool(CallEventHooksInForce().balloon); }},
    {"presence.registeredOnce", [] { return bool(PresenceHooksInForce().registeredOnce); }},
    {"presence.stillWatched", [] { return bool(PresenceHooksInForce().stillWatched); }},
    {"presence.buddyStateNow", [] { return bool(PresenceHooksInForce().buddyStateNow); }},
    {"presence.balloon", [] { return bool(PresenceHooksInForce().balloon); }},
    {"presence.translate", [] { return bool(PresenceHooksInForce().translate); }},
};

} // namespace

// Runs a whole program life in one test: store settings, start the application, wait for the
// engine, ask each row of the table, then exit and wait until the window is deleted. The order
// matters, since rows asked before the engine is up could report hooks that are merely not set
// yet, and rows asked after the exit would follow a pointer to a deleted window.
TEST(MainDlgHooksTest, TheProgramsStartUpSetsEveryHook)
{
    // Declared outside the inner block so that it outlives the application object, whose program
    // path lies inside this home.
    TempHome home;
    // The file only has to exist at this path. The same path goes to Load and to InitInstance, so
    // the settings prepared here and the application agree on where the program lives.
    const QString exe = home.write(u"app/zunta-teb"_s, "#!");
    // A stored ini, so that this is not a first start; the engine on a free
    // port and no update check over the network.
    theSettings.Load(exe, QString());
    // Changed after Load, so that loading cannot replace the values, and before Save, so that the
    // ini carries them as well as the object in memory.
    theSettings.sourcePort = freeUdpPort();
    theSettings.updatesInterval = u"never"_s;
    // Creates the data folder along with any missing parents, and does no harm if it is already
    // there. It comes before Save so that there is a folder to write into.
    QDir().mkpath(theSettings.dataFolder);
    theSettings.Save();

    // In place before the application object exists, so that a question raised during the start-up
    // is answered with Cancel at once and does not hold up the test waiting for a click.
    CmainDlg::messageBoxAnswer = [](const QString &) { return 0x00400000; /* Cancel */ };
    {
        // The inner block ends the application's life before the message box answer is taken away,
        // so a question asked while it closes is still answered.
        CvelmorixApp app;
        // An ASSERT, because nothing below makes sense without a started application.
        ASSERT_TRUE(app.InitInstance(exe, QString()));
        // The crash filter would start this test binary as its helper: not here.
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP})
            ::signal(sig, SIG_DFL);
        // Stops the test here if there is no window. Main() and the exit steps below dereference
        // this pointer, so going on would crash the test program where a plain failure is wanted.
        ASSERT_NE(theMainDlg, nullptr);
        // The program starts its engine in the background.
        EXPECT_TRUE(waitFor([] { return engineState().sipStarted.load(); }, 10000));

        // EXPECT keeps the loop going, so one run names each empty hook. If only openSettings were
        // unset, the single message would read "main.openSettings is left empty by the start-up".
        // The engine wait above is an EXPECT too, so a start that takes longer than 10 s still
        // gets its hooks listed.
        for (const HookCheck &hook : kHooks)
            EXPECT_TRUE(hook.isSet()) << hook.name << " is left empty by the start-up";

        // Records the deletion separately, so that the wait below need not look at the window
        // through a pointer that may no longer be valid.
        bool gone = false;
        // Connected before the exit command, as a deletion that came first would go unnoticed.
        // QObject's destructor emits this signal, so when the flag turns true the window's own
        // destructor has already run.
        QObject::connect(theMainDlg, &QObject::destroyed, [&] { gone = true; });
        // Leaves through the window's command handler, the way the program itself exits, and not
        // by deleting the window directly. From here on the test does not use theMainDlg again.
        theMainDlg->OnCommand(ID_EXIT);
        // "Exit" deletes the window later, as the event loop would.
        EXPECT_TRUE(waitFor(
            [&] {
                // Qt holds back deferred deletes that were requested while no event loop was
                // running, and ordinary event processing does not deliver them. Asking for this
                // event type by name does, and the null receiver means for all objects. Without
                // this line the wait could run its full 10 s with the window still there.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                // Read after the delivery, so a window deleted in this round ends the wait at
                // once.
                return gone;
            },
            10000));
        // Called by the test because no application loop runs here to lead to it. It follows the
        // wait so that the window is gone before the application closes down.
        app.ExitInstance();
    }
    // The answer is a static member and would otherwise stay in force for later tests in the same
    // process.
    CmainDlg::messageBoxAnswer = nullptr;
}
