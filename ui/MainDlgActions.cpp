// The main window's call actions that belong to no one window: call pickup,
// the shortcut buttons' actions, the local preview of a video answer and the
// desktop's media keys.
#include "ui/MainDlgActions.h"

#include <QAbstractButton>
#include <QUrl>

#include "core/CallEventCommand.h"
#include "core/Browser.h"
#include "core/HttpRequest.h"
#include "core/Log.h"
#include "core/SipUri.h"
#include "engine/CallWindowCalls.h"
#include "engine/DialString.h"
#include "platform/MediaKeys.h"
#include "settings/SettingsStore.h"
#include "settings/Shortcut.h"
#include "ui/Dialer.h"
#include "ui/MainDlg.h"
#include "ui/MainDlgCalls.h"
#include "ui/MessagesDlg.h"
#include "ui/Preview.h"
#include "ui/Transfer.h"

namespace {

// The transfer-type shortcuts and the call action each one asks for.
int transferAction(const QString &type)
{
    if (type == u"transfer")
        return 0;
    if (type == u"attendedTransfer")
        return 1;
    if (type == u"conference")
        return 2;
    return -1;
}

// "Run Batch": the program the shortcut names, with its second number as
// one argument. Started hidden and not waited for, so the window goes on.
void runProgram(const Shortcut &shortcut)
{
    const QString program = shortcut.number.trimmed();
    if (program.isEmpty())
        return;
    RunCommand(program, shortcut.number2, 0);
}

// "Call URL": a GET in the background whose answer nobody reads.
void callUrl(const QString &url)
{
    const QString scheme = QUrl(url.trimmed()).scheme().toLower();
    if (scheme != u"http" && scheme != u"https") {
        LogLine(QStringLiteral("mainDlg"), 2, QStringLiteral("Call URL: only http and https are requested"));
        return;
    }
    StartHttpRequest(theMainDlg, 0, url.trimmed());
}

} // namespace

bool CmainDlg::PickupCall(const QString &number)
{
    const QString code = theSettings.featureCodeCP;
    if (!theSettings.enableFeatureCodeCP || code.isEmpty())
        return false;
    SipUriParts parts = SplitSipUri(PrepareDialString(number));
    parts.user.prepend(code);
    const QString uri = FormatSipUri(parts);
    // Whether the call starts or not, the pickup was the action taken.
    if (theMessagesDlg)
        theMessagesDlg->StartCall(uri, false, nullptr, nullptr);
    return true;
}

void CmainDlg::ShowVideoPreview()
{
    ::ShowVideoPreview(ConfiguredCaptureDevice());
}

void CmainDlg::UpdateMediaKeys()
{
    if (!theSettings.enableMediaButtons || m_destroyed) {
        m_mediaKeys.reset();
        return;
    }
    if (!m_mediaKeys) {
        m_mediaKeys = std::make_unique<MediaKeys>([](int appCommand) {
            // A key that arrives after the setting went off is not acted on.
            if (theSettings.enableMediaButtons)
                CallControlUi::instance().OnMediaKeyCommand(appCommand);
        });
    }
    // No session bus (or the name taken by another copy): no media keys, and
    // nothing to tell the user.
    if (!m_mediaKeys->registered() && !m_mediaKeys->Register())
        LogLine(QStringLiteral("mainDlg"), 3, QStringLiteral("media keys: no session bus service"));
}

void CmainDlg::InstallActions()
{
    if (!dialerHooks().runShortcutAction)
        dialerHooks().runShortcutAction = [](const Shortcut &shortcut, bool second) {
            RunShortcutAction(shortcut, second);
        };
    // The media keys' "Call" on the dialer: its Call button while it is shown and enabled.
    CallWindowHooks &h = CallControlUi::instance().windowHooks();
    if (!h.dialerCallAvailable)
        h.dialerCallAvailable = [] {
            Dialer *d = theDialer();
            const QAbstractButton *b = d ? d->button(Dialer::IDC_CALL) : nullptr;
            return b && !b->isHidden() && b->isEnabled();
        };
    if (!h.dialerCall)
        h.dialerCall = [] {
            if (Dialer *d = theDialer())
                d->Action(0);
        };
}

void RunShortcutAction(const Shortcut &shortcut, bool useSecondNumber)
{
    const QString number = useSecondNumber && !shortcut.number2.isEmpty() ? shortcut.number2 : shortcut.number;
    const QString &type = shortcut.type;
    CmainDlg *main = theMainDlg;
    if (type == u"call") {
        if (!main)
            return;
        if (shortcut.ringing && main->PickupCall(number))
            return;
        main->PlaceCall(number, false, false);
    } else if (type == u"video") {
        if (main)
            main->PlaceCall(number, true, false);
    } else if (type == u"message") {
        if (main)
            main->OpenMessagesTab(number, false, false);
    } else if (type == u"dtmf") {
        if (Dialer *d = theDialer())
            d->DTMF(number, true);
    } else if (const int action = transferAction(type); action != -1) {
        if (number.trimmed().isEmpty())
            ShowTransferDialog(main, action, -1, nullptr);
        else if (theMessagesDlg)
            theMessagesDlg->CallAction(action, number, -1);
    } else if (type == u"runBatch") {
        runProgram(shortcut);
    } else if (type == u"callURL") {
        callUrl(number);
    } else if (type == u"popURL") {
        OpenInBrowser(number.trimmed());
    }
}
