/*
 * Hooks a catch-all module into the PJSIP endpoint and answers what reaches it without a
 * transaction. Registration adds the static module; the endpoint then calls onRxRequest, where
 * knownMethod decides the status code. Each path returns PJ_TRUE, so the request counts as handled
 * even when no response could be built.
 */
#include "engine/UnhandledRequests.h"

#include <pjsua-lib/pjsua.h>

namespace {

// Standard methods the program knows but does not serve outside a dialog.
bool knownMethod(const pj_str_t &name)
{
    static const char *const known[] = {"INVITE", "ACK", "CANCEL", "BYE", "REGISTER", "OPTIONS", "INFO",
                                        "UPDATE", "PRACK", "SUBSCRIBE", "NOTIFY", "REFER", "MESSAGE", "PUBLISH"};
    for (const char *m : known) {
        const pj_str_t s = pj_str(const_cast<char *>(m));
        // The comparison is case-sensitive, as SIP method names are: "publish" is not found and
        // gets 501.
        if (pj_strcmp(&name, &s) == 0)
            return true;
    }
    return false;
}

pj_bool_t onRxRequest(pjsip_rx_data *rdata)
{
    const pjsip_method &method = rdata->msg_info.msg->line.req.method;
    // SIP allows no response to an ACK, so it is swallowed before one is created.
    if (method.id == PJSIP_ACK_METHOD)
        return PJ_TRUE;
    pjsip_endpoint *endpt = pjsua_get_pjsip_endpt();
    const bool known = knownMethod(method.name);
    const int code = known ? PJSIP_SC_METHOD_NOT_ALLOWED : PJSIP_SC_NOT_IMPLEMENTED;
    pjsip_tx_data *tdata = nullptr;
    if (pjsip_endpt_create_response(endpt, rdata, code, nullptr, &tdata) != PJ_SUCCESS)
        return PJ_TRUE;
    if (known) {
        // The header sits in the endpoint's own list, so a clone from the response's pool is
        // added; linking the original would damage that list. Without an Allow capability the 405
        // goes out bare.
        if (const pjsip_hdr *allow = pjsip_endpt_get_capability(endpt, PJSIP_H_ALLOW, nullptr))
            pjsip_msg_add_hdr(tdata->msg, static_cast<pjsip_hdr *>(pjsip_hdr_clone(tdata->pool, allow)));
    }
    if (pjsip_endpt_send_response2(endpt, rdata, tdata, nullptr, nullptr) != PJ_SUCCESS)
        pjsip_tx_data_dec_ref(tdata);
    return PJ_TRUE;
}

// PJSIP writes the id (-1 until registered) and the list links into this object, so it cannot be
// const. Higher priority numbers see incoming requests later.
pjsip_module module = {
    nullptr, nullptr,
    {const_cast<char *>("mod-zt-unhandled"), 16},
    -1,
    PJSIP_MOD_PRIORITY_APPLICATION + 99,
    nullptr, nullptr, nullptr, nullptr,
    &onRxRequest,
    nullptr, nullptr, nullptr, nullptr,
};

} // namespace

void RegisterUnhandledRequestHandler()
{
    // Each start has a new endpoint; its destruction unregisters the module.
    pjsip_endpt_register_module(pjsua_get_pjsip_endpt(), &module);
}
