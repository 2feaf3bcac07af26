/*
 * Follows logind over the system bus and turns its notices into sleeping, resumed and
 * sessionActivated. start() subscribes to the sleep notice, then finds the session through a chain
 * of asynchronous calls: by process id, or else through the "auto" session, ending in
 * watchSession(). The sleep delay lock runs beside that chain: setSleepDelay() records the wish,
 * and the reply is checked against it when it comes. Replies arrive through the event loop, so
 * neither the session nor the lock is there yet when start() returns.
 */
#include "platform/LogindWatcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusConnection bus()
{
    return QDBusConnection::systemBus();
}

// Tells an absent logind from one that answered with an error: the session look-up tries the
// "auto" session only in the second case, and the lock request stays silent in the first.
bool noLogind(const QDBusError &error)
{
    return error.type() == QDBusError::ServiceUnknown
           || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

} // namespace

LogindWatcher::LogindWatcher(QObject *parent) : QObject(parent) {}

LogindWatcher::~LogindWatcher() = default;

// True means only that the system bus is connected; the session may still turn out to be missing.
// Further calls after a success do nothing, while a failed start leaves m_started false and can be
// tried again.
bool LogindWatcher::start()
{
    if (m_started)
        return true;
    if (!bus().isConnected()) {
        // This failure is kept in m_missing, while those found later by a reply go out through
        // unavailable().
        m_missing = QStringLiteral("no system bus: suspend, resume and session changes are not followed");
        return false;
    }
    m_started = true;
    m_missing.clear();
    bus().connect(kService, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this,
                  SLOT(onPrepareForSleep(bool)));
    findSession();
    // Serves a setSleepDelay(true) that came before start(), when no request could be sent.
    if (m_wantLock)
        requestLock();
    return true;
}

void LogindWatcher::findSession()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("GetSessionByPID"));
    call << static_cast<uint>(QCoreApplication::applicationPid());
    // The watcher is a child of this object, so destroying the object ends the wait and the
    // handler cannot run on a dead one. The other asynchronous calls here do the same.
    auto *watch = new QDBusPendingCallWatcher(bus().asyncCall(call), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isValid()) {
            watchSession(reply.value().path());
        } else if (noLogind(reply.error())) {
            emit unavailable(QStringLiteral("no login manager (logind) on the system bus: suspend, resume and "
                                            "session changes are not followed"));
        } else {
            // Started outside the session (a service of the user's own
            // manager): logind's "auto" session is the user's display session.
            findAutoSession();
        }
    });
}

void LogindWatcher::findAutoSession()
{
    // Only the Id is read through the "auto" path; GetSession then turns it into the session's own
    // object path, the one to subscribe to.
    QDBusMessage get = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/login1/session/auto"),
                                                      kProperties, QStringLiteral("Get"));
    get << kSession << QStringLiteral("Id");
    auto *watch = new QDBusPendingCallWatcher(bus().asyncCall(get), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        const QString id = reply.isValid() ? reply.value().variant().toString() : QString();
        if (id.isEmpty()) {
            emit unavailable(QStringLiteral("no login session of this user: session changes are not followed"));
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("GetSession"));
        call << id;
        auto *next = new QDBusPendingCallWatcher(bus().asyncCall(call), this);
        connect(next, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *n) {
            n->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> path = *n;
            if (path.isValid())
                watchSession(path.value().path());
            else
                emit unavailable(QStringLiteral("no login session of this user: session changes are not followed"));
        });
    });
}

void LogindWatcher::watchSession(const QString &path)
{
    m_session = path;
    // Subscribing comes before the first read, so a change that falls between the two still
    // arrives as a notice.
    bus().connect(kService, path, kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onSessionProperties(QString, QVariantMap, QStringList)));
    // False marks this as the starting value, which must not be announced as an activation.
    readActive(false);
}

// The flag travels with the request into the reply handler, because by then the call alone no
// longer tells a first read from a change.
void LogindWatcher::readActive(bool changed)
{
    QDBusMessage get = QDBusMessage::createMethodCall(kService, m_session, kProperties, QStringLiteral("Get"));
    get << kSession << QStringLiteral("Active");
    auto *watch = new QDBusPendingCallWatcher(bus().asyncCall(get), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, changed](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isValid())
            applyActive(reply.value().variant().toBool(), changed);
    });
}

// Keeps the last known state and emits sessionActivated only on a real switch to active. A first
// read of true emits nothing; a change to false and then one to true emits once, at the second;
// another notice of true after that emits nothing.
void LogindWatcher::applyActive(bool active, bool changed)
{
    // The notice only comes on a change: active now means it was not before,
    // unless we already knew it active. The first read is no change: a
    // session that is active when the program starts was not activated.
    const bool again = changed && active && !(m_activeKnown && m_active);
    // Stored before the signal goes out, so a slot that leads back here already meets the new
    // state.
    m_active = active;
    m_activeKnown = true;
    if (again)
        emit sessionActivated();
}

void LogindWatcher::onSessionProperties(const QString &interface, const QVariantMap &changed,
                                        const QStringList &invalidated)
{
    // The session object can announce properties of other interfaces on the same path.
    if (interface != kSession)
        return;
    // A notice either carries the new value or only lists the property as invalidated; in the
    // second case the value has to be fetched, still counting as a change.
    const auto it = changed.find(QStringLiteral("Active"));
    if (it != changed.end())
        applyActive(it->toBool());
    else if (invalidated.contains(QStringLiteral("Active")))
        readActive(true);
}

// logind sends this twice around a sleep: true before it, false after waking.
void LogindWatcher::onPrepareForSleep(bool start)
{
    if (start)
        emit sleeping();
    else
        emit resumed();
}

// Can be called before start(), which then sends the request, and repeated without taking a second
// lock.
void LogindWatcher::setSleepDelay(bool hold)
{
    m_wantLock = hold;
    if (!hold) {
        // Closing our copy of the descriptor lets go of the lock.
        m_lock = QDBusUnixFileDescriptor();
        return;
    }
    // While a request is under way no other is sent. For hold, release, hold in quick succession,
    // the one pending reply finds m_wantLock true again and its lock is kept.
    if (m_started && !m_lock.isValid() && !m_lockPending)
        requestLock();
}

void LogindWatcher::requestLock()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("ZUNTA Teb")
         << QStringLiteral("The SIP engine stops before the computer sleeps") << QStringLiteral("delay");
    m_lockPending = true;
    auto *watch = new QDBusPendingCallWatcher(bus().asyncCall(call), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // Cleared for success and failure alike, or a refused request would block every later one.
        m_lockPending = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (!reply.isValid() || !reply.value().isValid()) {
            // Reported once; no logind at all is reported by the session look-up.
            if (!m_lockRefusedReported && !noLogind(reply.error())) {
                m_lockRefusedReported = true;
                emit unavailable(QStringLiteral("no sleep delay lock (%1): sleep may come before the SIP engine stops")
                                     .arg(reply.error().message()));
            }
            return;
        }
        // Let go of meanwhile: the answer's descriptor closes with it.
        if (m_wantLock)
            m_lock = reply.value();
    });
}
