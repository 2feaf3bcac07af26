// Requests the program does not serve get a final answer at once (405 with
// Allow, or 501), not silence that keeps the sender retransmitting.
#include "SipEngineFixture.h"

using namespace zt::test;

TEST_F(SipEngineFixture, RegisterAndUnknownMethodsAreAnsweredAtOnce)
{
    ASSERT_TRUE(start(freePortConfig()));
    const int port = transportPort(engineState().udpTransportId.load());
    ASSERT_GT(port, 0);
    SippPeer sipp;
    ASSERT_TRUE(sipp.run(QStringLiteral("uac_register_and_unknown_method.xml"), freeUdpPort(), static_cast<quint16>(port)));
    ASSERT_TRUE(waitFor([&] { return !sipp.running(); }, 20000)) << sipp.output().toStdString();
    EXPECT_EQ(sipp.exitCode(), 0) << sipp.output().toStdString();
    // The engine still answers what it serves.
    SippPeer options;
    ASSERT_TRUE(options.run(QStringLiteral("options_uac.xml"), freeUdpPort(), static_cast<quint16>(port)));
    ASSERT_TRUE(waitFor([&] { return !options.running(); }, 10000));
    EXPECT_EQ(options.exitCode(), 0) << options.output().toStdString();
}
