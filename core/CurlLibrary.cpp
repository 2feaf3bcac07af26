// libcurl, loaded by the first HTTP request instead of at the program's
// start: with the TLS, Kerberos, LDAP and SSH libraries behind it, it was a
// large part of the dynamic linker's work before the window could show. The
// program is linked without it; the functions HttpRequest.cpp calls are
// defined here and forward to the loaded library. Without one, every request
// fails as a request without a network would.
//
// The checking macros of curl.h would rename the definitions below.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <mutex>

#include <QString>

#include "core/Log.h"
#include "core/RuntimeLibrary.h"

namespace {

struct Functions
{
    CURLcode (*global_init)(long) = nullptr;
    CURL *(*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL *, CURLoption, ...) = nullptr;
    CURLcode (*easy_perform)(CURL *) = nullptr;
    CURLcode (*easy_getinfo)(CURL *, CURLINFO, ...) = nullptr;
    void (*easy_cleanup)(CURL *) = nullptr;
    const char *(*easy_strerror)(CURLcode) = nullptr;
    void (*free)(void *) = nullptr;
    curl_slist *(*slist_append)(curl_slist *, const char *) = nullptr;
    void (*slist_free_all)(curl_slist *) = nullptr;
    CURLU *(*url)() = nullptr;
    void (*url_cleanup)(CURLU *) = nullptr;
    CURLUcode (*url_get)(CURLU *, CURLUPart, char **, unsigned) = nullptr;
    CURLUcode (*url_set)(CURLU *, CURLUPart, const char *, unsigned) = nullptr;
};

// All or none.
const Functions &curl()
{
    static Functions loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        Functions &f = loaded;
        QString why;
        if (!LoadRuntimeLibrary("libcurl.so.4",
                                {Function("curl_global_init", f.global_init), Function("curl_easy_init", f.easy_init),
                                 Function("curl_easy_setopt", f.easy_setopt),
                                 Function("curl_easy_perform", f.easy_perform),
                                 Function("curl_easy_getinfo", f.easy_getinfo),
                                 Function("curl_easy_cleanup", f.easy_cleanup),
                                 Function("curl_easy_strerror", f.easy_strerror), Function("curl_free", f.free),
                                 Function("curl_slist_append", f.slist_append),
                                 Function("curl_slist_free_all", f.slist_free_all), Function("curl_url", f.url),
                                 Function("curl_url_cleanup", f.url_cleanup), Function("curl_url_get", f.url_get),
                                 Function("curl_url_set", f.url_set)},
                                &why))
            LogLine(QStringLiteral("global"), 1,
                    QStringLiteral("libcurl.so.4 cannot be used (%1): no HTTP requests").arg(why));
    });
    return loaded;
}

} // namespace

extern "C" {

CURLcode curl_global_init(long flags)
{
    return curl().global_init ? curl().global_init(flags) : CURLE_FAILED_INIT;
}

CURL *curl_easy_init(void)
{
    return curl().easy_init ? curl().easy_init() : nullptr;
}

// The one argument after the option has the type the option's number range
// gives it, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL *handle, CURLoption option, ...)
{
    if (!curl().easy_setopt)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        rc = curl().easy_setopt(handle, option, va_arg(arguments, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        rc = curl().easy_setopt(handle, option, va_arg(arguments, void *));
    else if (option < CURLOPTTYPE_OFF_T)
        rc = curl().easy_setopt(handle, option, va_arg(arguments, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        rc = curl().easy_setopt(handle, option, va_arg(arguments, curl_off_t));
    else
        rc = curl().easy_setopt(handle, option, va_arg(arguments, void *));
    va_end(arguments);
    return rc;
}

CURLcode curl_easy_perform(CURL *handle)
{
    return curl().easy_perform ? curl().easy_perform(handle) : CURLE_FAILED_INIT;
}

// Every piece of information is answered through a pointer.
CURLcode curl_easy_getinfo(CURL *handle, CURLINFO info, ...)
{
    if (!curl().easy_getinfo)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    const CURLcode rc = curl().easy_getinfo(handle, info, va_arg(arguments, void *));
    va_end(arguments);
    return rc;
}

void curl_easy_cleanup(CURL *handle)
{
    if (curl().easy_cleanup)
        curl().easy_cleanup(handle);
}

const char *curl_easy_strerror(CURLcode code)
{
    return curl().easy_strerror ? curl().easy_strerror(code) : "libcurl is not available";
}

void curl_free(void *p)
{
    if (curl().free)
        curl().free(p);
}

curl_slist *curl_slist_append(curl_slist *list, const char *text)
{
    return curl().slist_append ? curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist *list)
{
    if (curl().slist_free_all)
        curl().slist_free_all(list);
}

CURLU *curl_url(void)
{
    return curl().url ? curl().url() : nullptr;
}

void curl_url_cleanup(CURLU *handle)
{
    if (curl().url_cleanup)
        curl().url_cleanup(handle);
}

CURLUcode curl_url_get(CURLU *handle, CURLUPart what, char **part, unsigned int flags)
{
    return curl().url_get ? curl().url_get(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU *handle, CURLUPart what, const char *part, unsigned int flags)
{
    return curl().url_set ? curl().url_set(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}
}
