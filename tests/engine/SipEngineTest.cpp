// The engine's start and stop on the real library: transports on the ports
// the rules give, a real peer's OPTIONS answered, repeated cycles, idle cost.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTcpSocket>
#include <QUdpSocket>

#include "SipEngineFixture.h"
#include "core/Log.h"
#include "engine/CallContext.h"
#include "engine/Codecs.h"
#include "support/PeerProcess.h"

using namespace zt::test;

namespace {

// Sends OPTIONS to the port with sipp and succeeds only if sipp ends within 20 s with exit code 0.
// Once sipp has run, messages and output are filled in on failure too, so that a test can print
// them; if it could not be started they stay as they were.
bool sippOptions(quint16 port, const QStringList &extra, QString *messages = nullptr, QString *output = nullptr)
{
    SippPeer sipp;
    // sipp's "t1" means TCP, so its own port must then be free for TCP instead of UDP.
    if (!sipp.run(QStringLiteral("options_uac.xml"), extra.contains(QStringLiteral("t1")) ? freeTcpPort() : freeUdpPort(),
                  port, extra))
        return false;
    const bool ended = sipp.waitForExit(20000);
    if (messages)
        *messages = sipp.messages();
    if (output)
        *output = sipp.output();
    return ended && sipp.exitCode() == 0;
}

// Context switches of every thread of this process but the calling one.
long otherThreadsSwitches()
{
    long total = 0;
    // The calling thread sleeps and reads files itself, so its switches would blur the count.
    const QString self = QString::number(gettid());
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        if (task == self)
            continue;
        const QByteArray status = readFile(QStringLiteral("/proc/self/task/%1/status").arg(task));
        for (const QByteArray &line : status.split('\n')) {
            // A thread that blocks counts as voluntary and one that is preempted as nonvoluntary;
            // both mean that it ran. The number follows the colon after a tab, hence the trimming.
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLong();
        }
    }
    return total;
}

// Local addresses ("0100007F:1F90" style, as /proc/net/udp shows them) of
// this process's own UDP sockets.
QStringList ownUdpSockets()
{
    // The kernel's UDP tables list the sockets of other processes too. The inode numbers behind
    // this process's descriptors pick out its own.
    QSet<QByteArray> inodes;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // To QDir a socket is neither a file nor a directory, so the System filter is what lists it.
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        // Qt returns the link target as an absolute path, so the text is searched for, not
        // expected at the start. From "socket:[12345]" the part after the bracket is "12345]", and
        // dropping one character leaves the inode.
        if (target.contains(QStringLiteral("socket:[")))
            inodes.insert(target.section(u'[', 1).chopped(1).toLatin1());
    }
    QStringList out;
    for (const char *table : {"/proc/self/net/udp", "/proc/self/net/udp6"}) {
        // The first line holds the column titles.
        for (const QByteArray &line : readFile(QString::fromLatin1(table)).split('\n').mid(1)) {
            // Columns are padded with spaces, which simplified() reduces to one. Field 1 is then
            // the local address and field 9 the inode; the size check drops the empty last line.
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() > 9 && inodes.contains(f.at(9)))
                out.append(QString::fromLatin1(f.at(1)));
        }
    }
    return out;
}

} // namespace

TEST_F(SipEngineFixture, NoSocketButTheSipTransportListensOnEveryAddress)
{
    EngineConfig config = freePortConfig();
    ASSERT_TRUE(start(config));
    SipEngine::Wake(); // the first wake-up creates its sending socket
    // The table shows ports as four upper-case hex digits: 5060 would be 13C4.
    const QString sipPort = QStringLiteral("%1").arg(config.sourcePort, 4, 16, QLatin1Char('0')).toUpper();
    const QStringList sockets = ownUdpSockets();
    // At least the SIP transport and the wake-up socket; fewer would mean that the list was not
    // read properly and the loop proves nothing.
    EXPECT_GE(sockets.size(), 2);
    for (const QString &address : sockets) {
        const QString host = address.section(u':', 0, 0);
        if (host.count(u'0') == host.size()) {
            EXPECT_EQ(address.section(u':', 1), sipPort) << address.toStdString();
        }
    }
}

TEST_F(SipEngineFixture, TransportsListenOnTheConfiguredAndFreePortsAndAnswerOptionsWithOurUserAgent)
{
    EngineConfig config = freePortConfig();
    ASSERT_TRUE(start(config));
    EXPECT_EQ(transportPort(engineState().udpTransportId), config.sourcePort);
    const int tcp = transportPort(engineState().tcpTransportId);
    const int tls = transportPort(engineState().tlsTransportId);
    EXPECT_GT(tcp, 0);
    EXPECT_GT(tls, 0);
    // TCP and TLS take free ports, not the standard ones, so other SIP programs on the machine do
    // not disturb the test.
    EXPECT_NE(tcp, 5060);
    EXPECT_NE(tls, 5061);
    // The TLS listener really listens (the library reports success even when
    // its listener could not bind).
    QTcpSocket probe;
    // A plain TCP connection is enough to show that the port listens; no TLS handshake is made.
    probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(tls));
    EXPECT_TRUE(probe.waitForConnected(3000));
    probe.abort();

    QString messages;
    QString output;
    EXPECT_TRUE(sippOptions(static_cast<quint16>(config.sourcePort), {}, &messages, &output)) << output.toStdString();
    EXPECT_TRUE(messages.contains(QStringLiteral("User-Agent: ZUNTA Teb/3.22.3"))) << messages.toStdString();

    // The same question over TCP: "t1" also makes sippOptions() choose a TCP port for sipp.
    EXPECT_TRUE(sippOptions(static_cast<quint16>(tcp), {QStringLiteral("-t"), QStringLiteral("t1")}, &messages, &output))
        << output.toStdString();
    EXPECT_TRUE(messages.contains(QStringLiteral("User-Agent: ZUNTA Teb/3.22.3")));
}

TEST_F(SipEngineFixture, ConfiguredUserAgentIsSent)
{
    EngineConfig config = freePortConfig();
    config.userAgent = QStringLiteral("Desk phone 7");
    ASSERT_TRUE(start(config));
    QString messages;
    EXPECT_TRUE(sippOptions(static_cast<quint16>(config.sourcePort), {}, &messages));
    // The header name is part of the text looked for, so the configured value must follow it
    // directly, with no default text in front.
    EXPECT_TRUE(messages.contains(QStringLiteral("User-Agent: Desk phone 7"))) << messages.toStdString();
}

TEST_F(SipEngineFixture, TakenSourcePortFallsBackToAnyPort)
{
    // Stays bound until the end of the test, so the port is taken throughout the start. Port 0
    // lets the system choose one.
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0));
    EngineConfig config = freePortConfig();
    config.sourcePort = holder.localPort();
    // A taken port is no failure: the engine starts on another one, and the checks below make sure
    // that it answers there.
    ASSERT_TRUE(start(config));
    const int port = transportPort(engineState().udpTransportId);
    EXPECT_GT(port, 0);
    EXPECT_NE(port, config.sourcePort);
    EXPECT_TRUE(sippOptions(static_cast<quint16>(port), {}));
}

TEST_F(SipEngineFixture, StartWhileStartedAndStopWhileStoppedChangeNothing)
{
    int killed = 0;
    SipEngine::Hooks hooks;
    hooks.killTimers = [&] { ++killed; };
    int resets = 0;
    hooks.beforeStart = [&] { ++resets; };
    SipEngine::instance().setHooks(hooks);

    // Nothing has been started yet, but a stop still kills the timers, once.
    SipEngine::instance().Stop();
    EXPECT_EQ(killed, 1);
    EXPECT_EQ(engineState().udpTransportId.load(), -1);

    EngineConfig config = freePortConfig();
    ASSERT_TRUE(start(config));
    const int udp = engineState().udpTransportId;
    // A start while running reports success but ignores the new configuration. The reset hook does
    // not run again, and the transport keeps its id and its first port.
    EXPECT_TRUE(start(freePortConfig()));
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(engineState().udpTransportId.load(), udp);
    EXPECT_EQ(transportPort(udp), config.sourcePort);

    SipEngine::instance().Stop();
    // After the stop the transport ids are back at -1, so no code can take an old id for a running
    // transport.
    EXPECT_FALSE(engineState().sipStarted.load());
    EXPECT_EQ(engineState().udpTransportId.load(), -1);
    EXPECT_EQ(engineState().tcpTransportId.load(), -1);
    EXPECT_EQ(engineState().tlsTransportId.load(), -1);
}

TEST_F(SipEngineFixture, TwentyStartStopCyclesStayClean)
{
    // Each cycle takes a newly chosen port and must leave the state stopped before the next one.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(start(freePortConfig())) << "cycle " << i;
        ASSERT_GE(engineState().udpTransportId.load(), 0);
        SipEngine::instance().Stop();
        ASSERT_FALSE(engineState().sipStarted.load());
    }
    // Once more after the last cycle, now with a real request: ids and flags alone would not show
    // whether the engine still answers.
    EngineConfig config = freePortConfig();
    ASSERT_TRUE(start(config));
    EXPECT_TRUE(sippOptions(static_cast<quint16>(config.sourcePort), {}));
}

TEST_F(SipEngineFixture, HooksRunInTheirOrderAroundStartAndStop)
{
    QStringList calls;
    SipEngine::Hooks hooks;
    hooks.beforeStart = [&] { calls << QStringLiteral("reset"); };
    hooks.updateCheck = [&](qint64) { calls << QStringLiteral("update"); };
    hooks.requestUsersDirectory = [&] { calls << QStringLiteral("directory"); };
    hooks.startIdleWatch = [&] { calls << QStringLiteral("idle"); };
    hooks.addLocalAccount = [&] {
        // Tells by the transport id whether the UDP transport exists when the hook runs. A call
        // made too early leaves "local-early" and fails the comparison.
        calls << (engineState().udpTransportId >= 0 ? QStringLiteral("local") : QStringLiteral("local-early"));
    };
    hooks.headsetOpen = [&] { calls << QStringLiteral("headset"); };
    hooks.killTimers = [&] { calls << QStringLiteral("kill"); };
    hooks.headsetClose = [&] { calls << QStringLiteral("headset-close"); };
    hooks.unsubscribeAllBuddies = [&] { calls << QStringLiteral("buddies"); };
    hooks.clearLocalRingback = [&] { calls << QStringLiteral("ringback"); };
    hooks.stopSoundPlayer = [&] { calls << QStringLiteral("player"); };
    hooks.removeAccount = [&] { calls << QStringLiteral("account"); };
    SipEngine::instance().setHooks(hooks);

    EngineConfig config = freePortConfig();
    // These three settings let the optional hooks run, so the first pass sees every step in the
    // list below.
    config.updatesInterval = QStringLiteral("always");
    config.usersDirectory = QStringLiteral("https://directory.invalid/users.xml");
    config.headsetSupport = true;
    ASSERT_TRUE(start(config));
    SipEngine::instance().Stop();
    // The first six entries come from the start, the last six from the stop. Comparing the whole
    // list checks order, count and absence of extra calls in one go.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("reset"), QStringLiteral("update"), QStringLiteral("directory"),
                                  QStringLiteral("idle"), QStringLiteral("local"), QStringLiteral("headset"),
                                  QStringLiteral("kill"), QStringLiteral("headset-close"), QStringLiteral("buddies"),
                                  QStringLiteral("ringback"), QStringLiteral("player"), QStringLiteral("account")}));

    // A directory URL with placeholders waits for a registration; "never"
    // makes no update check; without headset support the headset is left
    // alone; without an active account none is removed.
    calls.clear();
    config.updatesInterval = QStringLiteral("never");
    config.usersDirectory = QStringLiteral("https://directory.invalid/{user}");
    config.headsetSupport = false;
    config.accountId = 0;
    config.sourcePort = 0;
    // The hook for the local account runs even so, as the second list shows; "local" is still
    // expected.
    config.enableLocalAccount = false;
    ASSERT_TRUE(start(config));
    SipEngine::instance().Stop();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("reset"), QStringLiteral("idle"), QStringLiteral("local"),
                                  QStringLiteral("kill"), QStringLiteral("buddies"), QStringLiteral("ringback"),
                                  QStringLiteral("player")}));
}

TEST_F(SipEngineFixture, LogFileIsPrivateAndHoldsOurLinesOnlyWhileRunning)
{
    EngineConfig config = freePortConfig();
    config.enableLog = true;
    config.logFile = home.file(QStringLiteral("zunta-teb_log.txt"));
    ASSERT_TRUE(start(config));
    LogLine(QStringLiteral("global"), 3, QStringLiteral("line while running"));
    // Checked before the stop, so closing the file cannot be what brought the line to disk.
    EXPECT_TRUE(readFile(config.logFile).contains("line while running\r\n")) << "on disk as soon as it is logged";
    EXPECT_TRUE(sippOptions(static_cast<quint16>(config.sourcePort), {}));
    SipEngine::instance().Stop();
    // Logged without a running engine, so it must not reach the file.
    LogLine(QStringLiteral("global"), 3, QStringLiteral("line after the stop"));

    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(config.logFile).constData(), &st), 0);
    // The mask keeps the permission bits only; 0600 lets the owner read and write and gives others
    // nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QByteArray log = readFile(config.logFile);
    EXPECT_TRUE(log.contains("Create transport\r\n")) << log.left(2000).constData();
    EXPECT_TRUE(log.contains("line while running"));
    EXPECT_FALSE(log.contains("line after the stop"));
    // Comes from sipp's request, so the library's lines and the SIP messages reach the same file
    // as our own.
    EXPECT_TRUE(log.contains("OPTIONS sip:"));
}

TEST_F(SipEngineFixture, ANoticeRepeatedEveryFrameIsCountedNotWrittenEachTime)
{
    EngineConfig config = freePortConfig();
    config.enableLog = true;
    config.logFile = home.file(QStringLiteral("zunta-teb_log.txt"));
    ASSERT_TRUE(start(config));
    // What a sound device's delay buffer says for every frame in a call.
    for (int i = 0; i < 200; ++i)
        PJ_LOG(4, ("capdbuf", "Underflow, buf_cnt=%d, will generate 1 frame", i % 3));
    for (char c = 'a'; c <= 'j'; ++c)
        PJ_LOG(4, ("global", "distinct line %c", c));
    for (int i = 0; i < 5; ++i)
        PJ_LOG(4, ("pjsua_core.c", "RX 100 bytes Request msg OPTIONS/cseq=%d\nOPTIONS sip:x SIP/2.0\n--end msg--", i));
    SipEngine::instance().Stop();

    const QString log = QString::fromUtf8(readFile(config.logFile));
    int written = 0;
    // A line that reports what was left out may quote the notice, so it is not counted.
    for (const QString &line : log.split(u'\n'))
        written += line.contains(u"Underflow, buf_cnt=") && !line.contains(u"left out") ? 1 : 0;
    // Of 200 notices three are written; the other 197 appear as a number in a single line.
    EXPECT_EQ(written, 3) << log.right(3000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("(197 more like this left out: capdbuf")))
        << log.right(3000).toStdString();
    for (char c = 'a'; c <= 'j'; ++c)
        EXPECT_TRUE(log.contains(QStringLiteral("distinct line %1").arg(QLatin1Char(c)))) << c;
    EXPECT_EQ(log.count(QStringLiteral("OPTIONS sip:x SIP/2.0")), 5) << "whole SIP messages are never left out";
}

TEST_F(SipEngineFixture, ALinkPlantedAsTheLogFileIsNotFollowed)
{
    const QString target = home.write(QStringLiteral("elsewhere/target.txt"), "keep me");
    // Mode 0644 differs from the 0600 of a log file, so a change of mode through the link would
    // show.
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                  | QFile::ReadOther));
    EngineConfig config = freePortConfig();
    config.enableLog = true;
    config.logFile = home.file(QStringLiteral("zunta-teb_log.txt"));
    ASSERT_TRUE(QFile::link(target, config.logFile));
    // The engine must still start when its log file cannot be used.
    ASSERT_TRUE(start(config));
    LogLine(QStringLiteral("global"), 3, QStringLiteral("a line"));
    EXPECT_TRUE(sippOptions(static_cast<quint16>(config.sourcePort), {}));
    SipEngine::instance().Stop();
    // Content, mode and link are checked one by one: the target is neither written to nor given
    // the log's permissions, and the link is not replaced by a file.
    EXPECT_EQ(readFile(target), QByteArray("keep me"));
    EXPECT_EQ(fileMode(target), 0644);
    EXPECT_EQ(QFile::symLinkTarget(config.logFile), target);
}

TEST_F(SipEngineFixture, WithLoggingOffNothingGoesToStandardOutput)
{
    // The engine runs in a child process of this test binary, whose standard
    // output is collected.
    if (qEnvironmentVariableIsSet("ZT_ENGINE_CHILD")) {
        EngineConfig config = freePortConfig();
        ASSERT_TRUE(start(config));
        LogLine(QStringLiteral("global"), 3, QStringLiteral("our own line"));
        // Real traffic gives the library messages that it would print if its console log were on.
        EXPECT_TRUE(sippOptions(static_cast<quint16>(config.sourcePort), {}));
        SipEngine::instance().Stop();
        return;
    }
    QProcess child;
    // A copy of the whole environment, so the child finds its programs and libraries as the parent
    // does.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZT_ENGINE_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SipEngineFixture.WithLoggingOffNothingGoesToStandardOutput")});
    // Longer than the 20 s that sipp may take in the child.
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray out = child.readAllStandardOutput();
    // A failed check in the child gives a non-zero exit code, which is how it reaches the parent;
    // the collected output then tells why.
    EXPECT_EQ(child.exitCode(), 0) << out.constData();
    EXPECT_FALSE(out.contains("OPTIONS")) << out.constData();
    EXPECT_FALSE(out.contains("our own line"));
    EXPECT_FALSE(out.contains("pjsua"));
}

TEST_F(SipEngineFixture, CodecOrderFollowsTheSettingAndTheNameListIsCompletedAndPruned)
{
    // The first entry is a real codec with a name of its own, the second names a codec the library
    // does not have.
    CodecNameList names{{QStringLiteral("PCMA/8000/1"), QStringLiteral("G.711 A-law")},
                        {QStringLiteral("NOPE/8000/1"), QStringLiteral("Not a codec")}};
    SipEngine::Hooks hooks;
    hooks.codecNames = &names;
    SipEngine::instance().setHooks(hooks);
    EngineConfig config = freePortConfig();
    config.audioCodecs = QStringLiteral("G729/8000/1 opus PCMU/8000/1");
    ASSERT_TRUE(start(config));

    pjsua_codec_info info[64];
    // Goes in as the size of the array and comes back as the number of codecs.
    unsigned count = PJ_ARRAY_SIZE(info);
    ASSERT_EQ(pjsua_enum_codecs(info, &count), PJ_SUCCESS);
    for (unsigned i = 0; i < count; ++i) {
        // Library strings carry a length and need not end in a zero, so the length is passed on.
        const QString id = QString::fromUtf8(info[i].codec_id.ptr, info[i].codec_id.slen);
        // Priorities fall by one for each token from 128: G729 gets 128, "opus" uses up 127
        // without naming a codec, and PCMU gets 126. Codecs not in the setting get 0, which
        // disables them.
        if (id == u"G729/8000/1")
            EXPECT_EQ(info[i].priority, 128);
        else if (id == u"PCMU/8000/1")
            EXPECT_EQ(info[i].priority, 126) << "the token without slashes still takes a step";
        else
            EXPECT_EQ(info[i].priority, 0) << id.toStdString();
    }
    bool hasPcma = false;
    bool hasSpeex = false;
    for (const auto &[id, name] : names) {
        EXPECT_NE(id, u"NOPE/8000/1");
        if (id == u"PCMA/8000/1")
            hasPcma = name == u"G.711 A-law";
        if (id == u"speex/16000/1")
            hasSpeex = name == u"speex/16000/1~";
    }
    EXPECT_TRUE(hasPcma);
    EXPECT_TRUE(hasSpeex);
}

TEST_F(SipEngineFixture, IdleEngineDoesNotTick)
{
    EngineConfig config = freePortConfig();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(start(config));
    EXPECT_TRUE(sippOptions(static_cast<quint16>(config.sourcePort), {}));
    const qint64 startMs = clock.elapsed();

    // Let the answer to sipp settle, then count what the engine's threads do
    // while nothing happens.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The counters run from the start of each thread, so only the difference between two readings
    // says something about the idle time.
    const long before = otherThreadsSwitches();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long switches = otherThreadsSwitches() - before;
    EXPECT_FALSE(pjsua_snd_is_active()) << "the sound device stays closed while idle";
    // Three switches a second for three seconds, nine in all, summed over the engine's threads. A
    // loop that polled every 10 ms would make about 300.
    EXPECT_LE(switches, 3 * 3) << switches << " context switches in 3 s";

    clock.restart();
    SipEngine::instance().Stop();
    const qint64 stopMs = clock.elapsed();
    // With nothing to wait for, the stop skips the library's own 1 s wait for
    // pending transactions: a stop that takes it is the fault, a slow machine is not.
    EXPECT_LT(stopMs, 900);
    // Recorded for the test report only; these numbers decide nothing.
    RecordProperty("start_until_answer_ms", static_cast<int>(startMs));
    RecordProperty("stop_ms", static_cast<int>(stopMs));
    RecordProperty("idle_switches_per_3s", static_cast<int>(switches));
    std::printf("start until OPTIONS answered: %lld ms (sipp start included); stop: %lld ms; idle: %ld switches in 3 s\n",
                static_cast<long long>(startMs), static_cast<long long>(stopMs), switches);
}

namespace {
// Counted on the thread that runs the timer and read on the test's thread, hence atomic.
std::atomic<int> timerRuns{0};
void countTimerRun(void *)
{
    ++timerRuns;
}
} // namespace

TEST_F(SipEngineFixture, TimerArmedOnAnotherThreadRunsOnTime)
{
    ASSERT_TRUE(start(freePortConfig()));
    // Let the event threads settle into a long wait first.
    waitFor([] { return false; }, 300);
    QElapsedTimer clock;
    clock.start();
    // Due after 20 ms, while the event threads are in a wait that began before the timer existed.
    ASSERT_EQ(pjsua_schedule_timer2(&countTimerRun, nullptr, 20), PJ_SUCCESS);
    // The limit is longer than the threads' longest wait, so a timer that runs late is still seen
    // here and then fails the time check below.
    ASSERT_TRUE(waitFor([] { return timerRuns.load() == 1; }, 3000));
    // The event threads wait up to 2 s when idle: running well before that
    // means they saw the new deadline.
    EXPECT_LT(clock.elapsed(), 1500) << "the event threads saw the new deadline";
}

TEST_F(SipEngineFixture, AudioCodecRatesBeyondTheSoundPathStillStart)
{
    // The rates go up to 4294967295, the largest 32-bit unsigned number. None of them may keep the
    // engine from starting or answering.
    for (const char *codecs : {"L16/2000000000/1", "L16/4294967295/2 PCMU/8000/1", "L16/96000/2", "L16/48000/2"}) {
        EngineConfig config = freePortConfig();
        config.audioCodecs = QString::fromLatin1(codecs);
        config.EC = false;
        ASSERT_TRUE(start(config)) << codecs;
        EXPECT_TRUE(sippOptions(static_cast<quint16>(config.sourcePort), {})) << codecs;
        // Needed in each round: a start while running would ignore the next codec setting.
        SipEngine::instance().Stop();
    }
}
