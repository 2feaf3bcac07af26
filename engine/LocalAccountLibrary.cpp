/*
 * While the engine runs, deletes the local account if its stored id is valid, then sets that id to
 * -1.
 */
#include "engine/LocalAccountLibrary.h"

#include <pjsua-lib/pjsua.h>

#include "engine/EngineState.h"

void DeleteLocalAccountFromLibrary()
{
    if (!engineState().sipStarted)
        return;
    const int id = engineState().localAccountId;
    if (id >= 0 && pjsua_acc_is_valid(id))
        pjsua_acc_del(id);
    engineState().localAccountId = -1;
}
