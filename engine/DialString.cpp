/*
 * Turns dialled text into a SIP URI by passing one working copy through split, account choice,
 * dial plan and URI building.
 */
#include "engine/DialString.h"

#include "core/DialPlan.h"
#include "engine/EngineState.h"
#include "engine/SipAddress.h"
#include "settings/SettingsStore.h"

QString PrepareDialString(const QString &dialString, QString *postDial, bool noTransform)
{
    QString number = dialString;
    const QString post = SplitPostDialDigits(number);
    if (postDial)
        *postDial = post;

    pjsua_acc_id account = PJSUA_INVALID_ID;
    // The account is chosen before the rewrite because a number for the local account must skip
    // the dial plan.
    const bool local = SelectAccountForUri(number, account) && account == engineState().localAccountId;

    const bool bracketed = number.contains(u'<') && number.contains(u'>');
    if (!noTransform && !bracketed && !local)
        number = TransformDialNumber(number, theSettings.account.dialingPrefix, theSettings.account.dialPlan);
    return BuildSipUri(number, local, QString(), true);
}
