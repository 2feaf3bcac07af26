// Decisions of the engine that need no library: tables of cases.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include "engine/CallHelpers.h"
#include "engine/Codecs.h"
#include "engine/Recording.h"
#include "engine/StartupRules.h"
#include "engine/Tones.h"
#include "support/TestSupport.h"

using namespace zt::test;

// Semicolons and commas both separate entries, blanks around an entry are trimmed and empty
// entries are dropped, so " a , b ;; c " gives a, b and c. The cap keeps the first entries in
// their order: ten entries with a cap of 8 end at "8".
TEST(StartupRules, ServerListsAreSplitTrimmedAndCapped)
{
    const struct
    {
        const char *text;
        int max;
        QStringList expected;
    } cases[] = {
        {"stun1.example;stun2.example,,stun3.example", 8,
         {QStringLiteral("stun1.example"), QStringLiteral("stun2.example"), QStringLiteral("stun3.example")}},
        {" a , b ;; c ", 8, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"1;2;3;4;5;6;7;8;9;10", 8,
         {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
          QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")}},
        {"10.0.0.1,10.0.0.2,10.0.0.3,10.0.0.4,10.0.0.5", 4,
         {QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.3"),
          QStringLiteral("10.0.0.4")}},
        {";, ;", 8, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitServerList(QString::fromLatin1(c.text), c.max), c.expected) << c.text;
}

// The highest rate in the list counts, wherever it stands, up to 48000. Opus counts as 24000
// whatever its token says, so the PCMA, PCMU, G729 and opus list gives 24000 and not 8000 or
// 48000. A list without a usable rate gives 8000: the empty one does, and so does 99999999999,
// which does not fit 32 bits, while 2000000000 fits and is cut to 48000.
TEST(StartupRules, ClockRateAndChannelsFollowTheCodecs)
{
    const struct
    {
        const char *codecs;
        bool ec;
        // Stereo for opus gives two channels even where the list has only PCMU/8000/1. Without it
        // the count follows the codecs and the flag before it: L16/44100/2 gives two channels or
        // one.
        bool opusStereo;
        unsigned rate;
        unsigned channels;
    } cases[] = {
        {"PCMA/8000/1 PCMU/8000/1 G729/8000/1 opus/48000/2", true, false, 24000, 1},
        {"PCMA/8000/1 PCMU/8000/1 G729/8000/1 opus/48000/2", false, false, 24000, 1},
        {"L16/44100/2", false, false, 44100, 2},
        {"L16/44100/2", true, false, 44100, 1},
        {"PCMU/8000/1", true, true, 8000, 2},
        {"speex/16000/1 G722/16000/1", false, false, 16000, 1},
        {"opus", false, false, 24000, 1},
        {"", true, false, 8000, 1},
        {"L16/96000/2 PCMU/8000/1", false, false, 48000, 2},
        {"L16/2000000000/1", true, false, 48000, 1},
        {"L16/99999999999/1", true, false, 8000, 1},
    };
    for (const auto &c : cases) {
        const MediaFormat format = MediaFormatForCodecs(QString::fromLatin1(c.codecs), c.ec, c.opusStereo);
        EXPECT_EQ(format.clockRate, c.rate) << c.codecs;
        EXPECT_EQ(format.channels, c.channels) << c.codecs << " ec " << c.ec;
    }
    // The first two rows spell out this default list. If the constant changed alone, they would no
    // longer cover what it holds.
    EXPECT_EQ(QString::fromUtf16(kDefaultAudioCodecs), QStringLiteral("PCMA/8000/1 PCMU/8000/1 G729/8000/1 opus/48000/2"));
}

// A check is due only when more than the whole interval has passed: "daily" is not due after 86400
// seconds but is after 86401. The names are case-sensitive, and one that is not known, such as
// "Never" or the empty text, falls back to seven days.
TEST(StartupRules, UpdateCheckSchedule)
{
    const qint64 day = 86400;
    // A fixed moment in seconds. The current time is passed in as last + after, so the result does
    // not depend on the clock.
    const qint64 last = 1'700'000'000;
    const struct
    {
        const char *interval;
        qint64 after;
        bool due;
    } cases[] = {
        {"never", 1000 * day, false}, {"always", 0, true},          {"daily", day, false},
        {"daily", day + 1, true},     {"monthly", 30 * day, false}, {"monthly", 30 * day + 1, true},
        {"quarterly", 89 * day, false}, {"quarterly", 90 * day + 1, true}, {"", 7 * day, false},
        {"", 7 * day + 1, true},      {"weekly", 6 * day, false},   {"Never", 7 * day + 1, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UpdateCheckDue(QString::fromLatin1(c.interval), last, last + c.after), c.due)
            << c.interval << " after " << c.after;
}

TEST(StartupRules, UserAgent)
{
    // An empty setting gives the built-in text with its version, so this line has to change
    // together with the version. A text of the user's own replaces it whole, with nothing
    // appended.
    EXPECT_EQ(UserAgentText(QString()), QStringLiteral("ZUNTA Teb/3.22.3"));
    EXPECT_EQ(UserAgentText(QStringLiteral("Mine 1.0")), QStringLiteral("Mine 1.0"));
}

// Outside the local mode the source port applies to UDP alone, and TCP and TLS take port 0. The
// local mode puts TCP on 5060 and TLS on 5061, and adds a second UDP transport on 5060 unless the
// source port is already 5060.
TEST(StartupRules, TransportPortRules)
{
    using K = TransportKind;
    using R = TransportRole;
    const struct
    {
        int sourcePort;
        bool local;
        // The lists are compared in order, so the sequence of the steps is part of the rule: the
        // extra UDP step comes before the main one when the source port is 0 and after it when the
        // port is 5070.
        QList<TransportStep> plan;
    } cases[] = {
        {0, false, {{K::Udp, R::Udp, 0, false}, {K::Tcp, R::Tcp, 0, false}, {K::Tls, R::Tls, 0, false}}},
        {0, true,
         {{K::Udp, R::ExtraUdp, 5060, false},
          {K::Udp, R::Udp, 0, false},
          {K::Tcp, R::Tcp, 5060, true},
          {K::Tls, R::Tls, 5061, true}}},
        {5060, true, {{K::Udp, R::Udp, 5060, true}, {K::Tcp, R::Tcp, 5060, true}, {K::Tls, R::Tls, 5061, true}}},
        {5070, true,
         {{K::Udp, R::Udp, 5070, true},
          {K::Udp, R::ExtraUdp, 5060, false},
          {K::Tcp, R::Tcp, 5060, true},
          {K::Tls, R::Tls, 5061, true}}},
        {5070, false, {{K::Udp, R::Udp, 5070, true}, {K::Tcp, R::Tcp, 0, false}, {K::Tls, R::Tls, 0, false}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TransportPlan(c.sourcePort, c.local), c.plan) << c.sourcePort << " local " << c.local;
}

// Only the form is checked: a name that is not empty, then two slashes. What follows the slashes
// may be missing, so "a//" passes while "G729/8000" and "/8000/1" do not.
TEST(Codecs, TokenShape)
{
    const struct
    {
        const char *token;
        bool ok;
    } cases[] = {{"PCMU/8000/1", true}, {"opus/48000/2", true}, {"opus", false}, {"G729/8000", false},
                 {"/8000/1", false},    {"a//", true},          {"", false}};
    for (const auto &c : cases)
        EXPECT_EQ(IsCodecToken(QString::fromLatin1(c.token)), c.ok) << c.token;
}

TEST(Recording, FileNames)
{
    const QDateTime start(QDate(2024, 1, 31), QTime(23, 59, 58));
    EXPECT_EQ(RecordingFileName(start, QStringLiteral("2001"), false, QStringLiteral("Office")),
              QStringLiteral("20240131-235958-2001-outgoing-Office"));
    // Each character that is not allowed becomes one underscore, so the colon and the blank of
    // "My: office" give two.
    EXPECT_EQ(RecordingFileName(start, QStringLiteral("1.2.3.4"), true, QStringLiteral("My: office")),
              QStringLiteral("20240131-235958-1_2_3_4-incoming-My__office"));
    // Nothing from the network leaves the folder or makes the name too long.
    const QString hostile = QStringLiteral("../../etc/\\x?%*|\"<>\r\n") + QString(300, QLatin1Char('a'));
    const QString name = RecordingFileName(start, hostile, true, QStringLiteral("a/b"));
    EXPECT_FALSE(name.contains(u'/'));
    EXPECT_FALSE(name.contains(u'\\'));
    EXPECT_FALSE(name.contains(u'.'));
    EXPECT_FALSE(name.contains(u'\n'));
    // The limit is in UTF-8 bytes, as file systems count them. The 300 letters alone would exceed
    // it.
    EXPECT_LT(name.toUtf8().size(), 200);
    // Shortening takes from the caller's part, so the direction and the account name at the end
    // stay whole.
    EXPECT_TRUE(name.endsWith(u"-incoming-a_b"));
}

TEST(Recording, FilePathsNeverOverwrite)
{
    TempHome home;
    const QString folder = home.file(QStringLiteral("rec"));
    EXPECT_EQ(RecordingFilePath(folder, QStringLiteral("n"), QStringLiteral("wav")), folder + QStringLiteral("/n.wav"));
    EXPECT_EQ(RecordingFilePath(folder, QStringLiteral("n"), QStringLiteral("mp3")), folder + QStringLiteral("/n.mp3"));
    // Only the exact lower-case "wav" selects WAV; other spellings give mp3.
    EXPECT_EQ(RecordingFilePath(folder, QStringLiteral("n"), QStringLiteral("WAV")), folder + QStringLiteral("/n.mp3"));
    // An empty folder adds no slash, which would otherwise point to the root folder.
    EXPECT_EQ(RecordingFilePath(QString(), QStringLiteral("n"), QStringLiteral("wav")), QStringLiteral("n.wav"));
    home.write(QStringLiteral("rec/n.wav"), "x");
    // Numbering starts at 2 and goes on to the first free name, so with n.wav and n-2.wav present
    // the next is n-3.wav.
    EXPECT_EQ(RecordingFilePath(folder, QStringLiteral("n"), QStringLiteral("wav")), folder + QStringLiteral("/n-2.wav"));
    home.write(QStringLiteral("rec/n-2.wav"), "x");
    EXPECT_EQ(RecordingFilePath(folder + u'/', QStringLiteral("n"), QStringLiteral("wav")), folder + QStringLiteral("/n-3.wav"));
}

TEST(CallHelpers, MosEstimate)
{
    // 100 ms round trip, 20 ms jitter, no losses: d = 340, Id = 26.057, R = 68.143.
    EXPECT_NEAR(MosEstimate(100000, 20000, 50, 0), 3.51f, 0.01f);
    // Nothing received since the last sample counts as all lost: R = 0.343,
    // just above the floor.
    EXPECT_NEAR(MosEstimate(100000, 20000, 0, 0), 1.0f, 0.015f);
    // Short delays and no loss stay below the ceiling; heavy loss reaches the floor.
    EXPECT_LE(MosEstimate(0, 0, 50, 0), 4.5f);
    EXPECT_GE(MosEstimate(0, 0, 50, 0), 3.9f);
    // With 50 packets lost for one received and seconds of delay, the result has to be held at
    // exactly 1.0.
    EXPECT_FLOAT_EQ(MosEstimate(4000000, 1000000, 1, 50), 1.0f);
}

// The amplitude is linear with an offset of one: 50 gives 12288 * 50 / 100 + 1 = 6145, and 0 still
// gives 1.
TEST(Tones, LocalAmplitude)
{
    EXPECT_EQ(LocalToneAmplitude(0), 1);
    EXPECT_EQ(LocalToneAmplitude(100), 12289);
    EXPECT_EQ(LocalToneAmplitude(50), 6145);
}

TEST(StartupRulesTest, ServerEntriesTheLibraryCanTake)
{
    struct Case
    {
        const char *entry;
        bool nameServer, stun;
    } const cases[] = {
        {"127.0.0.1", true, true},
        {"::1", true, true},
        {"2001:db8::53", true, true},
        {"127.0.0.1:53", false, true},
        {"[::1]", false, true},
        {"[::1]:3478", false, true},
        {"dns.example", false, true},
        {"stun.example:3478", false, true},
        {"stun.example.", false, true},
        {"stun.example:0", false, false},
        {"stun.example:65536", false, false},
        {"stun.example:", false, false},
        {"stun host", false, false},
        {"-bad.example", false, false},
        {"[::1", false, false},
        {"1.2.3", false, true}, // a host name as far as the form goes
        {"", false, false},
    };
    for (const Case &c : cases) {
        const QString entry = QString::fromLatin1(c.entry);
        EXPECT_EQ(IsNameServerAddress(entry), c.nameServer) << c.entry;
        EXPECT_EQ(IsStunServerEntry(entry), c.stun) << c.entry;
    }
    // The empty piece between the two commas takes no place in the limit of 4; if it did, "x y"
    // would be cut off and missing from the refused entries.
    const ServerListCheck check = CheckServerList(QStringLiteral("dns.example; 127.0.0.1,,::1;x y"), 4, &IsNameServerAddress);
    EXPECT_EQ(check.usable, QStringList({QStringLiteral("127.0.0.1"), QStringLiteral("::1")}));
    EXPECT_EQ(check.refused, QStringList({QStringLiteral("dns.example"), QStringLiteral("x y")}));
}
