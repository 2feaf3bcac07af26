// Incoming calls under load: the real engine with the call-control callbacks,
// the main window (offscreen) with its call handlers, sipp as the caller on
// 127.0.0.1, and for the speed figures the pjsua sample UA beside us.
#include <algorithm>
#include <cstdio>

#include <malloc.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QFile>
#include <QHash>
#include <QSet>
#include <QMap>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextDocument>

#include "CallEngine.h"
#include "MainDlgFixture.h"
#include "engine/CallContext.h"
#include "engine/CallControl.h"
#include "engine/EngineState.h"
#include "engine/IncomingCallState.h"
#include "engine/SipEngine.h"
#include "engine/SoundPlayer.h"
#include "support/PeerProcess.h"
#include "lists/Calls.h"
#include "ui/CListCtrl_SortItemsEx.h"
#include "ui/MainDlgCalls.h"
#include "ui/MessagesDlg.h"
#include "ui/MessagesTab.h"

using namespace zt::test;

namespace {

// What sipp saw of its calls: the INVITE-to-200 times (ms) and the final
// answers to its INVITEs by status code.
struct SippCalls
{
    QList<double> answerMs;
    QMap<int, int> finals;
    int invites = 0;
    int exitCode = -1;
    QString output;

    int answered() const { return finals.value(200); }
};

SippCalls readSippLog(const QString &log)
{
    static const QRegularExpression block(
        QStringLiteral("-{10,} \\d{4}-\\d\\d-\\d\\d (\\d\\d):(\\d\\d):(\\d\\d\\.\\d+)\\n(UDP message [a-z]+)[^\\n]*\\n+"
                       "([^\\n]*)\\n([\\s\\S]*?)(?=\\n-{10,} |$)"));
    static const QRegularExpression callIdLine(QStringLiteral("Call-ID: *([^\\r\\n]+)"));
    static const QRegularExpression cseqLine(QStringLiteral("CSeq: *\\d+ +([A-Z]+)"));
    SippCalls out;
    QHash<QString, double> sent;
    QSet<QString> finalSeen;
    auto it = block.globalMatch(log);
    while (it.hasNext()) {
        const auto m = it.next();
        const double t = m.captured(1).toDouble() * 3600000 + m.captured(2).toDouble() * 60000
                         + m.captured(3).toDouble() * 1000;
        const bool outgoing = m.captured(4).contains(u"sent");
        const QString first = m.captured(5);
        const QString body = m.captured(6);
        const QString cid = callIdLine.match(body).captured(1).trimmed();
        if (outgoing && first.startsWith(u"INVITE ")) {
            if (!sent.contains(cid) && !finalSeen.contains(cid)) {
                sent.insert(cid, t);
                ++out.invites;
            }
            continue;
        }
        if (outgoing || !first.startsWith(u"SIP/2.0 ") || cseqLine.match(body).captured(1) != u"INVITE")
            continue;
        const int code = first.mid(8, 3).toInt();
        if (code < 200 || finalSeen.contains(cid))
            continue;
        finalSeen.insert(cid);
        ++out.finals[code];
        if (code == 200 && sent.contains(cid))
            out.answerMs.append(t - sent.value(cid));
    }
    return out;
}

double median(QList<double> v)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double percentile(QList<double> v, double p)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min<qsizetype>(v.size() - 1, static_cast<qsizetype>(p * static_cast<double>(v.size())))];
}

QString finalsText(const QMap<int, int> &finals)
{
    QStringList parts;
    for (auto it = finals.begin(); it != finals.end(); ++it)
        parts << QStringLiteral("%1x%2").arg(it.value()).arg(it.key());
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(u' ');
}

// Heap in use by this process in KiB.
long heapKb()
{
    return static_cast<long>(mallinfo2().uordblks / 1024);
}

// Resident memory of this process in KiB (0 when unknown).
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Counts the times a file is written in place or replaced by a rename, from
// the kernel's notices on its folder (none is missed however fast they come).
class FileWrites
{
public:
    explicit FileWrites(const QString &path) : m_name(QFileInfo(path).fileName().toLocal8Bit())
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~FileWrites()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool valid() const { return m_fd >= 0; }
    // Reads the notices waiting; the writes seen so far.
    int count()
    {
        alignas(inotify_event) char buffer[16384];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char *p = buffer; p < buffer + n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(p);
                if (e->len > 0 && m_name == e->name)
                    ++m_count;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return m_count;
    }

private:
    QByteArray m_name;
    int m_fd = -1;
    int m_count = 0;
};

class CallLoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Several calls at once, none put on hold as the next one connects
        // (sipp's scenario has no room for a re-INVITE).
        ResetCallSettings();
        theSettings.singleMode = false;
        theSettings.AC = true;
        theSettings.autoAnswer = QStringLiteral("all");
        window = fx.makeWindow();
        CallControlUi::instance().Install(window.get());
        port = StartCallEngine();
        ASSERT_NE(port, 0);
    }

    void TearDown() override
    {
        StopCallEngine();
        window.reset();
    }

    // sipp places `calls` calls to target, each from its own caller, held
    // holdMs; rate: further sipp options (-r, -l). Waits for its end.
    static SippCalls callFrom(quint16 target, int calls, int holdMs, const QStringList &rate,
                              int timeoutMs = 60000)
    {
        SippPeer sipp;
        const QStringList args = QStringList{QStringLiteral("-key"), QStringLiteral("caller"),
                                             QStringLiteral("load"), QStringLiteral("-key"),
                                             QStringLiteral("extra"), QStringLiteral("X-Nothing: 0"),
                                             QStringLiteral("-d"), QString::number(holdMs),
                                             QStringLiteral("-timeout"),
                                             QStringLiteral("%1s").arg(timeoutMs / 1000)}
                                 + rate;
        SippCalls out;
        if (!sipp.run(QStringLiteral("uac_invite_answered_many.xml"), freeUdpPort(), target, args, calls))
            return out;
        waitFor([&] { return !sipp.running(); }, timeoutMs + 5000);
        out = readSippLog(sipp.messages());
        out.exitCode = sipp.running() ? -1 : sipp.exitCode();
        out.output = sipp.output();
        return out;
    }

    SippCalls callUs(int calls, int holdMs, const QStringList &rate, int timeoutMs = 60000) const
    {
        return callFrom(static_cast<quint16>(port), calls, holdMs, rate, timeoutMs);
    }

    // Every call gone from the library and its record freed (the release
    // travels through the main window's queue).
    static bool allCallsFreed(int timeoutMs = 10000)
    {
        return waitFor([] { return pjsua_call_get_count() == 0 && LiveCallContextCount() == 0; }, timeoutMs);
    }

    MainDlgFixture fx;
    std::unique_ptr<CmainDlg> window;
    int port = 0;
};

} // namespace

TEST_F(CallLoadTest, BurstAndSequentialAutoAnsweredCallsAreAllAnsweredAndFreed)
{
    // 20 calls at 5 a second, each held 300 ms.
    const SippCalls burst = callUs(20, 300, {QStringLiteral("-r"), QStringLiteral("5")});
    EXPECT_EQ(burst.exitCode, 0) << burst.output.toStdString();
    EXPECT_EQ(burst.invites, 20);
    EXPECT_EQ(burst.answered(), 20) << finalsText(burst.finals).toStdString();
    EXPECT_TRUE(allCallsFreed()) << pjsua_call_get_count() << " calls, " << LiveCallContextCount() << " records";

    // Ten at once (merged into one conference as they connect), then one
    // call after the other: no failure, nothing left behind.
    struct Case
    {
        const char *name;
        int calls;
        int atOnce;
    };
    for (const Case &c : {Case{"10 at once", 10, 10}, Case{"50 in a row", 50, 1}}) {
        const SippCalls run = callUs(c.calls, 20,
                                     {QStringLiteral("-l"), QString::number(c.atOnce), QStringLiteral("-r"),
                                      QStringLiteral("100")});
        EXPECT_EQ(run.exitCode, 0) << c.name << run.output.toStdString();
        EXPECT_EQ(run.invites, c.calls) << c.name;
        EXPECT_EQ(run.answered(), c.calls) << c.name << ": " << finalsText(run.finals).toStdString();
        EXPECT_TRUE(allCallsFreed()) << c.name << ": " << pjsua_call_get_count() << " calls, "
                                     << LiveCallContextCount() << " records";
    }
}

// The automatic answer given by the engine at once must look the same as the
// one the main window gives: no ringing, the SIP Call-ID kept, the "Auto
// Answer" balloon; and where the windows have something to do first (the
// beep, the other call of single-call mode) the main window still answers.
TEST_F(CallLoadTest, AutomaticAnswerLooksTheSameWhereverItIsGiven)
{
    theSettings.bringToFrontOnIncoming = false;
    CallControlUi::instance().windowHooks().mainWindowInFront = [] { return false; };
    struct Case
    {
        const char *name;
        bool localDTMF;
        const char *caller;
    };
    const auto confirmedCalls = [] {
        pjsua_call_id ids[PJSUA_MAX_CALLS];
        unsigned count = PJ_ARRAY_SIZE(ids);
        int confirmed = 0;
        pjsua_call_info info;
        if (pjsua_enum_calls(ids, &count) == PJ_SUCCESS) {
            for (unsigned i = 0; i < count; ++i)
                confirmed += pjsua_call_get_info(ids[i], &info) == PJ_SUCCESS
                             && info.state == PJSIP_INV_STATE_CONFIRMED;
        }
        return confirmed;
    };
    for (const Case &c : {Case{"at once", false, "quick"}, Case{"after the beep", true, "beep"}}) {
        theSettings.localDTMF = c.localDTMF;
        SippPeer sipp;
        ASSERT_TRUE(sipp.run(QStringLiteral("uac_invite_answered_many.xml"), freeUdpPort(),
                             static_cast<quint16>(port),
                             {QStringLiteral("-key"), QStringLiteral("caller"), QString::fromUtf8(c.caller),
                              QStringLiteral("-key"), QStringLiteral("extra"), QStringLiteral("X-Nothing: 0"),
                              QStringLiteral("-d"), QStringLiteral("3000")}));
        const QString name = QString::fromUtf8(c.caller) + u'1';
        // While the call is up, the last sound is the beep only where the
        // main window answered after it (the hang-up sound comes 3 s later).
        EXPECT_TRUE(waitFor([&] { return confirmedCalls() == 1; }, 10000)) << c.name;
        EXPECT_TRUE(waitFor([&] { return window->lastBalloonText() == name; }, 5000))
            << c.name << ": " << window->lastBalloonText().toStdString();
        EXPECT_EQ(CallControlUi::instance().lastSoundKind() == SOUND_BEEP, c.localDTMF) << c.name;
        EXPECT_TRUE(waitFor([&] { return !sipp.running(); }, 10000)) << c.name;
        const SippCalls call = readSippLog(sipp.messages());
        EXPECT_EQ(sipp.exitCode(), 0) << c.name << sipp.output().toStdString();
        EXPECT_EQ(call.answered(), 1) << c.name << ": " << finalsText(call.finals).toStdString();
        EXPECT_FALSE(sipp.messages().contains(QStringLiteral("SIP/2.0 180"))) << c.name;
        EXPECT_TRUE(LastAnsweredCallId().endsWith(QStringLiteral("@127.0.0.1"))) << c.name;
        EXPECT_EQ(CallControlUi::instance().ringingCount(), 0) << c.name;
        EXPECT_TRUE(allCallsFreed()) << c.name;
    }

    // Single-call mode: the call up is hung up before the new one is answered.
    theSettings.localDTMF = false;
    theSettings.singleMode = true;
    SippPeer first;
    ASSERT_TRUE(first.run(QStringLiteral("uac_answered_until_bye.xml"), freeUdpPort(), static_cast<quint16>(port),
                          {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("first"),
                           QStringLiteral("-key"), QStringLiteral("extra"), QStringLiteral("X-Nothing: 0")}));
    ASSERT_TRUE(waitFor([&] { return confirmedCalls() == 1; }, 10000));
    const SippCalls second = callUs(1, 100, {QStringLiteral("-l"), QStringLiteral("1")});
    EXPECT_EQ(second.answered(), 1) << finalsText(second.finals).toStdString();
    EXPECT_TRUE(waitFor([&] { return !first.running(); }, 10000));
    EXPECT_EQ(first.exitCode(), 0) << "the first call was not hung up: " << first.output().toStdString();
    EXPECT_TRUE(allCallsFreed());
}

// Calls in a row from one caller, each ended with a line in the caller's
// tab and an entry in the call log: the ini file is written no more often
// than once a call, and the tab's conversation keeps every line.
TEST_F(CallLoadTest, SixHundredCallsWriteTheIniAtMostOnceEachAndKeepTheTabsHistory)
{
    FileWrites writes(theSettings.iniFile);
    ASSERT_TRUE(writes.valid());
    constexpr int kCalls = 600;
    SippPeer sipp;
    ASSERT_TRUE(sipp.run(QStringLiteral("uac_invite_answered_one_caller.xml"), freeUdpPort(),
                         static_cast<quint16>(port),
                         {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("regular"),
                          QStringLiteral("-key"), QStringLiteral("extra"), QStringLiteral("X-Nothing: 0"),
                          QStringLiteral("-d"), QStringLiteral("0"), QStringLiteral("-l"), QStringLiteral("1"),
                          QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-timeout"),
                          QStringLiteral("90s")},
                         kCalls));
    ASSERT_TRUE(waitFor([&] { return !sipp.running(); }, 95000));
    const SippCalls run = readSippLog(sipp.messages());
    EXPECT_EQ(sipp.exitCode(), 0) << sipp.output().toStdString();
    EXPECT_EQ(run.answered(), kCalls) << finalsText(run.finals).toStdString();
    EXPECT_TRUE(allCallsFreed());
    EXPECT_LE(writes.count(), kCalls);

    ASSERT_NE(theMessagesDlg, nullptr);
    MessagesTab *tab = nullptr;
    for (int i = 0; i < theMessagesDlg->TabCount(); ++i) {
        if (theMessagesDlg->GetTabRecord(i)->number.startsWith(u"regular@"))
            tab = theMessagesDlg->GetTabRecord(i);
    }
    ASSERT_NE(tab, nullptr);
    // Added while out of view and in view alike: once shown again, the
    // stored conversation reads the same as the one the tab was showing.
    QTextDocument stored;
    stored.setHtml(tab->rtf);
    if (tab == theMessagesDlg->GetTabRecord(-1)) {
        EXPECT_EQ(theMessagesDlg->chat()->toPlainText(), stored.toPlainText());
    }
    const QStringList lines = stored.toPlainText().split(u'\n');
    static const QRegularExpression timed(QStringLiteral("^\\[[^\\]]+\\]  \\S"));
    for (const QString &l : lines)
        ASSERT_TRUE(timed.match(l).hasMatch()) << l.toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("Call Ended")).size(), kCalls);
}

// A caller that rings and cancels over and over: the log keeps the 1000
// calls its stored ring holds, newest first, and no more in memory.
TEST_F(CallLoadTest, AFloodOfCancelledCallsKeepsTheLogAtItsStoredSize)
{
    theSettings.autoAnswer = QString();
    constexpr int kCalls = CallLogRing::kSlots + 20;
    SippPeer sipp;
    ASSERT_TRUE(sipp.run(QStringLiteral("uac_ring_cancel_many.xml"), freeUdpPort(), static_cast<quint16>(port),
                         {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("flood"),
                          QStringLiteral("-d"), QStringLiteral("0"), QStringLiteral("-l"), QStringLiteral("1"),
                          QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-timeout"),
                          QStringLiteral("120s")},
                         kCalls));
    ASSERT_TRUE(waitFor([&] { return !sipp.running(); }, 125000));
    EXPECT_EQ(sipp.exitCode(), 0) << sipp.output().toStdString();
    EXPECT_EQ(readSippLog(sipp.messages()).finals.value(487), kCalls);
    EXPECT_TRUE(allCallsFreed());
    CListCtrl_SortItemsEx *list = window->calls()->list();
    EXPECT_TRUE(waitFor([&] { return list->topLevelItemCount() >= CallLogRing::kSlots; }, 10000));
    EXPECT_EQ(list->topLevelItemCount(), CallLogRing::kSlots);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        ASSERT_GE(Calls::ItemEntry(list->topLevelItem(i))->key, 0) << "an entry without its slot is kept";
}

// Speed and load figures beside the pjsua sample UA, run by hand:
// --gtest_also_run_disabled_tests --gtest_filter='CallLoadTest.DISABLED_*'
TEST_F(CallLoadTest, DISABLED_SpeedAndLoadAgainstThePjsuaSampleUa)
{
    PjsuaPeer peer;
    const quint16 peerPort = freeUdpPort();
    ASSERT_TRUE(peer.run(peerPort, {QStringLiteral("--auto-answer=200"), QStringLiteral("--max-calls=32")}));
    // The sample again with our conference bridge's clock rate (it follows
    // our codec list; the sample's own is 16 kHz), where an 8 kHz call costs
    // both the same resampling.
    pjsua_conf_port_info bridge;
    ASSERT_EQ(pjsua_conf_get_port_info(0, &bridge), PJ_SUCCESS);
    PjsuaPeer sameRate;
    const quint16 sameRatePort = freeUdpPort();
    ASSERT_TRUE(sameRate.run(sameRatePort, {QStringLiteral("--auto-answer=200"), QStringLiteral("--max-calls=32"),
                                            QStringLiteral("--clock-rate=%1").arg(bridge.clock_rate)}));
    const quint16 ourPort = static_cast<quint16>(port);

    // INVITE to 200, one call at a time, in turns so that the machine's load
    // weighs on all alike.
    struct Side
    {
        QList<double> all;
        QList<double> rounds;
        void add(const SippCalls &calls)
        {
            all += calls.answerMs;
            rounds.append(median(calls.answerMs));
        }
        QString text() const
        {
            return QStringLiteral("median %1 ms (p90 %2, rounds %3-%4)")
                .arg(median(all), 0, 'f', 3)
                .arg(percentile(all, 0.9), 0, 'f', 3)
                .arg(*std::min_element(rounds.begin(), rounds.end()), 0, 'f', 3)
                .arg(*std::max_element(rounds.begin(), rounds.end()), 0, 'f', 3);
        }
    };
    Side ours;
    Side theirs;
    Side theirsSameRate;
    for (int round = 0; round < 5; ++round) {
        const SippCalls a = callFrom(ourPort, 10, 50, {QStringLiteral("-l"), QStringLiteral("1")});
        const SippCalls b = callFrom(peerPort, 10, 50, {QStringLiteral("-l"), QStringLiteral("1")});
        const SippCalls c = callFrom(sameRatePort, 10, 50, {QStringLiteral("-l"), QStringLiteral("1")});
        EXPECT_EQ(a.answered(), 10) << finalsText(a.finals).toStdString();
        ours.add(a);
        theirs.add(b);
        theirsSameRate.add(c);
    }
    std::printf("INVITE->200, %lld calls each: ours %s, pjsua sample UA %s, sample UA at our %u Hz %s\n",
                static_cast<long long>(ours.all.size()), qPrintable(ours.text()), qPrintable(theirs.text()),
                bridge.clock_rate, qPrintable(theirsSameRate.text()));

    for (const auto &[calls, rate] : {std::pair{20, 5}, std::pair{100, 20}}) {
        const SippCalls a = callUs(calls, 300, {QStringLiteral("-r"), QString::number(rate)});
        const SippCalls b = callFrom(peerPort, calls, 300, {QStringLiteral("-r"), QString::number(rate)});
        std::printf("burst of %d calls at %d/s: ours %d answered (%s, sipp rc %d, median %.3f ms); "
                    "sample UA %d answered (%s, rc %d, median %.3f ms)\n",
                    calls, rate, a.answered(), qPrintable(finalsText(a.finals)), a.exitCode, median(a.answerMs),
                    b.answered(), qPrintable(finalsText(b.finals)), b.exitCode, median(b.answerMs));
        EXPECT_EQ(a.answered(), calls);
        EXPECT_TRUE(allCallsFreed());
    }

    // 200 calls one after the other, then 10 at a time, and the 200 again
    // once the library has let go of the last transactions: resident memory
    // and the heap in use sampled as they go. The library keeps every
    // finished transaction (and its messages) for 32 s (64 x T1), so the
    // heap grows with the calls of the last 32 s and falls back after.
    const auto run = [&](const char *what, int rounds, int calls, int limit) {
        QStringList samples;
        int answered = 0;
        QMap<int, int> finals;
        int failures = 0;
        const long rssBefore = residentKb();
        const long heapBefore = heapKb();
        for (int i = 0; i < rounds; ++i) {
            const SippCalls a = callUs(calls, 20,
                                       {QStringLiteral("-l"), QString::number(limit), QStringLiteral("-r"),
                                        QStringLiteral("100")});
            answered += a.answered();
            for (auto it = a.finals.begin(); it != a.finals.end(); ++it)
                finals[it.key()] += it.value();
            if (a.exitCode != 0)
                ++failures;
            allCallsFreed();
            samples << QStringLiteral("%1/%2").arg(residentKb()).arg(heapKb());
        }
        std::printf("%s: %d of %d answered (%s), %d sipp runs failed, records left %d; RSS/heap KiB before "
                    "%ld/%ld, after each %d calls: %s\n",
                    what, answered, rounds * calls, qPrintable(finalsText(finals)), failures, LiveCallContextCount(),
                    rssBefore, heapBefore, calls, qPrintable(samples.join(u' ')));
        EXPECT_EQ(answered, rounds * calls) << what;
    };
    const long heapAtStart = heapKb();
    run("200 sequential calls", 10, 20, 1);
    run("10 concurrent calls, 10 times", 10, 10, 10);
    waitFor([&] { return heapKb() < heapAtStart + 1024; }, 40000);
    std::printf("after the library's transaction timers: RSS/heap KiB %ld/%ld\n", residentKb(), heapKb());
    run("200 sequential calls again", 10, 20, 1);
}
