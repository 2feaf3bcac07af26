/*
 * Encodes 16-bit audio into an MP3 file through a pjmedia port, calling LAME by function pointers
 * looked up at run time. Creating a port takes one use of the shared library record, sets up an
 * encoder and opens the file; each audio frame is then encoded and the finished bytes written.
 * Destroying the port flushes the encoder, completes the tag, closes the file and gives the use
 * back. The pointers are called without the lock, which works because a writer keeps its use until
 * its last encoder call.
 */
#include "engine/Mp3Writer.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include <dlfcn.h>

#include <lame/lame.h>


namespace {

constexpr const char *kThisFile = "mp3_writer.c";

// The encoder library, loaded while at least one writer uses it.
struct LameLibrary
{
    // Guards fileName, handle and users, and keeps a second writer from going on before the first
    // has resolved the pointers.
    std::mutex lock;
    QByteArray fileName = "libmp3lame.so.0";
    void *handle = nullptr;
    int users = 0;

    decltype(&lame_init) init = nullptr;
    decltype(&lame_set_in_samplerate) setInSamplerate = nullptr;
    decltype(&lame_set_num_channels) setNumChannels = nullptr;
    decltype(&lame_set_VBR) setVbr = nullptr;
    decltype(&lame_set_VBR_q) setVbrQ = nullptr;
    decltype(&lame_set_quality) setQuality = nullptr;
    decltype(&lame_set_bWriteVbrTag) setWriteVbrTag = nullptr;
    decltype(&lame_init_params) initParams = nullptr;
    decltype(&lame_encode_buffer) encode = nullptr;
    decltype(&lame_encode_buffer_interleaved) encodeInterleaved = nullptr;
    decltype(&lame_encode_flush) flush = nullptr;
    decltype(&lame_mp3_tags_fid) writeTags = nullptr;
    decltype(&lame_close) close = nullptr;
    decltype(&get_lame_version) version = nullptr;

    template <typename F>
    bool resolve(F &target, const char *name)
    {
        target = reinterpret_cast<F>(dlsym(handle, name));
        if (!target) {
            PJ_LOG(1, (kThisFile, "Unable to find %s in %s", name, fileName.constData()));
            return false;
        }
        return true;
    }

    // Takes one use of the library; only the first loads it. users becomes 1 only after every name
    // was found, so a failed attempt leaves it at 0 and the next call tries again. Each success
    // needs one release.
    bool acquire()
    {
        std::lock_guard guard(lock);
        if (users > 0) {
            ++users;
            return true;
        }
        handle = dlopen(fileName.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *error = dlerror();
            PJ_LOG(1, (kThisFile, "Unable to load %s: %s", fileName.constData(), error ? error : "unknown error"));
            return false;
        }
        const bool ok = resolve(init, "lame_init") && resolve(setInSamplerate, "lame_set_in_samplerate")
                        && resolve(setNumChannels, "lame_set_num_channels") && resolve(setVbr, "lame_set_VBR")
                        && resolve(setVbrQ, "lame_set_VBR_q") && resolve(setQuality, "lame_set_quality")
                        && resolve(setWriteVbrTag, "lame_set_bWriteVbrTag")
                        && resolve(initParams, "lame_init_params") && resolve(encode, "lame_encode_buffer")
                        && resolve(encodeInterleaved, "lame_encode_buffer_interleaved")
                        && resolve(flush, "lame_encode_flush") && resolve(writeTags, "lame_mp3_tags_fid")
                        && resolve(close, "lame_close") && resolve(version, "get_lame_version");
        if (!ok) {
            dlclose(handle);
            handle = nullptr;
            return false;
        }
        int major = 0;
        int minor = 0;
        // "3.100" is read as major 3 and minor 100.
        std::sscanf(version(), "%d.%d", &major, &minor);
        PJ_LOG(4, (kThisFile, "%s encoder v%d.%d loaded (%s)", "LAME", major, minor, fileName.constData()));
        users = 1;
        return true;
    }

    void release()
    {
        std::lock_guard guard(lock);
        if (users > 0 && --users == 0) {
            dlclose(handle);
            handle = nullptr;
        }
    }
};

LameLibrary lame;

struct Mp3Port
{
    pjmedia_port base; // first: the bridge sees a pjmedia_port
    pj_pool_t *pool;
    lame_global_flags *flags;
    FILE *file;
    unsigned channels;
    // A pointer because the port is zeroed pool memory on which no constructor or destructor runs;
    // finish deletes it.
    std::vector<unsigned char> *buffer;
};

// A count of 0 means the encoder kept the samples for later, a negative one is its error code;
// neither is written.
void writeBytes(Mp3Port *port, int count)
{
    if (count > 0 && port->file)
        std::fwrite(port->buffer->data(), 1, static_cast<size_t>(count), port->file);
}

pj_status_t putFrame(pjmedia_port *base, pjmedia_frame *frame)
{
    auto *port = reinterpret_cast<Mp3Port *>(base);
    if (frame->type != PJMEDIA_FRAME_TYPE_AUDIO || frame->size == 0 || !port->flags)
        return PJ_SUCCESS;
    // Samples per channel: a 3528-byte stereo frame gives 882, which needs 882 × 5 / 4 + 7200 =
    // 8302 bytes, so the initial 8192-byte buffer grows. A 320-byte mono frame gives 160 samples
    // and needs 7400 bytes, which fit.
    const int samples = static_cast<int>(frame->size / 2 / port->channels);
    // Worst case of the encoder: 1.25 × samples + 7200 bytes.
    const size_t need = static_cast<size_t>(samples) * 5 / 4 + 7200;
    if (port->buffer->size() < need)
        port->buffer->resize(need);
    auto *pcm = static_cast<short *>(frame->buf);
    int bytes = 0;
    // The interleaved call reads two samples per step, so mono uses the two-buffer call with the
    // same samples as left and right.
    if (port->channels == 2)
        bytes = lame.encodeInterleaved(port->flags, pcm, samples, port->buffer->data(),
                                       static_cast<int>(port->buffer->size()));
    else
        bytes = lame.encode(port->flags, pcm, pcm, samples, port->buffer->data(),
                            static_cast<int>(port->buffer->size()));
    writeBytes(port, bytes);
    return PJ_SUCCESS;
}

pj_status_t getFrame(pjmedia_port *, pjmedia_frame *frame)
{
    frame->type = PJMEDIA_FRAME_TYPE_NONE;
    frame->size = 0;
    return PJ_SUCCESS;
}

// The order matters: flush yields the last frames, writeTags then goes back to fill in the tag at
// the start of the file, and the library may be unloaded only after close. The cleared pointers
// make a second call harmless and let putFrame ignore later frames.
void finish(Mp3Port *port)
{
    if (port->flags) {
        if (port->buffer->size() < 7200)
            port->buffer->resize(7200);
        writeBytes(port, lame.flush(port->flags, port->buffer->data(), static_cast<int>(port->buffer->size())));
        if (port->file)
            lame.writeTags(port->flags, port->file);
        lame.close(port->flags);
        port->flags = nullptr;
        lame.release();
    }
    if (port->file) {
        std::fclose(port->file);
        port->file = nullptr;
    }
    delete port->buffer;
    port->buffer = nullptr;
}

// finish runs first because the port record itself lies in the pool.
pj_status_t onDestroy(pjmedia_port *base)
{
    auto *port = reinterpret_cast<Mp3Port *>(base);
    finish(port);
    // Without a group lock no bridge holds the port: the pool goes now.
    if (!base->grp_lock)
        pj_pool_release(port->pool);
    return PJ_SUCCESS;
}

} // namespace

// Takes effect at the next load; a library already in use stays until its last writer closes.
void SetMp3EncoderLibrary(const QByteArray &fileName)
{
    std::lock_guard guard(lame.lock);
    lame.fileName = fileName;
}

// Each failure undoes the earlier steps in reverse and leaves both outputs unset. The file is
// opened only after the encoder accepted its settings, so a refused format does not truncate an
// existing file.
pj_status_t CreateMp3WriterPort(const char *fileName, unsigned clockRate, unsigned channelCount,
                                unsigned samplesPerFrame, unsigned bitsPerSample, pjmedia_port **result,
                                pj_pool_t **resultPool)
{
    if (bitsPerSample != 16 || channelCount < 1 || channelCount > 2)
        return PJ_EINVAL;
    if (!lame.acquire())
        return PJ_ENOTFOUND;

    lame_global_flags *flags = lame.init();
    bool ok = flags != nullptr;
    if (ok) {
        lame.setInSamplerate(flags, static_cast<int>(clockRate));
        lame.setNumChannels(flags, static_cast<int>(channelCount));
        lame.setVbr(flags, vbr_default);
        lame.setVbrQ(flags, 2);
        lame.setQuality(flags, 2);
        // Reserves room at the start of the stream for the tag that finish fills in.
        lame.setWriteVbrTag(flags, 1);
        ok = lame.initParams(flags) >= 0;
    }
    if (!ok) {
        if (flags)
            lame.close(flags);
        lame.release();
        return PJ_EINVAL;
    }

    // The tag step also reads from the file, hence the "+"; "e" keeps the descriptor from being
    // inherited by programs started later.
    FILE *file = std::fopen(fileName, "w+be");
    if (!file) {
        // Read before the cleanup calls, which may change errno.
        const pj_status_t status = PJ_RETURN_OS_ERROR(errno);
        lame.close(flags);
        lame.release();
        return status;
    }

    pj_pool_t *pool = pjsua_pool_create("mp3writer", 1000, 1000);
    if (!pool) {
        std::fclose(file);
        lame.close(flags);
        lame.release();
        return PJ_ENOMEM;
    }
    auto *port = PJ_POOL_ZALLOC_T(pool, Mp3Port);
    port->pool = pool;
    port->flags = flags;
    port->file = file;
    port->channels = channelCount;
    port->buffer = new std::vector<unsigned char>(8192);
    pj_str_t name = pj_str(const_cast<char *>("mp3writer"));
    pjmedia_port_info_init(&port->base.info, &name, PJMEDIA_SIG_CLASS_PORT_AUD('M', 'P'), clockRate, channelCount,
                           bitsPerSample, samplesPerFrame);
    port->base.put_frame = &putFrame;
    port->base.get_frame = &getFrame;
    port->base.on_destroy = &onDestroy;
    *result = &port->base;
    *resultPool = pool;
    return PJ_SUCCESS;
}
