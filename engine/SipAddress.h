#pragma once

#include <pjsua-lib/pjsua.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/SipUri.h"
#include "settings/LockedString.h"

struct SipAccount;

// SIP addresses of the shared module "global" that need the SIP library, the
// engine state or the accounts of theSettings. The pure parts (SipUriParts,
// SplitSipUri, FormatSipUri, HostPart) are in core/SipUri.h.
//
// Thread: any (user-interface thread and library callback threads). They read
// theSettings' account strings, which are safe to read from any thread.

// The password given on the command line with "/password:"; while not empty
// it stands in for the active account's stored password. Empty at start.
extern LockedString commandLinePassword;

// The bracketed SIP URI for a dial string: "sip:" put in front unless the
// text already holds "sip:" or "sips:" (any case), the account's domain added
// when there is no at sign, and the account's transport parameter unless
// noTransport. `domain` (when not empty) stands in for the active account's.
QString BuildSipUri(const QString &number, bool useLocalAccount, const QString &domain, bool noTransport);

// Adds ";transport=tcp" or ";transport=tls" for the account's transport when
// that transport runs, before the URI's "?" headers when it has them. A null
// account does nothing.
void AppendTransportParam(QString &uri, const SipAccount *account);

// Which library account serves the target: the active SIP account, or the
// local account for "localhost" and IPv4 hosts other than the active
// account's domain, or the one of the two that is valid. False (and the id
// unchanged) while the engine is stopped or when neither account is usable.
// `uri`, when given, receives the URI to call (UTF-8) with the transport
// parameter of the chosen account.
bool SelectAccountForUri(const QString &target, pjsua_acc_id &accountId, QByteArray *uri = nullptr);

// The asserted identity of a received request: the value of its first
// "P-Asserted-Identity" header, else of its first "Remote-Party-Id", cut
// before its first ";" and trimmed; empty without such a header or when the
// value holds no at sign (a tel: URI).
QString ReadAssertedIdentity(const pjsip_rx_data *rdata);

// 0 when the library accepts the text as a SIP URL, else a library status:
// PJSIP_ENOTINITIALIZED while the engine is stopped, PJSIP_EURITOOLONG for
// more than 900 bytes of UTF-8 (the library is not asked then).
pj_status_t VerifySipUrl(const QString &text);

// Copies of the active account's fields.
QString CurrentAccountUsername();
QString CurrentAccountDomain();
QString CurrentAccountServer();
QString CurrentAccountPassword();

// The space-separated proxies of the account, in order, empty tokens skipped.
void SplitProxyList(const SipAccount &account, QStringList &proxies);
