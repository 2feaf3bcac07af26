#pragma once

#include <QProcess>
#include <QString>

#include "support/TestSupport.h"

namespace zt::test {

// A dbus-daemon for this test alone, named as the session bus of this
// process and stopped at the end; address stays empty when none started.
struct PrivateSessionBus
{
    QProcess daemon;
    QString address;

    PrivateSessionBus()
    {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(5000))
            return;
        waitFor([&] { return daemon.canReadLine(); }, 5000);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    ~PrivateSessionBus()
    {
        daemon.kill();
        daemon.waitForFinished(2000);
    }
};

} // namespace zt::test
