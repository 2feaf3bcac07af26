/*
 * Plays one wave file at a time through the library's conference bridge. A kind of sound is first
 * turned into a path, repeat mode, device and level; a player is then created for the file and
 * connected to bridge port 0, the sound device. Starting a sound, and stopping one that plays,
 * raises a shared generation number. The end-of-file callback carries the number of its own start
 * and posts it to the main window only while that is still the current one.
 */
#include "engine/SoundPlayer.h"

#include <atomic>

#include <pjsua-lib/pjsua.h>

#include <QRegularExpression>

#include "engine/EngineState.h"
#include "engine/PjText.h"
#include "engine/SoundDevices.h"
#include "engine/WindowMessages.h"
#include "settings/SettingsStore.h"

namespace {

// The player now playing; -1 none. Written on the user-interface thread.
pjsua_player_id playerId = PJSUA_INVALID_ID;
// Which start the end-of-file callback belongs to, so a late end of a sound
// already replaced does not count.
std::atomic<int> playGeneration{0};

// Runs outside the user-interface thread, hence the atomic counter and a posted message instead of
// a direct call. userData holds the generation number itself, not an address, so there is nothing
// to free.
pj_status_t onPlayerEof(pjmedia_port *, void *userData)
{
    const int generation = static_cast<int>(reinterpret_cast<intptr_t>(userData));
    if (generation == playGeneration.load())
        PostMessageToMainWindow(UWM_PLAYER_EOF, generation);
    // A failure status: the player stops at its end instead of starting over.
    return -1;
}

QString expandEnvironment(const QString &text)
{
    // Group 1 is the braced form, group 2 the bare one. An unset variable leaves its text as
    // written, while one set to nothing disappears. Values put in are not expanded again, since
    // matching runs over the original text.
    static const QRegularExpression var(QStringLiteral("\\$\\{([A-Za-z_][A-Za-z0-9_]*)\\}|\\$([A-Za-z_][A-Za-z0-9_]*)"));
    QString out;
    qsizetype last = 0;
    auto it = var.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QString name = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        const QByteArray value = qgetenv(name.toLocal8Bit().constData());
        out += value.isNull() ? m.captured(0) : QString::fromLocal8Bit(value);
        last = m.capturedEnd();
    }
    return out + text.mid(last);
}

} // namespace

// A ring volume of 50 gives level 0.5; the kinds sent to the playback device use a fixed 0.4. An
// unknown kind leaves the path empty, which PlayWaveFile refuses.
SoundChoice NotificationSound(SoundKind kind, const QString &file)
{
    SoundChoice c;
    QString name;
    const float ring = static_cast<float>(theSettings.volumeRing) / 100.0f;
    switch (kind) {
    case SOUND_FILE_LOOP: name = expandEnvironment(file); c.once = false; c.level = ring; break;
    case SOUND_FILE_ONCE: name = expandEnvironment(file); c.level = ring; break;
    case SOUND_MESSAGE_IN: name = QStringLiteral("msgin.wav"); c.level = ring; break;
    case SOUND_MESSAGE_OUT: name = QStringLiteral("msgout.wav"); c.level = ring; break;
    case SOUND_HANGUP: name = QStringLiteral("hangup.wav"); c.playbackDevice = true; c.level = 0.4f; break;
    case SOUND_RINGTONE: name = QStringLiteral("ringtone.wav"); c.once = false; c.level = ring; break;
    case SOUND_BEEP: name = QStringLiteral("ringing2.wav"); c.playbackDevice = true; c.level = 0.4f; break;
    case SOUND_RINGBACK: name = QStringLiteral("ringing.wav"); c.playbackDevice = true; c.level = 0.4f; break;
    }
    if (name.isEmpty())
        c.path.clear();
    else if (name.contains(u'/') || name.contains(u'\\'))
        c.path = name;
    else
        c.path = theSettings.exeFolder + u'/' + name;
    return c;
}

void StopWavePlayer()
{
    if (playerId == PJSUA_INVALID_ID)
        return;
    // Raised before the player goes, so an end-of-file callback arriving during the removal no
    // longer matches and posts nothing. With the engine stopped, the id is just forgotten and no
    // library call is made.
    ++playGeneration;
    if (engineState().sipStarted.load()) {
        pjsua_conf_disconnect(pjsua_player_get_conf_port(playerId), 0);
        pjsua_player_destroy(playerId);
    }
    playerId = PJSUA_INVALID_ID;
}

bool WavePlayerActive()
{
    return playerId != PJSUA_INVALID_ID;
}

int WavePlayerGeneration()
{
    return playGeneration.load();
}

void ReleaseSoundPlayer()
{
    StopWavePlayer();
}

// The old sound stops first, even when the new path is empty or the engine is stopped. The sound
// device is switched only while the bridge has fewer than three ports: port 0 and this player make
// two, so a third means something else is using it.
bool PlayWaveFile(const QString &path, bool once, bool playbackDevice, float level)
{
    StopWavePlayer();
    if (path.isEmpty() || !engineState().sipStarted.load())
        return false;
    const QByteArray file = Utf8FromWide(path);
    pj_str_t name = PjStrView(file);
    pjsua_player_id id = PJSUA_INVALID_ID;
    if (pjsua_player_create(&name, once ? PJMEDIA_FILE_NO_LOOP : 0, &id) != PJ_SUCCESS)
        return false;
    pjmedia_port *port = nullptr;
    if (pjsua_player_get_port(id, &port) != PJ_SUCCESS) {
        pjsua_player_destroy(id);
        return false;
    }
    playerId = id;
    // If generation 4 was playing, StopWavePlayer made it 5 and this start is 6; a late callback
    // carrying 4 is ignored.
    const int generation = ++playGeneration;
    bool eofSet = false;
    if (once) {
        eofSet = pjmedia_wav_player_set_eof_cb(port, reinterpret_cast<void *>(static_cast<intptr_t>(generation)),
                                               &onPlayerEof) == PJ_SUCCESS;
    }
    // Switch the device only while no call uses the conference.
    if (pjsua_conf_get_active_ports() < 3)
        SwitchPlaybackDevice(playbackDevice ? engineState().playbackDeviceId.load() : engineState().ringDeviceId.load(),
                             false);
    // Connecting comes last, so the sound begins with its callback, device and level already set.
    const pjsua_conf_port_id slot = pjsua_player_get_conf_port(id);
    pjsua_conf_adjust_rx_level(slot, level);
    pjsua_conf_connect(slot, 0);
    return eofSet;
}
