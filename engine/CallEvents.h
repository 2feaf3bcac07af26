#pragma once

#include <optional>

#include <pjsua-lib/pjsua.h>

#include <QByteArray>
#include <QString>

// Library callbacks other than call states and incoming calls: media, holds,
// transfers, transactions of a call (asserted identity, CANCEL reason, INFO),
// DTMF, message-waiting, instant messages and the NAT type. Library threads;
// each does the library work at once and posts what the windows need.

void on_call_media_state(pjsua_call_id callId);
void on_call_transfer_request2(pjsua_call_id callId, const pj_str_t *dst, pjsip_status_code *code,
                               pjsua_call_setting *opt);
void on_call_transfer_status(pjsua_call_id callId, int statusCode, const pj_str_t *statusText, pj_bool_t final,
                             pj_bool_t *continueNotifications);
void on_call_replace_request2(pjsua_call_id callId, pjsip_rx_data *rdata, int *statusCode, pj_str_t *statusText,
                              pjsua_call_setting *opt);
void on_call_replaced(pjsua_call_id oldCallId, pjsua_call_id newCallId);
void on_call_tsx_state(pjsua_call_id callId, pjsip_transaction *tsx, pjsip_event *e);
void on_dtmf_digit(pjsua_call_id callId, int digit);
void on_mwi_info(pjsua_acc_id accId, pjsua_mwi_info *info);
void on_pager2(pjsua_call_id callId, const pj_str_t *from, const pj_str_t *to, const pj_str_t *contact,
               const pj_str_t *mimeType, const pj_str_t *body, pjsip_rx_data *rdata, pjsua_acc_id accId);
void on_pager_status2(pjsua_call_id callId, const pj_str_t *to, const pj_str_t *body, void *userData,
                      pjsip_status_code status, const pj_str_t *reason, pjsip_tx_data *tdata,
                      pjsip_rx_data *rdata, pjsua_acc_id accId);
void on_nat_detect(const pj_stun_nat_detect_result *res);

// The answer to an INFO body of type "application/dtmf-relay": 200 with the
// digit when a "Signal" line has exactly one character, else 400.
struct DtmfRelayAnswer
{
    int code = 400;
    char digit = 0;
};
DtmfRelayAnswer ParseDtmfRelay(const QString &body);

// Whether a "application/simple-message-summary" body says messages wait.
bool MessagesWaiting(const QString &body);

// The text of a CANCEL's "Reason" header (text="..."), nullopt without one.
std::optional<QString> CancelReasonText(const QString &reasonHeader);

// The target text of a transfer request: user, and "@domain" when no account
// is active or the domain is not the account's; the domain alone without user.
QString TransferTargetText(const QString &target, int accountId, const QString &accountDomain);

// The status line a transfer status shows: "Call Transfer: text" and " [Final]".
QString TransferStatusLine(const QString &statusText, bool final);
