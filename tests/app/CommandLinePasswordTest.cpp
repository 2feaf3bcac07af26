/*
 * Checks in three stages that a password given on the command line cannot be read from the process
 * list: the wipe on plain arrays, the program held at its display connection, and the program up
 * and running. The two process tests read /proc/<pid>/cmdline only once the start has visibly
 * reached a known point, since an earlier read could come before the wipe. They look for the
 * switch as well as for the missing secret, so an empty read cannot pass.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "AppTestSupport.h"
#include "app/CommandLinePassword.h"
#include "platform/InstanceChannel.h"

using namespace zt::test;

namespace {

// The arguments as /proc/<pid>/cmdline shows them: NUL-separated.
std::string Visible(const std::vector<std::string> &args)
{
    std::string out;
    for (const std::string &a : args) {
        // c_str() makes the append stop at the first NUL, so a zeroed argument adds just its '|'
        // and a partly wiped one only its front part.
        out += a.c_str();
        out += '|';
    }
    return out;
}

} // namespace

TEST(CommandLinePasswordTest, WipesThePasswordAndEverythingAfterIt)
{
    // In the second case the text after "/password:" and the whole of "words" become NULs, which
    // gives "/password:||". The fifth keeps "/password:prog" because the first argument is the
    // program's own name and is not searched.
    struct Case
    {
        std::vector<std::string> args;
        const char *visible;
    } const cases[] = {
        {{"zunta-teb", "/password:secret"}, "zunta-teb|/password:|"},
        {{"zunta-teb", "/account:2", "/password:two", "words"}, "zunta-teb|/account:2|/password:||"},
        {{"zunta-teb", "x/password:y", "z"}, "zunta-teb|x/password:||"},
        {{"zunta-teb", "sip:100"}, "zunta-teb|sip:100|"},
        {{"/password:prog", "sip:100"}, "/password:prog|sip:100|"},
        {{"zunta-teb"}, "zunta-teb|"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        // The pointers stay valid because args is not resized after they are taken; the wipe
        // writes straight into its strings.
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        WipeCommandLinePassword(int(argv.size()), argv.data());
        EXPECT_EQ(Visible(args), c.visible);
        for (size_t i = 0; i < args.size(); ++i)
            EXPECT_EQ(args[i].size(), c.args[i].size()) << "wiped in place";
    }
}

// The password is gone before the program does anything else: here it is
// held while its toolkit waits for a display that never answers.
TEST(CommandLinePasswordTest, ThePasswordIsGoneBeforeTheToolkitStarts)
{
    QTcpServer display;
    quint16 number = 0;
    // X display n is TCP port 6000 + n, so display 90 means port 6090. The first free port is
    // taken.
    for (quint16 n = 90; n < 200 && !display.isListening(); ++n) {
        if (display.listen(QHostAddress::LocalHost, quint16(6000 + n)))
            number = n;
    }
    ASSERT_TRUE(display.isListening());
    TempHome home;
    auto program = startProcess(QStringLiteral(ZT_PROGRAM_PATH), {QStringLiteral("/password:s3cret")},
                                {QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                 QStringLiteral("DISPLAY=127.0.0.1:%1").arg(number),
                                 QStringLiteral("HOME=") + home.path()});
    QTcpSocket *client = nullptr;
    ASSERT_TRUE(waitFor([&] { return (client = display.nextPendingConnection()) != nullptr; }, 20000));
    // The connection set-up has been sent: the program waits for its answer.
    ASSERT_TRUE(waitFor([&] { return client->bytesAvailable() > 0; }, 10000));
    const QByteArray cmdline = readFile(QStringLiteral("/proc/%1/cmdline").arg(program->processId()));
    program->kill();
    EXPECT_TRUE(ended(*program, 10000));
    EXPECT_TRUE(cmdline.contains("/password:")) << cmdline.toStdString();
    EXPECT_FALSE(cmdline.contains("s3cret"));
}

// The running program: its process list entry no longer shows the password.
TEST(CommandLinePasswordTest, ProgramHidesItsPassword)
{
    TempHome home;
    const QString program = copyProgram(QStringLiteral(ZT_PROGRAM_PATH), home.file(QStringLiteral("bin")));
    auto first = startProcess(program, {QStringLiteral("/password:s3cret"), QStringLiteral("tail")});
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(InstanceChannel::socketPathFor(program)); }, 20000));
    const QByteArray cmdline = readFile(QStringLiteral("/proc/%1/cmdline").arg(first->processId()));
    EXPECT_TRUE(cmdline.contains("/password:")) << cmdline.toStdString();
    EXPECT_FALSE(cmdline.contains("s3cret"));
    EXPECT_FALSE(cmdline.contains("tail"));

    auto closer = startProcess(program, {QStringLiteral("/exit")});
    EXPECT_TRUE(ended(*closer, 30000));
    EXPECT_TRUE(ended(*first, 10000));
}
