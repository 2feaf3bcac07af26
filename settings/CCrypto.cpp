/*
 * Encrypts and decrypts text with RC2-CBC under a key taken from the MD5 digest of a phrase.
 * DeriveKey() has to succeed first, as Encrypt() and Decrypt() refuse an empty key. Encrypt()
 * serialises the text into m_buffer with a marker and a length prefix and runs the cipher over it;
 * Decrypt() goes the other way through the same buffer. The algorithms come from one OpenSSL
 * library context shared by the whole process.
 */
#include "CCrypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <mutex>

namespace {
// The private library context, made once for the process and kept to its
// end (providers are not unloaded while another thread might use them).
struct CryptoContext
{
    OSSL_LIB_CTX *ctx = nullptr;
    EVP_MD *md5 = nullptr;
    EVP_CIPHER *rc2 = nullptr;
};

const CryptoContext &cryptoContext()
{
    static CryptoContext c;
    static std::once_flag once;
    std::call_once(once, [] {
        // A failed step leaves the algorithm pointers null for the life of the process, since
        // call_once does not run again; callers test md5 or rc2 before use.
        c.ctx = OSSL_LIB_CTX_new();
        if (!c.ctx)
            return;
        // RC2 comes from the legacy provider. The default one must be named as well, because
        // loading a provider explicitly turns off its automatic loading.
        if (!OSSL_PROVIDER_load(c.ctx, "default") || !OSSL_PROVIDER_load(c.ctx, "legacy"))
            return;
        c.md5 = EVP_MD_fetch(c.ctx, "MD5", nullptr);
        c.rc2 = EVP_CIPHER_fetch(c.ctx, "RC2-CBC", nullptr);
    });
    return c;
}

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

bool runCipher(const QByteArray &key, const QByteArray &in, QByteArray &out, bool encrypt)
{
    const CryptoContext &c = cryptoContext();
    if (!c.rc2 || key.size() != CCrypto::kKeyBytes)
        return false;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return false;
    size_t keyLength = size_t(CCrypto::kKeyBytes);
    unsigned int effectiveBits = CCrypto::kEffectiveKeyBits;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_KEYLEN, &keyLength),
        OSSL_PARAM_construct_uint(OSSL_CIPHER_PARAM_RC2_KEYBITS, &effectiveBits),
        OSSL_PARAM_construct_end()};
    // The key length and effective bits are set before the key is given, because the key schedule
    // is built from them at that moment.
    if (!EVP_CipherInit_ex2(ctx.get(), c.rc2, nullptr, nullptr, encrypt ? 1 : 0, params))
        return false;
    if (!EVP_CipherInit_ex2(ctx.get(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                            CCrypto::kIv, encrypt ? 1 : 0, nullptr))
        return false;
    // Padding adds up to a whole block: with RC2's 8-byte blocks, 16 bytes in give 24 out. The
    // last resize cuts the buffer to the count written.
    out.resize(in.size() + CCrypto::kBlockBytes);
    int n1 = 0;
    int n2 = 0;
    if (!EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &n1,
                          reinterpret_cast<const unsigned char *>(in.constData()), int(in.size())))
        return false;
    if (!EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + n1, &n2))
        return false;
    out.resize(n1 + n2);
    return true;
}

void putLe(QByteArray &out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// On short input neither pos nor value changes.
bool getLe(const QByteArray &in, qsizetype &pos, int bytes, quint64 &value)
{
    if (in.size() - pos < bytes)
        return false;
    value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= quint64(uchar(in[pos + i])) << (8 * i);
    pos += bytes;
    return true;
}
} // namespace

CCrypto::CCrypto() = default;

CCrypto::~CCrypto()
{
    m_key.fill('\0');
    m_buffer.fill('\0');
}

bool CCrypto::DeriveKey(const QString &phrase)
{
    // Dropping the old key first means that a failed derivation leaves none in force.
    m_key.clear();
    const CryptoContext &c = cryptoContext();
    if (!c.md5)
        return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    QByteArray data;
    putLe(data, 0, 0);
    for (const QChar ch : phrase)
        putLe(data, ch.unicode(), 2);
    if (!EVP_Digest(data.constData(), size_t(data.size()), digest, &size, c.md5, nullptr) ||
        size < unsigned(kKeyBytes))
        return false;
    m_key = QByteArray(reinterpret_cast<const char *>(digest), kKeyBytes);
    return true;
}

QByteArray CCrypto::SerializeString(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 2 + 16);
    // "Hi" comes out as FF FE FF 02 48 00 69 00: marker, length in UTF-16 units, then the units,
    // low byte first.
    out.append(char(0xFF));
    putLe(out, 0xFFFE, 2);
    const quint64 n = quint64(text.size());
    if (n < 0xFF) {
        putLe(out, n, 1);
    } else {
        out.append(char(0xFF));
        // Values that announce a wider field cannot be lengths: 254 fits in one byte, 300 is
        // written as FF 2C 01, and 65534 already takes the four-byte form.
        if (n < 0xFFFE) {
            putLe(out, n, 2);
        } else {
            putLe(out, 0xFFFF, 2);
            if (n < 0xFFFFFFFFull) {
                putLe(out, n, 4);
            } else {
                putLe(out, 0xFFFFFFFFull, 4);
                putLe(out, n, 8);
            }
        }
    }
    for (const QChar ch : text)
        putLe(out, ch.unicode(), 2);
    return out;
}

bool CCrypto::DeserializeString(const QByteArray &bytes, QString &text)
{
    qsizetype pos = 0;
    quint64 v = 0;
    if (!getLe(bytes, pos, 1, v) || v != 0xFF)
        return false;
    if (!getLe(bytes, pos, 2, v) || v != 0xFFFE)
        return false;
    quint64 n = 0;
    if (!getLe(bytes, pos, 1, n))
        return false;
    if (n == 0xFF) {
        if (!getLe(bytes, pos, 2, n))
            return false;
        if (n == 0xFFFF) {
            if (!getLe(bytes, pos, 4, n))
                return false;
            if (n == 0xFFFFFFFFull && !getLe(bytes, pos, 8, n))
                return false;
        }
    }
    // Checked before allocating, and by halving the remainder so that a huge n cannot overflow.
    // With 9 bytes left, 4 units fit and n = 5 is refused. This also lets the loop ignore getLe's
    // result.
    if (n > quint64(bytes.size() - pos) / 2)
        return false;
    QString out(qsizetype(n), Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(out.data());
    for (quint64 i = 0; i < n; ++i) {
        getLe(bytes, pos, 2, v);
        p[i] = char16_t(v);
    }
    text = out;
    return true;
}

bool CCrypto::InternalEncrypt(QByteArray &bytes)
{
    // A local result keeps the caller's bytes unchanged when the cipher fails.
    QByteArray out;
    if (!runCipher(m_key, m_buffer, out, true))
        return false;
    bytes = out;
    return true;
}

bool CCrypto::InternalDecrypt(const QByteArray &bytes)
{
    m_buffer.clear();
    return runCipher(m_key, bytes, m_buffer, false);
}

bool CCrypto::Encrypt(const QString &text, QByteArray &bytes)
{
    if (m_key.isEmpty())
        return false;
    m_buffer = SerializeString(text);
    return InternalEncrypt(bytes);
}

bool CCrypto::Decrypt(const QByteArray &bytes, QString &text)
{
    // text is assigned only after the cipher, marker and length checks have passed, so it keeps
    // its old value on failure.
    if (m_key.isEmpty() || !InternalDecrypt(bytes))
        return false;
    return DeserializeString(m_buffer, text);
}
