/*
 * Turns dialled text into complete SIP addresses and decides which account they go out on.
 * SelectAccountForUri chooses between the SIP account and the local one from the target's domain,
 * then has BuildSipUri add whatever scheme, domain, transport and brackets are missing for that
 * account. The remaining functions check typed addresses with the library's parser, read the
 * caller's asserted identity from a received message, and give access to the current account's
 * settings. Account ids and transport ids come from the shared engine state, so the results depend
 * on what is running at the time of the call.
 */
#include "engine/SipAddress.h"

#include <cstring>

#include "core/NetUtil.h"
#include "engine/EngineState.h"
#include "settings/SettingsStore.h"
#include "settings/SipAccount.h"

// While not empty, this takes precedence over the stored account password; see
// CurrentAccountPassword.
LockedString commandLinePassword;

namespace {

// Counted in UTF-8 bytes, so text with accented letters reaches the limit with fewer characters.
constexpr int kMaxUriBytes = 900;

// Where the URI itself starts: at its scheme, so that a "?" of a display name
// in front is not taken for the start of the URI's headers.
qsizetype uriStart(const QString &uri)
{
    // "sips:" does not contain "sip:", so both are searched for and the earlier one wins. In
    // "\"Who?\" <sip:a@b>" the result is 8, past the question mark at 4. Without a scheme the
    // search starts at 0.
    const qsizetype sip = uri.indexOf(QStringLiteral("sip:"), 0, Qt::CaseInsensitive);
    const qsizetype sips = uri.indexOf(QStringLiteral("sips:"), 0, Qt::CaseInsensitive);
    if (sip < 0)
        return sips < 0 ? 0 : sips;
    return sips < 0 ? sip : qMin(sip, sips);
}

QString headerValue(const pjsip_hdr *hdr)
{
    if (hdr->type == PJSIP_H_OTHER) {
        const auto *generic = reinterpret_cast<const pjsip_generic_string_hdr *>(hdr);
        return QString::fromUtf8(generic->hvalue.ptr, generic->hvalue.slen);
    }
    // A header the library parsed into a type of its own: print it and drop "Name:".
    QByteArray buffer(4096, '\0');
    int len = pjsip_hdr_print_on(const_cast<pjsip_hdr *>(hdr), buffer.data(), buffer.size());
    // A negative length means the text did not fit; one more attempt is made with a buffer of the
    // library's packet limit.
    if (len < 0) {
        buffer.resize(PJSIP_MAX_PKT_LEN);
        len = pjsip_hdr_print_on(const_cast<pjsip_hdr *>(hdr), buffer.data(), buffer.size());
    }
    if (len <= 0)
        return QString();
    const QString printed = QString::fromUtf8(buffer.constData(), len);
    const qsizetype colon = printed.indexOf(u':');
    // The blank after the colon stays in the result, so the caller has to trim it.
    return colon < 0 ? QString() : printed.mid(colon + 1);
}

} // namespace

// Adds the parameter only when the account asks for TCP or TLS and that transport is actually up;
// otherwise the address stays as it is. The address must come without its closing ">", or the
// parameter would land behind it.
void AppendTransportParam(QString &uri, const SipAccount *account)
{
    if (!account)
        return;
    const QString transport = account->transport;
    QString param;
    if (transport == u"tcp" && engineState().tcpTransportId != -1)
        param = QStringLiteral(";transport=tcp");
    else if (transport == u"tls" && engineState().tlsTransportId != -1)
        param = QStringLiteral(";transport=tls");
    else
        return;
    // Parameters come before headers in a SIP URI: "sip:1@pbx?X=1" becomes
    // "sip:1@pbx;transport=tcp?X=1".
    const qsizetype question = uri.indexOf(u'?', uriStart(uri));
    if (question >= 0)
        uri.insert(question, param);
    else
        uri += param;
}

// For "2001", account domain "pbx" and a running TCP transport the result is
// "<sip:2001@pbx;transport=tcp>". The domain argument replaces the SIP account's own domain and is
// ignored for the local account. An address that already has an "@" keeps its host.
QString BuildSipUri(const QString &number, bool useLocalAccount, const QString &domain, bool noTransport)
{
    QString uri = number;
    const QString lower = uri.toLower();
    // A "sips:" address keeps its own scheme.
    if (!lower.contains(u"sip:") && !lower.contains(u"sips:"))
        uri.prepend(QStringLiteral("sip:"));

    if (!uri.contains(u'@')) {
        if (useLocalAccount) {
            const QString localDomain = theSettings.localAccount.domain;
            if (!localDomain.isEmpty())
                uri += u'@' + localDomain;
        } else if (theSettings.accountId != 0) {
            uri += u'@' + (domain.isEmpty() ? QString(theSettings.account.domain) : domain);
        }
    }

    // A user part outside ASCII ("josé") is no valid URI unescaped.
    uri = EscapeSipUserInUri(uri);
    const SipAccount *account = useLocalAccount ? &theSettings.localAccount : &theSettings.account;
    if (uri.endsWith(u'>')) {
        // Already a complete bracketed address.
        uri.chop(1);
        if (!noTransport)
            AppendTransportParam(uri, account);
        uri += u'>';
    } else {
        if (!noTransport)
            AppendTransportParam(uri, account);
        uri = u'<' + uri + u'>';
    }
    return uri;
}

// On false neither accountId nor *uri has been written. Pass a null uri when only the choice of
// account matters.
bool SelectAccountForUri(const QString &target, pjsua_acc_id &accountId, QByteArray *uri)
{
    const EngineState &engine = engineState();
    if (!engine.sipStarted)
        return false;
    const SipUriParts parts = SplitSipUri(target);
    const pjsua_acc_id sip = engine.sipAccountId;
    const pjsua_acc_id local = engine.localAccountId;
    const bool sipValid = sip >= 0 && pjsua_acc_is_valid(sip);
    const bool localValid = local >= 0 && pjsua_acc_is_valid(local);

    pjsua_acc_id choice;
    if (sipValid && localValid) {
        choice = sip;
        // With both accounts valid, the SIP account is the default. The local one is chosen only
        // for "localhost" or an IPv4 host, and comparing with the account's domain first keeps
        // targets on the SIP account when its own domain is such a host.
        if (parts.domain != CurrentAccountDomain()) {
            const QString host = HostPart(parts.domain);
            if (host.compare(u"localhost", Qt::CaseInsensitive) == 0 || IsIPv4Address(host))
                choice = local;
        }
    } else if (sipValid) {
        choice = sip;
    } else if (localValid) {
        choice = local;
    } else {
        return false;
    }

    accountId = choice;
    // The empty domain makes BuildSipUri use the chosen account's own.
    if (uri)
        *uri = BuildSipUri(target, choice == local, QString(), false).toUtf8();
    return true;
}

QString ReadAssertedIdentity(const pjsip_rx_data *rdata)
{
    if (!rdata || !rdata->msg_info.msg)
        return QString();
    static const pj_str_t assertedName = {const_cast<char *>("P-Asserted-Identity"), 19};
    static const pj_str_t partyName = {const_cast<char *>("Remote-Party-Id"), 15};
    const pjsip_msg *msg = rdata->msg_info.msg;
    const auto *hdr = static_cast<const pjsip_hdr *>(pjsip_msg_find_hdr_by_name(msg, &assertedName, nullptr));
    // Remote-Party-Id is read only when P-Asserted-Identity is absent, not when that header is
    // present but unusable.
    if (!hdr)
        hdr = static_cast<const pjsip_hdr *>(pjsip_msg_find_hdr_by_name(msg, &partyName, nullptr));
    if (!hdr)
        return QString();

    QString value = headerValue(hdr);
    // A value without "@", such as a telephone number URI, names no SIP user at a host and counts
    // as no identity.
    if (!value.contains(u'@'))
        return QString();
    // Drops what follows the address: " <sip:2001@pbx>;party=calling" gives "<sip:2001@pbx>" after
    // trimming.
    const qsizetype semicolon = value.indexOf(u';');
    if (semicolon >= 0)
        value.truncate(semicolon);
    return value.trimmed();
}

pj_status_t VerifySipUrl(const QString &text)
{
    if (!engineState().sipStarted)
        return PJSIP_ENOTINITIALIZED;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > kMaxUriBytes)
        return PJSIP_EURITOOLONG;
    if (utf8.isEmpty())
        return PJSIP_EINVALIDURI;
    // The check pjsua_verify_sip_url makes, with a pool that may grow: its own
    // pool cannot, and a URI of some 900 bytes ends the process there.
    pj_pool_t *pool = pjsua_pool_create("verifyurl", 1024, 1024);
    if (!pool)
        return PJ_ENOMEM;
    // The parser needs a writable, zero-terminated buffer; QByteArray keeps a zero behind its
    // data, so copying size + 1 bytes brings it along.
    auto *url = static_cast<char *>(pj_pool_alloc(pool, utf8.size() + 1));
    std::memcpy(url, utf8.constData(), utf8.size() + 1);
    const pjsip_uri *uri = pjsip_parse_uri(pool, url, utf8.size(), 0);
    bool sip = false;
    if (uri) {
        // A text can parse and still be refused, for instance a "tel:" URI. The scheme is compared
        // before the pool is released because the parsed URI lives in that pool.
        const pj_str_t *scheme = pjsip_uri_get_scheme(uri);
        sip = pj_stricmp2(scheme, "sip") == 0 || pj_stricmp2(scheme, "sips") == 0;
    }
    pj_pool_release(pool);
    return sip ? PJ_SUCCESS : PJSIP_EINVALIDURI;
}

QString CurrentAccountUsername()
{
    return theSettings.account.username;
}

QString CurrentAccountDomain()
{
    return theSettings.account.domain;
}

QString CurrentAccountServer()
{
    return theSettings.account.server;
}

QString CurrentAccountPassword()
{
    // Read once into a local copy, so the test and the returned value agree even if another thread
    // changes the password in between.
    const QString fromCommandLine = commandLinePassword;
    return fromCommandLine.isEmpty() ? QString(theSettings.account.password) : fromCommandLine;
}

// Replaces the previous contents of proxies. Repeated blanks yield no empty entries, and an empty
// setting yields an empty list.
void SplitProxyList(const SipAccount &account, QStringList &proxies)
{
    proxies = QString(account.proxy).split(u' ', Qt::SkipEmptyParts);
}
