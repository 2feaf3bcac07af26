// The recorder front on the running library: the file type by the name's
// ending, UTF-8 paths, the library's own limits and its log lines.
#include <gtest/gtest.h>

#include <QFile>

#include "SipEngineFixture.h"
#include "engine/Recorder.h"
#include "engine/SoundDevices.h"

using namespace zt::test;

TEST_F(SipEngineFixture, RecorderKindFollowsTheFileEnding)
{
    EngineConfig config = freePortConfig();
    // The last checks read the log, so it has to be on before the engine starts.
    config.enableLog = true;
    config.logFile = home.file(QStringLiteral("engine_log.txt"));
    ASSERT_TRUE(start(config));

    // The ending is matched without regard to case, and an unknown one gives PJ_ENOTSUP. The last
    // name has non-ASCII letters, to show that the path reaches the disk as UTF-8.
    const struct
    {
        const char *name;
        pj_status_t status;
    } cases[] = {
        {"call.wav", PJ_SUCCESS}, {"call.WAV", PJ_SUCCESS}, {"call.mp3", PJ_SUCCESS},
        {"call.MP3", PJ_SUCCESS}, {"call.ogg", PJ_ENOTSUP}, {"Gespräch mit Jürgen.mp3", PJ_SUCCESS},
    };
    for (const auto &c : cases) {
        const QString path = home.file(QString::fromUtf8(c.name));
        int id = -1;
        EXPECT_EQ(CreateRecorder(path, &id), c.status) << c.name;
        // A refused name leaves no recorder to query or destroy.
        if (c.status != PJ_SUCCESS)
            continue;
        EXPECT_NE(RecorderConfPort(id), PJSUA_INVALID_ID) << c.name;
        EXPECT_TRUE(QFile::exists(path)) << c.name << ": the file has exactly the name asked for";
        EXPECT_EQ(DestroyRecorder(id), PJ_SUCCESS);
    }
    int id = -1;
    // Too short a name gets a status of its own, not the one for an unknown ending.
    EXPECT_EQ(CreateRecorder(QStringLiteral("a.w"), &id), PJ_EINVALIDOP);
    // The file name alone is 604 characters, so it is refused for its length although .wav is
    // supported.
    EXPECT_EQ(CreateRecorder(home.file(QString(600, QLatin1Char('x')) + QStringLiteral(".wav")), &id), PJ_ENAMETOOLONG);
    EXPECT_EQ(RecorderConfPort(12345), PJSUA_INVALID_ID);
    // The three MP3 recorders made in the loop were each destroyed there, so the count is back to
    // zero.
    EXPECT_EQ(OpenMp3RecorderCount(), 0);

    // Stopped first, so the log is read after the engine has finished with it.
    SipEngine::instance().Stop();
    const QByteArray log = readFile(config.logFile);
    EXPECT_TRUE(log.contains("pjsua_recorder_create() error: unable to determine file format for"));
    EXPECT_TRUE(log.contains("call.ogg"));
    EXPECT_TRUE(log.contains("LAME encoder v3.100 loaded (libmp3lame.so.0)"));
    EXPECT_TRUE(log.contains("Recorder created, id="));
}

TEST_F(SipEngineFixture, InputVolumeIsRememberedAsAsked)
{
    ASSERT_TRUE(start(freePortConfig()));
    // The null device has no input volume of its own: the request is kept.
    SetInputVolume(150);
    // 150 comes back as it was set, not cut to 100.
    EXPECT_EQ(InputVolume(), 150u);
    SetInputVolume(50);
    EXPECT_EQ(InputVolume(), 50u);
}
