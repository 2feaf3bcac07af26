// The update check of the main window: the request (at engine start when it
// is due, or from the menu), and the question when a newer version is offered.
#include <memory>

#include <QMessageBox>

#include "core/Browser.h"
#include "core/HttpRequest.h"
#include "core/Log.h"
#include "core/UpdateCheck.h"
#include "engine/WindowMessages.h"
#include "settings/SettingsStore.h"
#include "ui/MainDlg.h"
#include "ui/MainDlgDirectory.h"
#include "ui/UiText.h"

using namespace Qt::StringLiterals;

// Asks for the update description, reads the answer and offers the download page when a newer
// version exists. The request returns as a UWM_UPDATE_CHECK message, which the handler set by
// InstallUsersDirectoryAndUpdates passes to OnUpdateCheckMessage. The shared flag here records
// that the user asked, so that only then is a result without an offer reported.
bool &manualUpdateCheck()
{
    static bool manual = false;
    return manual;
}

void CmainDlg::RequestUpdateInfo()
{
    StartHttpRequest(this, UWM_UPDATE_CHECK, UpdateDescriptionUrl());
}

void CmainDlg::OnCheckForUpdates()
{
    // Set before the request goes out, so the flag is already there when the answer arrives.
    manualUpdateCheck() = true;
    RequestUpdateInfo();
}

void CmainDlg::OnUpdateCheckMessage(std::unique_ptr<HttpRequest> request)
{
    const std::optional<UpdateOffer> offer = ParseUpdateAnswer(request->statusCode, request->response,
                                                               QString::fromUtf16(SettingsStore::kVersion),
                                                               MakerDomain());
    LogLine(u"mainDlg"_s, 3,
            offer ? u"Update check: a newer version is offered"_s
                  : u"Update check: nothing offered (status %1)"_s.arg(request->statusCode));
    // The answer has been read, so the request is freed before a question box can keep this method
    // waiting.
    request.reset();
    bool asked = false;
    if (offer) {
        asked = true;
        QString text = UiText(u"Do you want to update now?"_s);
        if (!offer->notes.isEmpty())
            text += u"\n\n"_s + offer->notes;
        const QString title = u"%1 %2"_s.arg(QString::fromUtf16(SettingsStore::kProductName),
                                            UiText(u"Update Available"_s));
        if (UiQuestionBox(title, text) == QMessageBox::Yes)
            OpenInBrowser(offer->url);
    }
    // A failed request also ends here when the user asked, since it gives no offer either; a check
    // at engine start stays silent.
    if (manualUpdateCheck() && !asked)
        UiInformationBox(QString(), u"No new version found"_s);
    // Reset after every answer, or the next automatic check would report like a manual one.
    manualUpdateCheck() = false;
}

void InstallUsersDirectoryAndUpdates(CmainDlg &window)
{
    CmainDlg *w = &window;
    CmainDlg::Hooks &h = window.hooks();
    // A hook that is already set is kept.
    if (!h.requestUsersDirectory)
        h.requestUsersDirectory = [w](bool refresh) { w->RequestUsersDirectory(refresh); };
    if (!h.checkForUpdates)
        h.checkForUpdates = [w] { w->OnCheckForUpdates(); };
    // Takes the request out of the event, so the handler owns it. An event of another type, or one
    // already emptied, gives null and is ignored.
    const auto take = [](WindowMessageEvent &e) {
        auto *m = dynamic_cast<RequestMessageEvent *>(&e);
        return std::unique_ptr<HttpRequest>(m ? m->request.release() : nullptr);
    };
    window.setMessageHandler(UWM_USERS_DIRECTORY, [w, take](WindowMessageEvent &e) {
        if (std::unique_ptr<HttpRequest> r = take(e))
            w->OnUsersDirectoryMessage(std::move(r));
    });
    window.setMessageHandler(UWM_UPDATE_CHECK, [w, take](WindowMessageEvent &e) {
        if (std::unique_ptr<HttpRequest> r = take(e))
            w->OnUpdateCheckMessage(std::move(r));
    });
}
