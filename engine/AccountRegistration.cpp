#include "engine/AccountRegistration.h"

#include <deque>
#include <string>

#include <pjsua-lib/pjsua.h>

#include <QStringList>

#include "core/NetUtil.h"
#include "core/SipUri.h"
#include "engine/CallHelpers.h"
#include "engine/CallWindowCalls.h"
#include "engine/EngineState.h"
#include "engine/SipAddress.h"
#include "engine/SipEngine.h"
#include "settings/SettingsStore.h"
#include "settings/SipAccount.h"

namespace {

// Keeps the UTF-8 texts a pjsua_acc_config points at alive until the library
// has copied the configuration (pjsua_acc_add).
class PjStrings
{
public:
    pj_str_t operator()(const QString &text)
    {
        m_texts.push_back(text.toStdString());
        std::string &s = m_texts.back();
        return pj_str_t{s.data(), static_cast<pj_ssize_t>(s.size())};
    }

private:
    std::deque<std::string> m_texts;
};

QString FromPj(const pj_str_t &s)
{
    return QString::fromUtf8(s.ptr, static_cast<qsizetype>(s.slen));
}

bool IsLocal(const SipAccount &account)
{
    return &account == &theSettings.localAccount;
}

// The first transport's published address ("host:port"), for the local
// account without a domain.
QString FirstTransportHost()
{
    pjsua_transport_id ids[PJSIP_MAX_TRANSPORTS];
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (pjsua_enum_transports(ids, &count) != PJ_SUCCESS || count == 0)
        return {};
    pjsua_transport_id first = ids[0];
    for (unsigned i = 1; i < count; ++i)
        first = std::min(first, ids[i]);
    pjsua_transport_info info;
    if (pjsua_transport_get_info(first, &info) != PJ_SUCCESS)
        return {};
    QString host = FromPj(info.local_name.host);
    if (host.contains(u':'))
        host = u'[' + host + u']';
    return host + u':' + QString::number(info.local_name.port);
}

void BuildAccountConfig(pjsua_acc_config &cfg, const SipAccount &account, PjStrings &str)
{
    const bool local = IsLocal(account);
    pjsua_acc_config_default(&cfg);
    cfg.ka_interval = static_cast<unsigned>(std::max(0, account.keepAlive));
    cfg.reg_timeout = static_cast<unsigned>(std::max(0, account.registerRefresh));

#if PJMEDIA_HAS_VIDEO
    cfg.vid_in_auto_show = PJ_TRUE;
    cfg.vid_out_auto_transmit = PJ_TRUE;
    cfg.vid_wnd_flags = PJMEDIA_VID_DEV_WND_BORDER | PJMEDIA_VID_DEV_WND_RESIZABLE;
    // Calls send from the camera chosen in the settings, as the preview shows it.
    cfg.vid_cap_dev = ConfiguredCaptureDevice();
#endif

    if (theSettings.rtpPortMin > 0) {
        cfg.rtp_cfg.port = static_cast<unsigned>(theSettings.rtpPortMin);
        if (theSettings.rtpPortMax > theSettings.rtpPortMin)
            cfg.rtp_cfg.port_range = static_cast<unsigned>(theSettings.rtpPortMax - theSettings.rtpPortMin);
    }
    if (account.disableSessionTimer)
        cfg.use_timer = PJSUA_SIP_TIMER_INACTIVE;

    const QString srtp = account.srtp;
    if (srtp == u"optional") {
        cfg.use_srtp = PJMEDIA_SRTP_OPTIONAL;
    } else if (srtp == u"mandatory") {
        cfg.use_srtp = PJMEDIA_SRTP_MANDATORY;
    } else if (srtp == u"dtls-sdes") {
        cfg.use_srtp = PJMEDIA_SRTP_MANDATORY;
        cfg.enable_rtcp_mux = PJ_TRUE;
        cfg.srtp_opt.keying_count = 2;
        cfg.srtp_opt.keying[0] = PJMEDIA_SRTP_KEYING_DTLS_SRTP;
        cfg.srtp_opt.keying[1] = PJMEDIA_SRTP_KEYING_SDES;
    } else if (srtp == u"dtls") {
        cfg.use_srtp = PJMEDIA_SRTP_MANDATORY;
        cfg.enable_rtcp_mux = PJ_TRUE;
        cfg.srtp_opt.keying_count = 1;
        cfg.srtp_opt.keying[0] = PJMEDIA_SRTP_KEYING_DTLS_SRTP;
    } else {
        cfg.use_srtp = PJMEDIA_SRTP_DISABLED;
    }
    cfg.srtp_secure_signaling = 0;

    const bool stun = theSettings.enableSTUN && !theSettings.STUN.isEmpty();
    if (!stun) {
        const QString publicAddr = NearestLocalAddress(&account);
        if (!publicAddr.isEmpty())
            cfg.rtp_cfg.public_addr = str(publicAddr);
    }

    cfg.ice_cfg_use = PJSUA_ICE_CONFIG_USE_CUSTOM;
    cfg.ice_cfg.enable_ice = account.ice ? PJ_TRUE : PJ_FALSE;

    cfg.contact_rewrite_method = PJSUA_CONTACT_REWRITE_UNREGISTER | PJSUA_CONTACT_REWRITE_ALWAYS_UPDATE;
    cfg.allow_via_rewrite = account.allowRewrite ? PJ_TRUE : PJ_FALSE;
    cfg.allow_sdp_nat_rewrite = account.allowRewrite ? PJ_TRUE : PJ_FALSE;
    cfg.allow_contact_rewrite = account.allowRewrite ? 2 : 0;

    cfg.publish_enabled = account.publish ? PJ_TRUE : PJ_FALSE;
    cfg.mwi_enabled = account.voicemailNumber.isEmpty() ? PJ_FALSE : PJ_TRUE;

    const QString transport = account.transport;
    const EngineState &es = engineState();
    if (transport == u"udp" && es.udpTransportId != -1)
        cfg.transport_id = es.udpTransportId;
    else if (local && transport == u"tcp" && es.tcpTransportId != -1)
        cfg.transport_id = es.tcpTransportId;
    else if (local && transport == u"tls" && es.tlsTransportId != -1)
        cfg.transport_id = es.tlsTransportId;

    cfg.cred_count = 1;
    cfg.cred_info[0].realm = str(QStringLiteral("*"));
    cfg.cred_info[0].scheme = str(QStringLiteral("Digest"));
    cfg.cred_info[0].data_type = PJSIP_CRED_DATA_PLAIN_PASSWD;
    const QString authID = account.authID;
    cfg.cred_info[0].username = str(!authID.isEmpty() ? authID : local ? QString(account.username) : CurrentAccountUsername());
    cfg.cred_info[0].data = str(local ? QString(account.password) : CurrentAccountPassword());

    // At most the library's eight proxies; further entries are left out.
    QStringList proxies;
    SplitProxyList(account, proxies);
    cfg.proxy_cnt = 0;
    for (const QString &entry : proxies) {
        if (cfg.proxy_cnt >= PJ_ARRAY_SIZE(cfg.proxy))
            break;
        QString uri = QStringLiteral("sip:") + entry;
        AppendTransportParam(uri, &account);
        cfg.proxy[cfg.proxy_cnt++] = str(uri);
    }

    if (local) {
        cfg.sip_stun_use = PJSUA_STUN_USE_DISABLED;
        cfg.media_stun_use = PJSUA_STUN_USE_DISABLED;
    }
}

} // namespace

QString QuotedDisplayName(const QString &displayName)
{
    if (displayName.isEmpty())
        return {};
    QString escaped;
    escaped.reserve(displayName.size() + 2);
    for (QChar c : displayName) {
        // CR and LF cannot stand in a header at all.
        if (c == u'\r' || c == u'\n')
            continue;
        if (c == u'"' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    return u'"' + escaped + u'"';
}

QString ActiveAccountIdentity(const SipAccount &account)
{
    QString id;
    const QString name = account.displayName;
    if (!name.isEmpty())
        id = QuotedDisplayName(name) + u' ';
    return id + BuildSipUri(CurrentAccountUsername(), false, QString(), false);
}

QString LocalAccountIdentity(const SipAccount &local, const QString &transportHost)
{
    QString id;
    const QString name = local.displayName;
    if (!name.isEmpty())
        id = QuotedDisplayName(name) + u' ';
    QString host = local.domain;
    if (host.isEmpty())
        host = transportHost;
    const QString user = local.username;
    if (user.isEmpty())
        return id + QStringLiteral("<sip:%1>").arg(host);
    return id + QStringLiteral("<sip:%1@%2>").arg(EscapeSipUser(user), host);
}

bool SipAccountIsValid()
{
    if (!engineState().sipStarted)
        return false;
    const int id = engineState().sipAccountId;
    return id >= 0 && pjsua_acc_is_valid(id);
}

AccountStatus SipAccountStatus()
{
    AccountStatus status;
    if (!SipAccountIsValid())
        return status;
    pjsua_acc_info info;
    if (pjsua_acc_get_info(engineState().sipAccountId, &info) != PJ_SUCCESS)
        return status;
    status.valid = true;
    status.hasRegistration = info.has_registration;
    status.statusCode = info.status;
    status.statusText = FromPj(info.status_text);
    return status;
}

AddAccountResult AddActiveAccountToLibrary()
{
    AddAccountResult result;
    if (!engineState().sipStarted)
        return result;
    const SipAccount &account = theSettings.account;
    PjStrings str;
    pjsua_acc_config cfg;
    BuildAccountConfig(cfg, account, str);
    cfg.id = str(ActiveAccountIdentity(account));
    const QString server = account.server;
    if (server.isEmpty()) {
        cfg.register_on_acc_add = PJ_FALSE;
    } else {
        QString reg = QStringLiteral("sip:") + server;
        AppendTransportParam(reg, &account);
        cfg.reg_uri = str(reg);
        result.registers = true;
    }
    pjsua_acc_id id = PJSUA_INVALID_ID;
    result.status = pjsua_acc_add(&cfg, PJ_TRUE, &id);
    engineState().sipAccountId = id;
    // The REGISTER went out from this thread: its timers are new to the event threads.
    SipEngine::Wake();
    if (result.status != PJ_SUCCESS) {
        char buf[PJ_ERR_MSG_SIZE];
        const pj_str_t text = pj_strerror(result.status, buf, sizeof buf);
        result.errorText = FromPj(text);
    }
    return result;
}

void AddLocalAccount()
{
    if (!engineState().sipStarted)
        return;
    if (!theSettings.enableLocalAccount && theSettings.accountId != 0)
        return;
    PjStrings str;
    pjsua_acc_config cfg;
    BuildAccountConfig(cfg, theSettings.localAccount, str);
    cfg.id = str(LocalAccountIdentity(theSettings.localAccount, FirstTransportHost()));
    cfg.priority = -1;
    pjsua_acc_id id = PJSUA_INVALID_ID;
    if (pjsua_acc_add(&cfg, PJ_TRUE, &id) == PJ_SUCCESS)
        engineState().localAccountId = id;
    SipEngine::Wake();
}

void DeleteActiveAccountFromLibrary()
{
    if (!SipAccountIsValid())
        return;
    pjsua_acc_del(engineState().sipAccountId);
    engineState().sipAccountId = -1;
    SipEngine::Wake();
}

void PublishPresenceOnAllAccounts(int activity, const QString &note)
{
    if (!engineState().sipStarted)
        return;
    pjsua_acc_id ids[8];
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (pjsua_enum_accs(ids, &count) != PJ_SUCCESS)
        return;
    const std::string noteUtf8 = note.toStdString();
    for (unsigned i = 0; i < count; ++i) {
        pjrpid_element elem;
        pj_bzero(&elem, sizeof elem);
        elem.type = PJRPID_ELEMENT_TYPE_PERSON;
        elem.activity = static_cast<pjrpid_activity>(activity);
        elem.note = pj_str(const_cast<char *>(noteUtf8.c_str()));
        pjsua_acc_set_online_status2(ids[i], PJ_TRUE, &elem);
    }
    SipEngine::Wake();
}

void AnswerRingingCall()
{
    if (engineState().sipStarted)
        AnswerAnyRingingCall();
}

void HangupAllCalls()
{
    if (!engineState().sipStarted)
        return;
    pjsua_call_hangup_all();
    SipEngine::Wake();
}
