/*
 * Asks pjsua for its devices and codecs and copies the answers into Qt values that do not depend
 * on library memory. The list functions share one pattern: return an empty result if the engine is
 * not running, hand over a fixed array with its capacity in count, then read only the count
 * entries the library filled in.
 */
#include "engine/MediaLists.h"

#include <pjsua-lib/pjsua.h>

#include "engine/EngineState.h"

namespace {

bool running()
{
    return engineState().sipStarted.load();
}

// Goes by slen because a pj_str_t need not end with a zero byte.
QString fromPj(const pj_str_t &s)
{
    return QString::fromUtf8(s.ptr, static_cast<qsizetype>(s.slen));
}

} // namespace

QList<SoundDeviceInfo> EnumSoundDevices()
{
    QList<SoundDeviceInfo> result;
    if (!running())
        return result;
    // Static keeps 128 records off the stack; all calls share the array, so two threads must not
    // enumerate at once.
    static pjmedia_aud_dev_info devices[128];
    unsigned count = PJ_ARRAY_SIZE(devices);
    if (pjsua_enum_aud_devs(devices, &count) != PJ_SUCCESS)
        return result;
    for (unsigned i = 0; i < count; ++i)
        result.append({QString::fromUtf8(devices[i].name), devices[i].input_count > 0, devices[i].output_count > 0});
    return result;
}

QStringList EnumVideoCaptureDevices()
{
    QStringList result;
    if (!running())
        return result;
    pjmedia_vid_dev_info devices[16];
    unsigned count = PJ_ARRAY_SIZE(devices);
    if (pjsua_vid_enum_devs(devices, &count) != PJ_SUCCESS)
        return result;
    for (unsigned i = 0; i < count; ++i) {
        const pjmedia_vid_dev_info &dev = devices[i];
        if (dev.fmt_cnt > 0 && (dev.dir == PJMEDIA_DIR_CAPTURE || dev.dir == PJMEDIA_DIR_CAPTURE_PLAYBACK))
            result << QString::fromUtf8(dev.name);
    }
    return result;
}

QList<AudioCodecInfo> EnumAudioCodecs()
{
    QList<AudioCodecInfo> result;
    if (!running())
        return result;
    pjsua_codec_info info[32];
    unsigned count = PJ_ARRAY_SIZE(info);
    if (pjsua_enum_codecs(info, &count) != PJ_SUCCESS)
        return result;
    for (unsigned i = 0; i < count; ++i)
        result.append({fromPj(info[i].codec_id), info[i].priority});
    return result;
}

QStringList EnumVideoCodecs()
{
    QStringList result;
    if (!running())
        return result;
    pjsua_codec_info info[32];
    unsigned count = PJ_ARRAY_SIZE(info);
    if (pjsua_vid_enum_codecs(info, &count) != PJ_SUCCESS)
        return result;
    for (unsigned i = 0; i < count; ++i)
        result << fromPj(info[i].codec_id);
    return result;
}

int H264DefaultBitrateKbps()
{
    if (!running())
        return 0;
    pj_str_t id = pj_str(const_cast<char *>("H264"));
    pjmedia_vid_codec_param param;
    if (pjsua_vid_codec_get_param(&id, &param) != PJ_SUCCESS)
        return 0;
    // The library counts in bit/s: 256000 gives 256, and a remainder is cut off.
    return static_cast<int>(param.enc_fmt.det.vid.max_bps / 1000);
}
