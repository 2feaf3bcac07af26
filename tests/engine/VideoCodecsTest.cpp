// Video codec priorities and bit rates applied at the start.
#include <gtest/gtest.h>

#include <QHash>

#include "SipEngineFixture.h"

namespace {

// Priorities by codec name (the payload type after the "/" is the library's).
QHash<QString, int> videoPriorities()
{
    QHash<QString, int> result;
    // The count goes in as the room in the array and comes back as the number of codecs filled in.
    pjsua_codec_info info[32];
    unsigned count = PJ_ARRAY_SIZE(info);
    // A failure gives an empty table, which the test's check for VP8 then reports.
    if (pjsua_vid_enum_codecs(info, &count) != PJ_SUCCESS)
        return result;
    for (unsigned i = 0; i < count; ++i)
        result.insert(QString::fromUtf8(info[i].codec_id.ptr, info[i].codec_id.slen).section(u'/', 0, 0), info[i].priority);
    return result;
}

} // namespace

TEST_F(SipEngineFixture, VideoCodecsFollowTheirSwitchesThePreferenceAndTheBitRate)
{
    EngineConfig config = freePortConfig();
    config.videoCodec = QStringLiteral("VP8");
    config.videoVP8 = false;
    config.videoH263 = false;
    config.videoBitrate = 512;
    ASSERT_TRUE(start(config));
    const QHash<QString, int> priorities = videoPriorities();
    ASSERT_TRUE(priorities.contains(QStringLiteral("VP8"))) << priorities.keys().join(u' ').toStdString();
    EXPECT_EQ(priorities.value(QStringLiteral("VP8")), 0) << "switched off wins over the preference";
    // The default of 0 lets this pass where the library has no H263 at all. For H264 and VP9
    // below, a missing codec fails.
    EXPECT_EQ(priorities.value(QStringLiteral("H263-1998"), 0), 0);
    EXPECT_GT(priorities.value(QStringLiteral("H264")), 0);
    EXPECT_GT(priorities.value(QStringLiteral("VP9")), 0);

    for (const char *id : {"H264", "VP9"}) {
        pj_str_t codec = pj_str(const_cast<char *>(id));
        pjmedia_vid_codec_param param;
        ASSERT_EQ(pjsua_vid_codec_get_param(&codec, &param), PJ_SUCCESS) << id;
        // The setting is in kilobits per second and the library's in bits: 512 becomes 512000, for
        // the average and the maximum alike.
        EXPECT_EQ(param.enc_fmt.det.vid.avg_bps, 512000u) << id;
        EXPECT_EQ(param.enc_fmt.det.vid.max_bps, 512000u) << id;
    }
    // The settings are applied at the start, so the engine has to stop before the second set can
    // take effect.
    SipEngine::instance().Stop();

    config.videoCodec = QStringLiteral("VP9");
    config.videoVP8 = true;
    config.videoBitrate = 0;
    ASSERT_TRUE(start(config));
    const QHash<QString, int> preferred = videoPriorities();
    // Only the order matters here, not the values. If VP9 were missing, its value would read as 0
    // and the comparison would fail for the others.
    for (auto it = preferred.begin(); it != preferred.end(); ++it) {
        if (it.key() != u"VP9") {
            EXPECT_LT(it.value(), preferred.value(QStringLiteral("VP9"))) << it.key().toStdString();
        }
    }
}
