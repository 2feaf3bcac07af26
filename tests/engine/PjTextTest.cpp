/*
 * Checks the wording the engine shows for a pjsip status code and the conversions between Qt
 * strings and the library's UTF-8 strings. The fixture's tests need a running pjsua, whose
 * registered error texts feed StatusText, and the shared sipStarted flag, which StatusText
 * consults before it looks at the code. Translation comes from a language pack that is also
 * process-wide, so both are put back after each test. The conversion test needs neither and runs
 * without the fixture.
 */
#include "engine/PjText.h"

#include <cerrno>
#include <cstdlib>

#include <gtest/gtest.h>

#include "core/LangPack.h"
#include "engine/EngineState.h"
#include "support/TestSupport.h"
#include "support/BarePjsua.h"

using zt::test::TempHome;

namespace {

// pjsua created and initialised with the null sound device, so that the
// SIP library's own status texts are registered.
class PjTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failure here skips the test body, but gtest still runs TearDown.
        ASSERT_TRUE(zt::test::InitBarePjsua());
        engineState().sipStarted = true;
    }
    void TearDown() override
    {
        engineState().sipStarted = false;
        // Without this, a loaded pack would translate the English texts that later tests expect.
        FreeLanguagePack();
        pjsua_destroy();
    }
};

} // namespace

TEST_F(PjTextTest, StatusTextTable)
{
    // Several codes can share one friendly text, while the rest show the library's own text with
    // its trailing name cut off.
    const std::pair<pj_status_t, const char *> cases[] = {
        {PJSIP_EINVALIDURI, "Invalid Number"},
        {PJSIP_EINVALIDREQURI, "Invalid Number"},
        {PJSIP_EAUTHACCNOTFOUND, "Account or credentials not found."},
        {PJSIP_EAUTHACCDISABLED, "Account or credentials not found."},
        {PJ_ERRNO_START_SYS + 10051, "Unable to connect to remote server."},
        {PJ_STATUS_FROM_OS(ENETUNREACH), "Unable to connect to remote server."},
        // The library's texts end with their name in parentheses.
        {PJ_ETIMEDOUT, "Operation timed out"},
        {PJSIP_ENOTINITIALIZED, "SIP object is not initialized."},
        {PJ_ENOMEM, "Not enough memory"},
    };
    for (const auto &[status, text] : cases)
        EXPECT_EQ(StatusText(status), QString::fromLatin1(text)) << status;
    // Texts without a name keep all of it (an OS text has none).
    const QString os = StatusText(PJ_STATUS_FROM_OS(ENOENT));
    EXPECT_FALSE(os.isEmpty());
    EXPECT_FALSE(os.endsWith(u')')) << os.toStdString();
}

TEST_F(PjTextTest, StatusTextIsTranslatedAndReportsAStoppedEngine)
{
    TempHome home;
    // A bracketed line holds the English text and the next line its translation. The second key
    // has no parenthesised name, so it matches only if the name is cut off before the lookup.
    ASSERT_EQ(LoadLanguagePack(home.write(QStringLiteral("langpack_x.txt"),
                                          "Language Pack\n[Invalid Number]\nFalsche Nummer\n"
                                          "[Operation timed out]\nZeit abgelaufen\n")),
              0);
    EXPECT_EQ(StatusText(PJSIP_EINVALIDURI), QStringLiteral("Falsche Nummer"));
    EXPECT_EQ(StatusText(PJ_ETIMEDOUT), QStringLiteral("Zeit abgelaufen"));
    engineState().sipStarted = false;
    // The stopped state wins over any code, even PJ_SUCCESS, and over the pack's entries for two
    // of them.
    for (const pj_status_t status : {pj_status_t(PJ_SUCCESS), pj_status_t(PJSIP_EINVALIDURI), pj_status_t(PJ_ETIMEDOUT)})
        EXPECT_EQ(StatusText(status), QStringLiteral("Softphone is not initialized. Check your settings."));
}

TEST(PjText, ConversionsKeepEveryCharacter)
{
    // The emoji takes two UTF-16 units and four UTF-8 bytes; 300 euro signs make 900 bytes, so
    // neither a split pair nor a short buffer goes unnoticed.
    const QString texts[] = {QString(), QStringLiteral("plain"), QStringLiteral(u"Zoë – 日本 ☎"),
                             QStringLiteral(u"\U0001F4DE emoji"), QString(300, QChar(0x20AC))};
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QByteArray utf8 = Utf8FromWide(text);
        EXPECT_EQ(WideFromUtf8(utf8.constData()), text);
        EXPECT_EQ(StringFromPj(PjStrView(utf8)), text);

        // The caller owns this buffer and releases it with free. It is non-null even for a null
        // QString, and a terminator follows the slen counted bytes.
        pj_str_t owned = PjStrFromWide(text);
        ASSERT_NE(owned.ptr, nullptr);
        EXPECT_EQ(QByteArray(owned.ptr, owned.slen), utf8);
        EXPECT_EQ(owned.ptr[owned.slen], '\0');
        std::free(owned.ptr);

        char *dup = Utf8DupFromWide(text);
        ASSERT_NE(dup, nullptr);
        EXPECT_EQ(QByteArray(dup), utf8);
        std::free(dup);
    }
    EXPECT_EQ(WideFromUtf8(nullptr), QString());
    EXPECT_EQ(StringFromPj(pj_str_t{nullptr, 0}), QString());
    // Not UTF-8: the system's 8-bit text.
    const QByteArray latin("Z\xfcrich");
    // A lone 0xFC cannot occur in UTF-8, so the 8-bit reading applies; the next check shows that
    // valid UTF-8 is still read as such with the same argument.
    EXPECT_EQ(StringFromPj(PjStrView(latin), false), QStringLiteral(u"Zürich"));
    EXPECT_EQ(StringFromPj(PjStrView(QByteArray("Z\xc3\xbcrich")), false), QStringLiteral(u"Zürich"));
}
