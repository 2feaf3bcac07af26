// SRTP master keys never reach the engine's log file: the SDES keys in the
// SDP of the SIP messages and the keys the SRTP transport prints as it
// starts are replaced by a mark, for calls to a real peer and line by line
// through the writer the library is given.
#include <gtest/gtest.h>

#include <utility>

#include <QList>
#include <QRegularExpression>
#include <QSet>

#include "SipEngineFixture.h"
#include "engine/AccountRegistration.h"
#include "engine/EngineLog.h"
#include "settings/SettingsStore.h"

using namespace zt::test;

namespace {

// The base64 values that follow a marker ("inline:" or "key=").
QSet<QString> valuesAfter(const QString &text, const QString &marker)
{
    QSet<QString> values;
    const QRegularExpression pattern(QRegularExpression::escape(marker) + QStringLiteral("([A-Za-z0-9+/=]+)"));
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        values.insert(it.next().captured(1));
    return values;
}

// The SRTP transport's key lines, "TX: <suite> key=…" and "RX: <suite> key=…":
// each one's direction and key.
QList<std::pair<QString, QString>> srtpKeyLines(const QString &text)
{
    static const QRegularExpression line(QStringLiteral("srtp\\S+ [ !.]*([TR]X): \\S+ key=(\\S+)"));
    QList<std::pair<QString, QString>> found;
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        found.append({m.captured(1), m.captured(2)});
    }
    return found;
}

// The directions of the key lines whose key is key (any key when empty).
QSet<QString> srtpKeyDirections(const QString &text, const QString &key)
{
    QSet<QString> directions;
    for (const auto &[direction, value] : srtpKeyLines(text)) {
        if (key.isEmpty() || value == key)
            directions.insert(direction);
    }
    return directions;
}

QSet<QString> srtpKeys(const QString &text)
{
    QSet<QString> keys;
    for (const auto &[direction, value] : srtpKeyLines(text))
        keys.insert(value);
    return keys;
}

const QSet<QString> bothDirections{QStringLiteral("TX"), QStringLiteral("RX")};

} // namespace

TEST(EngineLogFile, KeysAreHiddenAndEveryOtherCharacterKept)
{
    TempHome home;
    const QString path = home.file(QStringLiteral("zunta-teb_log.txt"));
    pjsua_logging_config log;
    FillLoggingConfig(log, true, path);
    ASSERT_NE(log.cb, nullptr);

    struct Case
    {
        const char *name;
        QByteArray line;
        QByteArray written;
    };
    const Case cases[] = {
        {"several crypto attributes, lifetime and MKI, two keys in one",
         "07:31:02.123   pjsua_core.c  .TX 905 bytes Request msg INVITE/cseq=1 (tdta0x1):\n"
         "INVITE sip:peer@127.0.0.1 SIP/2.0\r\nContent-Type: application/sdp\r\n\r\nv=0\r\n"
         "m=audio 4000 RTP/SAVP 0\r\n"
         "a=crypto:1 AEAD_AES_256_GCM inline:Zm9vYmFyYmF6cXV4Zm9vYmFyYmF6cXV4Zm9vYmFyYmF6cXV4Zm9vYmE=\r\n"
         "a=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:WVNfdzVCWnl0Z2x0c0hDT3lRbURuUGJWVGE4T1g2|2^20|1:4\r\n"
         "a=crypto:3 AES_CM_128_HMAC_SHA1_32 inline:d2hhdGV2ZXJ3aGF0ZXZlcndoYXRldmVy|2^31|1:4;"
         "inline:c2Vjb25ka2V5c2Vjb25ka2V5c2Vjb25ka2V5|2^31|2:4 KDR=1\r\n"
         "a=crypto:4 AES_CM_128_HMAC_SHA1_80 INLINE:dXBwZXJjYXNlbWV0aG9kdXBwZXJjYXNlbWV0|1:4\r\n"
         "a=fmtp:101 inline:notakey\r\n"
         "--end msg--\r\n",
         "07:31:02.123   pjsua_core.c  .TX 905 bytes Request msg INVITE/cseq=1 (tdta0x1):\n"
         "INVITE sip:peer@127.0.0.1 SIP/2.0\r\nContent-Type: application/sdp\r\n\r\nv=0\r\n"
         "m=audio 4000 RTP/SAVP 0\r\n"
         "a=crypto:1 AEAD_AES_256_GCM inline:[hidden]\r\n"
         "a=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:[hidden]|2^20|1:4\r\n"
         "a=crypto:3 AES_CM_128_HMAC_SHA1_32 inline:[hidden]|2^31|1:4;inline:[hidden]|2^31|2:4 KDR=1\r\n"
         "a=crypto:4 AES_CM_128_HMAC_SHA1_80 INLINE:[hidden]|1:4\r\n"
         "a=fmtp:101 inline:notakey\r\n"
         "--end msg--\r\n"},
        {"a key at the very end of an entry",
         "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:ZW5kb2ZsaW5lZW5kb2ZsaW5lZW5kb2ZsaW5l",
         "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:[hidden]"},
        {"the SRTP transport's keys",
         "07:31:02.200 srtp0x55d5c1a2b3c0  TX: AEAD_AES_256_GCM key=dHJhbnNtaXRrZXl0cmFuc21pdGtleXRyYW5z+/==\r\n",
         "07:31:02.200 srtp0x55d5c1a2b3c0  TX: AEAD_AES_256_GCM key=[hidden]\r\n"},
        {"after a thread switch and an indent",
         "07:31:02.201 srtp0x55d5c1a2b3c0 !..RX: AES_CM_128_HMAC_SHA1_80 key=cmVjZWl2ZWtleXJlY2VpdmVrZXk=\r\n",
         "07:31:02.201 srtp0x55d5c1a2b3c0 !..RX: AES_CM_128_HMAC_SHA1_80 key=[hidden]\r\n"},
        {"no key to hide",
         "07:31:02.202 srtp0x55d5c1a2b3c0  TX: AES_CM_128_HMAC_SHA1_80 key=--key too long--\r\n",
         "07:31:02.202 srtp0x55d5c1a2b3c0  TX: AES_CM_128_HMAC_SHA1_80 key=--key too long--\r\n"},
        {"key= from another sender",
         "07:31:02.203   pjsua_core.c  TX: AES_CM_128_HMAC_SHA1_80 key=bm90dGhlc3J0cHRyYW5zcG9ydA==\r\n",
         "07:31:02.203   pjsua_core.c  TX: AES_CM_128_HMAC_SHA1_80 key=bm90dGhlc3J0cHRyYW5zcG9ydA==\r\n"},
        {"key= in another line of the SRTP transport",
         "07:31:02.204 srtp0x55d5c1a2b3c0  Restarting SRTP err=bad key=abc\r\n",
         "07:31:02.204 srtp0x55d5c1a2b3c0  Restarting SRTP err=bad key=abc\r\n"},
        {"key= in a SIP message",
         "07:31:02.205   pjsua_core.c  RX 400 bytes Request msg MESSAGE/cseq=2:\nMESSAGE sip:a SIP/2.0\r\n"
         "X-Note: TX: suite key=c2VudGJ5YXBlZXI=\r\n\r\nkey=value inline:abc\r\n--end msg--\r\n",
         "07:31:02.205   pjsua_core.c  RX 400 bytes Request msg MESSAGE/cseq=2:\nMESSAGE sip:a SIP/2.0\r\n"
         "X-Note: TX: suite key=c2VudGJ5YXBlZXI=\r\n\r\nkey=value inline:abc\r\n--end msg--\r\n"},
        {"no crypto attribute", "07:31:02.206  global  metadata=crypto:1 inline:bm90YW5hdHRyaWJ1dGU=\r\n",
         "07:31:02.206  global  metadata=crypto:1 inline:bm90YW5hdHRyaWJ1dGU=\r\n"},
    };
    QByteArray expected;
    for (const Case &c : cases) {
        log.cb(5, c.line.constData(), int(c.line.size()));
        expected += c.written;
    }
    // One transport's key line again and again with new keys: counted as
    // one kind of line, and the count says it without its key.
    QStringList repeatedKeys;
    for (int i = 0; i < 5; ++i) {
        repeatedKeys << QStringLiteral("cmVwZWF0ZWRrZXlyZXBlYXRlZGtleQ%1x").arg(QChar(u'A' + i));
        const QByteArray line = "07:31:03.000 srtp0x55d5c1a2b3c0  TX: AES_CM_128_HMAC_SHA1_80 key="
                                + repeatedKeys.last().toLatin1() + "\r\n";
        log.cb(5, line.constData(), int(line.size()));
    }
    CloseLogFile();

    const QByteArray written = readFile(path);
    for (const Case &c : cases)
        EXPECT_TRUE(written.contains(c.written)) << c.name << "\n" << written.constData();
    EXPECT_TRUE(written.startsWith(expected)) << written.constData();
    const QByteArray repeated = "07:31:03.000 srtp0x55d5c1a2b3c0  TX: AES_CM_128_HMAC_SHA1_80 key=[hidden]\r\n";
    EXPECT_EQ(written.count(repeated), 3) << written.constData();
    EXPECT_TRUE(written.contains("(2 more like this left out: srtp0x55d5c1a2b3c0  TX: AES_CM_128_HMAC_SHA1_80 "
                                 "key=[hidden])\r\n"))
        << written.constData();
    for (const QString &key : repeatedKeys)
        EXPECT_FALSE(written.contains(key.toLatin1())) << key.toStdString();
}

namespace {

class LogFileKeysFixture : public SipEngineFixture
{
protected:
    struct Call
    {
        QString log;  // the engine's log file
        QString peer; // what the peer printed
    };

    // A call with SRTP from the server-less account (its SRTP setting as
    // given) to the sample UA run with peerArgs, logging at the library's
    // level; ends when both sides have logged their SRTP keys.
    Call srtpCall(const QString &srtp, const QStringList &peerArgs)
    {
        const quint16 peerPort = freeUdpPort();
        LinePeer peer;
        if (!peer.run(peerPort, QStringList{QStringLiteral("--auto-answer=200"), QStringLiteral("--use-srtp=2"),
                                            QStringLiteral("--srtp-secure=0"), QStringLiteral("--log-level=5"),
                                            QStringLiteral("--app-log-level=5")}
                                    + peerArgs)) {
            ADD_FAILURE() << "the peer did not start: " << peer.output().toStdString();
            return {};
        }
        theSettings.enableLocalAccount = true;
        theSettings.localAccount.srtp = srtp;
        EngineConfig config = freePortConfig();
        config.enableLocalAccount = true;
        config.dtlsKeyFile = home.file(QStringLiteral("dtls-srtp.key"));
        config.enableLog = true;
        config.logFile = home.file(QStringLiteral("zunta-teb_log.txt"));
        SipEngine::instance().hooks().addLocalAccount = [] { AddLocalAccount(); };
        if (!start(config) || engineState().localAccountId.load() < 0) {
            ADD_FAILURE() << "the engine did not start with its local account";
            return {};
        }

        QByteArray target = peer.uri().toUtf8();
        pj_str_t dest = pj_str(target.data());
        const auto keysLogged = [&] {
            return srtpKeyDirections(peer.output(), {}) == bothDirections
                   && srtpKeyDirections(QString::fromUtf8(readFile(config.logFile)), QStringLiteral("[hidden]"))
                          == bothDirections;
        };
        // The library can lose the race of its two DTLS handshakes (RTP and
        // RTCP) against the answer: the call then ends or runs without SRTP.
        // That race is the library's, and rare: then the call is made once more.
        // A DTLS-SRTP call offers audio only: the library can deadlock as it
        // takes down the DTLS transport of a media line the peer declined
        // while that transport's handshake clock runs (seen once in about 400
        // calls: the clock waits for the transport's lock, the SIP thread for
        // the clock). What these calls show needs audio alone.
        pjsua_call_setting setting;
        pjsua_call_setting_default(&setting);
        if (srtp == u"dtls") {
            setting.vid_cnt = 0;
            setting.txt_cnt = 0;
        }
        bool logged = false;
        for (int attempt = 0; attempt < 2 && !logged; ++attempt) {
            pjsua_call_id callId = PJSUA_INVALID_ID;
            if (pjsua_call_make_call(engineState().localAccountId.load(), &dest, &setting, nullptr, nullptr, &callId)
                != PJ_SUCCESS) {
                ADD_FAILURE() << "the call was not made";
                break;
            }
            SipEngine::Wake();
            waitFor([&] { return keysLogged() || callInfo(callId).state == PJSIP_INV_STATE_DISCONNECTED; }, 10000);
            logged = keysLogged();
            pjsua_call_hangup_all();
            SipEngine::Wake();
            waitFor([] { return pjsua_call_get_count() == 0; }, 10000);
        }
        SipEngine::instance().setHooks({});
        SipEngine::instance().Stop();
        Call call{QString::fromUtf8(readFile(config.logFile)), peer.output()};
        EXPECT_TRUE(logged) << "the keys were not logged on both sides\nthe peer:\n"
                            << call.peer.right(6000).toStdString() << "\nthe engine's log:\n"
                            << call.log.right(6000).toStdString();
        return call;
    }

    // The log holds every SIP message of the call, the transport's key
    // lines with the mark, and none of the keys the peer knows.
    static void expectKeysHidden(const Call &call, const QSet<QString> &peerKeys)
    {
        for (const char *text : {"INVITE sip:peer@127.0.0.1", "SIP/2.0 200 OK", "m=audio ", "ACK sip:", "BYE sip:"})
            EXPECT_TRUE(call.log.contains(QLatin1String(text))) << text;
        EXPECT_EQ(srtpKeyDirections(call.log, QStringLiteral("[hidden]")), bothDirections);
        EXPECT_EQ(srtpKeyDirections(call.log, {}), bothDirections) << "no key line is left as it was";
        EXPECT_TRUE(valuesAfter(call.log, QStringLiteral("inline:")).isEmpty());
        for (const QString &key : peerKeys) {
            EXPECT_GE(key.size(), 16) << key.toStdString();
            EXPECT_FALSE(call.log.contains(key)) << key.toStdString();
        }
    }
};

} // namespace

TEST_F(LogFileKeysFixture, SdesCallLogsItsSdpAndSrtpStartWithoutTheKeys)
{
    const Call call = srtpCall(QStringLiteral("mandatory"), {QStringLiteral("--srtp-keying=0")});
    // The peer printed the offer it took in and its answer: our keys and its own.
    const QSet<QString> sdpKeys = valuesAfter(call.peer, QStringLiteral("inline:"));
    const QSet<QString> transportKeys = srtpKeys(call.peer);
    EXPECT_GE(sdpKeys.size(), 2) << call.peer.toStdString();
    EXPECT_GE(transportKeys.size(), 2) << call.peer.toStdString();
    EXPECT_GE(call.log.count(QStringLiteral("inline:[hidden]")), 2) << call.log.toStdString();
    expectKeysHidden(call, sdpKeys + transportKeys);
}

TEST_F(LogFileKeysFixture, DtlsSrtpCallLogsItsSdpAndSrtpStartWithoutTheKeys)
{
    const Call call = srtpCall(QStringLiteral("dtls"), {QStringLiteral("--srtp-keying=1"), QStringLiteral("--rtcp-mux")});
    // Both sides derive the same keys from the handshake: the peer's TX key
    // is the engine's RX key and the other way round.
    const QSet<QString> transportKeys = srtpKeys(call.peer);
    EXPECT_GE(transportKeys.size(), 2) << call.peer.toStdString();
    EXPECT_TRUE(call.log.contains(QStringLiteral("a=fingerprint:")));
    expectKeysHidden(call, transportKeys);
}
