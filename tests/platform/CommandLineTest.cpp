/*
 * Checks how a command line is split into arguments by the Windows quoting rules. One function
 * treats the first word as the program name, which has rules of its own; the other takes a string
 * of arguments alone.
 */
#include <gtest/gtest.h>

#include "platform/CommandLine.h"

namespace {

QStringList L(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *s : items)
        out.append(QString::fromUtf8(s));
    return out;
}

} // namespace

TEST(CommandLine, SplitsByTheWindowsRules)
{
    struct Case
    {
        // Backslashes are special just before a quote: an even run is halved and the quote acts,
        // an odd one also leaves a literal quote. So a\\\"b becomes a\"b, while a\\b keeps both.
        const char *line;
        QStringList args;
    } const cases[] = {
        {"prog a b", L({"prog", "a", "b"})},
        {"  prog\t a   b  ", L({"prog", "a", "b"})},
        {R"("C:\Program Files\x.exe" -v)", L({R"(C:\Program Files\x.exe)", "-v"})},
        // The program name knows no backslash rules and ends at its closing quote.
        {R"("a\"b c)", L({"a\\", "b", "c"})},
        {R"("prog"arg)", L({"prog", "arg"})},
        {R"(p "a b" c)", L({"p", "a b", "c"})},
        {R"(p a"b c"d)", L({"p", "ab cd"})},
        {R"(p \"a\")", L({"p", R"("a")"})},
        {R"(p \\"a b\\")", L({"p", R"(\a b\)"})},
        {R"(p a\\\"b)", L({"p", R"(a\"b)"})},
        {R"(p a\\b)", L({"p", R"(a\\b)"})},
        {R"(p "")", L({"p", ""})},
        {R"(p "a""b")", L({"p", R"(a"b)"})},
        {R"(p """)", L({"p", R"(")"})},
        {R"(p "unclosed rest)", L({"p", "unclosed rest"})},
        {"", L({})},
        {"   ", L({})},
        {"prog", L({"prog"})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitWindowsCommandLine(QString::fromUtf8(c.line)), c.args) << c.line;
}

TEST(CommandLine, SplitsArgumentsOnly)
{
    // The first word is an ordinary argument here, and empty input gives an empty list.
    EXPECT_EQ(SplitWindowsArguments(QStringLiteral("a b")), L({"a", "b"}));
    EXPECT_EQ(SplitWindowsArguments(QStringLiteral("\"x y\" z")), L({"x y", "z"}));
    EXPECT_EQ(SplitWindowsArguments(QString()), L({}));
    EXPECT_EQ(SplitWindowsArguments(QStringLiteral("  ")), L({}));
}
