/*
 * Turns a password into hex text and back with a fresh CCrypto per call, where DeriveKey must
 * succeed before Encrypt or Decrypt is tried.
 */
#include "PasswordProtection.h"

#include "settings/CCrypto.h"
#include "settings/TextCodec.h"

#ifndef ZT_PASSWORD_PHRASE
#error "ZT_PASSWORD_PHRASE must be defined by the build"
#endif

namespace {
QString passPhrase()
{
    return QStringLiteral(ZT_PASSWORD_PHRASE);
}
} // namespace

QString ProtectPassword(const QString &password)
{
    if (password.isEmpty())
        return {};
    CCrypto crypto;
    QByteArray bytes;
    if (!crypto.DeriveKey(passPhrase()) || !crypto.Encrypt(password, bytes))
        return {};
    return BytesToHex(bytes);
}

bool UnprotectPassword(QString &text)
{
    if (text.isEmpty())
        return true;
    CCrypto crypto;
    QString password;
    if (!crypto.DeriveKey(passPhrase()) || !crypto.Decrypt(HexToBytes(text), password))
        return false;
    text = password;
    return true;
}

bool HasProtectedForm(QStringView text)
{
    // One block takes 16 hex digits, so 32 digits pass and 30 do not. The length is tested before
    // the digits.
    return !text.isEmpty() && text.size() % (2 * CCrypto::kBlockBytes) == 0 && IsHexText(text);
}
