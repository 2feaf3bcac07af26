#pragma once

#include <memory>

#include <QString>

#include "settings/SettingsStore.h"
#include "settings/SipAccount.h"
#include "support/TestSupport.h"
#include "ui/MainDlg.h"

namespace zt::test {

// A portable copy of the program in a temporary home, with its settings
// loaded; prepare() runs before the load so a test can seed the ini file.
struct MainDlgFixture
{
    TempHome home;
    QString exe = home.write(QStringLiteral("app/zunta-teb"), "#!");

    MainDlgFixture()
    {
        theSettings.Load(exe, QString());
        // No test asks the update server unless it says so.
        theSettings.updatesInterval = QStringLiteral("never");
        // Calls take their media ports from this process's own block.
        theSettings.rtpPortMin = engineRtpPorts();
        theSettings.rtpPortMax = engineRtpPorts() + kRtpBlock - 1;
        // Offscreen windows stand for a desktop with a notification area.
        CmainDlg::notificationAreaAvailable = [] { return true; };
    }

    // Writes account `number` (1 and up) with the given fields.
    static void writeAccount(int number, const QString &label, const QString &user, const QString &domain,
                             const QString &server = {})
    {
        SipAccount a;
        a.label = label;
        a.username = user;
        a.domain = domain;
        a.server = server;
        a.storeCredentials = true;
        theSettings.WriteAccount(number, a);
    }

    std::unique_ptr<CmainDlg> makeWindow(const QString &commandLine = {})
    {
        // Message boxes are answered, never shown.
        CmainDlg::messageBoxAnswer = [](const QString &) { return 0x00400000; /* Cancel */ };
        // The engine runs once AfterCreate returns (the start in the
        // background has tests of its own).
        CmainDlg::startEngineInBackground = false;
        return std::make_unique<CmainDlg>(commandLine);
    }
};

} // namespace zt::test
