#pragma once

// The library's initialisation also starts the video devices (the SDL
// renderer connects to the X server and opens its input method, the camera
// driver probes /dev/video*) and the FFmpeg codecs (which load libavcodec and
// the dozens of libraries behind it): some 50-100 ms before any SIP transport
// listens. The link maps the library's calls of pjmedia_vid_dev_subsys_init
// and pjmedia_codec_ffmpeg_vid_init to wrappers here that, while a
// DeferVideoStart is alive, only note their arguments; StartDeferredVideo
// then makes the real calls, once the transports are up. The engine starts
// them before it counts as started, so every call, device list and codec
// setting sees them done.
//
// Threads: all on the thread that runs the library's initialisation.

class DeferVideoStart final
{
public:
    DeferVideoStart();
    ~DeferVideoStart();
    DeferVideoStart(const DeferVideoStart &) = delete;
    DeferVideoStart &operator=(const DeferVideoStart &) = delete;
};

// Runs what was noted; false when one of them failed (as the library's own
// initialisation would have failed). Nothing noted: true.
bool StartDeferredVideo();
