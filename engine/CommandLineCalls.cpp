/*
 * Account checks that combine the shared engine state with the library's own view, and plain
 * forwards to the call helpers. Each check tests sipStarted before its first library call and
 * returns false when it is unset.
 */
#include "engine/CommandLineCalls.h"

#include <pjsua-lib/pjsua.h>

#include "engine/CallHelpers.h"
#include "engine/EngineState.h"
#include "engine/SipAddress.h"

bool LocalAccountInLibrary()
{
    if (!engineState().sipStarted)
        return false;
    const int id = engineState().localAccountId;
    return id >= 0 && pjsua_acc_is_valid(id);
}

bool ActiveAccountUsable()
{
    if (!engineState().sipStarted)
        return false;
    const int id = engineState().sipAccountId;
    if (id < 0 || !pjsua_acc_is_valid(id))
        return false;
    if (CurrentAccountServer().isEmpty())
        return true;
    pjsua_acc_info info;
    if (pjsua_acc_get_info(id, &info) != PJ_SUCCESS)
        return false;
    // A registration that is unfinished or refused, with 401 for example, makes the account
    // unusable.
    return info.status == 200;
}

void CommandAnswerRingingCall()
{
    AnswerAnyRingingCall();
}

void CommandHangUpAllCalls()
{
    HangUpAllCalls(false);
}

void CommandRejectRingingCalls()
{
    RejectRingingCalls();
}

void CommandCancelOutgoingCalls()
{
    CancelOutgoingCalls();
}
