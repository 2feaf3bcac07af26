// The update check as the main window runs it, against a local HTTP server:
// due at engine start, the question, Yes opening the browser, and the menu's
// manual check.
#include <gtest/gtest.h>

#include <QFile>
#include <QMessageBox>

#include "MainDlgFixture.h"
#include "core/UpdateCheck.h"
#include "tests/core/LocalHttpServer.h"
#include "ui/MainCommands.h"

using namespace zt::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// A stand-in for the desktop's opener first in PATH: it writes its arguments.
struct FakeOpener
{
    // Puts a shell script named xdg-open at the head of PATH until destruction, so a launch by
    // name runs the script instead of a real browser.
    FakeOpener()
    {
        // The script writes one argument per line beside itself: "$0" is its own path, so the
        // output lands in bin/xdg-open.args, the name argsFile holds.
        const QString script = home.write(u"bin/xdg-open"_s, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
        // Without the execute bit a PATH search would pass over the script and go on to the real
        // opener.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        argsFile = script + u".args"_s;
        savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(home.file(u"bin"_s)) + ':' + savedPath);
    }
    ~FakeOpener() { qputenv("PATH", savedPath); }
    TempHome home;
    QString argsFile;
    QByteArray savedPath;
};

struct UpdateWindow
{
    MainDlgFixture f;
    QByteArray answer;
    // The handler reads answer at each request, so a test can change the reply between checks
    // without restarting the server.
    LocalHttpServer server{[this](const HttpSeen &) { return HttpAnswer{HttpAnswer::Normal, 200, "OK", {}, answer}; }};
    FakeOpener opener;
    QStringList boxes;
    int reply = QMessageBox::No;

    // Points the check at the local server and records each message box in boxes, answering it
    // with reply. The hook keeps a pointer to this object, so declare the UpdateWindow before the
    // window it makes.
    std::unique_ptr<CmainDlg> make()
    {
        SetUpdateServer(QString::fromLatin1(server.base()));
        auto window = f.makeWindow();
        CmainDlg::messageBoxAnswer = [this](const QString &text) {
            boxes << text;
            return reply;
        };
        return window;
    }
};

} // namespace

TEST(MainDlgUpdateCheck, DueAtEngineStartAsksAndYesOpensTheDownload)
{
    UpdateWindow u;
    // Line one is the download address, line two the version, and the rest the notes, which the
    // question must show unchanged, umlaut included.
    u.answer = "https://get.zunta-teb.example/teb-9.deb\n9.0\nFaster calls.\nGrüße\n";
    u.reply = QMessageBox::Yes;
    theSettings.updatesInterval = u"weekly"_s;
    theSettings.checkUpdatesTime = 1000; // long ago
    theSettings.sourcePort = freeUdpPort();
    auto window = u.make();
    window->AfterCreate();

    ASSERT_TRUE(waitFor([&] { return !u.boxes.isEmpty(); }, 15000));
    EXPECT_EQ(u.server.seen().first().path, "/softphone-update.txt?version=3%2e22%2e3&client=ZUNTA%20Teb");
    EXPECT_EQ(u.boxes, QStringList({u"Do you want to update now?\n\nFaster calls.\nGrüße"_s}));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(u.opener.argsFile); }, 10000));
    // The shell creates the output file before printf fills it, so the file's existence alone does
    // not mean the address is there yet.
    EXPECT_TRUE(waitFor([&] { return readFile(u.opener.argsFile) == "https://get.zunta-teb.example/teb-9.deb\n"; }));

    // The check's time is kept, and saved.
    EXPECT_GT(theSettings.checkUpdatesTime, 1000);
    const QByteArray bytes = readFile(theSettings.iniFile);
    // The ini file is read as UTF-16, two bytes per unit, hence half the byte count.
    const QString ini = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    EXPECT_TRUE(ini.contains(u"checkUpdatesTime=%1"_s.arg(theSettings.checkUpdatesTime))) << ini.toStdString();
}

TEST(MainDlgUpdateCheck, TheMenuChecksAndSaysWhenThereIsNothingNew)
{
    UpdateWindow u;
    auto window = u.make();
    // The client reports 3.22.3, so 3.22.3 and 3.21 bring nothing new. The next two offer 9.0 but
    // over plain http or from another host, and must end like junk.
    const struct
    {
        QByteArray answer;
        bool asked;
    } cases[] = {
        {"https://get.zunta-teb.example/teb.deb\n3.22.3\n", false},
        {"https://get.zunta-teb.example/teb.deb\n3.21\n", false},
        {"http://get.zunta-teb.example/teb.deb\n9.0\n", false},
        {"https://get.elsewhere.test/teb.deb\n9.0\n", false},
        {"junk", false},
        {"https://get.zunta-teb.example/teb.deb\n9.0\n", true}, // answered No
    };
    for (const auto &c : cases) {
        u.answer = c.answer;
        u.boxes.clear();
        const qsizetype requests = u.server.seen().size();
        EXPECT_TRUE(window->OnCommand(ID_CHECK_FOR_UPDATES));
        ASSERT_TRUE(waitFor([&] { return !u.boxes.isEmpty(); }, 15000)) << c.answer.constData();
        EXPECT_EQ(u.server.seen().size(), requests + 1);
        // Checks both directions: the "nothing new" text must appear when asked is false and must
        // not when it is true.
        EXPECT_EQ(u.boxes.first() == u"No new version found"_s, !c.asked) << c.answer.constData();
    }
    EXPECT_FALSE(QFile::exists(u.opener.argsFile));

    // An unreachable server says the same.
    SetUpdateServer(u"http://127.0.0.1:%1"_s.arg(freeTcpPort()));
    // The last case left its question in boxes; uncleared, the wait below would end at once.
    u.boxes.clear();
    window->OnCommand(ID_CHECK_FOR_UPDATES);
    ASSERT_TRUE(waitFor([&] { return !u.boxes.isEmpty(); }, 15000));
    EXPECT_EQ(u.boxes, QStringList({u"No new version found"_s}));
}
