// The udev rule shipped for headsets: its test of the report descriptor picks
// telephony headsets and handsets and leaves every other device alone.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "support/ScriptedHid.h"
#include "support/TestSupport.h"

using namespace zt::test;
using namespace zt::test::descriptors;

namespace {

// The shell command of the rule's PROGRAM key, as udev gives it to /bin/sh.
QString ruleCommand()
{
    QFile file(QStringLiteral(ZT_TEST_DATA_DIR "/../../res/70-zunta-teb-headsets.rules"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression program(QStringLiteral("PROGRAM=\"/bin/sh -c '([^']*)'\""));
    return program.match(QString::fromUtf8(file.readAll())).captured(1);
}

} // namespace

TEST(HeadsetRule, MatchesTelephonyHeadsetsAndHandsetsOnly)
{
    const QString command = ruleCommand();
    ASSERT_FALSE(command.isEmpty());
    ASSERT_TRUE(command.contains(u"/sys%p/device/report_descriptor"));
    TempHome home;
    struct Case
    {
        const char *name;
        QByteArray descriptor;
        bool matches;
    };
    // A telephony collection of another usage (a keypad) is not a headset.
    QByteArray keypad = headset();
    keypad[3] = 0x07;
    const Case cases[] = {
        {"headset", headset(), true},
        {"handset", handset(), true},
        {"headset behind a consumer collection", comboHeadset(), true},
        {"keyboard", keyboard(), false},
        {"telephony keypad", keypad, false},
        {"empty", QByteArray(), false},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString node = QStringLiteral("hidraw%1").arg(n++);
        home.write(node + QStringLiteral("/device/report_descriptor"), c.descriptor);
        QString run = command;
        run.replace(QStringLiteral("/sys%p"), home.path() + u'/' + node);
        QProcess sh;
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), run});
        ASSERT_TRUE(sh.waitForFinished(10000)) << c.name;
        EXPECT_EQ(sh.exitCode() == 0, c.matches) << c.name << ": " << sh.readAllStandardError().toStdString();
    }
}
