// The DTLS-SRTP key kept between starts: made when missing or damaged, kept
// when sound, private to its owner, and good for a real DTLS-SRTP call.
#include <sys/stat.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "SipEngineFixture.h"
#include "engine/AccountRegistration.h"
#include "engine/DtlsKey.h"
#include "settings/SettingsStore.h"

using namespace zt::test;

namespace {

// The key type and size the file holds; {0, 0} when it holds no key.
std::pair<int, int> keyIn(const QString &path)
{
    const QByteArray pem = readFile(path);
    BIO *in = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    const std::pair<int, int> found = key ? std::pair{EVP_PKEY_get_base_id(key), EVP_PKEY_get_bits(key)}
                                          : std::pair{0, 0};
    EVP_PKEY_free(key);
    return found;
}

QByteArray smallRsaKey()
{
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024));
    BIO *out = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    QByteArray pem(data, static_cast<int>(size));
    BIO_free(out);
    EVP_PKEY_free(key);
    return pem;
}

// A 2048-bit key of the right shape whose private half belongs to another
// key: it parses, but what it signs does not verify.
QByteArray mismatchedRsaKey()
{
    EVP_PKEY *a = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
    EVP_PKEY *b = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
    BIGNUM *n = nullptr, *e = nullptr, *d = nullptr, *p = nullptr, *q = nullptr, *dp = nullptr, *dq = nullptr,
           *qi = nullptr;
    EVP_PKEY_get_bn_param(a, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(a, OSSL_PKEY_PARAM_RSA_E, &e);
    EVP_PKEY_get_bn_param(b, OSSL_PKEY_PARAM_RSA_D, &d);
    EVP_PKEY_get_bn_param(b, OSSL_PKEY_PARAM_RSA_FACTOR1, &p);
    EVP_PKEY_get_bn_param(b, OSSL_PKEY_PARAM_RSA_FACTOR2, &q);
    EVP_PKEY_get_bn_param(b, OSSL_PKEY_PARAM_RSA_EXPONENT1, &dp);
    EVP_PKEY_get_bn_param(b, OSSL_PKEY_PARAM_RSA_EXPONENT2, &dq);
    EVP_PKEY_get_bn_param(b, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, &qi);
    OSSL_PARAM_BLD *build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_D, d);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_FACTOR1, p);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_FACTOR2, q);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_EXPONENT1, dp);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_EXPONENT2, dq);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qi);
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY *mixed = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &mixed, EVP_PKEY_KEYPAIR, params);
    QByteArray pem;
    if (mixed) {
        BIO *out = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(out, mixed, nullptr, nullptr, 0, nullptr, nullptr);
        char *data = nullptr;
        const long size = BIO_get_mem_data(out, &data);
        pem = QByteArray(data, static_cast<int>(size));
        BIO_free(out);
    }
    EVP_PKEY_free(mixed);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    for (BIGNUM *bn : {n, e, d, p, q, dp, dq, qi})
        BN_free(bn);
    EVP_PKEY_free(a);
    EVP_PKEY_free(b);
    return pem;
}

} // namespace

TEST_F(SipEngineFixture, MissingOrDamagedDtlsKeyIsReplacedAndTheEngineStarts)
{
    const QString path = home.file(QStringLiteral("state/dtls-srtp.key"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    struct Case
    {
        const char *name;
        std::optional<QByteArray> content; // nullopt: no file
    };
    const QByteArray pemHead = "-----BEGIN PRIVATE KEY-----\n";
    const Case cases[] = {
        {"missing", std::nullopt},
        {"empty", QByteArray()},
        {"not a key", QByteArray("\x00\xff garbage\n", 11)},
        {"cut short", pemHead + "MIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n"},
        {"too small a key", smallRsaKey()},
        {"halves of two keys", mismatchedRsaKey()},
    };
    ASSERT_FALSE(cases[5].content->isEmpty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        if (c.content) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(*c.content);
        }
        const QByteArray before = readFile(path);
        EngineConfig config = freePortConfig();
        config.dtlsKeyFile = path;
        ASSERT_TRUE(start(config));
        EXPECT_EQ(keyIn(path), std::pair(EVP_PKEY_RSA, 2048));
        EXPECT_NE(readFile(path), before);
        EXPECT_EQ(fileMode(path), 0600);
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".new")));
        SipEngine::instance().Stop();
    }

    // A sound key is kept from start to start.
    const QByteArray kept = readFile(path);
    EngineConfig config = freePortConfig();
    config.dtlsKeyFile = path;
    ASSERT_TRUE(start(config));
    SipEngine::instance().Stop();
    EXPECT_EQ(readFile(path), kept);
}

TEST_F(SipEngineFixture, KeyThatCannotBeWrittenStillLetsTheEngineStart)
{
    // The folder does not exist: the key lives for this run only.
    EngineConfig config = freePortConfig();
    config.dtlsKeyFile = home.file(QStringLiteral("no such folder/dtls-srtp.key"));
    ASSERT_TRUE(start(config));
    EXPECT_TRUE(WaitDtlsKey());
    EXPECT_FALSE(QFile::exists(config.dtlsKeyFile));
}

TEST_F(SipEngineFixture, DtlsSrtpCallToTheSampleUaNegotiatesWithTheKeptKey)
{
    const QString path = home.file(QStringLiteral("dtls-srtp.key"));
    // The second start takes the key the first one wrote.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const quint16 peerPort = freeUdpPort();
        LinePeer peer;
        ASSERT_TRUE(peer.run(peerPort, {QStringLiteral("--auto-answer=200"), QStringLiteral("--use-srtp=2"),
                                        QStringLiteral("--srtp-secure=0"), QStringLiteral("--srtp-keying=1"),
                                        QStringLiteral("--rtcp-mux")}));

        theSettings.enableLocalAccount = true;
        theSettings.localAccount.srtp = QStringLiteral("dtls");
        EngineConfig config = freePortConfig();
        config.enableLocalAccount = true;
        config.dtlsKeyFile = path;
        config.enableLog = true;
        config.logFile = home.file(QStringLiteral("engine-%1.log").arg(round));
        SipEngine::instance().hooks().addLocalAccount = [] { AddLocalAccount(); };
        ASSERT_TRUE(start(config));
        const QByteArray keyAtStart = readFile(path);
        ASSERT_GE(engineState().localAccountId.load(), 0);

        QByteArray target = peer.uri().toUtf8();
        pj_str_t dest = pj_str(target.data());
        pjsua_call_id callId = PJSUA_INVALID_ID;
        std::string missing; // what the last look did not find
        const auto srtpActive = [&] {
            const pjsua_call_info info = callInfo(callId);
            if (info.state != PJSIP_INV_STATE_CONFIRMED || info.media_status != PJSUA_CALL_MEDIA_ACTIVE) {
                missing = "call state " + std::to_string(info.state) + ", media status "
                          + std::to_string(info.media_status);
                return false;
            }
            pjsua_stream_info si;
            if (pjsua_call_get_stream_info(callId, 0, &si) != PJ_SUCCESS
                || (si.info.aud.proto & PJMEDIA_TP_PROTO_DTLS_SRTP) != PJMEDIA_TP_PROTO_DTLS_SRTP) {
                missing = "no DTLS-SRTP stream";
                return false;
            }
            pjmedia_transport_info ti;
            pjmedia_transport_info_init(&ti);
            if (pjsua_call_get_med_transport_info(callId, 0, &ti) != PJ_SUCCESS) {
                missing = "no media transport";
                return false;
            }
            const auto *srtp = static_cast<const pjmedia_srtp_info *>(
                pjmedia_transport_info_get_spc_info(&ti, PJMEDIA_TRANSPORT_TYPE_SRTP));
            missing = srtp ? "SRTP not active" : "no SRTP transport";
            return srtp && srtp->active;
        };
        // The library takes the keys of whichever of its two handshakes (RTP
        // and RTCP) ends first: when the RTCP one is done and the RTP one is
        // not as the answer comes in, it either ends the call ("no
        // certificate supplied by peer") or runs it without SRTP. That race is
        // the library's, and rare: only then is the call made once more.
        // Audio only: the library can deadlock as it takes down the DTLS
        // transport of a media line the peer declined while that transport's
        // handshake clock runs (seen once in about 400 calls: the clock waits
        // for the transport's lock, the SIP thread for the clock). The key is
        // what this test is about, and audio shows it.
        pjsua_call_setting setting;
        pjsua_call_setting_default(&setting);
        setting.vid_cnt = 0;
        setting.txt_cnt = 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            ASSERT_EQ(pjsua_call_make_call(engineState().localAccountId.load(), &dest, &setting, nullptr, nullptr,
                                           &callId),
                      PJ_SUCCESS);
            SipEngine::Wake();
            const bool active = waitFor(srtpActive, 10000);
            const bool libraryRace = missing == "SRTP not active"
                                     || readFile(config.logFile).contains("PJMEDIA_SRTP_DTLS_EPEERNOCERT");
            if (active || attempt == 1 || !libraryRace) {
                EXPECT_TRUE(active) << missing << "\n" << peer.output().toStdString() << "\nthe engine's log:\n"
                                    << readFile(config.logFile).toStdString();
                break;
            }
            pjsua_call_hangup_all();
            SipEngine::Wake();
            ASSERT_TRUE(waitFor([] { return pjsua_call_get_count() == 0; }, 10000));
        }
        pjsua_call_hangup_all();
        SipEngine::Wake();
        SipEngine::instance().setHooks({});
        SipEngine::instance().Stop();
        EXPECT_EQ(readFile(path), keyAtStart);
        EXPECT_EQ(keyIn(path), std::pair(EVP_PKEY_RSA, 2048));
    }
}
