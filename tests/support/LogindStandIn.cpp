// A small stand-in for the login manager on a private bus, for the tests of
// suspend, resume and the session: it owns "org.freedesktop.login1" and
// offers what the program uses of it.
//
//   zt_logind_standin BUS-ADDRESS
//
// Lines on standard input: "sleep" and "wake" send PrepareForSleep(true or
// false); "active 0|1" and "locked 0|1" change the session's Active and
// LockedHint properties (with PropertiesChanged). Lines on standard output:
// "ready" once the name is owned; "inhibit N WHAT WHO MODE" for each lock
// handed out and "released N" when its holder has let go of it (the last copy
// of its descriptor closed).
#include <cstdio>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>
#include <QVariantMap>

namespace {

const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/c1");

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QDBusConnection *theBus = nullptr;

class Manager final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    explicit Manager(QObject *parent) : QDBusAbstractAdaptor(parent) {}

public slots:
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(kSessionPath); }
    QDBusObjectPath GetSession(const QString &) { return QDBusObjectPath(kSessionPath); }

    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &, const QString &mode)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        const int n = ++m_count;
        say(QStringLiteral("inhibit %1 %2 %3 %4").arg(n).arg(what, who, mode));
        // The read end hears the end of the lock: all copies of the write end closed.
        auto *watch = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
        connect(watch, &QSocketNotifier::activated, this, [watch, n, fd = fds[0]] {
            char c;
            if (::read(fd, &c, 1) <= 0) {
                say(QStringLiteral("released %1").arg(n));
                watch->setEnabled(false);
                ::close(fd);
                watch->deleteLater();
            }
        });
        QDBusUnixFileDescriptor handed(fds[1]);
        ::close(fds[1]);
        return handed;
    }

signals:
    void PrepareForSleep(bool start);

private:
    int m_count = 0;
};

class Session final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool Active READ active)
    Q_PROPERTY(bool LockedHint READ locked)
    Q_PROPERTY(QString Id READ id)

public:
    explicit Session(QObject *parent) : QDBusAbstractAdaptor(parent) {}
    bool active() const { return m_active; }
    bool locked() const { return m_locked; }
    QString id() const { return QStringLiteral("c1"); }

    void set(const QString &name, bool value)
    {
        (name == QLatin1String("Active") ? m_active : m_locked) = value;
        QDBusMessage signal = QDBusMessage::createSignal(kSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        QVariantMap changed;
        changed.insert(name, value);
        signal << QStringLiteral("org.freedesktop.login1.Session") << changed << QStringList();
        theBus->send(signal);
    }

private:
    bool m_active = true;
    bool m_locked = false;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("standin"));
    theBus = &bus;
    QObject managerObject;
    auto *manager = new Manager(&managerObject);
    QObject sessionObject;
    auto *session = new Session(&sessionObject);
    if (!bus.isConnected() || !bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &managerObject)
        || !bus.registerObject(kSessionPath, &sessionObject)
        || !bus.registerService(QStringLiteral("org.freedesktop.login1")))
        return 1;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        for (const QByteArray &raw : QByteArray(buffer, n).split('\n')) {
            const QList<QByteArray> words = raw.trimmed().split(' ');
            const QByteArray &command = words.first();
            const bool on = words.size() > 1 && words[1] == "1";
            if (command == "sleep" || command == "wake")
                emit manager->PrepareForSleep(command == "sleep");
            else if (command == "active")
                session->set(QStringLiteral("Active"), on);
            else if (command == "locked")
                session->set(QStringLiteral("LockedHint"), on);
        }
    });
    say(QStringLiteral("ready"));
    return app.exec();
}

#include "LogindStandIn.moc"
