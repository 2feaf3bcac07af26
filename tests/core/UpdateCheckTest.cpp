// The update notice's answer: what is offered and what is not.
#include "core/UpdateCheck.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

// An answer has the address on its first line, the version on the second and notes after that.
// Each refused case is meant to break one condition, so a change to the parser shows which rule it
// touched.
TEST(UpdateCheck, AnswersAndWhatTheyOffer)
{
    // Versions compare by number, part by part: 3.22.10 is newer than 3.22.3 although it sorts
    // before it as text. Missing parts count as zero, which makes 3.22 older.
    const QString running = u"3.22.3"_s;
    // The host must be a subdomain of this name. Having the name at its start, before an @, or
    // after other letters without a dot between is not enough.
    const QString domain = u"zunta-teb.example"_s;
    const struct
    {
        const char *body;
        bool offered;
    } cases[] = {
        {"https://get.zunta-teb.example/teb.deb\n3.22.10\n", true},
        {"https://get.zunta-teb.example/teb.deb\r\n4\r\nNotes\r\n", true},   // 4.0.0.0
        {"https://get.zunta-teb.example/teb.deb\n3.22.3.1\n", true},
        {"https://get.zunta-teb.example/teb.deb\n3.22.3\n", false},           // equal
        {"https://get.zunta-teb.example/teb.deb\n3.22\n", false},             // 3.22.0.0: older
        {"https://get.zunta-teb.example/teb.deb\n3.21.99\n", false},
        {"https://get.zunta-teb.example/teb.deb\n4.0.0.0.1\n", false},        // five parts
        {"https://get.zunta-teb.example/teb.deb\n4.256\n", false},
        {"https://get.zunta-teb.example/teb.deb\n4.x\n", false},
        {"https://get.zunta-teb.example/teb.deb\n\n", false},
        {"https://get.zunta-teb.example/teb.deb\n9.0", false},                // no line feed after the version
        {"http://get.zunta-teb.example/teb.deb\n9.0\n", false},               // not secure
        {"https://zunta-teb.example/teb.deb\n9.0\n", false},                  // the bare domain
        {"https://get.zunta-teb.example.evil.test/teb.deb\n9.0\n", false},
        {"https://evil-zunta-teb.example/teb.deb\n9.0\n", false},
        {"https://get.zunta-teb.example@evil.test/teb.deb\n9.0\n", false},
        {"ftp://get.zunta-teb.example/teb.deb\n9.0\n", false},
        {"\nhttps://get.zunta-teb.example/\n9.0\n", false},
        {"<html>Not here</html>\n9.0\n", false},
        {"HTTPS://get.zunta-teb.example/teb.deb\n9.0\n", false},              // must begin with "http"
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseUpdateAnswer(200, c.body, running, domain).has_value(), c.offered) << c.body;
    // Only a 200 offers anything.
    EXPECT_FALSE(ParseUpdateAnswer(404, "https://get.zunta-teb.example/\n9.0\n", running, domain));
    EXPECT_FALSE(ParseUpdateAnswer(0, "https://get.zunta-teb.example/\n9.0\n", running, domain));
}

// Spaces and carriage returns around the address and version are dropped. The notes keep the line
// break between their lines but lose the blank ones at the end. The domain is given with a leading
// dot here and without one in the table above; both forms have to work.
TEST(UpdateCheck, OfferCarriesTheAddressAndUtf8Notes)
{
    const auto offer = ParseUpdateAnswer(
        200, "https://get.zunta-teb.example/teb-3.23.deb \r\n 3.23 \r\nNeu: Grüße für alle\r\nSecond line\r\n\r\n",
        u"3.22.3"_s, u".zunta-teb.example"_s);
    // Stops the test here when there is no offer, since the next lines reach into it.
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->url, u"https://get.zunta-teb.example/teb-3.23.deb"_s);
    EXPECT_EQ(offer->notes, u"Neu: Grüße für alle\r\nSecond line"_s);
}

TEST(UpdateCheck, VersionsAndTheNoticeAddress)
{
    // Each part fills one byte, the first on top: 3, 22, 3 and a missing fourth give 03 16 03 00.
    // Plain integer comparison then orders versions correctly.
    EXPECT_EQ(VersionNumber(u"3.22.3"_s), 0x03160300u);
    EXPECT_EQ(VersionNumber(u"4"_s), 0x04000000u);
    EXPECT_EQ(VersionNumber(u"255.255.255.255"_s), 0xFFFFFFFFu);
    // Refused are an empty text, an empty part, a fifth part, a sign, a letter, a part above 255
    // and a leading space. An answer may have spaces around its version, but this function doesn't
    // accept them.
    for (const char *bad : {"", "1..2", "1.2.3.4.5", "-1", "1.2a", "1000", " 1"})
        EXPECT_FALSE(VersionNumber(QString::fromLatin1(bad))) << bad;
    // The slash at the end must not be doubled in the address. Dots in the version are expected as
    // %2e and the space in the client name as %20. The test passes no version, so the expected
    // text has to follow the program's own.
    SetUpdateServer(u"http://127.0.0.1:8080/"_s);
    EXPECT_EQ(UpdateDescriptionUrl(), u"http://127.0.0.1:8080/softphone-update.txt?version=3%2e22%2e3&client=ZUNTA%20Teb"_s);
}
