#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>

// Media keys of the desktop: an MPRIS2 player on the session bus
// ("org.mpris.MediaPlayer2.zunta_teb") whose play, pause, play-pause and
// stop requests come out as the application commands of the media keys:
// 14 play/pause, 46 play, 47 pause, 13 stop. User-interface thread.
class MediaKeys final : public QObject
{
    Q_OBJECT

public:
    enum : int { kPlayPause = 14, kPlay = 46, kPause = 47, kStop = 13 };

    explicit MediaKeys(std::function<void(int appCommand)> handler, QObject *parent = nullptr);
    ~MediaKeys() override;
    Q_DISABLE_COPY_MOVE(MediaKeys)

    // Registers the service; false without a session bus or when the name is taken.
    bool Register(const QString &serviceSuffix = QStringLiteral("zunta_teb"));
    void Unregister();
    bool registered() const { return !m_service.isEmpty(); }
    QString serviceName() const { return m_service; }

    // What the adaptors call.
    void command(int appCommand);

private:
    std::function<void(int)> m_handler;
    QString m_service;
};
