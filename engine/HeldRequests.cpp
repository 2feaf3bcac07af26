#include "engine/HeldRequests.h"

#include <atomic>
#include <mutex>
#include <vector>

#include <pjsua-lib/pjsua.h>

namespace {

constexpr size_t kMostHeld = 64;

std::mutex lock;
// Set while requests are held; read by the event threads.
std::atomic<bool> holding{false};
std::vector<pjsip_rx_data *> held;
pj_timer_entry releaseTimer;
bool releaseScheduled = false;

void freeAll(std::vector<pjsip_rx_data *> &requests)
{
    for (pjsip_rx_data *r : requests)
        pjsip_rx_data_free_cloned(r);
    requests.clear();
}

pj_bool_t onRxRequest(pjsip_rx_data *rdata)
{
    if (!holding.load() || rdata->msg_info.msg->line.req.method.id == PJSIP_OPTIONS_METHOD)
        return PJ_FALSE;
    std::lock_guard guard(lock);
    if (!holding.load())
        return PJ_FALSE;
    pjsip_rx_data *copy = nullptr;
    if (held.size() < kMostHeld && pjsip_rx_data_clone(rdata, 0, &copy) == PJ_SUCCESS)
        held.push_back(copy);
    return PJ_TRUE;
}

// On an event thread: the held requests go through every module again, as if
// they had just arrived.
void onRelease(pj_timer_heap_t *, pj_timer_entry *)
{
    std::vector<pjsip_rx_data *> requests;
    {
        std::lock_guard guard(lock);
        releaseScheduled = false;
        requests.swap(held);
    }
    for (pjsip_rx_data *r : requests)
        pjsip_endpt_process_rx_data(pjsua_get_pjsip_endpt(), r, nullptr, nullptr);
    freeAll(requests);
}

// Before the library's own modules (which would answer them at once).
pjsip_module module = {
    nullptr, nullptr,
    {const_cast<char *>("mod-zt-held"), 11},
    -1,
    PJSIP_MOD_PRIORITY_APPLICATION - 1,
    nullptr, nullptr, nullptr, nullptr,
    &onRxRequest,
    nullptr, nullptr, nullptr, nullptr,
};

} // namespace

void HoldEarlyRequests()
{
    DropHeldRequests();
    holding = true;
    // Each start has a new endpoint; its destruction unregisters the module.
    if (pjsip_endpt_register_module(pjsua_get_pjsip_endpt(), &module) != PJ_SUCCESS)
        holding = false;
}

void ReleaseHeldRequests()
{
    std::lock_guard guard(lock);
    holding = false;
    if (held.empty() || releaseScheduled)
        return;
    pj_timer_entry_init(&releaseTimer, 0, nullptr, &onRelease);
    const pj_time_val now = {0, 0};
    if (pjsip_endpt_schedule_timer(pjsua_get_pjsip_endpt(), &releaseTimer, &now) == PJ_SUCCESS)
        releaseScheduled = true;
    else
        freeAll(held);
}

void DropHeldRequests()
{
    std::lock_guard guard(lock);
    holding = false;
    if (releaseScheduled && pjsua_get_pjsip_endpt())
        pjsip_endpt_cancel_timer(pjsua_get_pjsip_endpt(), &releaseTimer);
    releaseScheduled = false;
    freeAll(held);
}
