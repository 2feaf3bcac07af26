#include "core/Browser.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QList>

#include "core/Log.h"
#include "support/TestSupport.h"

using zt::test::readFile;
using zt::test::TempHome;
using zt::test::waitFor;

namespace {

QStringList &logged()
{
    // The list lives as long as the process, so a test that counts lines has to clear it first.
    static QStringList lines;
    return lines;
}

void recordLine(const QString &sender, int, const QString &text)
{
    logged().append(sender + QStringLiteral(": ") + text);
}

// Puts a stand-in for the desktop's opener first in PATH: it writes its
// arguments, one per line, to a file.
struct FakeOpener
{
    FakeOpener()
    {
        const QString script = home.write(QStringLiteral("bin/xdg-open"),
                                          "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n");
        // A search through PATH passes over files without execute permission, so without this the
        // desktop's real opener could be started.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        argsFile = script + QStringLiteral(".args");
        savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(home.file(QStringLiteral("bin"))) + ':' + savedPath);
    }
    ~FakeOpener() { qputenv("PATH", savedPath); }
    TempHome home;
    QString argsFile;
    QByteArray savedPath;
};

} // namespace

TEST(Browser, OnlyHttpHttpsAndMailtoAreBrowserUrls)
{
    const std::pair<const char *, bool> cases[] = {
        {"https://example.org/page?q=1", true},
        {"HTTP://example.org", true},
        {"mailto:someone@example.org", true},
        {"sip:100@example.org", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org", false},
        {"/usr/bin/xterm", false},
        {"-e evil", false},
        {"", false},
    };
    for (const auto &[url, expected] : cases)
        EXPECT_EQ(IsBrowserUrl(QString::fromLatin1(url)), expected) << url;
}

TEST(Browser, RefusedLinksAreLoggedWithoutTheirText)
{
    logged().clear();
    SetLogSink(&recordLine);
    FakeOpener opener;
    EXPECT_FALSE(OpenInBrowser(QStringLiteral("file:///home/user/secret-token")));
    EXPECT_FALSE(OpenInBrowser(QStringLiteral("not a link")));
    // The sink comes out before the checks, because a failing ASSERT_EQ leaves the test at once
    // and would keep it installed.
    SetLogSink(nullptr);
    ASSERT_EQ(logged().size(), 2);
    EXPECT_TRUE(logged()[0].startsWith(QStringLiteral("global: "))) << logged()[0].toStdString();
    EXPECT_TRUE(logged()[0].contains(QStringLiteral("\"file\"")));
    EXPECT_FALSE(logged()[0].contains(QStringLiteral("secret-token")));
    EXPECT_FALSE(QFile::exists(opener.argsFile)) << "the opener was not started";
}

TEST(Browser, AllowedLinksGoToTheOpenerAsOneArgument)
{
    FakeOpener opener;
    const QString url = QStringLiteral("https://example.org/a b;$(id)?x=\"1\"");
    ASSERT_TRUE(OpenInBrowser(url));
    // The shell creates the file before the first printf fills it, so existence alone is not
    // enough to wait for.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(opener.argsFile) && !readFile(opener.argsFile).isEmpty(); }));
    // A single line proves a single argument: a split at the blank would give two lines.
    EXPECT_EQ(readFile(opener.argsFile), url.toUtf8() + '\n');
}

TEST(Browser, HelpTopicsLieUnderTheHelpPage)
{
    EXPECT_EQ(HelpTopicUrl(QStringLiteral("BLF")), HelpSite() + QStringLiteral("/help#BLF"));
    EXPECT_TRUE(IsBrowserUrl(HelpTopicUrl(QStringLiteral("toggle"))));
}
