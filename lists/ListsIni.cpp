/*
 * Keeps one process-wide pointer to the installed ini and falls back to the settings store's file
 * while it is null.
 */
#include "lists/ListsIni.h"

#include "lists/IniFileListsIni.h"
#include "settings/SettingsStore.h"

namespace {

ListsIni *g_ini = nullptr;

} // namespace

ListsIni &listsIni()
{
    static IniFileListsIni settingsIni(theSettings.ini());
    return g_ini ? *g_ini : settingsIni;
}

void SetListsIni(ListsIni *ini)
{
    g_ini = ini;
}
