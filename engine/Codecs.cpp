/*
 * Brings the library's codec priorities and parameters in line with the configuration, for audio
 * and video separately, and does nothing while the engine is stopped. Audio works by exclusion:
 * the codecs found are disabled first, then those in the configured list get falling priorities in
 * list order. On the way the caller's list of codec names can be matched to what the library
 * offers. Video starts from the library's own state and changes the preferred codec, those
 * switched off and the bit rates.
 */
#include "engine/Codecs.h"

#include <cstring>

#include "core/Log.h"
#include "engine/EngineState.h"

namespace {

QString fromPj(const pj_str_t &s)
{
    return QString::fromUtf8(s.ptr, static_cast<qsizetype>(s.slen));
}

// The result borrows the array's memory, so the array must outlive it and stay unchanged.
pj_str_t toPj(QByteArray &bytes)
{
    return pj_str(bytes.data());
}

// Taken by value because pj_str needs writable memory. Only the success of the query matters; the
// parameters are thrown away.
bool codecKnown(QByteArray id)
{
    pjmedia_codec_param param;
    pj_str_t str = toPj(id);
    return pjsua_codec_get_param(&str, &param) == PJ_SUCCESS;
}

// Writable arrays with static lifetime: pj_str takes a char pointer, and the parameter list stores
// these pointers rather than the text.
char kStereo[] = "stereo";
char kOne[] = "1";
char k96000[] = "96000";
char kMaxAverageBitrate[] = "maxaveragebitrate";

// Works on the decoder's parameters, which tell the remote side what this side wants to receive.
// Existing entries are overwritten and missing ones appended, so no name appears twice: a list of
// two with neither name ends with four.
void applyOpusStereo(pj_str_t &id)
{
    pjmedia_codec_param param;
    if (pjsua_codec_get_param(&id, &param) != PJ_SUCCESS)
        return;
    pjmedia_codec_fmtp &fmtp = param.setting.dec_fmtp;
    bool haveStereo = false;
    bool haveBitrate = false;
    for (unsigned i = 0; i < fmtp.cnt; ++i) {
        if (pj_stricmp2(&fmtp.param[i].name, "maxaveragebitrate") == 0) {
            fmtp.param[i].val = pj_str(k96000);
            haveBitrate = true;
        }
        if (pj_stricmp2(&fmtp.param[i].name, "stereo") == 0) {
            fmtp.param[i].val = pj_str(kOne);
            haveStereo = true;
        }
    }
    // The library announces no bit rate of its own by default: the stereo
    // rate is announced all the same.
    if (!haveBitrate && fmtp.cnt < PJMEDIA_CODEC_MAX_FMTP_CNT) {
        fmtp.param[fmtp.cnt].name = pj_str(kMaxAverageBitrate);
        fmtp.param[fmtp.cnt].val = pj_str(k96000);
        ++fmtp.cnt;
    }
    // A full parameter list has no room for "stereo": then it is not announced.
    if (!haveStereo && fmtp.cnt < PJMEDIA_CODEC_MAX_FMTP_CNT) {
        fmtp.param[fmtp.cnt].name = pj_str(kStereo);
        fmtp.param[fmtp.cnt].val = pj_str(kOne);
        ++fmtp.cnt;
    }
    param.info.avg_bps = 96000;
    param.info.max_bps = 96000;
    pjsua_codec_set_param(&id, &param);
}

} // namespace

// Accepts tokens with at least two slashes, not counting one at the very start. In "opus/48000/2"
// they are at 4 and 10, so it passes; "PCMA/8000" has no second one and fails.
bool IsCodecToken(const QString &token)
{
    const qsizetype first = token.indexOf(QLatin1Char('/'), 1);
    return first > 0 && token.indexOf(QLatin1Char('/'), first + 1) > first;
}

void ApplyAudioCodecs(const EngineConfig &config, CodecNameList *codecNames)
{
    if (!engineState().sipStarted.load())
        return;
    LogLine(QStringLiteral("mainDlg"), 3, QStringLiteral("Set audio codecs"));
    // Leaves before anything is disabled: an empty list keeps the library's own priorities instead
    // of leaving no codec at all.
    if (config.audioCodecs.isEmpty())
        return;

    pjsua_codec_info info[32];
    unsigned count = PJ_ARRAY_SIZE(info);
    if (pjsua_enum_codecs(info, &count) == PJ_SUCCESS) {
        for (unsigned i = 0; i < count; ++i) {
            pjsua_codec_set_priority(&info[i].codec_id, PJMEDIA_CODEC_PRIO_DISABLED);
            if (!codecNames)
                continue;
            const QString id = fromPj(info[i].codec_id);
            bool listed = false;
            for (const auto &entry : std::as_const(*codecNames)) {
                if (entry.first == id || entry.second == id) {
                    listed = true;
                    break;
                }
            }
            // A codec new to the list shows its id with a tilde, such as "opus/48000/2~".
            if (!listed)
                codecNames->append({id, id + QLatin1Char('~')});
        }
    }
    if (codecNames) {
        // Drops entries the library does not have. Going from the end keeps the indexes still to
        // be visited valid after a removal.
        for (qsizetype i = codecNames->size() - 1; i >= 0; --i) {
            if (!codecKnown(codecNames->at(i).first.toUtf8()))
                codecNames->removeAt(i);
        }
    }

    int priority = 128;
    const QStringList tokens = config.audioCodecs.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &token : tokens) {
        // A token uses up its priority even if it is skipped below. With three tokens and a bad
        // second one, the others get 128 and 126, so the order holds.
        const int current = priority--;
        if (!IsCodecToken(token))
            continue;
        QByteArray bytes = token.toUtf8();
        pj_str_t id = toPj(bytes);
        pjmedia_codec_param param;
        if (pjsua_codec_get_param(&id, &param) != PJ_SUCCESS)
            continue;
        if (config.opusStereo && token == u"opus/48000/2")
            applyOpusStereo(id);
        // Zero is the disabled priority. The 130th token would reach -1, which the cast would turn
        // into 255, the highest; the lower bound prevents that.
        pjsua_codec_set_priority(&id, static_cast<pj_uint8_t>(std::max(current, 0)));
    }
}

void ApplyVideoCodecs(const EngineConfig &config)
{
    if (!engineState().sipStarted.load())
        return;
    LogLine(QStringLiteral("mainDlg"), 3, QStringLiteral("Set video codecs"));
    if (!config.videoCodec.isEmpty()) {
        QByteArray bytes = config.videoCodec.toUtf8();
        pj_str_t id = toPj(bytes);
        // The highest priority puts this codec first. The switches below are applied afterwards,
        // so one that is switched off there ends up disabled all the same.
        pjsua_vid_codec_set_priority(&id, 255);
    }
    const struct
    {
        const char *id;
        bool on;
    } codecs[] = {{"H264", config.videoH264},
                  {"H263-1998", config.videoH263},
                  {"VP8", config.videoVP8},
                  {"VP9", config.videoVP9}};
    // By name: the payload types behind them are the library's own choice.
    for (const auto &codec : codecs) {
        QByteArray bytes(codec.id);
        pj_str_t id = toPj(bytes);
        if (!codec.on) {
            pjsua_vid_codec_set_priority(&id, PJMEDIA_CODEC_PRIO_DISABLED);
            continue;
        }
        // Zero keeps the library's own bit rates.
        if (config.videoBitrate == 0)
            continue;
        pjmedia_vid_codec_param param;
        if (pjsua_vid_codec_get_param(&id, &param) != PJ_SUCCESS)
            continue;
        // The setting is in kbit/s, the library wants bit/s: 512 becomes 512000, used as both
        // average and maximum.
        const pj_uint32_t bps = static_cast<pj_uint32_t>(config.videoBitrate) * 1000u;
        param.enc_fmt.det.vid.avg_bps = bps;
        param.enc_fmt.det.vid.max_bps = bps;
        pjsua_vid_codec_set_param(&id, &param);
    }
}
