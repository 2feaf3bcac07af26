#pragma once

#include <QProcess>
#include <QString>

#include "support/PeerProcess.h"
#include "support/TestSupport.h"

namespace zt::test {

// A dbus-daemon for this test alone, named in `variable` as a bus of this
// process and stopped at the end; address stays empty when none started.
struct PrivateBus
{
    QProcess daemon;
    QString address;

    explicit PrivateBus(const char *variable)
    {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(5000))
            return;
        waitFor([&] { return daemon.canReadLine(); }, 5000);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        qputenv(variable, address.toUtf8());
    }
    ~PrivateBus()
    {
        daemon.kill();
        daemon.waitForFinished(2000);
    }
};

// The session bus of this process.
struct PrivateSessionBus : PrivateBus
{
    PrivateSessionBus() : PrivateBus("DBUS_SESSION_BUS_ADDRESS") {}
};

// The system bus of this process (set before the first use of the system bus).
struct PrivateSystemBus : PrivateBus
{
    PrivateSystemBus() : PrivateBus("DBUS_SYSTEM_BUS_ADDRESS") {}
};

// The login manager's stand-in (tests/support/LogindStandIn.cpp) on a bus.
class LogindStandIn final : public PeerProcess
{
public:
    bool run(const QString &busAddress)
    {
        return !busAddress.isEmpty() && start(QStringLiteral(ZT_LOGIND_STANDIN), {busAddress})
               && waitForOutput(QStringLiteral("ready"), 5000);
    }
};

} // namespace zt::test
