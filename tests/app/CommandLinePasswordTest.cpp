#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QFileInfo>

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
        out += a.c_str();
        out += '|';
    }
    return out;
}

} // namespace

TEST(CommandLinePasswordTest, WipesThePasswordAndEverythingAfterIt)
{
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
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        WipeCommandLinePassword(int(argv.size()), argv.data());
        EXPECT_EQ(Visible(args), c.visible);
        for (size_t i = 0; i < args.size(); ++i)
            EXPECT_EQ(args[i].size(), c.args[i].size()) << "wiped in place";
    }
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
