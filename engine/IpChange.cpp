/*
 * Passes a change of the machine's addresses to pjsua, then moves the public media address of
 * accounts that have one to the nearest local address. The full path runs the library's own
 * handling first and touches the accounts only if that succeeded; the account step can also be
 * called alone. Both do nothing until the engine has started.
 */
#include "engine/IpChange.h"

#include <pjsua-lib/pjsua.h>

#include "core/NetUtil.h"
#include "engine/EngineState.h"
#include "engine/PjText.h"
#include "engine/SipEngine.h"

bool HandleLibraryIpChange()
{
    if (!engineState().sipStarted.load())
        return false;
    pjsua_ip_change_param param;
    pjsua_ip_change_param_default(&param);
    const pj_status_t status = pjsua_handle_ip_change(&param);
    // Whatever the library scheduled from this thread must not wait for the event threads' next look.
    SipEngine::Wake();
    if (status != PJ_SUCCESS)
        return false;
    UpdateAccountsMediaAddress(LocalIPv4Addresses());
    return true;
}

int UpdateAccountsMediaAddress(const QList<quint32> &localAddresses)
{
    if (!engineState().sipStarted.load())
        return 0;
    pjsua_acc_id ids[8];
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (pjsua_enum_accs(ids, &count) != PJ_SUCCESS)
        return 0;
    int changed = 0;
    for (unsigned i = 0; i < count; ++i) {
        // Holds the strings of this account's configuration copy, so it must stay until
        // pjsua_acc_modify has returned.
        pj_pool_t *pool = pjsua_pool_create("velx_ipch", 256, 256);
        if (!pool)
            continue;
        pjsua_acc_config config;
        if (pjsua_acc_get_config(ids[i], pool, &config) == PJ_SUCCESS && config.rtp_cfg.public_addr.slen > 0) {
            const QString current = StringFromPj(config.rtp_cfg.public_addr);
            const QString nearest = NearestLocalAddressFrom(current, localAddresses);
            // Modifying an account can make it register again, so one that already has the nearest
            // address is left alone.
            if (nearest != current) {
                const QByteArray text = nearest.toUtf8();
                const pj_str_t value = pj_str(const_cast<char *>(text.constData()));
                pj_strdup(pool, &config.rtp_cfg.public_addr, &value);
                if (pjsua_acc_modify(ids[i], &config) == PJ_SUCCESS)
                    ++changed;
            }
        }
        pj_pool_release(pool);
    }
    if (changed)
        SipEngine::Wake();
    return changed;
}
