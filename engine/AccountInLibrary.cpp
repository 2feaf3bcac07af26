#include "engine/AccountInLibrary.h"

#include <pjsua-lib/pjsua.h>

#include "engine/EngineState.h"

bool SipAccountInLibrary()
{
    const int id = engineState().sipAccountId;
    return engineState().sipStarted && id >= 0 && pjsua_acc_is_valid(id);
}
