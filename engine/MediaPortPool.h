#pragma once

#include <pjsua-lib/pjsua.h>

// The conference bridge removes a port asynchronously, so the pool that holds
// a port must outlive the removal. After pjsua_conf_add_port succeeded, this
// hands the pool to the port's group lock: it is released once the bridge and
// the owner have both let the port go (after the port's own on_destroy). False
// when the port has no group lock; the caller then releases the pool itself.
inline bool ReleasePoolWithPort(pjmedia_port *port, pj_pool_t *pool)
{
    if (!port || !port->grp_lock)
        return false;
    const auto release = [](void *arg) { pj_pool_release(static_cast<pj_pool_t *>(arg)); };
    return pj_grp_lock_add_handler(port->grp_lock, nullptr, pool, release) == PJ_SUCCESS;
}
