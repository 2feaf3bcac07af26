/*
 * Loads a shared library at run time and fills in its function pointers, all or none; on success
 * the library stays open, since the pointers lead into it.
 */
#include "core/RuntimeLibrary.h"

#include <dlfcn.h>

bool LoadRuntimeLibrary(const char *soname, std::initializer_list<RuntimeFunction> functions, QString *why)
{
    void *library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        if (why)
            *why = QString::fromLocal8Bit(dlerror());
        return false;
    }
    for (const RuntimeFunction &f : functions) {
        *f.target = dlsym(library, f.name);
        if (*f.target)
            continue;
        // Pointers already found would dangle once the library is closed.
        for (const RuntimeFunction &g : functions)
            *g.target = nullptr;
        if (why)
            *why = QStringLiteral("%1 is missing").arg(QString::fromLatin1(f.name));
        dlclose(library);
        return false;
    }
    return true;
}
