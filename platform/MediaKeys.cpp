/*
 * Turns media key requests, arriving as MPRIS2 calls on the session bus, into integer commands for
 * a callback. Two adaptors, children of the MediaKeys object, answer the bus; the player one
 * passes its play, pause and stop slots to command(), which calls the handler. Register() puts
 * first the object and then the name on the bus, and m_service, empty or not, records whether that
 * is in force.
 */
#include "platform/MediaKeys.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

} // namespace

// The root interface: a player that cannot be raised or quit from outside.
class MprisRootAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ no)
    Q_PROPERTY(bool CanRaise READ no)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)

public:
    explicit MprisRootAdaptor(MediaKeys *keys) : QDBusAbstractAdaptor(keys) {}
    bool no() const { return false; }
    QString identity() const { return QStringLiteral("ZUNTA Teb"); }
    QStringList none() const { return {}; }

public slots:
    void Raise() {}
    void Quit() {}
};

// The player interface: the four keys a softphone answers to.
class MprisPlayerAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ status)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanControl READ yes)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanSeek READ no)

public:
    explicit MprisPlayerAdaptor(MediaKeys *keys) : QDBusAbstractAdaptor(keys), m_keys(keys) {}
    // The status stays the same whatever was pressed, since no playback is tracked here; PlayPause
    // goes out as its own command and is not resolved into play or pause.
    QString status() const { return QStringLiteral("Stopped"); }
    bool yes() const { return true; }
    bool no() const { return false; }

public slots:
    void PlayPause() { m_keys->command(MediaKeys::kPlayPause); }
    void Play() { m_keys->command(MediaKeys::kPlay); }
    void Pause() { m_keys->command(MediaKeys::kPause); }
    void Stop() { m_keys->command(MediaKeys::kStop); }
    void Next() {}
    void Previous() {}

private:
    // Not owned: the same object is the adaptor's QObject parent and deletes the adaptor.
    MediaKeys *m_keys;
};

MediaKeys::MediaKeys(std::function<void(int)> handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler))
{
    // Both must be children of this object before Register() runs, because ExportAdaptors
    // publishes the adaptors found on the object.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
}

MediaKeys::~MediaKeys()
{
    Unregister();
}

bool MediaKeys::Register(const QString &serviceSuffix)
{
    if (registered())
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QString name = QStringLiteral("org.mpris.MediaPlayer2.") + serviceSuffix;
    // The object goes first, so a client that sees the name appear already finds something at the
    // path.
    if (!bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors))
        return false;
    if (!bus.registerService(name)) {
        // A refused name takes the object back too, leaving the path free for a later Register().
        bus.unregisterObject(kObjectPath);
        return false;
    }
    m_service = name;
    return true;
}

void MediaKeys::Unregister()
{
    if (!registered())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(m_service);
    bus.unregisterObject(kObjectPath);
    m_service.clear();
}

void MediaKeys::command(int appCommand)
{
    if (m_handler)
        m_handler(appCommand);
}

#include "MediaKeys.moc"
