// The program itself: a second instance started with a link makes the
// running one place the call, here at a sipp peer through the local account.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "AppTestSupport.h"
#include "platform/InstanceChannel.h"
#include "support/PeerProcess.h"

using namespace zt::test;

TEST(CommandLineProgramTest, SecondInstanceLinkPlacesTheCall)
{
    TempHome home;
    const QString program = copyProgram(QStringLiteral(ZT_PROGRAM_PATH), home.file(QStringLiteral("bin")));
    const quint16 ownPort = freeUdpPort();
    const QString ini = QStringLiteral("[Settings]\r\nsourcePort=%1\r\nenableLocalAccount=1\r\naccountId=0\r\n").arg(ownPort);
    // The file is UTF-16: FF FE is the little-endian byte order mark, and each code unit takes two
    // bytes, hence size() * 2. utf16() gives the machine's own byte order, which agrees with the
    // mark on little-endian machines.
    home.write(QStringLiteral("bin/zunta-teb.ini"), QByteArray("\xFF\xFE")
                   + QByteArray(reinterpret_cast<const char *>(ini.utf16()), ini.size() * 2));

    const quint16 peerPort = freeUdpPort();
    // The peer has to listen before the link is handed over, or the INVITE would find nobody.
    SippPeer peer;
    ASSERT_TRUE(peer.run(QStringLiteral("uas_answer_wait_bye.xml"), peerPort, 0));

    auto first = startProcess(program, {});
    // This wait is what makes the next start a second instance; started too early, it could find
    // no running one to take the link.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(InstanceChannel::socketPathFor(program)); }, 20000));
    auto second = startProcess(program, {QStringLiteral("sip:100@127.0.0.1:%1").arg(peerPort)});
    ASSERT_TRUE(ended(*second, 20000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return peer.messages().contains(QStringLiteral("INVITE sip:100@127.0.0.1")); }, 15000))
        << peer.output().toStdString();

    auto closer = startProcess(program, {QStringLiteral("/exit")});
    EXPECT_TRUE(ended(*closer, 30000));
    EXPECT_TRUE(ended(*first, 10000));
    EXPECT_TRUE(peer.waitForExit(10000)) << peer.output().toStdString();
}
