#include "engine/RegistrationCallbacks.h"

#include <memory>

#include "engine/WindowMessages.h"

void on_reg_started2(pjsua_acc_id, pjsua_reg_info *info)
{
    if (!info || !info->renew)
        return;
    // The library reports the start only after the REGISTER went out. A
    // registrar that answers at once may have been handled already; the late
    // notice would then show "Connecting..." over the answer for good.
    pjsip_regc_info regc;
    if (info->regc && pjsip_regc_get_info(info->regc, &regc) == PJ_SUCCESS && !regc.is_busy)
        return;
    PostMessageToMainWindow(UWM_REG_STARTED, 1);
}

void on_reg_state2(pjsua_acc_id, pjsua_reg_info *info)
{
    // The answer to an un-REGISTER (sent only as the engine stops) is not the
    // window's business: it shows the account's registration.
    if (!MainWindowExists() || !info || !info->cbparam || !info->renew)
        return;
    const pjsip_regc_cbparam *param = info->cbparam;
    const int code = param->code;
    QString registrarError;
    if (code >= 400 && param->rdata && param->rdata->msg_info.msg) {
        static const pj_str_t name = {const_cast<char *>("P-Registrar-Error"), 17};
        const auto *hdr = static_cast<const pjsip_generic_string_hdr *>(
            pjsip_msg_find_hdr_by_name(param->rdata->msg_info.msg, &name, nullptr));
        if (hdr)
            registrarError = QString::fromUtf8(hdr->hvalue.ptr, static_cast<qsizetype>(hdr->hvalue.slen));
    }
    PostToMainWindow(std::make_unique<TextMessageEvent>(UWM_REG_STATE, code, registrarError));
}

pjsip_redirect_op on_call_redirected(pjsua_call_id, const pjsip_uri *, const pjsip_event *)
{
    return PJSIP_REDIRECT_ACCEPT_REPLACE;
}

void FillRegistrationCallbacks(pjsua_callback &cb)
{
    cb.on_reg_started2 = &on_reg_started2;
    cb.on_reg_state2 = &on_reg_state2;
    cb.on_call_redirected = &on_call_redirected;
}
