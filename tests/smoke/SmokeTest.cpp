// Proves the set-up is real: the pjproject build has what the program needs,
// pjsua runs here, a real peer reaches it, and Qt shows windows offscreen.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <set>
#include <string>

#include <QLabel>
#include <QProcess>

#include "support/BarePjsua.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using namespace zt::test;

namespace {

// pjsua with the null sound device and nothing else.
class PjsuaFixture : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(InitBarePjsua()); }
    void TearDown() override { pjsua_destroy(); }
};

std::set<std::string> audioCodecs()
{
    pjsua_codec_info info[64];
    unsigned count = PJ_ARRAY_SIZE(info);
    pjsua_enum_codecs(info, &count);
    std::set<std::string> names;
    for (unsigned i = 0; i < count; ++i) {
        std::string id(info[i].codec_id.ptr, info[i].codec_id.slen);
        names.insert(id.substr(0, id.find('/')));
    }
    return names;
}

} // namespace

TEST_F(PjsuaFixture, AnswersSippOptionsOnLoopback)
{
    const quint16 port = AddLoopbackTransport();
    ASSERT_NE(port, 0);
    ASSERT_EQ(pjsua_start(), PJ_SUCCESS);

    SippPeer sipp;
    ASSERT_TRUE(sipp.run(QStringLiteral("options_uac.xml"), freeUdpPort(), port));
    // pjsua runs its own worker thread, so a plain wait is enough here.
    ASSERT_TRUE(sipp.waitForExit(20000)) << sipp.output().toStdString();
    EXPECT_EQ(sipp.exitCode(), 0) << sipp.output().toStdString();
    EXPECT_TRUE(sipp.messages().contains(QStringLiteral("SIP/2.0 200 OK")));
}

TEST_F(PjsuaFixture, ListsTheAudioAndVideoCodecs)
{
    ASSERT_EQ(pjsua_start(), PJ_SUCCESS);
    const auto audio = audioCodecs();
    for (const char *want : {"opus", "G722", "G729", "AMR", "AMR-WB", "GSM", "speex", "PCMU", "PCMA"})
        EXPECT_TRUE(audio.count(want)) << "missing audio codec " << want;

    pjsua_codec_info info[32];
    unsigned count = PJ_ARRAY_SIZE(info);
    ASSERT_EQ(pjsua_vid_enum_codecs(info, &count), PJ_SUCCESS);
    std::set<std::string> video;
    for (unsigned i = 0; i < count; ++i) {
        std::string id(info[i].codec_id.ptr, info[i].codec_id.slen);
        video.insert(id.substr(0, id.find('/')));
    }
    for (const char *want : {"H264", "VP8"})
        EXPECT_TRUE(video.count(want)) << "missing video codec " << want;
}

TEST_F(PjsuaFixture, HasTlsTransportAndSrtp)
{
    EXPECT_TRUE(PJSIP_HAS_TLS_TRANSPORT);
    EXPECT_TRUE(PJMEDIA_HAS_SRTP);
    // A TLS listener on loopback starts (the library makes its own key when none is given).
    EXPECT_NE(AddLoopbackTransport(nullptr, PJSIP_TRANSPORT_TLS), 0);

    pjmedia_srtp_crypto crypto[16];
    unsigned count = PJ_ARRAY_SIZE(crypto);
    ASSERT_EQ(pjmedia_srtp_enum_crypto(&count, crypto), PJ_SUCCESS);
    std::set<std::string> suites;
    for (unsigned i = 0; i < count; ++i)
        suites.emplace(crypto[i].name.ptr, crypto[i].name.slen);
    EXPECT_TRUE(suites.count("AES_CM_128_HMAC_SHA1_80"));
    EXPECT_TRUE(suites.count("AEAD_AES_256_GCM"));
}

TEST(QtSmoke, ShowsAWidgetOffscreen)
{
    QLabel label(QStringLiteral("ZUNTA Teb"));
    label.show();
    EXPECT_TRUE(waitFor([&] { return label.isVisible() && label.windowHandle() != nullptr; }, 2000));
    EXPECT_GT(label.sizeHint().width(), 0);
}

TEST(PeerSmoke, PjsuaSampleUaStartsAndQuits)
{
    PjsuaPeer peer;
    ASSERT_TRUE(peer.run(freeUdpPort())) << peer.output().toStdString();
    peer.send(QStringLiteral("q"));
    EXPECT_TRUE(peer.waitForExit(10000));
}
