/*
 * Covers the way from a configured command template to a running program: placeholders are filled
 * from account and call, the command line is split, and the program is started with the caller's
 * text as last argument. Small shell scripts stand in for the programs and store the arguments
 * they received, which readArgs turns back into a list. The tests that start programs rely on
 * RunCommand waiting for the end of the program before the stored arguments are read.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

#include "core/CallEventCommand.h"
#include "support/TestSupport.h"

using namespace zt::test;

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// The values are picked to show encoding: the server carries a port, and the password has an
// ampersand and a blank.
TemplateAccount activeAccount()
{
    TemplateAccount a;
    a.active = true;
    a.label = S("My Office");
    a.server = S("pbx.example.com:5070");
    a.domain = S("example.com");
    a.username = S("1001");
    a.password = S("p&ss w");
    return a;
}

// A program that writes its arguments, NUL-separated, to a file beside itself.
QString argvScript(const TempHome &home, const QString &name)
{
    // The list is written under another name and then renamed, so the .out file never appears half
    // written. NUL is the separator because an argument can hold blanks and line breaks but never
    // a NUL.
    const QString path = home.write(name,
                                    "#!/bin/sh\n"
                                    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.tmp\"\n"
                                    "mv \"$0.tmp\" \"$0.out\"\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QStringList readArgs(const QString &script)
{
    QByteArray bytes = readFile(script + QStringLiteral(".out"));
    QStringList out;
    // Each round takes the text up to the next NUL and removes both, so an empty argument is kept
    // as an empty entry. The loop depends on a NUL after every argument, the last one included,
    // which is what argvScript's printf writes.
    while (!bytes.isEmpty()) {
        const qsizetype nul = bytes.indexOf('\0');
        out.append(QString::fromUtf8(bytes.left(nul)));
        bytes.remove(0, nul + 1);
    }
    return out;
}

} // namespace

TEST(CallEventCommand, PercentEncodesBytes)
{
    struct Case
    {
        const char *in, *out;
    } const cases[] = {
        {"abcXYZ019", "abcXYZ019"},
        {"!'()*~", "!'()*~"},
        {" -._", "%20%2d%2e%5f"},
        {"a&b=c", "a%26b%3dc"},
        {"é", "%c3%a9"},
        {"%", "%25"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PercentEncode(QByteArray(c.in)), S(c.out)) << c.in;
    // The length is given because the data starts with a NUL, at which a plain C string would end.
    EXPECT_EQ(PercentEncode(QByteArray("\0\xff", 2)), S("%00%ff"));
    EXPECT_EQ(PercentEscapeByte(0x0a), S("%0a"));
}

TEST(CallEventCommand, ExpandsCallPlaceholders)
{
    CallEventValues call;
    call.finalDuration = 42;
    call.sipCallId = QByteArray("abc-123@host");
    call.incoming = true;
    call.remote = SipUriParts{S("John Doe"), S("john smith"), S("example.org:5060"), S(";user=phone"), QString()};

    // Remote values and the password come out percent-encoded, while the account's server keeps
    // its dots and colon. Names are case-sensitive, and an unknown name or an unclosed brace stays
    // as written.
    struct Case
    {
        const char *in, *out;
    } const cases[] = {
        {"{user}", "john%20smith"},
        {"{number}", "john%20smith"},
        {"{callerid}", "John%20Doe"},
        {"{name}", "John%20Doe"},
        {"{domain}", "example%2eorg%3a5060"},
        {"{duration}s", "42s"},
        {"{callid}", "abc%2d123%40host"},
        {"{direction}", "in"},
        {"{server} {extension}", "pbx.example.com:5070 1001"},
        {"{password}", "p%26ss%20w"},
        {"{md5_password}", "ad01b7205a72be28f9589727981fb301"},
        {"{user}/{user}", "john%20smith/john%20smith"},
        {"{usr} {User} {", "{usr} {User} {"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExpandCallEventCommand(S(c.in), activeAccount(), call), S(c.out)) << c.in;

    // Without a display name the caller id is the user.
    call.remote->name.clear();
    EXPECT_EQ(ExpandCallEventCommand(S("{callerid}|{name}"), activeAccount(), call), S("john%20smith|"));
    call.incoming = false;
    EXPECT_EQ(ExpandCallEventCommand(S("{direction}"), activeAccount(), call), S("out"));

    // The clock is read before and after the expansion, so the check holds even if a second passes
    // in between. Text that is not a number would convert to 0 and fail the first comparison.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const qint64 time = ExpandCallEventCommand(S("{time}"), activeAccount(), call).toLongLong();
    EXPECT_GE(time, before);
    EXPECT_LE(time, QDateTime::currentSecsSinceEpoch());
}

TEST(CallEventCommand, ExpandsWithoutAccountOrCall)
{
    const CallEventValues none;
    // An empty password gives an empty {md5_password}, not the hash of an empty string.
    EXPECT_EQ(ExpandCallEventCommand(S("{server}|{extension}|{password}|{md5_password}"), TemplateAccount{}, none),
              S("localhost|||"));
    // Without the remote party's parts its placeholders stay as written.
    EXPECT_EQ(ExpandCallEventCommand(S("{duration}|{callid}|{direction}|{user}|{number}|{callerid}"), TemplateAccount{},
                                     none),
              S("0|||{user}|{number}|{callerid}"));
    TemplateAccount noServer = activeAccount();
    noServer.server.clear();
    EXPECT_EQ(ExpandCallEventCommand(S("{server}"), noServer, none), S("localhost"));
}

TEST(CallEventCommand, ExpandsDirectoryUrls)
{
    const QString url = S("https://dir.example/{label}?s={server}&d={domain}&u={username}&p={password}&m={md5_password}"
                          "&v={version}");
    // Here {server} loses its port: pbx.example.com:5070 becomes pbx.example.com, unlike in the
    // call event command.
    EXPECT_EQ(ExpandDirectoryUrl(url, activeAccount()),
              S("https://dir.example/My%20Office?s=pbx.example.com&d=example%2ecom&u=1001&p=p%26ss%20w"
                "&m=ad01b7205a72be28f9589727981fb301&v=3.22.3"));
    EXPECT_EQ(ExpandDirectoryUrl(url, TemplateAccount{}), S("https://dir.example/?s=localhost&d=&u=&p=&m=&v=3.22.3"));
    EXPECT_FALSE(ExpandDirectoryUrl(S("{time}"), TemplateAccount{}).contains(u'{'));
}

TEST(CallEventCommand, SplitsTheConfiguredCommand)
{
    QString program, parameters;
    EXPECT_TRUE(SplitCommandLine(S("  \"/opt/My App/run\" -x \"a b\" c  "), program, parameters));
    EXPECT_EQ(program, S("/opt/My App/run"));
    EXPECT_EQ(parameters, S("-x a b c"));
    EXPECT_TRUE(SplitCommandLine(S("notify"), program, parameters));
    EXPECT_EQ(program, S("notify"));
    EXPECT_EQ(parameters, QString());
    EXPECT_FALSE(SplitCommandLine(S("   "), program, parameters));
    EXPECT_FALSE(SplitCommandLine(S("\"\" x"), program, parameters));
    // After the successful call program held "notify", so a failed split has to clear what the
    // caller passed in.
    EXPECT_TRUE(program.isEmpty() && parameters.isEmpty());
}

// The number from the network is always exactly one argument of the started
// program, whatever it holds.
TEST(CallEventCommand, TheArgumentArrivesAsOneArgument)
{
    TempHome home;
    const QString script = argvScript(home, S("dir with blank/print args"));
    // The path has blanks in both directory and file name, so it needs quotes to count as one
    // program.
    const QString quoted = u'"' + script + u'"';

    // Quotes and percent signs are dropped, and so are dashes at the start. Quotes must go before
    // the dashes are looked at: "\"-x" arrives as "x", not as "-x". Dashes further on stay, as in
    // "+1-555", and an empty text adds no argument at all.
    struct Case
    {
        const char *argument;
        QStringList received;
    } const cases[] = {
        {"100", {S("100")}},
        {"+49-30.1_2@h*#", {S("+49-30.1_2@h*#")}},
        {"John Smith", {S("John Smith")}},
        {"a\"b\" c", {S("ab c")}},
        {"1;reboot", {S("1;reboot")}},
        {"$(id) `id` $HOME", {S("$(id) `id` $HOME")}},
        // Never an option of the started program.
        {"-rf", {S("rf")}},
        {"--output=/etc/passwd", {S("output=/etc/passwd")}},
        {"\"-x", {S("x")}},
        {"+1-555", {S("+1-555")}},
        {"100%PATH%", {S("100PATH")}},
        {"a\\", {S("a\\")}},
        {"x > y | z & w", {S("x > y | z & w")}},
        {"ünï", {S("ünï")}},
        {"", {}},
    };
    for (const auto &c : cases) {
        // Without this, a run that wrote nothing would be judged by the previous case's output.
        QFile::remove(script + S(".out"));
        const HiddenProcessResult r = RunCommand(quoted, S(c.argument), 10000);
        ASSERT_TRUE(r.started) << c.argument;
        ASSERT_TRUE(r.exited) << c.argument;
        EXPECT_EQ(readArgs(script), c.received) << c.argument;
    }
}

TEST(CallEventCommand, ConfiguredParametersComeBeforeTheArgument)
{
    TempHome home;
    const QString script = argvScript(home, S("printargs"));
    // The path is used without quotes here, as this script's name has no blank. Each later run
    // replaces the .out file through the script's mv, so nothing needs removing in between.
    RunCommand(script + S(" --call in"), S("100"), 10000);
    EXPECT_EQ(readArgs(script), QStringList({S("--call"), S("in"), S("100")}));
    // A quoted parameter loses its quotes and reaches the program as separate words.
    RunCommand(script + S(" \"a b\" c"), S("100"), 10000);
    EXPECT_EQ(readArgs(script), QStringList({S("a"), S("b"), S("c"), S("100")}));
    // An escaped quote survives the first split and groups words again.
    RunCommand(script + S(" \\\"x y\\\""), S("1"), 10000);
    EXPECT_EQ(readArgs(script), QStringList({S("x y"), S("1")}));
}

TEST(CallEventCommand, TheWaitEndsAtTheLimit)
{
    QElapsedTimer clock;
    clock.start();
    const HiddenProcessResult r = RunCommand(S("sleep 30"), S(""), 300);
    // The limit is 300 ms against a sleep of 30 s, so staying under 2 s shows that the limit ended
    // the wait and not the program.
    EXPECT_LT(clock.elapsed(), 2000);
    // This has to be an ASSERT: kill takes zero and negative numbers as groups of processes, so
    // r.pid may be used only after a successful start.
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.exited);
    ::kill(r.pid, SIGKILL);
    // Signal 0 sends nothing and only asks whether the process exists. A killed child still exists
    // until its parent has collected its exit status, so ESRCH also shows that this was done.
    EXPECT_TRUE(waitFor([&] { return ::kill(r.pid, 0) != 0 && errno == ESRCH; }, 5000));
}

TEST(CallEventCommand, DocumentsAndUrlsOpenWithTheDesktopOpener)
{
    TempHome home;
    const QString opener = argvScript(home, S("bin/xdg-open"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(home.file(S("bin"))) + ':' + path);
    const QString document = home.write(S("notes.txt"), "hello");

    RunCommand(document, S("100"), 10000);
    // The opener gets the document alone; the call's argument "100" is not passed on.
    EXPECT_EQ(readArgs(opener), QStringList{document});
    QFile::remove(opener + S(".out"));
    RunCommand(S("https://crm.example.invalid/?n=100"), S("100 200"), 10000);
    EXPECT_EQ(readArgs(opener), QStringList{S("https://crm.example.invalid/?n=100")});
    QFile::remove(opener + S(".out"));
    EXPECT_FALSE(RunCommand(S("ftp://example.invalid/x"), S("1"), 10000).started);
    // The old output was removed above, so a file here could only come from the refused ftp link.
    EXPECT_FALSE(QFile::exists(opener + S(".out")));
    // The checks above are EXPECTs, which carry on after a failure, so PATH is restored in that
    // case too.
    qputenv("PATH", path);
}

// A filled-in template cannot gain arguments from what a caller sends: every
// remote value is percent-encoded before the command line is split.
TEST(CallEventCommand, RemoteValuesInATemplateStayOneArgumentEach)
{
    TempHome home;
    const QString script = argvScript(home, S("printargs"));
    CallEventValues call;
    call.sipCallId = QByteArray("id\" --evil x");
    call.remote = SipUriParts{S("\"Mallory\" ; rm"), S("1 \"2\" -x"), S("h $(id)"), QString(), QString()};
    const QString command =
        ExpandCallEventCommand(script + S(" {user} {name} {domain} {callid}"), TemplateAccount{}, call);
    // The template's values were encoded, so the user part 1 "2" -x is now 1%20%222%22%20%2dx,
    // with no blank or quote to split at and no dash to start an option. The last argument is
    // passed raw and only loses its quotes, giving 1 2 -x.
    RunCommand(command, S("1 \"2\" -x"), 10000);
    EXPECT_EQ(readArgs(script), QStringList({S("1%20%222%22%20%2dx"), S("%22Mallory%22%20%3b%20rm"),
                                             S("h%20%24(id)"), S("id%22%20%2d%2devil%20x"), S("1 2 -x")}));
}
