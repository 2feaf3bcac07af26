/*
 * Opens and closes call-audio recorders of two kinds behind one integer id. WAV requests go
 * straight to the library, while MP3 recorders live in a fixed table here and join the conference
 * bridge as custom ports. CreateRecorder picks the kind from the file ending, and afterwards the
 * id's range alone decides which side a call goes to. A table entry moves from free to reserved to
 * open under one mutex, which is let go before the library or the MP3 writer is called.
 */
#include "engine/Recorder.h"

#include <mutex>

#include "engine/MediaPortPool.h"
#include "engine/Mp3Writer.h"
#include "engine/SipEngine.h"

namespace {

// Sender name for the PJ_LOG lines below, so they appear in the log under the library's own audio
// module.
constexpr const char *kThisFile = "pjsua_aud.c";
// Our MP3 recorders have ids from here on, out of the library's range.
constexpr int kMp3IdBase = 1000;
// With the base above, valid MP3 ids run from 1000 to 1031.
constexpr int kMaxMp3Recorders = 32;

// An entry has three states: null port means free, a port without a valid slot means reserved by a
// createMp3 still at work, and both set means open. Code that uses the port must check the slot
// too, because a reserved entry holds a marker and no real pointer.
struct Mp3Recorder
{
    pjmedia_port *port = nullptr;
    pjsua_conf_port_id slot = PJSUA_INVALID_ID;
};

std::mutex mp3Lock;
Mp3Recorder mp3Recorders[kMaxMp3Recorders];

// Works in three steps: reserve an entry under the lock, build the port and add it to the bridge
// unlocked, then publish port and slot together. Two threads creating at once therefore get
// different entries without either waiting for the other's file to open.
pj_status_t createMp3(const QByteArray &path, int *id)
{
    int index = -1;
    {
        std::lock_guard guard(mp3Lock);
        for (int i = 0; i < kMaxMp3Recorders; ++i) {
            if (!mp3Recorders[i].port) {
                index = i;
                break;
            }
        }
        if (index < 0)
            return PJ_ETOOMANY;
        // Reserved until filled in below.
        mp3Recorders[index].port = reinterpret_cast<pjmedia_port *>(1);
    }
    // Each failure after the reservation has to call this, or the entry stays taken and one of the
    // 32 places is lost.
    const auto unreserve = [index] {
        std::lock_guard guard(mp3Lock);
        mp3Recorders[index] = Mp3Recorder();
    };

    pjsua_conf_port_info bridge;
    // Slot 0 is the bridge's master port; the writer takes over its clock rate, channels and frame
    // size so that the frames it is given fit.
    pj_status_t status = pjsua_conf_get_port_info(0, &bridge);
    if (status != PJ_SUCCESS) {
        unreserve();
        return status;
    }
    pjmedia_port *port = nullptr;
    pj_pool_t *portPool = nullptr;
    status = CreateMp3WriterPort(path.constData(), bridge.clock_rate, bridge.channel_count,
                                 bridge.samples_per_frame, bridge.bits_per_sample, &port, &portPool);
    if (status != PJ_SUCCESS) {
        unreserve();
        return status;
    }
    pjsua_conf_port_id slot = PJSUA_INVALID_ID;
    status = pjsua_conf_add_port(portPool, port, &slot);
    if (status != PJ_SUCCESS) {
        pjmedia_port_destroy(port);
        unreserve();
        return status;
    }
    // From now on the pool goes when the bridge and we have let the port go.
    ReleasePoolWithPort(port, portPool);
    {
        std::lock_guard guard(mp3Lock);
        mp3Recorders[index].port = port;
        mp3Recorders[index].slot = slot;
    }
    *id = kMp3IdBase + index;
    return PJ_SUCCESS;
}

bool endsWith(const QString &path, QLatin1String ending)
{
    return path.endsWith(ending, Qt::CaseInsensitive);
}

} // namespace

// *id is written only on success. Both limits count UTF-8 bytes, not characters: 260 two-byte
// letters already make 520 and are refused, while a bare ".wav" has 4 and passes.
pj_status_t CreateRecorder(const QString &path, int *id)
{
    const QByteArray name = path.toUtf8();
    // The library's own limits, kept for both kinds.
    if (name.size() >= 520)
        return PJ_ENAMETOOLONG;
    if (name.size() < 4)
        return PJ_EINVALIDOP;

    pj_status_t status = PJ_SUCCESS;
    int newId = -1;
    if (endsWith(path, QLatin1String(".wav"))) {
        // pj_str only points at the bytes, so name has to outlive the create call.
        pj_str_t file = pj_str(const_cast<char *>(name.constData()));
        pjsua_recorder_id recorder = PJSUA_INVALID_ID;
        status = pjsua_recorder_create(&file, 0, nullptr, -1, 0, &recorder);
        newId = recorder;
    } else if (endsWith(path, QLatin1String(".mp3"))) {
        status = createMp3(name, &newId);
        if (status == PJ_SUCCESS) {
            PJ_LOG(4, (kThisFile, "Recorder created, id=%d, slot=%d", newId, RecorderConfPort(newId)));
        } else {
            char text[PJ_ERR_MSG_SIZE];
            pj_strerror(status, text, sizeof text);
            PJ_LOG(1, (kThisFile, "Unable to open file for recording: %s", text));
        }
    } else {
        PJ_LOG(1, (kThisFile, "pjsua_recorder_create() error: unable to determine file format for %.*s",
                   static_cast<int>(name.size()), name.constData()));
        status = PJ_ENOTSUP;
    }
    if (status == PJ_SUCCESS)
        *id = newId;
    SipEngine::Wake();
    return status;
}

pjsua_conf_port_id RecorderConfPort(int id)
{
    // Id 1005 reads entry 5. A free or reserved entry still has its default slot, so the caller
    // gets PJSUA_INVALID_ID without a separate check.
    if (id >= kMp3IdBase && id < kMp3IdBase + kMaxMp3Recorders) {
        std::lock_guard guard(mp3Lock);
        return mp3Recorders[id - kMp3IdBase].slot;
    }
    // The library asserts on ids outside its table, hence the range check before asking it.
    if (id < 0 || id >= static_cast<int>(PJSUA_MAX_RECORDERS))
        return PJSUA_INVALID_ID;
    return pjsua_recorder_get_conf_port(id);
}

pj_status_t DestroyRecorder(int id)
{
    if (id >= kMp3IdBase && id < kMp3IdBase + kMaxMp3Recorders) {
        Mp3Recorder recorder;
        {
            std::lock_guard guard(mp3Lock);
            // Copying and clearing the entry under one lock lets a single thread win when two
            // close the same id; the other finds it empty and gets PJ_EINVAL. A reserved entry is
            // refused, as its port must not be dereferenced.
            recorder = mp3Recorders[id - kMp3IdBase];
            if (!recorder.port || recorder.slot == PJSUA_INVALID_ID)
                return PJ_EINVAL;
            mp3Recorders[id - kMp3IdBase] = Mp3Recorder();
        }
        // The port leaves the bridge before we give up our own hold on it, so the bridge is not
        // left with a destroyed port.
        pjsua_conf_remove_port(recorder.slot);
        pjmedia_port_destroy(recorder.port);
        SipEngine::Wake();
        return PJ_SUCCESS;
    }
    if (id < 0 || id >= static_cast<int>(PJSUA_MAX_RECORDERS))
        return PJ_EINVAL;
    const pj_status_t status = pjsua_recorder_destroy(id);
    SipEngine::Wake();
    return status;
}

int OpenMp3RecorderCount()
{
    std::lock_guard guard(mp3Lock);
    int count = 0;
    // Reserved entries are not counted, since their creation may still fail.
    for (const Mp3Recorder &recorder : mp3Recorders)
        count += recorder.port && recorder.slot != PJSUA_INVALID_ID ? 1 : 0;
    return count;
}

void DestroyAllMp3Recorders()
{
    for (int i = 0; i < kMaxMp3Recorders; ++i) {
        bool open = false;
        {
            std::lock_guard guard(mp3Lock);
            open = mp3Recorders[i].port && mp3Recorders[i].slot != PJSUA_INVALID_ID;
        }
        // DestroyRecorder takes mp3Lock itself and the mutex is not recursive, so the lock is
        // released first. If another thread closes the recorder in between, the call just returns
        // PJ_EINVAL and the loop goes on.
        if (open)
            DestroyRecorder(kMp3IdBase + i);
    }
}
