// libavcodec, loaded when the library's video codecs first ask for it instead
// of at the program's start: with the dozens of encoder libraries behind it,
// it was the largest part of the dynamic linker's work before the window
// could show. The program is linked without it; the few codec functions the
// library calls are defined here and forward to the loaded library. Without
// one, they answer as a library without codecs would: no H.264 or H.263+,
// everything else works.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cerrno>
#include <mutex>

#include <QString>

#include "core/Log.h"
#include "core/RuntimeLibrary.h"

namespace {

struct Functions
{
    void (*init_packet)(AVPacket *) = nullptr;
    AVPacket *(*packet_alloc)() = nullptr;
    void (*packet_free)(AVPacket **) = nullptr;
    void (*packet_unref)(AVPacket *) = nullptr;
    AVCodecContext *(*alloc_context3)(const AVCodec *) = nullptr;
    int (*close)(AVCodecContext *) = nullptr;
    const AVCodec *(*find_decoder)(enum AVCodecID) = nullptr;
    const AVCodec *(*find_encoder)(enum AVCodecID) = nullptr;
    int (*open2)(AVCodecContext *, const AVCodec *, AVDictionary **) = nullptr;
    int (*receive_frame)(AVCodecContext *, AVFrame *) = nullptr;
    int (*receive_packet)(AVCodecContext *, AVPacket *) = nullptr;
    int (*send_frame)(AVCodecContext *, const AVFrame *) = nullptr;
    int (*send_packet)(AVCodecContext *, const AVPacket *) = nullptr;
};

// All or none: a library that lacks one of them is not used.
const Functions &codecs()
{
    static Functions loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        const char *const soname = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
        Functions &f = loaded;
        QString why;
        if (!LoadRuntimeLibrary(soname,
                                {Function("av_init_packet", f.init_packet), Function("av_packet_alloc", f.packet_alloc),
                                 Function("av_packet_free", f.packet_free),
                                 Function("av_packet_unref", f.packet_unref),
                                 Function("avcodec_alloc_context3", f.alloc_context3),
                                 Function("avcodec_close", f.close), Function("avcodec_find_decoder", f.find_decoder),
                                 Function("avcodec_find_encoder", f.find_encoder), Function("avcodec_open2", f.open2),
                                 Function("avcodec_receive_frame", f.receive_frame),
                                 Function("avcodec_receive_packet", f.receive_packet),
                                 Function("avcodec_send_frame", f.send_frame),
                                 Function("avcodec_send_packet", f.send_packet)},
                                &why))
            LogLine(QStringLiteral("mainDlg"), 1,
                    QStringLiteral("%1 cannot be used (%2): no H.264 or H.263+ video")
                        .arg(QString::fromLatin1(soname), why));
    });
    return loaded;
}

} // namespace

extern "C" {

void av_init_packet(AVPacket *pkt)
{
    if (codecs().init_packet)
        codecs().init_packet(pkt);
}

AVPacket *av_packet_alloc(void)
{
    return codecs().packet_alloc ? codecs().packet_alloc() : nullptr;
}

void av_packet_free(AVPacket **pkt)
{
    if (codecs().packet_free)
        codecs().packet_free(pkt);
}

void av_packet_unref(AVPacket *pkt)
{
    if (codecs().packet_unref)
        codecs().packet_unref(pkt);
}

AVCodecContext *avcodec_alloc_context3(const AVCodec *codec)
{
    return codecs().alloc_context3 ? codecs().alloc_context3(codec) : nullptr;
}

int avcodec_close(AVCodecContext *avctx)
{
    return codecs().close ? codecs().close(avctx) : 0;
}

const AVCodec *avcodec_find_decoder(enum AVCodecID id)
{
    return codecs().find_decoder ? codecs().find_decoder(id) : nullptr;
}

const AVCodec *avcodec_find_encoder(enum AVCodecID id)
{
    return codecs().find_encoder ? codecs().find_encoder(id) : nullptr;
}

int avcodec_open2(AVCodecContext *avctx, const AVCodec *codec, AVDictionary **options)
{
    return codecs().open2 ? codecs().open2(avctx, codec, options) : AVERROR(ENOSYS);
}

int avcodec_receive_frame(AVCodecContext *avctx, AVFrame *frame)
{
    return codecs().receive_frame ? codecs().receive_frame(avctx, frame) : AVERROR(ENOSYS);
}

int avcodec_receive_packet(AVCodecContext *avctx, AVPacket *avpkt)
{
    return codecs().receive_packet ? codecs().receive_packet(avctx, avpkt) : AVERROR(ENOSYS);
}

int avcodec_send_frame(AVCodecContext *avctx, const AVFrame *frame)
{
    return codecs().send_frame ? codecs().send_frame(avctx, frame) : AVERROR(ENOSYS);
}

int avcodec_send_packet(AVCodecContext *avctx, const AVPacket *avpkt)
{
    return codecs().send_packet ? codecs().send_packet(avctx, avpkt) : AVERROR(ENOSYS);
}
}
