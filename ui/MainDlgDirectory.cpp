// The users directory of the main window: the request, its answer parsed on
// a worker thread, and the merge into the contacts, the presence, the next
// request and the balloon on the user-interface thread.
#include "ui/MainDlgDirectory.h"

#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>

#include "core/HttpRequest.h"
#include "core/Log.h"
#include "engine/SipAddress.h"
#include "engine/WindowMessages.h"
#include "lists/Contacts.h"
#include "lists/UsersDirectory.h"
#include "settings/SettingsStore.h"
#include "ui/Dialer.h"
#include "ui/MainDlg.h"
#include "ui/UiText.h"

using namespace Qt::StringLiterals;

namespace {

const QString kSender = u"mainDlg"_s;

void log(const QString &text)
{
    LogLine(kSender, 3, u"Users directory: "_s + text);
}

// Step after every answer: the next request and the balloon.
void finishAnswer(CmainDlg &window, const QString &message)
{
    UsersDirectoryState &st = usersDirectoryState();
    // Both inputs must be up to date here, so callers set failures and refreshSecs before this
    // step. A wait of 0 or less arms no timer, and the directory then rests until something else
    // requests it.
    st.nextRequestMs = DirectoryNextRequestMs(st.failures, st.refreshSecs);
    if (st.nextRequestMs > 0)
        window.SetTimer(IDT_DIRECTORY_REFRESH, static_cast<int>(st.nextRequestMs));
    ++st.answersHandled;
    if (!message.isEmpty() && st.silent == 0)
        window.TrayBalloon(UiText(u"Directory of Users"_s), message, 1);
}

} // namespace

void ApplyUsersDirectoryAnswer(CmainDlg &window, DirectoryAnswer answer, const QString &headers, bool first)
{
    UsersDirectoryState &st = usersDirectoryState();
    // An answer that names no refresh or silent value leaves the one from an earlier answer in
    // force. Both are taken before finishAnswer, so an answer can silence its own balloon.
    if (answer.refresh)
        st.refreshSecs = *answer.refresh;
    if (answer.silent)
        st.silent = *answer.silent;
    QElapsedTimer uiTime;
    uiTime.start();
    Contacts *contacts = window.contacts();
    if (answer.found && contacts)
        contacts->Merge(answer.records, true);
    if (!answer.presence.isEmpty()) {
        if (contacts)
            contacts->PresenceUpdateByNumbers(answer.presence);
        // The dialer gets the presence even when there is no contacts list.
        if (Dialer *d = theDialer()) {
            for (const Prensence &p : answer.presence)
                d->PresenceUpdate(p.number, p.status, p.ringing, true);
        }
    }
    if (contacts && (answer.found || (!answer.presence.isEmpty() && contacts->sortColumn() == 2)))
        contacts->SortColumn();
    // The header is only a fallback: it counts while no answer has given a value. Once it has set
    // 60, say, later headers are not read until a fresh start resets the field to -1.
    if (st.refreshSecs == -1) {
        if (const std::optional<int> secs = CacheControlRefresh(headers))
            st.refreshSecs = *secs;
    }
    if (!answer.refused.isEmpty())
        log(u"answer refused: "_s + answer.refused);
    else if (!answer.found && answer.presence.isEmpty())
        log(u"the answer cannot be recognized"_s);
    else
        log(u"%1 entries, %2 presence entries, merged in %3 ms"_s.arg(answer.records.size())
                .arg(answer.presence.size())
                .arg(uiTime.elapsed()));
    finishAnswer(window, first && !answer.found ? UiText(u"The received data cannot be recognized"_s) : QString());
}

UsersDirectoryState &usersDirectoryState()
{
    static UsersDirectoryState state;
    return state;
}

// With refresh false the exchange starts over: counters and the server's earlier wishes are
// dropped. With true they carry on.
void CmainDlg::RequestUsersDirectory(bool refresh)
{
    // Killed before the setting is checked, so clearing the setting also ends a refresh already
    // scheduled.
    KillTimer(IDT_DIRECTORY_REFRESH);
    UsersDirectoryState &st = usersDirectoryState();
    if (!refresh) {
        st.sequence = 0;
        st.refreshSecs = -1;
        st.silent = 0;
        st.failures = 0;
    }
    const QString setting = theSettings.usersDirectory;
    if (setting.isEmpty())
        return;
    // The URL carries the count before this request: 0 for the first, 1 for the next.
    const QString url = DirectoryRequestUrl(setting, ActiveTemplateAccount(), CurrentAccountServer(), st.sequence);
    ++st.sequence;
    // The filled-in URL may hold the password anywhere: the log sees the setting.
    StartHttpRequest(this, UWM_USERS_DIRECTORY, url, false, {}, {}, {}, {}, 0, setting);
}

void CmainDlg::OnUsersDirectoryMessage(std::unique_ptr<HttpRequest> request)
{
    UsersDirectoryState &st = usersDirectoryState();
    // The count was raised when the request was sent, so 1 means that only the first has gone out.
    // Later failures are logged without a balloon.
    const bool first = st.sequence == 1;
    const quint32 status = request->statusCode;
    if (status == 0) {
        // Capped, so a long outage cannot overflow the counter: 1000 stays 1000.
        st.failures = std::min(st.failures + 1, 1000);
        log(u"no connection (%1 in a row)"_s.arg(st.failures));
        finishAnswer(*this, first ? UiText(u"Connection Failed"_s) : QString());
        return;
    }
    // Even an error status proves a connection, so the row of failures ends here.
    st.failures = 0;
    if (status >= 300) {
        log(u"the server returned %1"_s.arg(status));
        finishAnswer(*this, first ? u"%1 %2"_s.arg(UiText(u"The server returned an error code:"_s)).arg(status)
                                  : QString());
        return;
    }
    // Nothing to merge, but the next request must still be scheduled.
    if (status != 200 || request->response.isEmpty()) {
        finishAnswer(*this, {});
        return;
    }
    // Parsing thousands of entries is no work for the user-interface thread.
    QPointer<CmainDlg> self(this);
    // The value of first is captured now because the sequence may move on while the worker parses.
    auto job = [self, body = std::move(request->response), headers = request->headers, first]() mutable {
        // Shared, so the queued call can take the records over without copying them.
        auto answer = std::make_shared<DirectoryAnswer>(ParseDirectoryAnswer(body, headers));
        body.clear();
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        // Queued on the application object, since the window may be gone by then; self is tested
        // only on the user-interface thread.
        QMetaObject::invokeMethod(
            app,
            [self, answer, headers, first] {
                if (self)
                    ApplyUsersDirectoryAnswer(*self, std::move(*answer), headers, first);
            },
            Qt::QueuedConnection);
    };
    request.reset();
    QThreadPool::globalInstance()->start(std::move(job));
}
