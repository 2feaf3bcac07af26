#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// RC2 encryption of serialised strings under a key derived with MD5 from a
// pass phrase, through OpenSSL in a library context of its own (default and
// legacy providers), so nothing here touches the TLS context of the SIP
// library. One short-lived instance per protection or unprotection.
//
// The cipher follows, as far as they are known, the defaults of the Windows
// provider that wrote the stored passwords (the default full-RSA provider,
// key derived without a length, so no salt): the key is the 16 bytes of the
// MD5 digest of the phrase's UTF-16LE bytes, RC2 with as many effective key
// bits as the key has, CBC with an all-zero IV and PKCS#5 padding.
class CCrypto final
{
public:
    static constexpr int kKeyBytes = 16;          // 128-bit key from the digest
    static constexpr int kEffectiveKeyBits = 128; // RC2 effective key length
    static constexpr int kBlockBytes = 8;         // RC2 block
    static constexpr unsigned char kIv[kBlockBytes] = {0, 0, 0, 0, 0, 0, 0, 0};

    CCrypto();
    ~CCrypto();
    CCrypto(const CCrypto &) = delete;
    CCrypto &operator=(const CCrypto &) = delete;

    bool DeriveKey(const QString &phrase);
    bool Encrypt(const QString &text, QByteArray &bytes);
    bool Decrypt(const QByteArray &bytes, QString &text);

    // The serialised form of a string: FF, FE FF, a length prefix and the
    // UTF-16LE characters.
    static QByteArray SerializeString(const QString &text);
    // Reads one serialised string from the start of `bytes`.
    static bool DeserializeString(const QByteArray &bytes, QString &text);

private:
    bool InternalEncrypt(QByteArray &bytes);
    bool InternalDecrypt(const QByteArray &bytes);

    QByteArray m_key;
    QByteArray m_buffer;
};
