#include "engine/SrtpCrypto.h"

#include <mutex>
#include <thread>

#include <dlfcn.h>

namespace {

// What libsrtp itself asks for: no databases, nothing written.
constexpr unsigned kNssInitReadOnly = 0x1;
constexpr unsigned kNssInitNoCertDb = 0x2;
constexpr unsigned kNssInitNoModDb = 0x4;
constexpr unsigned kNssInitForceOpen = 0x8;
constexpr unsigned kNssInitOptimizeSpace = 0x20;

using NssInitContext = void *(*)(const char *, const char *, const char *, const char *, void *, unsigned);

struct Opener
{
    std::once_flag once;
    std::thread thread;
    ~Opener()
    {
        if (thread.joinable())
            thread.join();
    }
};

Opener &opener()
{
    static Opener o;
    return o;
}

void openContext()
{
    // NSS is in the process only as the SRTP library's own dependency; looked
    // up, not linked, so that a build on another crypto library loads nothing.
    const auto init = reinterpret_cast<NssInitContext>(dlsym(RTLD_DEFAULT, "NSS_InitContext"));
    if (!init)
        return;
    // Never closed: the process's end releases it.
    init("", "", "", "", nullptr,
         kNssInitReadOnly | kNssInitNoCertDb | kNssInitNoModDb | kNssInitForceOpen | kNssInitOptimizeSpace);
}

} // namespace

void KeepSrtpCryptoOpen()
{
    Opener &o = opener();
    std::call_once(o.once, [&o] { o.thread = std::thread(&openContext); });
}
