/*
 * Starts and stops the recording of calls and chooses the file each one goes to. A start claims
 * the call, then either connects it to the recorder of another conference member or creates a new
 * file, feeds it the call and the microphone, and attaches the remaining members. Sharing is not
 * counted anywhere: calls share a recorder when their records hold the same recorderId, and a stop
 * compares those ids to decide whether the file can be closed. Each record's lock is held only to
 * read or change its fields, never during a library call and never together with another record's
 * lock.
 */
#include "engine/Recording.h"

#include <mutex>


#include <QDir>
#include <QFile>

#include "core/Log.h"
#include "core/SipUri.h"
#include "engine/CallContext.h"
#include "engine/EngineState.h"
#include "engine/Recorder.h"
#include "engine/SipEngine.h"
#include "settings/SettingsStore.h"

namespace {

constexpr qsizetype kMaxFieldLength = 64;

std::mutex failedHandlerLock;
std::function<void(int, const QString &, int)> failedHandler;
// Serialises the choice of a free file name, so that two recordings started
// in the same second by two threads never pick the same one.
std::mutex nameLock;

// Library strings carry a length and need not end in a zero byte, so the length is always passed
// on.
QString fromPj(const pj_str_t &s)
{
    return QString::fromUtf8(s.ptr, static_cast<qsizetype>(s.slen));
}

struct Member
{
    pjsua_call_id callId;
    CallContext *record;
};

// Other calls that have a record (copied out first: no lock is held while
// the library lists the calls).
QList<Member> otherCalls(pjsua_call_id self)
{
    QList<Member> members;
    pjsua_call_id ids[PJSUA_MAX_CALLS];
    unsigned count = PJ_ARRAY_SIZE(ids);
    // When the calls cannot be listed the result is empty, and callers go on as if there were no
    // other call.
    if (pjsua_enum_calls(ids, &count) != PJ_SUCCESS)
        return members;
    for (unsigned i = 0; i < count; ++i) {
        if (ids[i] == self)
            continue;
        if (CallContext *record = FindCallContext(ids[i]))
            members.append({ids[i], record});
    }
    return members;
}

// Logs the failure, then calls a copy of the handler on the current thread with the lock released,
// so that the handler may itself call SetRecordingFailedHandler without a deadlock.
void reportFailure(int callId, const QString &path, pj_status_t status)
{
    char text[PJ_ERR_MSG_SIZE];
    pj_strerror(status, text, sizeof text);
    LogLine(QStringLiteral("global"), 1,
            QStringLiteral("Unable to open file for recording: %1 (%2)").arg(path, QString::fromUtf8(text)));
    std::function<void(int, const QString &, int)> handler;
    {
        std::lock_guard guard(failedHandlerLock);
        handler = failedHandler;
    }
    if (handler)
        handler(callId, path, status);
}

// Prefers the label of the account in use; with no account chosen or no label set, it falls back
// to the user part of the call's local address.
QString accountName(const pjsua_call_info &info)
{
    if (theSettings.accountId != 0) {
        const QString label = theSettings.account.label;
        if (!label.isEmpty())
            return label;
    }
    return SplitSipUri(fromPj(info.local_info)).user;
}

} // namespace

void SetRecordingFailedHandler(std::function<void(int, const QString &, int)> handler)
{
    std::lock_guard guard(failedHandlerLock);
    failedHandler = std::move(handler);
}

// The replacement runs over the joined name, so a "/" in a remote user or label cannot lead into
// another folder. Remote user "j.doe" and account "My Office" on an incoming call end as
// "-j_doe-incoming-My_Office". With both fields cut, the name has at most 15 + 64 + 8 + 64
// characters and three dashes, 154 in all.
QString RecordingFileName(const QDateTime &start, const QString &remoteUser, bool incoming, const QString &account)
{
    QString name = QStringLiteral("%1-%2-%3-%4")
                       .arg(start.toString(QStringLiteral("yyyyMMdd-HHmmss")), remoteUser.left(kMaxFieldLength),
                            incoming ? QStringLiteral("incoming") : QStringLiteral("outgoing"),
                            account.left(kMaxFieldLength));
    static const QString replaced = QStringLiteral("/\\?%*:|\"<>. ");
    for (QChar &c : name) {
        if (replaced.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    }
    return name;
}

// With "x.mp3" and "x-2.mp3" present the result is "x-3.mp3". Nothing is created here, so the name
// stays free only while the caller holds nameLock until the file exists.
QString RecordingFilePath(const QString &folder, const QString &name, const QString &format)
{
    QString base = folder;
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QString extension = format == u"wav" ? QStringLiteral(".wav") : QStringLiteral(".mp3");
    QString path = base + name + extension;
    for (int n = 2; QFile::exists(path) && n < 1000; ++n)
        path = base + name + QStringLiteral("-%1").arg(n) + extension;
    return path;
}

void StartCallRecording(CallContext *record, const pjsua_call_info *givenInfo)
{
    if (!record || !engineState().sipStarted.load())
        return;
    bool member = false;
    QString assertedIdentity;
    {
        std::lock_guard guard(record->lock);
        // Check and claim happen under one lock, so a second start for the same call returns at
        // once while the first is still busy with the library.
        if (record->recorderId != -1 || record->recordingPending)
            return;
        record->recordingPending = true;
        member = record->inConference;
        assertedIdentity = record->assertedIdentity;
    }
    // Every way out after the claim goes through this, or the call could never be recorded again.
    // An id of -1 only drops the claim.
    const auto finish = [record](int recorderId) {
        std::lock_guard guard(record->lock);
        record->recordingPending = false;
        if (recorderId != -1)
            record->recorderId = recorderId;
    };

    pjsua_call_info info;
    // The copied structure's strings still point into the caller's buffer, so givenInfo must stay
    // alive until this function returns.
    if (givenInfo)
        info = *givenInfo;
    else if (pjsua_call_get_info(record->callId, &info) != PJ_SUCCESS)
        return finish(-1);
    // Without a conference slot there is no audio to connect yet; the claim is dropped so that a
    // later start can succeed.
    if (info.conf_slot == PJSUA_INVALID_ID)
        return finish(-1);

    // Only a conference member looks at other calls; a call outside the conference gets a file of
    // its own.
    const QList<Member> others = member ? otherCalls(info.id) : QList<Member>();
    for (const Member &other : others) {
        int recorderId = -1;
        {
            std::lock_guard guard(other.record->lock);
            if (other.record->inConference)
                recorderId = other.record->recorderId;
        }
        if (recorderId == -1)
            continue;
        // Only this call's audio needs connecting: the microphone was connected when the recorder
        // was created, and a second connection is not needed.
        pjsua_conf_connect(info.conf_slot, RecorderConfPort(recorderId));
        SipEngine::Wake();
        return finish(recorderId);
    }

    const QString remoteUser = ParseCallerUri(fromPj(info.remote_info), assertedIdentity).user;
    const QString name = RecordingFileName(QDateTime::currentDateTime(), remoteUser, info.role == PJSIP_ROLE_UAS,
                                           accountName(info));
    // A relative folder (the portable copy's default "Recordings") lies beside
    // the program, wherever it was started from; an empty one is the current folder.
    QString folder = theSettings.recordingPath;
    if (!folder.isEmpty() && QDir::isRelativePath(folder) && !theSettings.exeFolder.isEmpty())
        folder = QDir(theSettings.exeFolder).filePath(folder);
    int recorderId = -1;
    QString path;
    pj_status_t status = PJ_SUCCESS;
    {
        std::lock_guard guard(nameLock);
        // The whole path: the default under the desktop folder often has no
        // desktop folder to go in yet.
        if (!folder.isEmpty())
            QDir().mkpath(folder);
        path = RecordingFilePath(folder, name, theSettings.recordingFormat);
        status = CreateRecorder(path, &recorderId);
    }
    if (status != PJ_SUCCESS) {
        finish(-1);
        reportFailure(info.id, path, status);
        return;
    }
    const pjsua_conf_port_id port = RecorderConfPort(recorderId);
    // The bridge mixes whatever is connected to the recorder's port; slot 0 adds the microphone,
    // which gives both directions in one file.
    pjsua_conf_connect(info.conf_slot, port);
    pjsua_conf_connect(0, port);
    // The id is stored before the other members are attached; until then StopCallRecording finds
    // -1 and does nothing.
    finish(recorderId);

    if (member) {
        for (const Member &other : others) {
            bool join = false;
            {
                std::lock_guard guard(other.record->lock);
                // The list was taken before the file was opened, so each member is checked again:
                // it may have left the conference, or have a recorder or a start of its own by
                // now. Storing the id under the same lock keeps a competing start from opening a
                // second file for it.
                if (other.record->inConference && other.record->recorderId == -1
                    && !other.record->recordingPending) {
                    other.record->recorderId = recorderId;
                    join = true;
                }
            }
            const pjsua_conf_port_id slot = join ? pjsua_call_get_conf_port(other.callId) : PJSUA_INVALID_ID;
            if (slot != PJSUA_INVALID_ID)
                pjsua_conf_connect(slot, port);
        }
    }
    SipEngine::Wake();
}

// If A, B and C share a recorder, stopping A alone disconnects A and leaves the file open for B
// and C; with wholeConference B and C are detached first, then A, and the file is closed.
void StopCallRecording(CallContext *record, bool wholeConference)
{
    if (!record)
        return;
    int recorderId = -1;
    {
        std::lock_guard guard(record->lock);
        recorderId = record->recorderId;
    }
    if (recorderId == -1)
        return;
    // With the engine stopped no library call is made; only the id in the record is cleared.
    if (engineState().sipStarted.load()) {
        const pjsua_conf_port_id port = RecorderConfPort(recorderId);
        bool shared = false;
        for (const Member &other : otherCalls(record->callId)) {
            bool same = false;
            {
                std::lock_guard guard(other.record->lock);
                // Sharing is judged by the id alone, not by inConference, so a call that has left
                // the conference but still holds the id keeps the file open.
                same = other.record->recorderId == recorderId;
                if (same && wholeConference)
                    other.record->recorderId = -1;
            }
            if (!same)
                continue;
            // One other user is enough to keep the recorder, so the search ends here.
            if (!wholeConference) {
                shared = true;
                break;
            }
            const pjsua_conf_port_id slot = pjsua_call_get_conf_port(other.callId);
            if (slot != PJSUA_INVALID_ID && port != PJSUA_INVALID_ID)
                pjsua_conf_disconnect(slot, port);
        }
        const pjsua_conf_port_id slot = pjsua_call_get_conf_port(record->callId);
        if (slot != PJSUA_INVALID_ID && port != PJSUA_INVALID_ID)
            pjsua_conf_disconnect(slot, port);
        if (!shared)
            DestroyRecorder(recorderId);
        SipEngine::Wake();
    }
    std::lock_guard guard(record->lock);
    // The lock was released meanwhile, so the id is cleared only if it is still the one stopped
    // here and not that of a newer recording.
    if (record->recorderId == recorderId)
        record->recorderId = -1;
}
