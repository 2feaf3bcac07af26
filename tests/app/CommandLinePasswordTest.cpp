#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLinePassword.h"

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
