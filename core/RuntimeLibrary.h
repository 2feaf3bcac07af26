#pragma once

#include <initializer_list>

#include <QString>

// A shared library the program calls into but does not link, so that it
// loads when first needed instead of at the program's start.

struct RuntimeFunction
{
    const char *name;
    void **target;
};

// One entry of LoadRuntimeLibrary's list: the function called name, into to.
template <typename F> RuntimeFunction Function(const char *name, F &to)
{
    return {name, reinterpret_cast<void **>(&to)};
}

// Loads soname and resolves every function of the list: all or none (when one
// is missing every target stays null and the library is let go). False with
// the reason in why when it cannot be used. Any thread; call it once per
// library (the callers keep the result).
bool LoadRuntimeLibrary(const char *soname, std::initializer_list<RuntimeFunction> functions, QString *why);
