#include "engine/DtlsKey.h"

// The wrapper hands the library a low-level RSA object, as it asks for one.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace {

constexpr int kKeyBits = 2048;

struct PkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A usable key: an RSA key pair of the size the library makes, whose private
// half signs what its public half verifies. (OpenSSL's full key check also
// proves both primes, tens of milliseconds at every start.)
bool usable(EVP_PKEY *key)
{
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key) != kKeyBits)
        return false;
    static const unsigned char text[] = "DTLS-SRTP key check";
    unsigned char signature[kKeyBits / 8];
    size_t length = sizeof signature;
    bool ok = false;
    if (EVP_MD_CTX *sign = EVP_MD_CTX_new()) {
        ok = EVP_DigestSignInit(sign, nullptr, EVP_sha256(), nullptr, key) == 1
             && EVP_DigestSign(sign, signature, &length, text, sizeof text) == 1;
        EVP_MD_CTX_free(sign);
    }
    if (EVP_MD_CTX *verify = ok ? EVP_MD_CTX_new() : nullptr) {
        ok = EVP_DigestVerifyInit(verify, nullptr, EVP_sha256(), nullptr, key) == 1
             && EVP_DigestVerify(verify, signature, length, text, sizeof text) == 1;
        EVP_MD_CTX_free(verify);
    }
    return ok;
}

std::string readFileBytes(const std::string &path)
{
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && bytes.size() < 65536;)
        bytes.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return bytes;
}

Pkey parseKey(const std::string &pem)
{
    BIO *in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!in)
        return nullptr;
    Pkey key(PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr));
    BIO_free(in);
    return usable(key.get()) ? std::move(key) : nullptr;
}

// Replaces path through a temporary file, created for the owner only.
bool writeKey(const std::string &path, EVP_PKEY *key, std::string &pem)
{
    BIO *mem = BIO_new(BIO_s_mem());
    if (!mem)
        return false;
    bool ok = PEM_write_bio_PrivateKey(mem, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    char *data = nullptr;
    const long size = BIO_get_mem_data(mem, &data);
    if (ok && size > 0)
        pem.assign(data, static_cast<size_t>(size));
    const std::string temp = path + ".new";
    int fd = -1;
    if (ok) {
        ::unlink(temp.c_str());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        ok = fd >= 0;
    }
    for (long done = 0; ok && done < size;) {
        const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
        ok = n > 0;
        done += ok ? n : 0;
    }
    if (fd >= 0) {
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
    }
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok && fd >= 0)
        ::unlink(temp.c_str());
    OPENSSL_cleanse(data, static_cast<size_t>(size > 0 ? size : 0));
    BIO_free(mem);
    return ok;
}

struct KeyStore
{
    std::mutex lock;
    std::condition_variable ready;
    std::string path;
    Pkey key;
    // The file's bytes the key came from (or was written as), to see at the
    // next start whether the file changed meanwhile.
    std::string pem;
    bool busy = false;
    std::thread worker;

    ~KeyStore()
    {
        if (worker.joinable())
            worker.join();
    }
};

KeyStore &store()
{
    static KeyStore s;
    return s;
}

void loadOrMake(std::string path)
{
    std::string pem = readFileBytes(path);
    Pkey key = parseKey(pem);
    if (!key) {
        pem.clear();
        key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(kKeyBits)));
        // Kept for this run even when it cannot be written: the next run
        // simply makes another.
        if (key && !writeKey(path, key.get(), pem))
            pem.clear();
    }
    KeyStore &s = store();
    std::lock_guard guard(s.lock);
    if (s.path == path) {
        s.key = std::move(key);
        s.pem = std::move(pem);
    }
    s.busy = false;
    s.ready.notify_all();
}

// Copies the cached key into rsa; false when there is none.
bool copyCachedKey(RSA *rsa)
{
    if (!WaitDtlsKey())
        return false;
    KeyStore &s = store();
    std::lock_guard guard(s.lock);
    const RSA *src = s.key ? EVP_PKEY_get0_RSA(s.key.get()) : nullptr;
    if (!src)
        return false;
    const BIGNUM *n, *e, *d, *p, *q, *dmp1, *dmq1, *iqmp;
    RSA_get0_key(src, &n, &e, &d);
    RSA_get0_factors(src, &p, &q);
    RSA_get0_crt_params(src, &dmp1, &dmq1, &iqmp);
    if (!n || !e || !d || !p || !q || !dmp1 || !dmq1 || !iqmp)
        return false;
    // Each set0 takes its numbers only when it succeeds.
    BIGNUM *nn = BN_dup(n), *ne = BN_dup(e), *nd = BN_dup(d);
    if (!nn || !ne || !nd || RSA_set0_key(rsa, nn, ne, nd) != 1) {
        BN_free(nn);
        BN_free(ne);
        BN_clear_free(nd);
        return false;
    }
    BIGNUM *np = BN_dup(p), *nq = BN_dup(q);
    if (!np || !nq || RSA_set0_factors(rsa, np, nq) != 1) {
        BN_clear_free(np);
        BN_clear_free(nq);
        return false;
    }
    BIGNUM *a = BN_dup(dmp1), *b = BN_dup(dmq1), *c = BN_dup(iqmp);
    if (!a || !b || !c || RSA_set0_crt_params(rsa, a, b, c) != 1) {
        BN_clear_free(a);
        BN_clear_free(b);
        BN_clear_free(c);
        return false;
    }
    return true;
}

} // namespace

void PrepareDtlsKey(const QString &path)
{
    KeyStore &s = store();
    const std::string file = path.toStdString();
    std::unique_lock guard(s.lock);
    if (file == s.path && s.busy)
        return;
    // A key in hand stays while its file is unchanged (a small read).
    if (file == s.path && s.key && !s.pem.empty() && readFileBytes(file) == s.pem)
        return;
    s.path = file;
    s.key.reset();
    s.pem.clear();
    if (file.empty())
        return;
    // A job still busy with an older path finishes first; its result is
    // dropped.
    while (s.busy)
        s.ready.wait(guard);
    if (s.worker.joinable())
        s.worker.join();
    if (s.path != file)
        return;
    s.busy = true;
    s.worker = std::thread(&loadOrMake, file);
}

bool WaitDtlsKey()
{
    KeyStore &s = store();
    std::unique_lock guard(s.lock);
    s.ready.wait(guard, [&] { return !s.busy; });
    return s.key != nullptr;
}

// The library's DTLS-SRTP set-up asks for a new 2048-bit key with the usual
// exponent at every start: it gets the kept one. Any other request, or none
// kept, goes to OpenSSL.
extern "C" {
int __real_RSA_generate_key_ex(RSA *rsa, int bits, BIGNUM *e, BN_GENCB *cb);

int __wrap_RSA_generate_key_ex(RSA *rsa, int bits, BIGNUM *e, BN_GENCB *cb)
{
    if (rsa && bits == kKeyBits && e && BN_is_word(e, RSA_F4) && copyCachedKey(rsa))
        return 1;
    return __real_RSA_generate_key_ex(rsa, bits, e, cb);
}
}
