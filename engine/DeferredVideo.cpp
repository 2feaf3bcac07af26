/*
 * Holds back two library initialisation calls and replays them later from one file-wide record of
 * flags and arguments. The guard's constructor clears that record, while its destructor only ends
 * the deferring, so the notes outlive the guard until StartDeferredVideo consumes them.
 */
#include "engine/DeferredVideo.h"

#include <pjmedia-codec/ffmpeg_vid_codecs.h>
#include <pjmedia-videodev/videodev.h>

namespace {

struct Pending
{
    bool deferring = false;
    bool devices = false;
    pj_pool_factory *devicesPool = nullptr;
    bool codecs = false;
    pjmedia_vid_codec_mgr *codecManager = nullptr;
    pj_pool_factory *codecsPool = nullptr;
};

Pending pending;

} // namespace

extern "C" {
pj_status_t __real_pjmedia_vid_dev_subsys_init(pj_pool_factory *pf);
pj_status_t __real_pjmedia_codec_ffmpeg_vid_init(pjmedia_vid_codec_mgr *mgr, pj_pool_factory *pf);

pj_status_t __wrap_pjmedia_vid_dev_subsys_init(pj_pool_factory *pf)
{
    if (!pending.deferring)
        return __real_pjmedia_vid_dev_subsys_init(pf);
    // Success is reported before any device is started, so a real failure shows only in
    // StartDeferredVideo.
    pending.devices = true;
    pending.devicesPool = pf;
    return PJ_SUCCESS;
}

pj_status_t __wrap_pjmedia_codec_ffmpeg_vid_init(pjmedia_vid_codec_mgr *mgr, pj_pool_factory *pf)
{
    if (!pending.deferring)
        return __real_pjmedia_codec_ffmpeg_vid_init(mgr, pf);
    pending.codecs = true;
    pending.codecManager = mgr;
    pending.codecsPool = pf;
    return PJ_SUCCESS;
}
}

DeferVideoStart::DeferVideoStart()
{
    pending = Pending{};
    pending.deferring = true;
}

DeferVideoStart::~DeferVideoStart()
{
    pending.deferring = false;
}

bool StartDeferredVideo()
{
    // Copied and cleared before the real calls: a second run finds nothing noted and returns true,
    // and a failed run is not repeated.
    const Pending now = pending;
    pending = Pending{};
    // The library registers the codecs first, as its own initialisation does.
    if (now.codecs && __real_pjmedia_codec_ffmpeg_vid_init(now.codecManager, now.codecsPool) != PJ_SUCCESS)
        return false;
    return !now.devices || __real_pjmedia_vid_dev_subsys_init(now.devicesPool) == PJ_SUCCESS;
}
