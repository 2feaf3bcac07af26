#pragma once

#include <memory>

#include <QObject>
#include <QString>

// Sound endpoints as the sound server sees them (PulseAudio, or PipeWire
// through its Pulse server). changed() comes when a playback or capture
// endpoint appears or vanishes, when a card's ports become available or
// unavailable or its profile changes (a headset plugged into a jack), and
// when the default endpoints change. Volume and other property changes are
// not reported.
//
// The connection lives on the client library's own thread, which sleeps until
// the server speaks. changed() and unavailable() are emitted on that thread:
// connect them queued (the default for a receiver on another thread).
// start() and stop() belong to the thread that made the object.
class SoundDeviceWatcher final : public QObject
{
    Q_OBJECT

public:
    explicit SoundDeviceWatcher(QObject *parent = nullptr);
    ~SoundDeviceWatcher() override;
    Q_DISABLE_COPY_MOVE(SoundDeviceWatcher)

    // Starts connecting to the user's sound server (PULSE_SERVER, else the
    // default one). False when the client thread cannot be had; a server that
    // is not there is reported through unavailable().
    bool start();
    // Disconnects and ends the client thread; nothing is emitted afterwards.
    void stop();

    // The client thread's state, for tests: true while connected to a server.
    bool connected() const;

signals:
    void changed();
    // No server was found, or the connection was lost and not had again.
    void unavailable(const QString &reason);

private:
    struct Client;
    std::unique_ptr<Client> m_client;
};
