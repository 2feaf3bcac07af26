// The account editor and the shortcuts dialog close by Cancel, Esc and their
// close box, come back once, and leave the main window's keys alone.
#include <gtest/gtest.h>

#include "DesktopSupport.h"
#include "support/PeerProcess.h"

using namespace zt::test;

namespace {

enum class Close { Escape, CancelButton, CloseBox };

struct DialogCase
{
    const char *name;
    const char *openKey;
    const char *title;
    QSize units;  // the dialog's size in dialog units
    QRect cancel; // its Cancel button, in dialog units
    Close how;
    friend void PrintTo(const DialogCase &c, std::ostream *os) { *os << c.name; }
};

const QSize kAccountUnits(236, 397);
const QRect kAccountCancel(165, 374, 55, 16);
const QSize kShortcutsUnits(383, 179);
const QRect kShortcutsCancel(323, 155, 55, 16);

bool gone(const Program &program, quint32 id)
{
    for (const XSession::Window &w : program.shownWindows())
        if (w.id == id)
            return false;
    return true;
}

int countShown(const Program &program, const QString &title)
{
    int n = 0;
    for (const XSession::Window &w : program.shownWindows())
        n += w.title == title;
    return n;
}

class DialogCloseTest : public ::testing::TestWithParam<DialogCase>
{
};

} // namespace

TEST_P(DialogCloseTest, ClosesAndOpensOnceAgain)
{
    const DialogCase c = GetParam();
    const QString title = QString::fromLatin1(c.title);
    TempHome home;
    Program program(home);
    program.writeSettings({QStringLiteral("sourcePort=%1").arg(freeUdpPort()), QStringLiteral("accountId=0")});
    const auto main = program.start();
    ASSERT_TRUE(main);
    ASSERT_TRUE(desktop().keyTo(main->id, QString::fromLatin1(c.openKey)));
    const auto dialog = program.window(title);
    ASSERT_TRUE(dialog);

    switch (c.how) {
    case Close::Escape:
        ASSERT_TRUE(desktop().keyTo(dialog->id, QStringLiteral("Escape")));
        break;
    case Close::CloseBox:
        // openbox closes the active window on Alt+F4, as the close box does.
        ASSERT_TRUE(desktop().keyTo(dialog->id, QStringLiteral("alt+F4")));
        break;
    case Close::CancelButton: {
        const double sx = double(dialog->client.width()) / c.units.width();
        const double sy = double(dialog->client.height()) / c.units.height();
        const QPointF centre = QRectF(c.cancel).center();
        ASSERT_TRUE(desktop().click(dialog->client.topLeft() + QPoint(int(centre.x() * sx), int(centre.y() * sy))));
        break;
    }
    }
    EXPECT_TRUE(waitFor([&] { return gone(program, dialog->id); }, 10000)) << "the dialog closes";

    // Opening it again gives one dialog, not a second beside an untracked first.
    ASSERT_TRUE(desktop().keyTo(main->id, QString::fromLatin1(c.openKey)));
    ASSERT_TRUE(program.window(title));
    ASSERT_TRUE(desktop().keyTo(main->id, QString::fromLatin1(c.openKey)));
    program.second({QStringLiteral("/hangupcalling")}); // everything sent so far is handled
    EXPECT_EQ(countShown(program, title), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogCloseTest,
    ::testing::Values(
        DialogCase{"AccountEscape", "ctrl+m", "Account", kAccountUnits, kAccountCancel, Close::Escape},
        DialogCase{"AccountCancel", "ctrl+m", "Account", kAccountUnits, kAccountCancel, Close::CancelButton},
        DialogCase{"AccountCloseBox", "ctrl+m", "Account", kAccountUnits, kAccountCancel, Close::CloseBox},
        DialogCase{"ShortcutsEscape", "ctrl+s", "Shortcuts", kShortcutsUnits, kShortcutsCancel, Close::Escape},
        DialogCase{"ShortcutsCancel", "ctrl+s", "Shortcuts", kShortcutsUnits, kShortcutsCancel, Close::CancelButton},
        DialogCase{"ShortcutsCloseBox", "ctrl+s", "Shortcuts", kShortcutsUnits, kShortcutsCancel, Close::CloseBox}),
    [](const auto &info) { return std::string(info.param.name); });

// F4 hangs up every call in the program's own windows; typed into the
// account editor it is just a key, and the ringing call keeps ringing.
TEST(DialogKeysTest, F4InTheAccountEditorLeavesARingingCallAlone)
{
    TempHome home;
    Program program(home);
    const quint16 port = freeUdpPort();
    program.writeSettings({QStringLiteral("sourcePort=%1").arg(port), QStringLiteral("enableLocalAccount=1"),
                           QStringLiteral("accountId=0")});
    const auto main = program.start();
    ASSERT_TRUE(main);
    ASSERT_TRUE(desktop().keyTo(main->id, QStringLiteral("ctrl+l")));
    const auto editor = program.window(QStringLiteral("Account"));
    ASSERT_TRUE(editor);

    SippPeer caller;
    ASSERT_TRUE(caller.run(QStringLiteral("uac_answered_until_bye.xml"), freeUdpPort(), port,
                           {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("200"),
                            QStringLiteral("-key"), QStringLiteral("extra"), QStringLiteral("X-Test: 1")}));
    ASSERT_TRUE(program.window(QStringLiteral("Incoming Call")));
    ASSERT_TRUE(desktop().keyTo(editor->id, QStringLiteral("F4")));
    program.second({QStringLiteral("/hangupcalling")}); // the key has been handled
    EXPECT_FALSE(caller.messages().contains(QStringLiteral("SIP/2.0 486")));
    // Still ringing: it can be answered.
    ASSERT_EQ(program.second({QStringLiteral("/answer")}), 0);
    EXPECT_TRUE(waitFor([&] { return caller.messages().contains(QStringLiteral("SIP/2.0 200 OK")); }, 15000))
        << caller.output().toStdString();
    EXPECT_EQ(program.second({QStringLiteral("/hangupall")}), 0);
    EXPECT_TRUE(caller.waitForExit(15000));
}
