#include <gtest/gtest.h>

#include <QRegularExpression>

#include "core/DialPlan.h"

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(DialPlan, SplitsPostDialDigits)
{
    struct Case
    {
        const char *in, *number, *postDial;
    } const cases[] = {
        {"12345,,678", "12345", ",,678"},
        {"100,1,2", "100", ",1,2"},
        {",123", ",123", ""},
        {"123,", "123,", ""},
        {"1,", "1,", ""},
        {",", ",", ""},
        {"", "", ""},
        {"1,2", "1", ",2"},
    };
    for (const auto &c : cases) {
        QString number = S(c.in);
        EXPECT_EQ(SplitPostDialDigits(number), S(c.postDial)) << c.in;
        EXPECT_EQ(number, S(c.number)) << c.in;
    }
}

TEST(DialPlan, CleansPhoneNumbersAndAddsThePrefix)
{
    struct Case
    {
        const char *number, *prefix, *plan, *out;
    } const cases[] = {
        {"(555) 123-4567", "9", "", "95551234567"},
        {"555.123/4567", "", "", "5551234567"},
        {"123", "9", "", "123"},
        {"+12", "9", "", "+12"},
        {"(1) 2", "9", "", "12"},
        {"+4930123456", "00", "", "004930123456"},
        {"+49 (30) 123", "", "", "+4930123"},
        // Only a leading "+" goes, and only when a prefix is put in front.
        {"1+234", "9", "", "1+234"},
        // Names are not phone numbers: no clean-up, no prefix.
        {"alice.smith", "9", "", "alice.smith"},
        {"*72#", "9", "", "9*72#"},
        // The prefix comes before the dial plan sees the number.
        {"555 1234", "9", "<9:8>x.", "85551234"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TransformDialNumber(S(c.number), S(c.prefix), S(c.plan)), S(c.out)) << c.number;
}

TEST(DialPlan, AppliesRulesTable)
{
    struct Case
    {
        const char *plan, *number, *out;
    } const cases[] = {
        // Strip a leading 9 from eight digits, add a 1 to ten digits, nothing else.
        {"(<9:>xxxxxxx|<:1>xxxxxxxxxx)", "91234567", "1234567"},
        {"(<9:>xxxxxxx|<:1>xxxxxxxxxx)", "5551234567", "15551234567"},
        {"(<9:>xxxxxxx|<:1>xxxxxxxxxx)", "123", ""},
        {"(<9:>xxxxxxx|<:1>xxxxxxxxxx)", "81234567", ""},
        // "." repeats the preceding element, zero times included.
        {"xxxx.", "123", "123"},
        {"xxxx.", "12345678", "12345678"},
        {"xxxx.", "12", ""},
        {"XX", "ab", "ab"},
        // A rule the engine rejects is skipped; the next one still applies.
        {"*12", "512", ""},
        {"<[:>x|x.", "55", "55"},
        {"{12|x.", "123", "123"},
        // The first matching rule wins; empty rules are skipped.
        {"||<0:00>x.|x.", "012", "0012"},
        // Regular-expression characters keep their meaning; matching is case-sensitive.
        {"[2-4]xx", "234", "234"},
        {"[2-4]xx", "534", ""},
        {"[^0]xx", "012", ""},
        {"\\*xx", "*12", "*12"},
        {"1?2", "2", "2"},
        {"12+", "1222", "1222"},
        {"ab", "AB", ""},
        {"#x#", "#5#", "#5#"},
        // "$" is the end of the number, not before a final line break.
        {"xx$", "12\n", ""},
        // A plain group keeps the groups' numbering of replacements.
        {"xx(<9:>)?x", "1293", "123"},
        {"xx(<9:>)?x", "123", "123"},
        // Blanks and parentheses around the whole plan are not part of its rules.
        {" (12) ", "12", "12"},
        // Several replacements, in the order the groups open.
        {"<00:+><49:DE>x.", "004930", "+DE30"},
        {"<1:>x<2:>x", "1a2b", "ab"},
        // A replacement with an empty match before it inserts text.
        {"<:+>x.", "49", "+49"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ApplyDialPlan(S(c.number), S(c.plan)), S(c.out)) << c.plan << " / " << c.number;
}

// Groups the rule's text cannot replace must never reach past the replacements
// or the number, whatever the pattern makes of them.
TEST(DialPlan, GroupsWithoutMatchOrReplacementStayInRange)
{
    struct Case
    {
        const char *plan, *number, *out;
    } const cases[] = {
        // The optional group takes no part in the match: nothing is replaced.
        {"<\\+:00>?x.", "4930", "4930"},
        {"<\\+:00>?x.", "+4930", "004930"},
        // A brace group written directly is a group without a replacement of its
        // own: it takes the first replacement, and the group after it keeps its text.
        {"{1}<2:3>x", "12a", "32a"},
        {"{1}{2}x", "12a", "12a"},
        // Groups inside a group already replaced are passed over.
        {"{{9}1}x.<:A><:B><:C>", "915", "A5C"},
        {"{9{1}}<2:7>x.", "912345", "72345"},
        // A group past the last replacement that took no part in the match.
        {"<1:a>{x}?", "1", "a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ApplyDialPlan(S(c.number), S(c.plan)), S(c.out)) << c.plan << " / " << c.number;
}

TEST(DialPlan, CutsLongNumbersBeforeMatching)
{
    const QString longNumber(100000, u'5');
    const QString out = ApplyDialPlan(longNumber, S("x."));
    EXPECT_EQ(out, QString(kDialPlanMaxNumberLength, u'5'));
    EXPECT_EQ(ApplyDialPlan(longNumber, S("<5:6>x.")).size(), kDialPlanMaxNumberLength);
    // A pattern that backtracks badly ends (no match) instead of hanging.
    EXPECT_EQ(ApplyDialPlan(QString(200, u'5') + u'!', S("{{x.}.}.5")), QString());
}

TEST(DialPlan, CompilesToQRegularExpression)
{
    const auto rule = CompileDialPlanRule(S("<9:>x<+:00>[1-3]."));
    EXPECT_FALSE(rule); // "+" has nothing to repeat

    const auto ok = CompileDialPlanRule(S("<9:>xx.<0:1>"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->replacements, QStringList({QString(), S("1")}));
    const QRegularExpression re(ok->expression);
    ASSERT_TRUE(re.isValid()) << ok->expression.toStdString();
    EXPECT_EQ(re.captureCount(), 2);
    EXPECT_TRUE(re.match(S("91230")).hasMatch());
    EXPECT_FALSE(re.match(S("8123")).hasMatch());

    // An element never closed drops the rest of the rule.
    const auto open = CompileDialPlanRule(S("12<3:4"));
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->replacements.isEmpty());
    EXPECT_TRUE(QRegularExpression(open->expression).match(S("12")).hasMatch());
    // An element without ":" is matched as written; an empty one adds nothing.
    const auto plain = CompileDialPlanRule(S("<12><>3"));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(QRegularExpression(plain->expression).match(S("123")).hasMatch());
    EXPECT_EQ(QRegularExpression(plain->expression).captureCount(), 0);
}

TEST(DialPlan, TranslatesRepeatsOfRepeats)
{
    // "x." after a repeat gives two quantifiers in a row: they count as one
    // greedy repeat, never as PCRE's lazy or possessive forms.
    struct Case
    {
        const char *pattern, *expected;
    } const cases[] = {
        {"a**", "a*"}, {"a*?", "a*"}, {"a+?", "a*"}, {"a?+", "a*"}, {"a++", "a+"}, {"a??", "a?"},
        {"a?*", "a*"}, {"{a}+*", "(a)*"}, {"(a)", "(?:a)"}, {"a$", "a\\z"}, {"-", "\\-"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TranslateDialPattern(S(c.pattern)).value_or(S("<error>")), S(c.expected)) << c.pattern;
    for (const char *bad : {"*", "(*)", "^*", "{a", "a}", "(a}", "[", "[]", "a\\", "[a\\"})
        EXPECT_FALSE(TranslateDialPattern(S(bad))) << bad;
}

TEST(DialPlan, LooksLikePhoneNumberTable)
{
    struct Case
    {
        const char *text;
        bool phone;
    } const cases[] = {
        {"", true},           {"*72#", true},      {"+1 (555) 123-4567", true}, {"030/1234.56", true},
        {"##002#", true},     {"alice", false},    {"123abc", false},           {"1+2", false},
        {"++1", false},       {"12_34", false},    {"\t12", false},             {"sip:100", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LooksLikePhoneNumber(S(c.text)), c.phone) << c.text;
}

TEST(DialPlan, WildcardMatchTable)
{
    struct Case
    {
        const char *pattern, *text, *allowed;
        bool match;
    } const cases[] = {
        {"555*", "555", "", true},
        {"555*", "5551234", "", true},
        {"555*", "55", "", false},
        {"*12", "5512", "", true},
        {"*12", "12", "", true},
        {"*12", "1312", "", false}, // no backtracking
        {"1?3", "123", "", true},
        {"1?3", "13", "", false},
        {"^+12", "+12", "", true},
        {"^+12", "12", "", true},
        {"12*", "1", "", false},
        {"1^2", "1", "", true},
        {"1^^2", "1", "", false},
        {"", "", "", true},
        {"", "1", "", false},
        {"*", "", "", true},
        {"*", "anything", "", true},
        {"100", "100", "", true},
        {"100", "1000", "", false},
        // With a character set, "*" and "?" only take characters from it.
        {"*", "123", "0123456789", true},
        {"*", "12a", "0123456789", false},
        {"1?3", "1a3", "0123456789", false},
        {"*5", "a5", "0123456789", false},
        {"^?12", "512", "0123456789", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WildcardMatch(S(c.pattern), S(c.text), S(c.allowed)), c.match)
            << c.pattern << " / " << c.text << " / " << c.allowed;
}
