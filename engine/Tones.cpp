/*
 * Plays DTMF digits as tones, into a call or on the local sound device, and sends digits to a call
 * by the method chosen in the settings. A tone generator is created at first use and then reused:
 * the local one is held in localGenerator, a call's in its CallContext under that record's lock.
 * Repeating timers watch for tones to end, since the code polls the generators. Digits waiting
 * behind commas are taken from the call's record one group at a time by single-shot timers.
 */
#include "engine/Tones.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>

#include "core/Log.h"
#include "engine/CallContext.h"
#include "engine/EngineState.h"
#include "engine/MediaPortPool.h"
#include "engine/SipEngine.h"
#include "engine/SoundDevices.h"
#include "settings/SettingsStore.h"

namespace {

constexpr unsigned kMaxDigits = 16;
constexpr short kDigitOnMs = 160;
constexpr short kDigitOffMs = 50;

// User-interface thread only, like the timers below.
ToneGenerator *localGenerator = nullptr;
// Call generators with digits under way. A port must leave this list before it is destroyed, or
// the cleanup timer would query a dead port.
QList<pjmedia_port *> playingPorts;
// Called by the cleanup timer once no call tones are left. PlayDtmfTones has set the microphone
// level to zero by then, and the timer itself does not raise it.
std::function<void()> tonesDoneHandler;

QTimer *cleanupTimer = nullptr;
QTimer *localTimer = nullptr;
QHash<pjsua_call_id, QTimer *> pendingTimers;

// The timer repeats until stopped and belongs to the application object, which deletes it at exit.
QTimer *makeTimer(int intervalMs, void (*slot)())
{
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(intervalMs);
    QObject::connect(timer, &QTimer::timeout, timer, slot);
    return timer;
}

void restartCleanupTimer()
{
    if (!cleanupTimer)
        cleanupTimer = makeTimer(800, &OnToneCleanupTimer);
    // Starting a running timer begins its interval afresh, so further digits put the next check
    // off by another 800 ms.
    cleanupTimer->start();
}

void restartLocalTimer()
{
    if (!localTimer)
        localTimer = makeTimer(5000, &OnLocalToneTimer);
    localTimer->start();
}

// The record lives in its own pool: everything is read before the port goes.
void destroyGenerator(ToneGenerator *generator)
{
    // The port leaves the bridge before it is destroyed, and the pool goes last because the port's
    // memory comes from it. With poolWithPort set, the pool is released together with the port,
    // and releasing it here too would free it twice.
    const pjsua_conf_port_id slot = generator->slot;
    pjmedia_port *port = generator->port;
    pj_pool_t *pool = generator->pool;
    const bool poolWithPort = generator->poolWithPort;
    if (slot != PJSUA_INVALID_ID)
        pjsua_conf_remove_port(slot);
    if (port)
        pjmedia_port_destroy(port);
    if (!poolWithPort)
        pj_pool_release(pool);
}

bool callMediaActive(pjsua_call_id callId)
{
    pjsua_call_info info;
    return pjsua_call_get_info(callId, &info) == PJ_SUCCESS && info.media_status == PJSUA_CALL_MEDIA_ACTIVE;
}

} // namespace

void SetTonesDoneHandler(std::function<void()> handler)
{
    tonesDoneHandler = std::move(handler);
}

// A callId of -1 asks for the local generator; a call must have active media. On failure, what was
// built so far is undone in reverse order and null is returned.
ToneGenerator *CreateToneGenerator(pjsua_call_id callId)
{
    if (!engineState().sipStarted.load())
        return nullptr;
    if (callId != -1 && !callMediaActive(callId))
        return nullptr;

    pj_pool_t *pool = pjsua_pool_create("velx_tonegen", 512, 512);
    if (!pool)
        return nullptr;
    auto *generator = PJ_POOL_ZALLOC_T(pool, ToneGenerator);
    generator->pool = pool;
    // The allocation is zeroed, and 0 is a valid bridge slot, so "no slot" has to be set
    // explicitly.
    generator->slot = PJSUA_INVALID_ID;
    // 8000 Hz mono with 64 samples per frame makes frames of 8 ms, in 16-bit samples.
    if (pjmedia_tonegen_create(pool, 8000, 1, 64, 16, 0, &generator->port) != PJ_SUCCESS) {
        pj_pool_release(pool);
        return nullptr;
    }
    if (pjsua_conf_add_port(pool, generator->port, &generator->slot) != PJ_SUCCESS) {
        pjmedia_port_destroy(generator->port);
        pj_pool_release(pool);
        return nullptr;
    }
    // The bridge removes ports later, on its own clock.
    generator->poolWithPort = ReleasePoolWithPort(generator->port, pool);

    // A call's generator is connected to that call only, so its tones are not heard locally. With
    // localDTMF off, the local generator is still created and returned but connected to nothing,
    // so it stays silent.
    if (callId != -1) {
        pjsua_conf_connect(generator->slot, pjsua_call_get_conf_port(callId));
        if (CallContext *record = GetOrCreateCallContext(callId)) {
            std::lock_guard guard(record->lock);
            record->toneGenerator = generator;
        }
    } else if (theSettings.localDTMF) {
        pjsua_conf_adjust_rx_level(generator->slot, 0.4f);
        pjsua_conf_connect(generator->slot, 0);
    }
    SipEngine::Wake();
    return generator;
}

// The pointer is taken and cleared under the lock, but the generator is destroyed after the lock
// is released: nobody can find it any more, and the library is not called with the record locked.
// For -1 the local timer keeps running; its next tick finds no generator and stops it.
void StopToneGenerator(pjsua_call_id callId)
{
    ToneGenerator *generator = nullptr;
    if (callId == -1) {
        generator = localGenerator;
        localGenerator = nullptr;
    } else {
        CallContext *record = FindCallContext(callId);
        if (!record)
            return;
        {
            std::lock_guard guard(record->lock);
            generator = record->toneGenerator;
            record->toneGenerator = nullptr;
        }
        if (generator)
            playingPorts.removeAll(generator->port);
    }
    if (!generator)
        return;
    destroyGenerator(generator);
    SipEngine::Wake();
}

void ReleaseLocalToneGenerator()
{
    if (localTimer)
        localTimer->stop();
    if (!localGenerator)
        return;
    ToneGenerator *generator = localGenerator;
    localGenerator = nullptr;
    destroyGenerator(generator);
}

// Returns 1 once the digits have been handed to a generator, and 0 when the engine is stopped or
// no generator could be made. SendDtmfDigits uses this to decide whether to go on to the local
// tones.
int PlayDtmfTones(pjsua_call_id callId, const QByteArray &digits)
{
    if (!engineState().sipStarted.load())
        return 0;
    ToneGenerator *generator = nullptr;
    if (callId == -1) {
        generator = localGenerator;
    } else if (CallContext *record = FindCallContext(callId)) {
        std::lock_guard guard(record->lock);
        generator = record->toneGenerator;
    }
    if (!generator) {
        generator = CreateToneGenerator(callId);
        if (!generator)
            return 0;
        if (callId == -1)
            localGenerator = generator;
    }

    // Digits after the sixteenth are not played. Each takes 160 + 50 = 210 ms, so a full set lasts
    // 3360 ms.
    pjmedia_tone_digit tones[kMaxDigits];
    unsigned count = 0;
    // For a call the volume is 0, which makes the library use its default tone amplitude; local
    // tones follow the ring volume.
    const short amplitude = callId == -1 ? static_cast<short>(LocalToneAmplitude(theSettings.volumeRing)) : 0;
    for (char digit : digits) {
        if (count == kMaxDigits)
            break;
        tones[count].digit = digit;
        tones[count].on_msec = kDigitOnMs;
        tones[count].off_msec = kDigitOffMs;
        tones[count].volume = amplitude;
        ++count;
    }

    if (callId != -1) {
        // The microphone is muted while in-band digits play into the call.
        pjsua_conf_adjust_rx_level(0, 0.0f);
        // Listed once however often digits are added, so one removal by the cleanup timer is
        // enough.
        if (!playingPorts.contains(generator->port))
            playingPorts.append(generator->port);
        restartCleanupTimer();
    }
    pjmedia_tonegen_play_digits(generator->port, count, tones, 0);
    if (callId == -1)
        restartLocalTimer();
    SipEngine::Wake();
    return 1;
}

// Sends one INFO request per digit and stops at the first failure, so later digits are not sent
// and that status is returned. An empty string returns PJ_SUCCESS.
pj_status_t SendDtmfInfo(pjsua_call_id callId, const QByteArray &digits)
{
    if (callId == -1) {
        LogLine(QStringLiteral("global"), 3, QStringLiteral("No current call"));
        return PJ_EINVAL;
    }
    pj_status_t status = PJ_SUCCESS;
    static char contentType[] = "application/dtmf-relay";
    static char method[] = "INFO";
    const pj_str_t infoMethod = pj_str(method);
    for (char digit : digits) {
        char body[80];
        // The text is 22 characters long, well within the buffer. pj_str below only points at it,
        // so body has to outlive the send call.
        pj_ansi_snprintf(body, sizeof body, "Signal=%c\r\nDuration=160", digit);
        pjsua_msg_data data;
        pjsua_msg_data_init(&data);
        data.content_type = pj_str(contentType);
        data.msg_body = pj_str(body);
        status = pjsua_call_send_request(callId, &infoMethod, &data);
        if (status != PJ_SUCCESS)
            break;
    }
    SipEngine::Wake();
    return status;
}

// A return after in-band tones skips the local echo at the end; the other paths go on to it.
// Without a call, or with its media inactive, the digits are only played locally, and only when
// localDTMF is set.
void SendDtmfDigits(const QString &digits, pjsua_call_id callId)
{
    if (!engineState().sipStarted.load())
        return;
    const QByteArray narrow = digits.toUtf8();
    if (callId != -1 && callMediaActive(callId)) {
        switch (theSettings.DTMFMethod) {
        case 1:
            if (PlayDtmfTones(callId, narrow))
                return;
            break;
        case 2: {
            const pj_str_t text = pj_str(const_cast<char *>(narrow.constData()));
            pjsua_call_dial_dtmf(callId, &text);
            break;
        }
        case 3:
            SendDtmfInfo(callId, narrow);
            break;
        // Any other setting tries the library's own DTMF sending first and falls back to in-band
        // tones when that fails.
        default: {
            const pj_str_t text = pj_str(const_cast<char *>(narrow.constData()));
            if (pjsua_call_dial_dtmf(callId, &text) != PJ_SUCCESS && PlayDtmfTones(callId, narrow))
                return;
            break;
        }
        }
        SipEngine::Wake();
    }
    if (theSettings.localDTMF) {
        SwitchPlaybackDevice(engineState().playbackDeviceId.load(), false);
        PlayDtmfTones(-1, narrow);
    }
}

void OnToneCleanupTimer()
{
    const bool started = engineState().sipStarted.load();
    // Runs backwards because removeAt shifts the later entries. With the engine stopped, ports are
    // dropped without being queried, as they may already be gone.
    for (qsizetype i = playingPorts.size() - 1; i >= 0; --i) {
        if (!started || !pjmedia_tonegen_is_busy(playingPorts.at(i)))
            playingPorts.removeAt(i);
    }
    if (playingPorts.isEmpty()) {
        if (cleanupTimer)
            cleanupTimer->stop();
        if (tonesDoneHandler)
            tonesDoneHandler();
    }
}

// The local generator outlives single digits, so quick typing reuses it; the first tick that finds
// it silent destroys it. With the engine stopped, only the pointer is dropped and the library is
// not called.
void OnLocalToneTimer()
{
    const bool started = engineState().sipStarted.load();
    if (localGenerator && started && pjmedia_tonegen_is_busy(localGenerator->port))
        return;
    if (localTimer)
        localTimer->stop();
    if (localGenerator) {
        ToneGenerator *generator = localGenerator;
        localGenerator = nullptr;
        if (started) {
            destroyGenerator(generator);
            SipEngine::Wake();
        }
    }
}

bool ToneCleanupTimerRunning()
{
    return cleanupTimer && cleanupTimer->isActive();
}

bool LocalToneTimerRunning()
{
    return localTimer && localTimer->isActive();
}

void KillPendingDtmfTimer(pjsua_call_id callId)
{
    // deleteLater, not delete: OnPendingDtmfTimer calls this from within the timeout of the very
    // timer being removed.
    if (QTimer *timer = pendingTimers.take(callId))
        timer->deleteLater();
}

void StartPendingDtmfTimer(pjsua_call_id callId, int delayMs)
{
    // Replaces a timer already waiting, so a call has at most one and its groups cannot be sent by
    // two timers.
    KillPendingDtmfTimer(callId);
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [callId] { OnPendingDtmfTimer(callId); });
    pendingTimers.insert(callId, timer);
    timer->start(delayMs);
}

// Sends the digits up to the next comma and leaves the rest for another timer. "12,34" sends "12",
// then waits (2 + 5) * 200 = 1400 ms before "34". A leading comma gives an empty group: nothing is
// sent, and the next group follows after 1000 ms, so extra commas lengthen the pause.
void OnPendingDtmfTimer(pjsua_call_id callId)
{
    KillPendingDtmfTimer(callId);
    if (!engineState().sipStarted.load() || !pjsua_call_is_active(callId))
        return;
    CallContext *record = FindCallContext(callId);
    if (!record)
        return;
    QString group;
    bool more = false;
    {
        std::lock_guard guard(record->lock);
        if (record->pendingDtmf.isEmpty())
            return;
        const qsizetype comma = record->pendingDtmf.indexOf(QLatin1Char(','));
        if (comma >= 0) {
            group = record->pendingDtmf.left(comma);
            record->pendingDtmf = record->pendingDtmf.mid(comma + 1);
        } else {
            group = record->pendingDtmf;
            record->pendingDtmf.clear();
        }
        // False after a trailing comma, as in "12,", so no timer is started for an empty rest.
        more = !record->pendingDtmf.isEmpty();
    }
    // The digits go out with the lock released: sending calls into the library.
    if (!group.isEmpty())
        SendDtmfDigits(group, callId);
    if (more)
        StartPendingDtmfTimer(callId, static_cast<int>(group.size() + 5) * 200);
}

void PlayReceivedDigit(char digit)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued onto the application's thread, because the local generator and its timer may only be
    // touched there. The digit is captured by value, since the caller has returned by the time it
    // plays.
    QMetaObject::invokeMethod(
        app, [digit] { PlayDtmfTones(-1, QByteArray(1, digit)); }, Qt::QueuedConnection);
}
