#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The login manager (logind, on the system bus): sleep coming and sleep over
// (its PrepareForSleep signal), this program's login session becoming active
// again, and a delay lock that holds sleep back until the program has let go
// of it (logind waits for such locks a few seconds at most).
//
// Thread of the object; the bus is watched in its event loop. Every bus call
// is asynchronous, so a slow or hung bus never holds up that thread.
class LogindWatcher final : public QObject
{
    Q_OBJECT

public:
    explicit LogindWatcher(QObject *parent = nullptr);
    ~LogindWatcher() override;
    Q_DISABLE_COPY_MOVE(LogindWatcher)

    // Subscribes to the signals and looks for the session. False without a
    // system bus (missingReason() says so); what logind itself lacks comes
    // later through unavailable().
    bool start();
    QString missingReason() const { return m_missing; }

    // Holds (true) or lets go of (false) the sleep delay lock. Taking it
    // needs an answer from the bus; letting go is at once.
    void setSleepDelay(bool hold);
    bool sleepDelayHeld() const { return m_lock.isValid(); }
    // The session object watched (empty until found).
    QString sessionPath() const { return m_session; }
    // The session is known to be the active one (false until first read).
    bool sessionActive() const { return m_activeKnown && m_active; }

signals:
    void sleeping();
    void resumed();
    void sessionActivated();
    void unavailable(const QString &reason);

private slots:
    void onPrepareForSleep(bool start);
    void onSessionProperties(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    void findSession();
    void findAutoSession();
    void watchSession(const QString &path);
    // changed: the value read is that of a change (the session's own notice
    // said so); otherwise it is only taken as the state at the start.
    void readActive(bool changed);
    void applyActive(bool active, bool changed = true);
    void requestLock();

    bool m_started = false;
    QString m_missing;
    bool m_wantLock = false;
    bool m_lockPending = false;
    bool m_lockRefusedReported = false;
    QDBusUnixFileDescriptor m_lock;
    QString m_session;
    bool m_active = false;
    bool m_activeKnown = false;
};
