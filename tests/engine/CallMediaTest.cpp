// Calls from the real engine to real peers on 127.0.0.1: the codec offer,
// DTMF by every method, recordings to WAV and MP3, and a stop with a call up.
#include <gtest/gtest.h>

#include <cmath>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "SipEngineFixture.h"
#include "engine/CallContext.h"
#include "engine/Mp3Writer.h"
#include "engine/Recording.h"
#include "engine/Tones.h"
#include "settings/SettingsStore.h"
#include "support/PeerProcess.h"

using namespace zt::test;

namespace {

QString runTool(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(20000))
        return QString();
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAll());
}

// Length of a sound file in seconds by soxi; -1 when it does not decode.
double soundSeconds(const QString &file)
{
    int code = -1;
    const QString out = runTool(QStringLiteral("soxi"), {QStringLiteral("-D"), file}, &code);
    bool ok = false;
    const double seconds = out.trimmed().toDouble(&ok);
    return code == 0 && ok ? seconds : -1;
}

QStringList recordingsIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Goertzel power of one frequency over a block of 16-bit samples.
double tonePower(const qint16 *samples, int count, double frequency, double rate)
{
    const double k = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
    double s1 = 0;
    double s2 = 0;
    for (int i = 0; i < count; ++i) {
        const double s = samples[i] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The DTMF digits heard in a mono 16-bit WAV file, in order (each tone once).
QString digitsInWav(const QString &file)
{
    const QByteArray bytes = readFile(file);
    const qsizetype data = bytes.indexOf("data");
    if (bytes.size() < 44 || data < 0)
        return QString();
    const quint32 rate = *reinterpret_cast<const quint32 *>(bytes.constData() + 24);
    const auto *samples = reinterpret_cast<const qint16 *>(bytes.constData() + data + 8);
    const int total = static_cast<int>((bytes.size() - data - 8) / 2);
    const double low[] = {697, 770, 852, 941};
    const double high[] = {1209, 1336, 1477, 1633};
    const char keys[4][5] = {"123A", "456B", "789C", "*0#D"};
    const int block = static_cast<int>(rate / 50); // 20 ms
    QString digits;
    char last = 0;
    // Under load the peer's recording can lose a frame in the middle of a
    // tone; the same digit again after less than 60 ms is that gap, not a
    // second press (the digits sent here never repeat).
    char held = 0;
    int gapBlocks = 0;
    for (int start = 0; start + block <= total; start += block) {
        double energy = 0;
        for (int i = 0; i < block; ++i)
            energy += double(samples[start + i]) * samples[start + i];
        char digit = 0;
        if (energy > block * 1000.0) {
            int bestLow = 0;
            int bestHigh = 0;
            double lowPower[4];
            double highPower[4];
            for (int i = 0; i < 4; ++i) {
                lowPower[i] = tonePower(samples + start, block, low[i], rate);
                highPower[i] = tonePower(samples + start, block, high[i], rate);
                if (lowPower[i] > lowPower[bestLow])
                    bestLow = i;
                if (highPower[i] > highPower[bestHigh])
                    bestHigh = i;
            }
            double otherLow = 0;
            double otherHigh = 0;
            for (int i = 0; i < 4; ++i) {
                if (i != bestLow)
                    otherLow = std::max(otherLow, lowPower[i]);
                if (i != bestHigh)
                    otherHigh = std::max(otherHigh, highPower[i]);
            }
            if (lowPower[bestLow] > 10 * otherLow && highPower[bestHigh] > 10 * otherHigh)
                digit = keys[bestLow][bestHigh];
        }
        if (digit && digit != last && !(digit == held && gapBlocks < 3))
            digits += QLatin1Char(digit);
        if (digit) {
            held = digit;
            gapBlocks = 0;
        } else {
            ++gapBlocks;
        }
        last = digit;
    }
    return digits;
}

class CallMediaTest : public SipEngineFixture
{
protected:
    // The pjsua sample UA answering every call at once.
    bool startPeer(const QStringList &extra = {})
    {
        return peer.run(freeUdpPort(), QStringList{QStringLiteral("--auto-answer=200")} + extra);
    }
    bool startEngine()
    {
        EngineConfig config = freePortConfig();
        config.audioCodecs = QStringLiteral("PCMU/8000/1 PCMA/8000/1");
        return start(config);
    }

    LinePeer peer;
};

} // namespace

TEST_F(SipEngineFixture, InviteOffersExactlyTheConfiguredCodecsWithOpusStereo)
{
    const quint16 sippPort = freeUdpPort();
    SippPeer sipp;
    ASSERT_TRUE(sipp.run(QStringLiteral("invite_busy_uas.xml"), sippPort, 0));
    EngineConfig config = freePortConfig();
    config.audioCodecs = QStringLiteral("opus/48000/2 G722/16000/1 PCMU/8000/1");
    config.opusStereo = true;
    ASSERT_TRUE(start(config));
    const pjsua_acc_id account = addLocalAccount();
    ASSERT_NE(account, PJSUA_INVALID_ID);
    QByteArray uri = QStringLiteral("sip:busy@127.0.0.1:%1").arg(sippPort).toUtf8();
    pj_str_t dest = pj_str(uri.data());
    pjsua_call_id callId = PJSUA_INVALID_ID;
    ASSERT_EQ(pjsua_call_make_call(account, &dest, nullptr, nullptr, nullptr, &callId), PJ_SUCCESS);
    SipEngine::Wake();
    ASSERT_TRUE(sipp.waitForExit(15000)) << sipp.output().toStdString();
    EXPECT_EQ(sipp.exitCode(), 0) << sipp.output().toStdString();

    const QString messages = sipp.messages();
    const QRegularExpressionMatch media =
        QRegularExpression(QStringLiteral("m=audio \\d+ RTP/AVP ([\\d ]+)")).match(messages);
    ASSERT_TRUE(media.hasMatch()) << messages.toStdString();
    const QStringList payloads = media.captured(1).trimmed().split(QLatin1Char(' '));
    QStringList codecs;
    for (const QString &pt : payloads) {
        const QRegularExpressionMatch map =
            QRegularExpression(QStringLiteral("a=rtpmap:%1 ([^\\r\\n]+)").arg(pt)).match(messages);
        ASSERT_TRUE(map.hasMatch()) << pt.toStdString();
        if (!map.captured(1).startsWith(u"telephone-event"))
            codecs << map.captured(1);
    }
    EXPECT_EQ(codecs, (QStringList{QStringLiteral("opus/48000/2"), QStringLiteral("G722/8000"),
                                   QStringLiteral("PCMU/8000")}))
        << messages.toStdString();
    const QRegularExpressionMatch fmtp =
        QRegularExpression(QStringLiteral("a=fmtp:%1 ([^\\r\\n]+)").arg(payloads.first())).match(messages);
    ASSERT_TRUE(fmtp.hasMatch()) << messages.toStdString();
    EXPECT_TRUE(fmtp.captured(1).contains(u"stereo=1")) << fmtp.captured(1).toStdString();
    EXPECT_TRUE(fmtp.captured(1).contains(u"maxaveragebitrate=96000")) << fmtp.captured(1).toStdString();
}

TEST_F(CallMediaTest, DtmfByEveryMethodReachesThePeerAsSent)
{
    ASSERT_TRUE(startPeer());
    ASSERT_TRUE(startEngine());
    const pjsua_call_id callId = callAndWaitConfirmed(peer.uri());
    ASSERT_NE(callId, -1) << peer.output().toStdString();

    const struct
    {
        int method;
        const char *digits;
        const char *how;
    } cases[] = {{2, "12", "RFC2833"}, {3, "#4", "SIP INFO"}, {0, "*9", "RFC2833"}};
    for (const auto &c : cases) {
        theSettings.DTMFMethod = c.method;
        SendDtmfDigits(QString::fromLatin1(c.digits), callId);
        for (const char *d = c.digits; *d; ++d) {
            const QString seen = QStringLiteral("Incoming DTMF on call 0: %1").arg(QLatin1Char(*d));
            EXPECT_TRUE(peer.waitForOutput(seen, 5000))
                << "method " << c.method << " digit " << *d << peer.output().right(1500).toStdString();
            const qsizetype at = peer.output().indexOf(seen);
            EXPECT_TRUE(peer.output().indexOf(QString::fromLatin1(c.how), at) > at) << c.how;
        }
    }
}

TEST_F(CallMediaTest, InBandDigitsAreHeardByThePeerAndMuteTheMicrophoneMeanwhile)
{
    const QString peerRecording = home.file(QStringLiteral("peer.wav"));
    ASSERT_TRUE(startPeer({QStringLiteral("--rec-file=%1").arg(peerRecording), QStringLiteral("--auto-rec"),
                           QStringLiteral("--clock-rate=8000")}));
    ASSERT_TRUE(startEngine());
    const pjsua_call_id callId = callAndWaitConfirmed(peer.uri());
    ASSERT_NE(callId, -1);

    int tonesDone = 0;
    SetTonesDoneHandler([&] { ++tonesDone; });
    theSettings.DTMFMethod = 1;
    SendDtmfDigits(QStringLiteral("159#"), callId);
    EXPECT_TRUE(ToneCleanupTimerRunning());
    pjsua_conf_port_info microphone;
    ASSERT_EQ(pjsua_conf_get_port_info(0, &microphone), PJ_SUCCESS);
    EXPECT_EQ(microphone.rx_level_adj, 0.0f);
    // Four digits of 210 ms, then at most one clean-up tick of 800 ms.
    EXPECT_TRUE(waitFor([&] { return tonesDone == 1; }, 4000));
    EXPECT_FALSE(ToneCleanupTimerRunning());

    pjsua_call_hangup(callId, 0, nullptr, nullptr);
    SipEngine::Wake();
    ASSERT_TRUE(waitFor([&] { return pjsua_call_get_count() == 0; }, 5000));
    peer.send(QStringLiteral("q"));
    peer.waitForExit(5000);
    EXPECT_EQ(digitsInWav(peerRecording), QStringLiteral("159#"));
}

TEST_F(CallMediaTest, RecordingsToWavAndMp3LastAsLongAsTheCallAndDecode)
{
    ASSERT_TRUE(startPeer());
    ASSERT_TRUE(startEngine());
    const QString folder = theSettings.recordingPath;
    theSettings.accountId = 1;
    theSettings.account.label = QStringLiteral("Office");

    for (const QString &format : {QStringLiteral("wav"), QStringLiteral("mp3")}) {
        theSettings.recordingFormat = format;
        const pjsua_call_id callId = callAndWaitConfirmed(peer.uri());
        ASSERT_NE(callId, -1);
        CallContext *record = GetOrCreateCallContext(callId);
        ASSERT_NE(record, nullptr);
        StartCallRecording(record);
        ASSERT_NE(record->recorderId, -1) << format.toStdString();
        QElapsedTimer clock;
        clock.start();
        waitFor([] { return false; }, 1500);
        StopCallRecording(record, false);
        const double expected = clock.elapsed() / 1000.0;
        EXPECT_EQ(record->recorderId, -1);
        pjsua_call_hangup(callId, 0, nullptr, nullptr);
        SipEngine::Wake();
        ASSERT_TRUE(waitFor([&] { return pjsua_call_get_count() == 0; }, 5000));
        delete DetachCallContext(callId);

        const QStringList files = recordingsIn(folder).filter(QStringLiteral(".") + format);
        ASSERT_EQ(files.size(), 1) << recordingsIn(folder).join(u' ').toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}-peer-outgoing-Office\\.%1$").arg(format))
                        .match(files.first())
                        .hasMatch())
            << files.first().toStdString();
        QString path = folder + QLatin1Char('/') + files.first();
        if (format == u"mp3") {
            const QString decoded = home.file(QStringLiteral("decoded.wav"));
            waitFor([&] { return readFile(path).contains("Xing") || readFile(path).contains("Info"); }, 3000);
            int code = -1;
            const QString out = runTool(QStringLiteral("lame"), {QStringLiteral("--decode"), path, decoded}, &code);
            ASSERT_EQ(code, 0) << out.toStdString();
            EXPECT_TRUE(readFile(path).left(4).contains("Xing") || readFile(path).left(200).contains("Xing")
                        || readFile(path).left(200).contains("Info"))
                << "the VBR header is written";
            path = decoded;
        }
        // The file is finished once the bridge has let the recorder go.
        double seconds = -1;
        waitFor([&] { return (seconds = soundSeconds(path)) > 0; }, 3000);
        EXPECT_NEAR(seconds, expected, 0.5) << format.toStdString();
    }
}

TEST_F(CallMediaTest, MissingMp3EncoderFailsTheRecordingAndReportsIt)
{
    ASSERT_TRUE(startPeer());
    ASSERT_TRUE(startEngine());
    theSettings.recordingFormat = QStringLiteral("mp3");
    SetMp3EncoderLibrary("libmp3lame-not-here.so.0");
    int failures = 0;
    int failedStatus = 0;
    SetRecordingFailedHandler([&](int, const QString &, int status) {
        ++failures;
        failedStatus = status;
    });
    const pjsua_call_id callId = callAndWaitConfirmed(peer.uri());
    ASSERT_NE(callId, -1);
    CallContext *record = GetOrCreateCallContext(callId);
    StartCallRecording(record);
    EXPECT_EQ(record->recorderId, -1);
    EXPECT_EQ(failures, 1);
    EXPECT_NE(failedStatus, PJ_SUCCESS);
    SetRecordingFailedHandler({});
    SetMp3EncoderLibrary("libmp3lame.so.0");

    // The same call records once the encoder is there.
    StartCallRecording(record);
    EXPECT_NE(record->recorderId, -1);
}

TEST_F(CallMediaTest, StopWithACallUpEndsItAndFinishesTheRecording)
{
    ASSERT_TRUE(startPeer());
    ASSERT_TRUE(startEngine());
    theSettings.recordingFormat = QStringLiteral("mp3");
    const pjsua_call_id callId = callAndWaitConfirmed(peer.uri());
    ASSERT_NE(callId, -1);
    StartCallRecording(GetOrCreateCallContext(callId));
    theSettings.DTMFMethod = 1;
    SendDtmfDigits(QStringLiteral("5"), callId);
    waitFor([] { return false; }, 500);

    QElapsedTimer clock;
    clock.start();
    SipEngine::instance().Stop();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(engineState().sipStarted.load());
    EXPECT_TRUE(peer.waitForOutput(QStringLiteral("DISCONNECTED"), 5000)) << peer.output().toStdString();

    const QStringList files = recordingsIn(theSettings.recordingPath);
    ASSERT_EQ(files.size(), 1);
    int code = -1;
    runTool(QStringLiteral("lame"),
            {QStringLiteral("--decode"), theSettings.recordingPath + QLatin1Char('/') + files.first(),
             home.file(QStringLiteral("out.wav"))},
            &code);
    EXPECT_EQ(code, 0);
}

TEST_F(CallMediaTest, TwoRecordingsInTheSameSecondKeepBothFiles)
{
    PjsuaPeer second;
    ASSERT_TRUE(startPeer());
    ASSERT_TRUE(second.run(freeUdpPort(), {QStringLiteral("--auto-answer=200")}));
    ASSERT_TRUE(startEngine());
    const pjsua_call_id first = callAndWaitConfirmed(peer.uri());
    ASSERT_NE(first, -1);
    // Both peers use the user name "peer": the same name in the same second.
    const pjsua_call_id other = callAndWaitConfirmed(second.uri());
    ASSERT_NE(other, -1);
    StartCallRecording(GetOrCreateCallContext(first));
    StartCallRecording(GetOrCreateCallContext(other));
    StopCallRecording(FindCallContext(first), false);
    StopCallRecording(FindCallContext(other), false);
    const QStringList files = recordingsIn(theSettings.recordingPath);
    EXPECT_EQ(files.size(), 2) << files.join(u' ').toStdString();
}
