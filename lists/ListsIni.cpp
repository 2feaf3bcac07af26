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
