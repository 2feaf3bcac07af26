#include "engine/CallState.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <QEvent>

#include "core/LangPack.h"
#include "core/Log.h"
#include "core/NetUtil.h"
#include "core/SipUri.h"
#include "engine/CallContext.h"
#include "engine/CallHelpers.h"
#include "engine/EngineState.h"
#include "engine/IncomingCall.h"
#include "engine/PjText.h"
#include "engine/Recording.h"
#include "engine/SipEngine.h"
#include "engine/WindowMessages.h"
#include "settings/SettingsStore.h"

namespace {

void deleteRecord(CallContext *record)
{
    // The call's own reference; a holder still working on the call keeps it.
    ReleaseCallContext(record);
}

OwnedPayload<CallContext> own(CallContext *record)
{
    return OwnedPayload<CallContext>(record, &deleteRecord);
}

// Carries a detached record to the main window's queue, behind every event
// that may still point at it; nobody handles it, and its destruction frees
// the record.
class RecordReleaseEvent final : public QEvent
{
public:
    explicit RecordReleaseEvent(CallContext *record) : QEvent(type()), record(own(record)) {}
    static QEvent::Type type()
    {
        static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
        return t;
    }
    OwnedPayload<CallContext> record;
};

void releaseRecord(pjsua_call_id callId)
{
    CallContext *record = DetachCallContext(callId);
    if (!record)
        return;
    CancelCallDurationTimer(record);
    // Without a main window the event is freed at once, and the record with it.
    PostToMainWindow(std::make_unique<RecordReleaseEvent>(record));
}

} // namespace

void DiscardPlacedCallContext(CallContext *record)
{
    record = TakeBackPlacedCallContext(record);
    if (!record)
        return;
    CancelCallDurationTimer(record);
    PostToMainWindow(std::make_unique<RecordReleaseEvent>(record));
}

namespace {

// Never destroyed: a lookup still running at exit may store its answer after
// the static destructors have run.
std::mutex &reverseDnsLock = *new std::mutex;
QString &reverseDnsResult = *new QString;

// Threads for the reverse lookups, kept for reuse: a call-state message would
// otherwise pay for creating a thread each time. A lookup never waits for a
// busy one (a slow name server must not delay the next call's lookup): when no
// thread is idle, another one starts. Idle threads end after a while. The pool
// is never destroyed and its threads are detached, so a hung lookup cannot
// hold up the end of the process.
class LookupThreads
{
public:
    static LookupThreads &instance()
    {
        static LookupThreads *pool = new LookupThreads;
        return *pool;
    }

    // False when no thread could be started for it.
    bool run(std::function<void()> job)
    {
        {
            std::lock_guard guard(m_lock);
            if (m_idle > m_jobs.size()) {
                m_jobs.push_back(std::move(job));
                m_wake.notify_one();
                return true;
            }
        }
        try {
            std::thread([this, first = std::move(job)]() mutable { work(std::move(first)); }).detach();
        } catch (const std::system_error &) {
            return false;
        }
        return true;
    }

private:
    static constexpr std::chrono::seconds kIdleLife{60};

    void work(std::function<void()> job)
    {
        for (;;) {
            job();
            job = nullptr;
            std::unique_lock guard(m_lock);
            ++m_idle;
            const bool woken = m_wake.wait_for(guard, kIdleLife, [this] { return !m_jobs.empty(); });
            --m_idle;
            if (!woken)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    size_t m_idle = 0; // threads waiting for a job
};

QString reverseLookup(const QString &address)
{
    in_addr addr{};
    const QByteArray ansi = address.toLatin1();
    if (inet_pton(AF_INET, ansi.constData(), &addr) != 1 || addr.s_addr == 0)
        return address;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    char host[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<sockaddr *>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) == 0)
        return QString::fromLocal8Bit(host);
    return address;
}

// The SDP name of a stream's transport protocol.
QString protoName(pjmedia_tp_proto proto)
{
    const bool feedback = (proto & PJMEDIA_TP_PROFILE_RTCP_FB) != 0;
    if ((proto & PJMEDIA_TP_PROTO_DTLS) != 0)
        return feedback ? QStringLiteral("UDP/TLS/RTP/SAVPF") : QStringLiteral("UDP/TLS/RTP/SAVP");
    if ((proto & PJMEDIA_TP_PROFILE_SRTP) != 0)
        return feedback ? QStringLiteral("RTP/SAVPF") : QStringLiteral("RTP/SAVP");
    return feedback ? QStringLiteral("RTP/AVPF") : QStringLiteral("RTP/AVP");
}

} // namespace

void CancelCallDurationTimer(CallContext *record)
{
    if (!record)
        return;
    bool armed = false;
    {
        std::lock_guard guard(record->lock);
        armed = record->hangupTimer.cb != nullptr && record->hangupTimer.id != -1;
    }
    if (armed && engineState().sipStarted.load())
        pjsua_cancel_timer(&record->hangupTimer);
    std::lock_guard guard(record->lock);
    record->hangupTimer.id = -1;
}

void OnCallDurationExceeded(pj_timer_heap_t *, pj_timer_entry *entry)
{
    if (!entry || entry->id == -1) {
        LogLine(QStringLiteral("mainDlg.cpp"), 1, QStringLiteral("Invalid call ID in timer callback"));
        return;
    }
    const pjsua_call_id callId = entry->id;
    pjsua_msg_data data;
    pjsua_msg_data_init(&data);
    pjsip_generic_string_hdr warning;
    pj_str_t name = pj_str(const_cast<char *>("Warning"));
    pj_str_t value = pj_str(const_cast<char *>("399 localhost \"Call duration exceeded\""));
    pjsip_generic_string_hdr_init2(&warning, &name, &value);
    pj_list_push_back(&data.hdr_list, &warning);
    LogLine(QStringLiteral("mainDlg.cpp"), 3,
            QStringLiteral("Duration (%1 seconds) has been exceeded for call %2, disconnecting the call")
                .arg(theSettings.autoHangUpTime)
                .arg(callId));
    entry->id = -1;
    pjsua_call_hangup(callId, 200, nullptr, &data);
    SipEngine::Wake();
}

void on_call_state(pjsua_call_id callId, pjsip_event *)
{
    auto info = NewCallInfoCopy();
    if (pjsua_call_get_info(callId, info.get()) != PJ_SUCCESS || info->state == PJSIP_INV_STATE_NULL)
        return;
    const bool disconnected = info->state == PJSIP_INV_STATE_DISCONNECTED;
    CallContext *record = FindCallContext(callId);
    // A call that ends with 481 is shown ending when the windows know it (it
    // has a record): else its tab, the keep-awake request and the count of
    // active calls would keep a call that is gone. One they never saw, and one
    // still before its incoming-call rules, ends unseen; its record must not
    // stay on an id the library reuses.
    if (disconnected && ((info->last_status == 481 && !record) || IncomingRulesPendingEnded(callId))) {
        releaseRecord(callId);
        return;
    }

    if (record) {
        int recordCall = -1;
        bool silent = false;
        {
            std::lock_guard guard(record->lock);
            if (record->callId == -1)
                record->callId = callId; // a placed call gets its id here
            recordCall = record->callId;
            silent = record->silent;
        }
        if (recordCall != callId) {
            // Another call's record (the look-up hands out only this call's;
            // kept for safety): a new one takes its place here, and it stays
            // with its own call.
            record = nullptr;
        } else if (silent) {
            if (disconnected)
                releaseRecord(callId);
            return;
        }
    }
    if (!record)
        record = GetOrCreateCallContext(callId);
    if (!record)
        return;

    switch (info->state) {
    case PJSIP_INV_STATE_CALLING:
    case PJSIP_INV_STATE_CONNECTING:
        ResumeCallHoldOthers(info.get());
        break;
    case PJSIP_INV_STATE_CONFIRMED: {
        if (theSettings.autoRecording)
            StartCallRecording(record, info.get());
        const int limit = theSettings.autoHangUpTime;
        if (limit >= 1) {
            {
                std::lock_guard guard(record->lock);
                pj_timer_entry_init(&record->hangupTimer, callId, nullptr, &OnCallDurationExceeded);
            }
            pj_time_val delay{limit, 0};
            if (pjsua_schedule_timer(&record->hangupTimer, &delay) != PJ_SUCCESS) {
                std::lock_guard guard(record->lock);
                record->hangupTimer.id = -1;
            }
            SipEngine::Wake();
        }
        break;
    }
    case PJSIP_INV_STATE_DISCONNECTED: {
        CancelCallDurationTimer(record);
        DetachCallContext(callId);
        // From here on only the user-interface thread holds the record.
        if (!PostToMainWindow(std::make_unique<CallMessageEvent>(UWM_CALL_STATE, std::move(info), record, own(record))))
            return; // freed with the event
        return;
    }
    default:
        break;
    }
    PostToMainWindow(std::make_unique<CallMessageEvent>(UWM_CALL_STATE, std::move(info), record));
}

QString EncryptionLabel(const QString &proto, bool srtpActive, bool tlsTransport, bool accountUsesTls, bool &secure)
{
    secure = false;
    if (proto == u"UDP/TLS/RTP/SAVP" || proto == u"UDP/TLS/RTP/SAVPF") {
        secure = true;
        return QStringLiteral("DTLS-SRTP, ");
    }
    if (!srtpActive && proto != u"RTP/SAVP" && proto != u"RTP/SAVPF")
        return QStringLiteral("unencrypted, ");
    if (tlsTransport && accountUsesTls) {
        secure = true;
        return QStringLiteral("SRTP, ");
    }
    return QStringLiteral("SRTP without TLS, ");
}

QString MediaDetails(int callId, int &secureMedia)
{
    secureMedia = 0;
    pjsua_call_info info;
    if (!engineState().sipStarted.load() || pjsua_call_get_info(callId, &info) != PJ_SUCCESS)
        return {};
    QString text;
    int counted = 0;
    int secureCount = 0;
    for (unsigned i = 0; i < info.media_cnt; ++i) {
        const auto &m = info.media[i];
        if (m.dir == PJMEDIA_DIR_NONE || (m.type != PJMEDIA_TYPE_AUDIO && m.type != PJMEDIA_TYPE_VIDEO))
            continue;
        ++counted;
        if (!engineState().sipStarted.load() || !pjsua_call_is_active(callId))
            continue;
        bool srtp = false;
        bool ice = false;
        pjmedia_transport_info tp;
        pjmedia_transport_info_init(&tp);
        if (pjsua_call_get_med_transport_info(callId, i, &tp) == PJ_SUCCESS) {
            for (unsigned k = 0; k < tp.specific_info_cnt; ++k) {
                if (tp.spc_info[k].type == PJMEDIA_TRANSPORT_TYPE_SRTP) {
                    const auto *srtpInfo = reinterpret_cast<const pjmedia_srtp_info *>(tp.spc_info[k].buffer);
                    srtp = srtp || srtpInfo->active;
                } else if (tp.spc_info[k].type == PJMEDIA_TRANSPORT_TYPE_ICE) {
                    const auto *iceInfo = reinterpret_cast<const pjmedia_ice_transport_info *>(tp.spc_info[k].buffer);
                    ice = ice || iceInfo->active;
                }
            }
        }
        pjsua_stream_info si;
        if (pjsua_call_get_stream_info(callId, i, &si) != PJ_SUCCESS)
            continue;
        QString proto;
        if (si.type == PJMEDIA_TYPE_AUDIO) {
            const pjmedia_codec_info &c = si.info.aud.fmt;
            text += QStringLiteral("%1@%2kHz %3kbit/s%4, ")
                        .arg(StringFromPj(c.encoding_name))
                        .arg(c.clock_rate / 1000)
                        .arg(si.info.aud.param ? si.info.aud.param->info.avg_bps / 1000 : 0)
                        .arg(c.channel_cnt == 2 ? QStringLiteral(" Stereo") : QString());
            proto = protoName(si.info.aud.proto);
        }
#if PJMEDIA_HAS_VIDEO
        else if (si.type == PJMEDIA_TYPE_VIDEO) {
            text += QStringLiteral("%1 %2kbit/s, ")
                        .arg(StringFromPj(si.info.vid.codec_info.encoding_name))
                        .arg(si.info.vid.codec_param ? si.info.vid.codec_param->enc_fmt.det.vid.avg_bps / 1000 : 0);
            proto = protoName(si.info.vid.proto);
        }
#endif
        bool accountTls = false;
        pjsua_acc_config cfg;
        pj_pool_t *pool = pjsua_pool_create("zt_acc", 512, 512);
        if (pool) {
            if (pjsua_acc_get_config(info.acc_id, pool, &cfg) == PJ_SUCCESS)
                accountTls = StringFromPj(cfg.id).contains(u";transport=tls");
            pj_pool_release(pool);
        }
        bool secure = false;
        text += EncryptionLabel(proto, srtp, engineState().tlsTransportId.load() >= 0, accountTls, secure);
        if (secure)
            ++secureCount;
        if (ice)
            text += QStringLiteral("ICE, ");
    }
    secureMedia = (secureCount > 0 && secureCount == counted) ? 1 : 0;
    return text;
}

QString CallerHostName(const QString &domain)
{
    const QString host = HostPart(domain);
    if (!IsIPv4Address(host))
        return host;
    // The lookup may take long: it runs apart and is waited for 500 ms; a late
    // answer is kept for the calls after.
    auto promise = std::make_shared<std::promise<QString>>();
    std::future<QString> result = promise->get_future();
    const bool started = LookupThreads::instance().run([host, promise] {
        const QString name = reverseLookup(host);
        {
            std::lock_guard guard(reverseDnsLock);
            reverseDnsResult = name;
        }
        promise->set_value(name);
    });
    if (!started)
        return host;
    if (result.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready)
        return result.get();
    return host;
}

CallStateText DescribeCallState(const CallSnapshot &call, CallContext *record, const QString &hostDetail)
{
    CallStateText out;
    QString status;
    const SipUriParts caller = ParseCallerUri(call.remoteInfo, ReadCallRecord(record).assertedIdentity);
    switch (call.state) {
    case CALL_CALLING:
        status = LookupTranslation(QStringLiteral("Calling"))
                 + QStringLiteral(" %1 ").arg(caller.user.isEmpty() ? caller.domain : caller.user)
                 + QStringLiteral("...");
        break;
    case CALL_INCOMING:
        status = LookupTranslation(QStringLiteral("Incoming Call"));
        break;
    case CALL_EARLY:
        status = LookupTranslation(call.lastStatusText);
        break;
    case CALL_CONNECTING:
        status = QStringLiteral("%1...").arg(LookupTranslation(QStringLiteral("Connecting")));
        break;
    case CALL_CONFIRMED:
        status = LookupTranslation(QStringLiteral("Connected"));
        break;
    default:
        break;
    }
    QString detail = hostDetail.isEmpty() ? QString() : hostDetail + QStringLiteral("; ");
    if (call.state == CALL_CONFIRMED) {
        int secure = 0;
        out.mediaDetail = MediaDetails(call.callId, secure);
        detail += out.mediaDetail;
        out.secureMedia = secure;
        SetRecordSecureMedia(record, secure);
    }
    if (!status.isEmpty() && !detail.isEmpty())
        status += QStringLiteral(" (%1)").arg(detail.left(detail.size() - 2));
    out.status = status;
    return out;
}
