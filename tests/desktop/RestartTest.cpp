// Moving the shortcut panel in the shortcuts dialog restarts the program: the
// old process saves and ends, whatever calls and tabs it had, and exactly one
// new one comes up with the new layout.
#include <gtest/gtest.h>

#include <csignal>

#include <QDir>
#include <QFileInfo>

#include "DesktopSupport.h"
#include "support/PeerProcess.h"

using namespace zt::test;

namespace {

struct RestartCase
{
    // Also becomes the test's name suffix, so only letters, digits and underscores will do, and it
    // must differ between cases.
    const char *name;
    bool chatTab; // a chat tab beside the call's tab
    friend void PrintTo(const RestartCase &c, std::ostream *os) { *os << c.name; }
};

// The dialog's client area in its own layout units. The two rectangles below use the same units,
// and at() scales them to pixels, so all three must change together when the dialog's layout does.
const QSize kShortcutsUnits(383, 179);
const QRect kBottomBox(85, 157, 100, 12);
const QRect kSaveButton(265, 155, 55, 16);

// Processes now running this executable (zombies do not count).
QList<qint64> running(const QString &exe)
{
    QList<qint64> out;
    // Resolved through symbolic links because /proc/<pid>/exe names the real file; an unresolved
    // path would match no process.
    const QString target = QFileInfo(exe).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // Entries of /proc that are not process numbers, such as "self" or "meminfo", fail the
        // conversion and are skipped.
        if (!ok || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() != target)
            continue;
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // The state letter follows the process name, which stands in parentheses and may itself
        // contain spaces or a ')'. So the last ')' is sought: in "4711 (a) b) S 1" the state is
        // the S two characters after it.
        const qsizetype paren = stat.lastIndexOf(')');
        // A process that ended since the listing can leave nothing to read; then no ')' is found
        // and it is not counted.
        if (paren >= 0 && stat.size() > paren + 2 && stat.at(paren + 2) != 'Z')
            out.append(pid);
    }
    return out;
}

// Whatever the restart started, a failed test must not leave it running.
struct KillLeftovers
{
    QString exe;
    ~KillLeftovers()
    {
        for (qint64 pid : running(exe))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
};

// Screen position to click for a control given in dialog units. For kBottomBox, x is 85 + min(20,
// 50) = 105 and y is 162 + 0.5; with a client area of 766 x 358 pixels both scales are 2, so the
// click lands 210 right of and 325 below its top left corner.
QPoint at(const XSession::Window &dialog, const QRect &units)
{
    const double sx = double(dialog.client.width()) / kShortcutsUnits.width();
    const double sy = double(dialog.client.height()) / kShortcutsUnits.height();
    // Inside the control, a little way from its left edge (a check box's
    // box and text both toggle it).
    const QPointF p(units.left() + qMin(20, units.width() / 2), units.center().y() + 0.5);
    return dialog.client.topLeft() + QPoint(int(p.x() * sx), int(p.y() * sy));
}

class RestartTest : public ::testing::TestWithParam<RestartCase>
{
};

} // namespace

TEST_P(RestartTest, OldProcessEndsAndOneNewComesUpWithTheNewLayout)
{
    TempHome home;
    Program program(home);
    // Declared after home and program so that it is destroyed before them, also when an ASSERT
    // leaves the test early.
    const KillLeftovers leftovers{program.path()};
    const quint16 port = freeUdpPort();
    // The panel starts at the side, so the single click on the check box below turns
    // shortcutsBottom from 0 to 1.
    const QString ini = QStringLiteral("[Settings]\r\nsourcePort=%1\r\nenableLocalAccount=1\r\naccountId=0\r\n"
                                       "singleMode=0\r\nenableShortcuts=1\r\nshortcutsBottom=0\r\n"
                                       "[Shortcuts]\r\n0=Desk;123;call;;0\r\n")
                            .arg(port);
    // Written as UTF-16 with a little-endian byte order mark. The length is given in bytes, two
    // per character, since the zero bytes in the text would otherwise end it early.
    home.write(QStringLiteral("bin/zunta-teb.ini"),
               QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(ini.utf16()), ini.size() * 2));
    const auto main = program.start();
    ASSERT_TRUE(main);
    const qint64 oldPid = program.pid();

    SippPeer caller;
    ASSERT_TRUE(startCallFrom200(caller, port));
    ASSERT_TRUE(program.window(QStringLiteral("Incoming Call")));
    ASSERT_EQ(program.second({QStringLiteral("/answer")}), 0);
    ASSERT_TRUE(program.window(QStringLiteral("200"))) << "the call's tab in the call/chat window";
    if (GetParam().chatTab) {
        SippPeer sender;
        ASSERT_TRUE(sender.run(QStringLiteral("uac_message.xml"), freeUdpPort(), port,
                               {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("300"),
                                QStringLiteral("-key"), QStringLiteral("ctype"), QStringLiteral("text/plain"),
                                QStringLiteral("-key"), QStringLiteral("text"), QStringLiteral("hello")}));
        ASSERT_TRUE(sender.waitForExit(15000));
        ASSERT_EQ(sender.exitCode(), 0) << sender.output().toStdString();
        program.second({QStringLiteral("/hangupcalling")}); // the message has reached its tab
    }

    ASSERT_TRUE(desktop().keyTo(main->id, QStringLiteral("ctrl+s")));
    const auto dialog = program.window(QStringLiteral("Shortcuts"));
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(desktop().click(at(*dialog, kBottomBox)));
    ASSERT_TRUE(desktop().click(at(*dialog, kSaveButton)));

    ASSERT_TRUE(program.ended(30000)) << "the old process ends";
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0);
    EXPECT_EQ(program.setting(QStringLiteral("shortcutsBottom")), QStringLiteral("1")) << "saved before it ended";
    EXPECT_TRUE(caller.waitForExit(15000)) << "the call was ended: " << caller.output().toStdString();

    // The new process's id is not known yet, so the window is picked by its title and by not
    // belonging to the old process.
    const auto next = desktop().waitForWindow(
        QStringLiteral("ZUNTA Teb"), 0,
        [&](const XSession::Window &w) { return w.pid != oldPid && w.viewable; }, 30000);
    ASSERT_TRUE(next) << "a new main window is shown";
    // Comparing whole lists checks the count and the identity at once: a second copy, or an old
    // process still alive, would fail here.
    EXPECT_EQ(running(program.path()), QList<qint64>{next->pid}) << "exactly one new instance";
    // The panel now sits under the keypad: the window is narrower and taller.
    EXPECT_LT(next->client.width(), main->client.width());
    EXPECT_GT(next->client.height(), main->client.height());

    EXPECT_EQ(program.second({QStringLiteral("/exit")}), 0);
    // The new instance was not started through program, so its end is seen by looking for
    // processes of the executable.
    EXPECT_TRUE(waitFor([&] { return running(program.path()).isEmpty(); }, 20000)) << "nothing stays behind";
}

INSTANTIATE_TEST_SUITE_P(Layouts, RestartTest,
                         ::testing::Values(RestartCase{"DuringACall", false},
                                           RestartCase{"WithACallAndAChatTab", true}),
                         [](const auto &info) { return std::string(info.param.name); });
