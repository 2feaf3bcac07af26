/*
 * Turns the library's callbacks for media, transfers, transactions, digits, messages and NAT into
 * changes to the call's record and events posted to the main window. Record fields are copied or
 * set under the record's lock, which is let go before the library is called again. The transfer
 * and replacement callbacks and a failed REFER all end in on_call_transfer_status, which posts the
 * line to show. An identity stored by on_call_tsx_state is read later when a transfer target is
 * compared with the existing calls. The text parsers take plain strings and touch no call.
 */
#include "engine/CallEvents.h"

#include <memory>
#include <mutex>
#include <vector>

#include <QRegularExpression>

#include "core/LangPack.h"
#include "core/Log.h"
#include "core/NetUtil.h"
#include "core/SipUri.h"
#include "engine/CallContext.h"
#include "engine/CallEventHooks.h"
#include "engine/CallHelpers.h"
#include "engine/EngineState.h"
#include "engine/PjText.h"
#include "engine/SipAddress.h"
#include "engine/SipEngine.h"
#include "engine/Tones.h"
#include "engine/WindowMessages.h"
#include "settings/SettingsStore.h"

namespace {

// Guards eventHooks. Callers take a copy and call the hook after unlocking, so a hook may itself
// set new hooks without a deadlock.
std::mutex hooksLock;
CallEventHooks eventHooks;

CallEventHooks hooksCopy()
{
    std::lock_guard guard(hooksLock);
    return eventHooks;
}

QString callerAddress(const SipUriParts &parts)
{
    return parts.user + u'@' + parts.domain;
}

// Whether an asserted identity counts on this account: only on the SIP account, and not when that
// is also the local one. With SIP account 2 and local account 0, 2 passes and 0 does not; with SIP
// account -1 nothing passes, not even an accId of -1.
bool identityTrusted(pjsua_acc_id accId)
{
    const int sipAccount = engineState().sipAccountId.load();
    return sipAccount >= 0 && accId == sipAccount && accId != engineState().localAccountId.load();
}

QString messageBody(const pjsip_msg_body *body)
{
    if (!body || !body->data || body->len == 0)
        return {};
    return QString::fromUtf8(static_cast<const char *>(body->data), static_cast<qsizetype>(body->len));
}

bool bodyTypeIs(const pjsip_msg_body *body, const char *type, const char *subtype)
{
    return body && pj_strcmp2(&body->content_type.type, type) == 0
           && pj_strcmp2(&body->content_type.subtype, subtype) == 0;
}

// No value means the header is absent, which callers tell apart from a header that is present but
// empty. The cast fits only headers the library keeps as generic strings, so a name it parses into
// a type of its own must not be asked for here.
std::optional<QString> headerValue(const pjsip_msg *msg, const char *name)
{
    if (!msg)
        return std::nullopt;
    const pj_str_t hname = pj_str(const_cast<char *>(name));
    const auto *hdr = static_cast<const pjsip_generic_string_hdr *>(pjsip_msg_find_hdr_by_name(msg, &hname, nullptr));
    if (!hdr)
        return std::nullopt;
    return StringFromPj(hdr->hvalue);
}

// Answers within the transaction that brought the request. When the response cannot be created,
// nothing is sent.
void answerTsx(pjsip_transaction *tsx, pjsip_rx_data *rdata, int code)
{
    pjsip_tx_data *tdata = nullptr;
    if (pjsip_endpt_create_response(pjsua_get_pjsip_endpt(), rdata, code, nullptr, &tdata) == PJ_SUCCESS)
        pjsip_tsx_send_msg(tsx, tdata);
}

// The sender of a message as shown: asserted identity, and the account's
// domain in place of a bare IPv4 address.
QString senderAddress(const QString &from, pjsip_rx_data *rdata, pjsua_acc_id accId)
{
    const QString asserted = identityTrusted(accId) ? ReadAssertedIdentity(rdata) : QString();
    SipUriParts parts = ParseCallerUri(from, asserted);
    if (theSettings.accountId != 0 && IsIPv4Address(parts.domain))
        parts.domain = CurrentAccountDomain();
    return FormatSipUri(parts);
}

} // namespace

void SetCallEventHooks(CallEventHooks hooks)
{
    std::lock_guard guard(hooksLock);
    eventHooks = std::move(hooks);
}

CallEventHooks CallEventHooksInForce()
{
    return hooksCopy();
}

// Reads "name=value" lines. A Signal line with one ASCII character gives code 200 and that digit;
// any other Signal value puts the default answer back, so the last Signal line decides. "Signal=5"
// followed by "Duration=160" gives 200 and '5', while "Signal=10" gives the default answer.
DtmfRelayAnswer ParseDtmfRelay(const QString &body)
{
    DtmfRelayAnswer answer;
    // The two-character break comes first in the pattern, so that it is taken as one break and not
    // as two with an empty line between.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (const QString &line : body.split(lineBreak)) {
        const qsizetype eq = line.indexOf(u'=');
        const QString name = (eq < 0 ? line : line.left(eq)).trimmed();
        if (name.isEmpty())
            continue;
        const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        if (name.compare(u"Signal", Qt::CaseInsensitive) == 0) {
            if (value.size() == 1 && value.at(0).unicode() < 128) {
                answer.code = 200;
                answer.digit = static_cast<char>(value.at(0).unicode());
            } else {
                answer = {};
            }
        }
    }
    return answer;
}

// The first Messages-Waiting line decides and later ones are not read. Without such a line the
// answer is false.
bool MessagesWaiting(const QString &body)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (const QString &line : body.split(lineBreak)) {
        const qsizetype colon = line.indexOf(u':');
        const QString name = (colon < 0 ? line : line.left(colon)).trimmed();
        if (name.isEmpty() || name.compare(u"Messages-Waiting", Qt::CaseInsensitive) != 0)
            continue;
        const QString value = colon < 0 ? QString() : line.mid(colon + 1).trimmed();
        return value.compare(u"yes", Qt::CaseInsensitive) == 0;
    }
    return false;
}

// The quoted text parameter of a Reason header: SIP;cause=200;text="Answered elsewhere" gives
// Answered elsewhere. No text parameter gives no value, an empty one gives an empty string, and a
// missing closing quote takes the rest of the header.
std::optional<QString> CancelReasonText(const QString &reason)
{
    const qsizetype start = reason.indexOf(u"text=\"");
    if (start < 0)
        return std::nullopt;
    // 6 is the length of text=" with its opening quote.
    const qsizetype from = start + 6;
    const qsizetype end = reason.indexOf(u'"', from);
    return end < 0 ? reason.mid(from) : reason.mid(from, end - from);
}

// Shortens a target within the account's own domain: 200 at example.org becomes "200" when
// accountDomain is example.org. Another domain, or account 0, keeps user and domain; a target
// without a user gives the domain alone.
QString TransferTargetText(const QString &target, int accountId, const QString &accountDomain)
{
    const SipUriParts parts = SplitSipUri(target);
    if (parts.user.isEmpty())
        return parts.domain;
    if (accountId == 0 || parts.domain != accountDomain)
        return parts.user + u'@' + parts.domain;
    return parts.user;
}

QString TransferStatusLine(const QString &statusText, bool final)
{
    // Both values go in through one arg call, so a "%1" inside the peer's status text is not taken
    // for a placeholder.
    QString line = QStringLiteral("%1: %2").arg(LookupTranslation(QStringLiteral("Call Transfer")), statusText);
    if (final)
        line += QStringLiteral(" [%1]").arg(LookupTranslation(QStringLiteral("Final")));
    return line;
}

// Runs at each media change of a call, so both branches must bear repetition: one joins the audio
// up, the other takes it apart and notes when the hold began.
void on_call_media_state(pjsua_call_id callId)
{
    auto info = NewCallInfoCopy();
    if (pjsua_call_get_info(callId, info.get()) != PJ_SUCCESS || info->state == PJSIP_INV_STATE_NULL)
        return;
    CallContext *record = GetOrCreateCallContext(callId);
    if (!record)
        return;
    int recorder = -1;
    {
        std::lock_guard guard(record->lock);
        // Copied here because the recorder calls below are library calls and must not run under
        // the record's lock.
        recorder = record->recorderId;
    }
    const pjsua_conf_port_id slot = info->conf_slot;
    // A call the other side put on hold stays connected here; other states, a local hold among
    // them, take the inactive branch.
    const bool active = info->media_status == PJSUA_CALL_MEDIA_ACTIVE
                        || info->media_status == PJSUA_CALL_MEDIA_REMOTE_HOLD;
    if (active) {
        JoinConference(*info);
        if (slot != PJSUA_INVALID_ID) {
            // Port 0 is the sound device: the first connection lets the user hear the call, the
            // second sends the microphone to it.
            pjsua_conf_connect(slot, 0);
            pjsua_conf_connect(0, slot);
        }
        if (recorder != -1 && slot != PJSUA_INVALID_ID) {
            // A running recording is connected to the call's present slot, and its level goes back
            // to 1.0 after the inactive branch had set it to 0.
            const pjsua_conf_port_id recPort = pjsua_recorder_get_conf_port(recorder);
            pjsua_conf_connect(slot, recPort);
            pjsua_conf_adjust_tx_level(recPort, 1.0f);
        }
        std::lock_guard guard(record->lock);
        record->holdDuration = -1;
    } else {
        // The recorder is silenced, not closed, so the same recording can go on when the media
        // returns.
        if (recorder != -1)
            pjsua_conf_adjust_tx_level(pjsua_recorder_get_conf_port(recorder), 0.0f);
        LeaveConference(*info, record, true);
        if (slot != PJSUA_INVALID_ID) {
            pjsua_conf_disconnect(slot, 0);
            pjsua_conf_disconnect(0, slot);
        }
        StopToneGenerator(callId);
        // Rounded to the nearest second: 12 s 499 ms gives 12, 12 s 500 ms gives 13. The result is
        // the call's length when its media stopped; -1 in holdDuration means the media is active.
        const long sec = info->connect_duration.sec + (info->connect_duration.msec >= 500 ? 1 : 0);
        std::lock_guard guard(record->lock);
        record->holdDuration = static_cast<int>(sec);
    }
    if (active)
        SetMainWindowTimer(IDT_LEVEL_METER, 100);
    // The call information is moved into the event, so nothing after this may use info.
    PostToMainWindow(std::make_unique<CallMessageEvent>(UWM_CALL_MEDIA_STATE, std::move(info), record));
}

// Shows the target first, then decides whether the transfer may go ahead. A code left untouched
// keeps the library's proposed answer; a null code asks for the display only, as on_call_replaced
// does.
void on_call_transfer_request2(pjsua_call_id callId, const pj_str_t *dst, pjsip_status_code *code,
                               pjsua_call_setting *)
{
    if (!dst)
        return;
    const QString target = StringFromPj(*dst);
    const QString text = TransferTargetText(target, theSettings.accountId, CurrentAccountDomain());
    const QByteArray bytes = Utf8FromWide(text);
    pj_str_t view = PjStrView(bytes);
    on_call_transfer_status(callId, 0, &view, PJ_FALSE, nullptr);
    if (!code)
        return;
    pjsua_call_info info;
    if (pjsua_call_get_info(callId, &info) != PJ_SUCCESS || info.state != PJSIP_INV_STATE_CONFIRMED) {
        *code = PJSIP_SC_DECLINE;
        return;
    }
    if (*code == PJSIP_SC_DECLINE)
        return;
    const SipUriParts parts = SplitSipUri(target);
    const QString targetAddress = parts.user + u'@' + parts.domain;
    std::vector<pjsua_call_id> ids(PJSUA_MAX_CALLS);
    unsigned count = static_cast<unsigned>(ids.size());
    if (pjsua_enum_calls(ids.data(), &count) != PJ_SUCCESS)
        return;
    for (unsigned i = 0; i < count; ++i) {
        pjsua_call_info other;
        if (pjsua_call_get_info(ids[i], &other) != PJ_SUCCESS)
            continue;
        QString asserted;
        if (CallContext *r = FindCallContext(ids[i])) {
            std::lock_guard guard(r->lock);
            asserted = r->assertedIdentity;
        }
        // A target who is already the remote party of an existing call, this one included, is
        // declined. The asserted identity goes into the comparison because it can differ from the
        // address in the call's remote URI.
        if (callerAddress(ParseCallerUri(StringFromPj(other.remote_info), asserted)) == targetAddress) {
            *code = PJSIP_SC_DECLINE;
            return;
        }
    }
}

void on_call_transfer_status(pjsua_call_id callId, int statusCode, const pj_str_t *statusText, pj_bool_t final,
                             pj_bool_t *continueNotifications)
{
    auto info = NewCallInfoCopy();
    if (pjsua_call_get_info(callId, info.get()) != PJ_SUCCESS || info->state == PJSIP_INV_STATE_NULL)
        return;
    CallContext *record = GetOrCreateCallContext(callId);
    const QString line = TransferStatusLine(statusText ? StringFromPj(*statusText) : QString(), final != PJ_FALSE);
    // After a success the library need not report the transfer's progress further. The callers in
    // this code pass null, having no subscription to stop.
    if (statusCode >= 200 && statusCode <= 299 && continueNotifications)
        *continueNotifications = PJ_FALSE;
    // Only the copy is changed: the event carries the transfer's status in the place of the call's
    // own last status.
    info->last_status = static_cast<pjsip_status_code>(statusCode);
    PostToMainWindow(std::make_unique<CallMessageEvent>(UWM_TRANSFER_STATUS, std::move(info), record,
                                                        NoPayload<CallContext>(), line));
}

// Video is turned off for the replacing call unless the replaced one has remote video; when its
// information cannot be read, video is turned off too.
void on_call_replace_request2(pjsua_call_id callId, pjsip_rx_data *, int *, pj_str_t *, pjsua_call_setting *opt)
{
    pjsua_call_info info;
    if (opt && (pjsua_call_get_info(callId, &info) != PJ_SUCCESS || info.rem_vid_cnt == 0))
        opt->vid_cnt = 0;
}

void on_call_replaced(pjsua_call_id oldCallId, pjsua_call_id newCallId)
{
    pjsua_call_info info;
    if (pjsua_call_get_info(newCallId, &info) != PJ_SUCCESS)
        return;
    // Shows the new remote party in the form of a transfer target; without a code nothing is
    // accepted or declined.
    on_call_transfer_request2(oldCallId, &info.remote_info, nullptr, nullptr);
}

// Called for every state change of a call's transactions, so each branch picks its method and,
// where it matters, its state. Those that handle a received request return, leaving the last test
// for REFER.
void on_call_tsx_state(pjsua_call_id callId, pjsip_transaction *tsx, pjsip_event *e)
{
    if (!tsx || !e)
        return;
    // The event's source is a union: rdata may be read only when a received message caused the
    // change, otherwise another member would be taken for it.
    pjsip_rx_data *rdata = (e->type == PJSIP_EVENT_TSX_STATE && e->body.tsx_state.type == PJSIP_EVENT_RX_MSG)
                               ? e->body.tsx_state.src.rdata
                               : nullptr;
    const pjsip_method &method = tsx->method;
    const bool uas = tsx->role == PJSIP_ROLE_UAS;

    if (uas && rdata && (method.id == PJSIP_INVITE_METHOD || pj_strcmp2(&method.name, "UPDATE") == 0)) {
        pjsua_call_info info;
        if (pjsua_call_get_info(callId, &info) != PJ_SUCCESS || !identityTrusted(info.acc_id))
            return;
        auto value = headerValue(rdata->msg_info.msg, "P-Asserted-Identity");
        // Remote-Party-Id is only the fallback, used when P-Asserted-Identity is absent.
        if (!value)
            value = headerValue(rdata->msg_info.msg, "Remote-Party-Id");
        if (!value)
            return;
        CallContext *record = FindCallContext(callId);
        if (!record)
            return;
        QString identity = *value;
        if (identity.contains(u'@'))
            identity = identity.section(u';', 0, 0).trimmed();
        else
            identity.clear();
        std::lock_guard guard(record->lock);
        record->assertedIdentity = identity;
        return;
    }

    // Only in the TRYING state, before any answer: the answer itself changes the state and brings
    // this callback again.
    if (uas && rdata && pj_strcmp2(&method.name, "INFO") == 0 && tsx->state == PJSIP_TSX_STATE_TRYING) {
        const pjsip_msg_body *body = rdata->msg_info.msg->body;
        if (!body || body->len == 0) {
            answerTsx(tsx, rdata, 200);
            return;
        }
        if (bodyTypeIs(body, "application", "dtmf-relay")) {
            const DtmfRelayAnswer answer = ParseDtmfRelay(messageBody(body));
            if (answer.code == 200)
                PlayReceivedDigit(answer.digit);
            // The code goes back whether or not a digit was played, so a body without a usable
            // Signal line is answered as well.
            answerTsx(tsx, rdata, answer.code);
            return;
        }
        // A body nobody here understands still gets its final answer, so the
        // peer does not wait for a time-out.
        answerTsx(tsx, rdata, PJSIP_SC_UNSUPPORTED_MEDIA_TYPE);
        return;
    }

    if (rdata && method.id == PJSIP_CANCEL_METHOD) {
        const auto reason = headerValue(rdata->msg_info.msg, "Reason");
        if (!reason)
            return;
        const auto text = CancelReasonText(*reason);
        if (!text)
            return;
        if (CallContext *record = FindCallContext(callId)) {
            std::lock_guard guard(record->lock);
            // Kept in the record for whoever handles the call's end; a CANCEL without a reason
            // text leaves the field as it was.
            record->cancelReason = *text;
        }
        return;
    }

    // A refused transfer, such as one answered 603, is shown like any transfer status; 202 is not
    // reported here.
    if (pj_strcmp2(&method.name, "REFER") == 0 && tsx->state == PJSIP_TSX_STATE_COMPLETED
        && (tsx->status_code < 200 || tsx->status_code > 299)) {
        on_call_transfer_status(callId, tsx->status_code, &tsx->status_text, PJ_FALSE, nullptr);
    }
}

void on_dtmf_digit(pjsua_call_id, int digit)
{
    // Keeps the cast to char within ASCII and drops 0.
    if (digit > 0 && digit < 128)
        PlayReceivedDigit(static_cast<char>(digit));
}

void on_mwi_info(pjsua_acc_id, pjsua_mwi_info *info)
{
    if (!info || !info->rdata || !info->rdata->msg_info.msg)
        return;
    const pjsip_msg_body *body = info->rdata->msg_info.msg->body;
    // A notice without a summary body posts nothing, since a posted 0 would say that no messages
    // are waiting.
    if (!body || !bodyTypeIs(body, "application", "simple-message-summary") || body->len == 0)
        return;
    PostMessageToMainWindow(UWM_MWI, MessagesWaiting(messageBody(body)) ? 1 : 0);
}

void on_pager2(pjsua_call_id, const pj_str_t *from, const pj_str_t *, const pj_str_t *, const pj_str_t *mimeType,
               const pj_str_t *body, pjsip_rx_data *rdata, pjsua_acc_id accId)
{
    // The type must match text/plain exactly; other messages are dropped without a notice.
    if (!mimeType || pj_strcmp2(mimeType, "text/plain") != 0 || theSettings.disableMessaging || !MainWindowExists())
        return;
    const QString sender = senderAddress(from ? StringFromPj(*from) : QString(), rdata, accId);
    const QString text = body ? StringFromPj(*body).trimmed() : QString();
    PostToMainWindow(std::make_unique<TextMessageEvent>(UWM_PAGER, 0, sender, text));
}

void on_pager_status2(pjsua_call_id, const pj_str_t *to, const pj_str_t *, void *, pjsip_status_code status,
                      const pj_str_t *reason, pjsip_tx_data *, pjsip_rx_data *rdata, pjsua_acc_id accId)
{
    // Status 200 passes silently; any other status is posted with its reason and the recipient.
    if (status == 200 || !MainWindowExists())
        return;
    const QString recipient = senderAddress(to ? StringFromPj(*to) : QString(), rdata, accId);
    const QString text = reason ? StringFromPj(*reason).trimmed() : QString();
    PostToMainWindow(std::make_unique<TextMessageEvent>(UWM_PAGER_STATUS, status, recipient, text));
}

void on_nat_detect(const pj_stun_nat_detect_result *res)
{
    if (!res)
        return;
    if (res->status != PJ_SUCCESS) {
        pjsua_perror("mainDlg.cpp", "NAT detection failed", res->status);
        return;
    }
    if (res->nat_type == PJ_STUN_NAT_TYPE_SYMMETRIC && MainWindowExists()) {
        // The hook is called on a copy, outside hooksLock, and may be unset.
        if (const auto h = hooksCopy(); h.balloon)
            h.balloon(LookupTranslation(QStringLiteral("Symmetric NAT detected!")),
                      LookupTranslation(QStringLiteral(
                          "The softphpne may not work properly with enabled STUN and your internet connection.")));
    }
    LogLine(QStringLiteral("mainDlg.cpp"), 3,
            QStringLiteral("NAT detected as %1").arg(QString::fromLatin1(res->nat_type_name)));
}
