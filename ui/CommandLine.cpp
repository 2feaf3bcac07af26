/*
 * Turns command texts and links into calls, messages, account switches and call control.
 * RunCommandLine strips the quotes and handles the program's own scheme; the rest goes to
 * RunUrlOrSwitch, which removes other schemes, applies account and password switches, tests the
 * slash commands and treats what is left as a number. CallOrMessageFromCommand splits that into
 * number and message. Work for the call window and the dialer goes through the shared
 * commandLineActions(), whose empty entries InstallCommandLine fills, so it has to run before
 * those commands can have an effect.
 */
#include "ui/CommandLine.h"

#include <optional>

#include <QLatin1String>

#include "engine/AccountRegistration.h"
#include "engine/CommandLineCalls.h"
#include "engine/SipAddress.h"
#include "settings/SettingsStore.h"
#include "ui/CLevelsSliderCtrl.h"
#include "ui/Dialer.h"
#include "ui/MainDlg.h"
#include "ui/MessagesDlg.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kWmLButtonUp = 514;

const QString kAccountSwitch = u"/account:"_s;
const QString kPasswordSwitch = u"/password:"_s;

void AccountReadAgain(CmainDlg &window)
{
    // Called after theSettings.account has been read anew, so that the tray tip, the bottom
    // buttons and the activation follow the new data.
    window.TrayTip();
    if (window.hooks().updateBottomButtons)
        window.hooks().updateBottomButtons(0);
    window.ActivateAccount();
}

// "/account:N" (and "/account:N /password:P"). False when the whole text is
// dropped; else `text` has the switch removed.
bool AccountSwitch(CmainDlg &window, QString &text)
{
    const qsizetype at = text.indexOf(kAccountSwitch);
    if (at < 0)
        return true;
    const qsizetype valueStart = at + kAccountSwitch.size();
    const qsizetype blank = text.indexOf(u' ', valueStart);
    // The value ends at the first blank or at the end of the text: "/account:2 5551234" yields
    // "2".
    const QString value = blank < 0 ? text.mid(valueStart) : text.mid(valueStart, blank - valueStart);
    qsizetype digits = 0;
    // isDigit() also accepts digits of other scripts, so the range test keeps this to ASCII.
    // "12abc" gives 12; no leading digits, or a number too large for int, gives 0, and the switch
    // is then removed without effect.
    while (digits < value.size() && value.at(digits).isDigit() && value.at(digits).unicode() < 128)
        ++digits;
    const int n = digits > 0 ? value.left(digits).toInt() : 0;

    if (n >= 1) {
        SipAccount account;
        // An account that can't be read drops the whole text, so its number is not called from
        // another account.
        if (!theSettings.ReadAccount(n, account))
            return false;
        // The password runs to the end of the text, blanks included. Nothing can follow it, so
        // this branch ends the command whether or not the account is the one in use.
        const qsizetype password = text.indexOf(kPasswordSwitch);
        if (password >= 0) {
            account.password = text.mid(password + kPasswordSwitch.size());
            theSettings.WriteAccount(n, account);
            // The account in use is removed before its settings are overwritten, then read again
            // and activated with the new password. Another account is just stored.
            if (n == theSettings.accountId) {
                window.RemoveAccount();
                theSettings.ReadAccount(n, theSettings.account);
                AccountReadAgain(window);
            }
            return false;
        }
        // Naming the account already in use changes nothing, and the rest of the text still runs.
        if (n != theSettings.accountId) {
            if (theSettings.accountId > 0)
                window.RemoveAccount();
            theSettings.accountId = n;
            theSettings.ReadAccount(n, theSettings.account);
            theSettings.Save();
            AccountReadAgain(window);
        }
    }

    // One neighbouring blank goes with the switch. "5551234 /account:2" is cut at 7 and
    // "/account:2 5551234" loses 11 characters; both leave "5551234".
    if (blank < 0)
        text.truncate(at > 0 ? at - 1 : 0);
    else
        text.remove(at, blank + 1 - at);
    return true;
}

} // namespace

CommandLineActions &commandLineActions()
{
    static CommandLineActions actions;
    return actions;
}

bool RunCommandLine(CmainDlg &window, const QString &commandText)
{
    QString text = commandText.trimmed();
    // A lone quote both starts and ends the text, so the size test is needed before taking the
    // middle; it becomes an empty text.
    if (text.startsWith(u'"') && text.endsWith(u'"'))
        text = text.size() >= 2 ? text.mid(1, text.size() - 2) : QString();
    if (text.isEmpty())
        return false;

    if (!text.startsWith(u"velx:"))
        RunUrlOrSwitch(window, text);
    else {
        const QString command = text.mid(5);
        CommandLineActions &actions = commandLineActions();
        static const QLatin1String dialerCommands[] = {
            "micmute"_L1, "micunmute"_L1, "speakmute"_L1, "speakunmute"_L1, "micmuteclick"_L1,
            "speakmuteclick"_L1, "micup"_L1, "micdown"_L1, "speakup"_L1, "speakdown"_L1,
        };
        if (command == u"minimize") {
            window.hide();
        } else if (command == u"answer") {
            CommandAnswerRingingCall();
        } else if (command == u"hangupall") {
            CommandHangUpAllCalls();
        } else if (command == u"hold") {
            if (actions.hold)
                actions.hold();
        } else if (command.startsWith(u"transfer_")) {
            const QString number = command.mid(9);
            if (!number.isEmpty() && actions.transfer)
                actions.transfer(number);
        } else if (std::find(std::begin(dialerCommands), std::end(dialerCommands), command)
                   != std::end(dialerCommands)) {
            // Without a dialer action, the two click commands still work through the main window's
            // hooks; the other dialer words then do nothing.
            if (actions.dialerControl)
                actions.dialerControl(command);
            else if (command == u"micmuteclick" && window.hooks().toggleMicMute)
                window.hooks().toggleMicMute();
            else if (command == u"speakmuteclick" && window.hooks().toggleSpeakerMute)
                window.hooks().toggleSpeakerMute();
        } else if (!command.isEmpty()) {
            // What is not a known word may be a number or another link. Passing true keeps the
            // link restrictions on it although the scheme is already gone.
            RunUrlOrSwitch(window, command, true);
        }
    }
    return false;
}

void RunUrlOrSwitch(CmainDlg &window, const QString &urlText, bool viaLink)
{
    QString text = urlText;
    bool link = viaLink;
    static const QLatin1String schemes[] = {"tel:"_L1, "sip:"_L1, "callto:"_L1, "dialpad:"_L1, "dial:"_L1};
    for (const QLatin1String scheme : schemes) {
        if (text.startsWith(scheme, Qt::CaseInsensitive)) {
            // One scheme at most is removed, whatever its letter case.
            text.remove(0, scheme.size());
            link = true;
            break;
        }
    }
    if (text.startsWith(u"//")) {
        text.remove(0, 2);
        if (text.endsWith(u'/'))
            text.chop(1);
    }

    // Credentials and the account in use are the user's to change, not a
    // web page's: a link that carries them is dropped whole.
    if (link && (text.contains(kAccountSwitch) || text.startsWith(kPasswordSwitch)))
        return;

    // Runs before the commands below, so "/account:2 /answer" switches the account and then
    // answers.
    if (!AccountSwitch(window, text))
        return;

    if (text == u"/answer") {
        CommandAnswerRingingCall();
        return;
    }
    if (text == u"/hangupall") {
        CommandHangUpAllCalls();
        return;
    }
    if (text == u"/hangupincoming") {
        CommandRejectRingingCalls();
        return;
    }
    if (text == u"/hangupcalling") {
        CommandCancelOutgoingCalls();
        return;
    }
    CommandLineActions &actions = commandLineActions();
    if (text.startsWith(u"/dtmf:")) {
        const QString digits = text.mid(6);
        if (!digits.isEmpty() && actions.dtmf)
            actions.dtmf(digits);
        return;
    }
    // Without an account number the password is kept in commandLinePassword and no stored account
    // is written here.
    if (text.startsWith(kPasswordSwitch)) {
        commandLinePassword = text.mid(kPasswordSwitch.size());
        return;
    }
    if (text.startsWith(u"/transfer:")) {
        const QString number = text.mid(10);
        if (!number.isEmpty() && actions.transfer)
            actions.transfer(number);
        return;
    }

    // From here the text counts as a number to call or message, so the window comes up first. It
    // may be empty, as after a lone "/account:2"; CallOrMessageFromCommand then does nothing.
    window.SelectTab(0);
    // wParam 0: raise it; the icon's own id would hide a visible window.
    window.OnTrayNotify(0, kWmLButtonUp);
    // With no account chosen, a local account already in the library serves at once. One that is
    // enabled but not there yet leaves the text pending, and otherwise the text is dropped.
    if (theSettings.accountId < 1) {
        if (LocalAccountInLibrary())
            CallOrMessageFromCommand(text);
        else if (theSettings.enableLocalAccount)
            window.pendingCommandLine = text;
        return;
    }
    // A text that arrives before the account is usable is kept in pendingCommandLine instead of
    // being called.
    if (ActiveAccountUsable())
        CallOrMessageFromCommand(text);
    else
        window.pendingCommandLine = text;
}

void CallOrMessageFromCommand(const QString &text)
{
    // Split before the escapes are decoded, so an escaped blank stays in the number:
    // "%2B1555%20123 hello" gives number "+1555 123" and message "hello".
    const qsizetype blank = text.indexOf(u' ');
    QString number = blank < 0 ? text : text.left(blank);
    const QString message = blank < 0 ? QString() : text.mid(blank + 1).trimmed();
    number.replace(u"%20"_s, u" "_s).replace(u"%2B"_s, u"+"_s);
    number = number.trimmed();
    if (number.isEmpty())
        return;
    CommandLineActions &actions = commandLineActions();
    // A message is not entered in the dialled numbers.
    if (!message.isEmpty()) {
        if (actions.sendMessage)
            actions.sendMessage(number, message);
        return;
    }
    if (actions.addDialed)
        actions.addDialed(number);
    if (actions.placeCall)
        actions.placeCall(number);
}

namespace {

// The dialer's microphone and speaker buttons brought to a state or
// clicked, and the level steps.
void DialerControl(const QString &command)
{
    Dialer *dialer = theDialer();
    if (!dialer)
        return;
    // The dialer keeps the mute state and sets the mark from it; a wanted
    // state only clicks when it differs.
    auto press = [dialer](int id, std::optional<bool> muted) {
        const bool speaker = id == Dialer::IDC_MUTE_OUTPUT;
        // A wanted state that already holds returns here, so "micmute" sent twice mutes once. The
        // click commands pass nullopt, skip this test and toggle.
        if (muted && *muted == (speaker ? dialer->speakerMuted() : dialer->microphoneMuted()))
            return;
        if (speaker)
            dialer->OnMuteSpeaker();
        else
            dialer->OnMuteMicrophone();
    };
    if (command == u"micmute")
        press(Dialer::IDC_MUTE_INPUT, true);
    else if (command == u"micunmute")
        press(Dialer::IDC_MUTE_INPUT, false);
    else if (command == u"speakmute")
        press(Dialer::IDC_MUTE_OUTPUT, true);
    else if (command == u"speakunmute")
        press(Dialer::IDC_MUTE_OUTPUT, false);
    else if (command == u"micmuteclick")
        press(Dialer::IDC_MUTE_INPUT, std::nullopt);
    else if (command == u"speakmuteclick")
        press(Dialer::IDC_MUTE_OUTPUT, std::nullopt);
    else if (command == u"micup")
        dialer->StepSlider(dialer->microphoneSlider(), 5);
    else if (command == u"micdown")
        dialer->StepSlider(dialer->microphoneSlider(), -5);
    else if (command == u"speakup")
        dialer->StepSlider(dialer->speakerSlider(), 5);
    else if (command == u"speakdown")
        dialer->StepSlider(dialer->speakerSlider(), -5);
}

// The windows that serve the commands, for every action nobody else set.
void FillDefaultActions()
{
    // Entries already set are kept, so an owner's own action wins and a second run replaces
    // nothing.
    CommandLineActions &a = commandLineActions();
    if (!a.hold)
        a.hold = [] {
            // The window is looked up when the command runs, not when the action is installed, so
            // the actions may be filled in before the windows exist.
            if (theMessagesDlg)
                theMessagesDlg->OnHold();
        };
    if (!a.transfer)
        a.transfer = [](const QString &number) {
            if (theMessagesDlg)
                theMessagesDlg->CallAction(0, number, -1);
        };
    if (!a.dtmf)
        a.dtmf = [](const QString &digits) {
            if (Dialer *dialer = theDialer())
                dialer->DTMF(digits, false);
        };
    if (!a.dialerControl)
        a.dialerControl = DialerControl;
    if (!a.sendMessage)
        a.sendMessage = [](const QString &number, const QString &text) {
            // Only the message goes out: no tab is opened for it.
            if (theMessagesDlg)
                theMessagesDlg->SendInstantMessage(nullptr, text, number);
        };
    if (!a.addDialed)
        a.addDialed = [](const QString &number) {
            if (Dialer *dialer = theDialer())
                dialer->AddDialed(number);
        };
    // Placing the call is the call control's (CmainDlg::PlaceCall), which
    // the call window reaches through its own hook.
    if (!a.placeCall)
        a.placeCall = [](const QString &number) {
            if (MessagesDlg::hooks().placeCall)
                MessagesDlg::hooks().placeCall(number);
        };
}

} // namespace

void InstallCommandLine(CmainDlg &window)
{
    FillDefaultActions();
    CmainDlg *w = &window;
    // The hook holds a plain pointer, so it must not be called after this window is gone.
    window.hooks().runCommandLine = [w](const QString &line) { return RunCommandLine(*w, line); };
    window.hooks().callOrMessageFromCommand = [](const QString &line) { CallOrMessageFromCommand(line); };
}
