/*
 * Asks the X server how long the user has been idle, through functions looked up at run time. The
 * first query opens the libraries and the display in one static object, and later queries reuse
 * it. A set-up step that fails leaves the info pointer null, which each later query reads as no
 * answer, so the set-up is not tried again.
 */
#include "platform/IdleTime.h"

#include <cstdlib>

#include <dlfcn.h>

namespace {

// The few X types needed, as the libraries define them.
struct XScreenSaverInfo
{
    // The library allocates this record and writes into it, so the order and types of the fields
    // must match its own.
    unsigned long window;
    int state;
    int kind;
    unsigned long til_or_since;
    unsigned long idle;
    unsigned long eventMask;
};
using Display = void;
using OpenDisplayFn = Display *(*)(const char *);
using DefaultRootFn = unsigned long (*)(Display *);
using QueryExtensionFn = int (*)(Display *, int *, int *);
using AllocInfoFn = XScreenSaverInfo *(*)();
using QueryInfoFn = int (*)(Display *, unsigned long, XScreenSaverInfo *);
using FreeFn = int (*)(void *);

struct X11Idle
{
    Display *display = nullptr;
    unsigned long root = 0;
    XScreenSaverInfo *info = nullptr;
    QueryInfoFn queryInfo = nullptr;

    X11Idle()
    {
        const char *name = std::getenv("DISPLAY");
        if (!name || !*name)
            return;
        void *x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        void *xss = x11 ? dlopen("libXss.so.1", RTLD_LAZY | RTLD_LOCAL) : nullptr;
        if (!xss)
            return;
        auto openDisplay = reinterpret_cast<OpenDisplayFn>(dlsym(x11, "XOpenDisplay"));
        auto defaultRoot = reinterpret_cast<DefaultRootFn>(dlsym(x11, "XDefaultRootWindow"));
        auto queryExtension = reinterpret_cast<QueryExtensionFn>(dlsym(xss, "XScreenSaverQueryExtension"));
        auto allocInfo = reinterpret_cast<AllocInfoFn>(dlsym(xss, "XScreenSaverAllocInfo"));
        queryInfo = reinterpret_cast<QueryInfoFn>(dlsym(xss, "XScreenSaverQueryInfo"));
        if (!openDisplay || !defaultRoot || !queryExtension || !allocInfo || !queryInfo)
            return;
        display = openDisplay(nullptr);
        if (!display)
            return;
        int event = 0, error = 0;
        if (!queryExtension(display, &event, &error))
            return;
        root = defaultRoot(display);
        // Set last: a non-null info means that the display, the root window and queryInfo were all
        // obtained before it.
        info = allocInfo();
    }
};

} // namespace

std::optional<unsigned long> SystemIdleMilliseconds()
{
    static X11Idle x11;
    if (!x11.info || !x11.queryInfo(x11.display, x11.root, x11.info))
        return std::nullopt;
    // The query above has just overwritten the one shared record, so this value is fresh for each
    // call.
    return x11.info->idle;
}
