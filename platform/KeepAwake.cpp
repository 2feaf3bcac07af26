/*
 * Holds at most one inhibitor over D-Bus, asking the portal on the session bus first and logind on
 * the system bus only when the portal gives no valid reply. The state is shared by the whole
 * process: a request path or a descriptor, and having either one is what counts as held. Requests
 * are not counted, so one Set(false) withdraws the inhibitor however many Set(true) calls came
 * before.
 */
#include "platform/KeepAwake.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

namespace {

// The portal's flags: 4 suspend, 8 idle.
constexpr uint kInhibitSuspendAndIdle = 4 | 8;
// A bus that does not answer must not hold up the window.
constexpr int kCallTimeoutMs = 1000;

QString portalRequest;            // object path of the portal's request
QDBusUnixFileDescriptor logindLock; // the inhibitor lock; closing it withdraws it
const char *holder = "";

bool viaPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    QVariantMap options;
    options.insert(QStringLiteral("reason"), QStringLiteral("A call is in progress"));
    call << QString() << kInhibitSuspendAndIdle << options;
    // Blocks the caller; when neither service answers, this call and the one to logind can take
    // 1000 ms each, about 2000 ms together.
    const QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid())
        return false;
    portalRequest = reply.value().path();
    holder = "portal";
    return true;
}

bool viaLogind()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QStringLiteral("ZUNTA Teb") << QStringLiteral("A call is in progress")
         << QStringLiteral("block");
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    // A reply can be well formed and still carry no usable descriptor, so both are checked before
    // the lock counts as taken.
    if (!reply.isValid() || !reply.value().isValid())
        return false;
    logindLock = reply.value();
    holder = "logind";
    return true;
}

} // namespace

void KeepAwake::Set(bool on)
{
    // Compares with what is really held, not with the last wish: after a failed attempt Held() is
    // still false, so the next Set(true) tries both services again.
    if (on == Held())
        return;
    if (on) {
        if (!viaPortal())
            viaLogind();
        return;
    }
    if (!portalRequest.isEmpty()) {
        QDBusMessage close = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                            portalRequest,
                                                            QStringLiteral("org.freedesktop.portal.Request"),
                                                            QStringLiteral("Close"));
        // No answer is awaited, and the path is cleared whatever becomes of the call, so Held()
        // turns false at once.
        QDBusConnection::sessionBus().call(close, QDBus::NoBlock);
        portalRequest.clear();
    }
    // Replacing the descriptor closes the one held here. When the portal was the holder there is
    // none, and this changes nothing.
    logindLock = QDBusUnixFileDescriptor();
    holder = "";
}

bool KeepAwake::Held()
{
    return !portalRequest.isEmpty() || logindLock.isValid();
}

const char *KeepAwake::Holder()
{
    return holder;
}
