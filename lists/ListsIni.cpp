#include "lists/ListsIni.h"

#include "lists/MemoryListsIni.h"

namespace {

ListsIni *g_ini = nullptr;

} // namespace

ListsIni &listsIni()
{
    static MemoryListsIni fallback;
    return g_ini ? *g_ini : fallback;
}

void SetListsIni(ListsIni *ini)
{
    g_ini = ini;
}

#include "lists/ListsHost.h"

namespace {

ListsHost *g_host = nullptr;

} // namespace

ListsHost &listsHost()
{
    static ListsHost fallback;
    return g_host ? *g_host : fallback;
}

void SetListsHost(ListsHost *host)
{
    g_host = host;
}
