// Calls through the program's own account set-up: the local account's SRTP
// mode and the RTP port range reach the call's media, and the camera chosen
// in the settings is the account's capture device. The real engine and the
// pjsua sample UA on 127.0.0.1.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include "CallEngine.h"
#include "engine/CallWindowCalls.h"
#include "support/PeerProcess.h"

using namespace zt::test;
using namespace Qt::StringLiterals;

namespace {

// A negative id, or one the library no longer knows, reads as disconnected with the other fields
// zero. Tests can therefore go on polling an id after its call has ended.
pjsua_call_info info(int callId)
{
    pjsua_call_info i;
    pj_bzero(&i, sizeof i);
    if (callId < 0 || pjsua_call_get_info(callId, &i) != PJ_SUCCESS)
        i.state = PJSIP_INV_STATE_DISCONNECTED;
    return i;
}

struct Media
{
    bool srtp = false;
    int localPort = 0;
};

// Looks at the call's first media stream. If the query fails, the defaults stay, and port 0 then
// fails the range check in the test instead of passing unnoticed.
Media mediaOf(int callId)
{
    Media m;
    pjmedia_transport_info tp;
    // Sets the count of specific entries to zero and the sockets to invalid before the library
    // fills the structure.
    pjmedia_transport_info_init(&tp);
    if (pjsua_call_get_med_transport_info(callId, 0, &tp) != PJ_SUCCESS)
        return m;
    m.localPort = pj_sockaddr_get_port(&tp.sock_info.rtp_addr_name);
    // Each transport layer adds its own typed entry, so the buffer may be cast only once the type
    // says SRTP. The entry can be there for a plain call too, so its active flag decides.
    for (unsigned k = 0; k < tp.specific_info_cnt; ++k)
        if (tp.spc_info[k].type == PJMEDIA_TRANSPORT_TYPE_SRTP)
            m.srtp = m.srtp || reinterpret_cast<const pjmedia_srtp_info *>(tp.spc_info[k].buffer)->active;
    return m;
}

} // namespace

TEST(AccountSetupCallsTest, SrtpModeAndRtpPortRangeOfTheLocalAccountReachTheCall)
{
    struct Case
    {
        const char16_t *srtp; // the local account's setting
        const char *peerSrtp; // the sample UA's --use-srtp
        bool connects;
        bool secure;
    } const cases[] = {
        {u"", "0", true, false},
        {u"mandatory", "2", true, true},
        {u"optional", "1", true, true},
        // Refused by a peer without SRTP: the mode really is the account's.
        {u"mandatory", "0", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.srtp).toStdString() + " against --use-srtp=" + c.peerSrtp);
        // The settings go in before the engine starts. Each case starts and stops its own engine,
        // so no account carries over to the next.
        ResetCallSettings();
        theSettings.localAccount.srtp = QString::fromUtf16(c.srtp);
        // Clearing the lowest bit makes the port even, for example 40001 becomes 40000. RTP by
        // convention takes the even port and RTCP the odd one after it.
        const int rtpMin = freeUdpPort() & ~1;
        theSettings.rtpPortMin = rtpMin;
        theSettings.rtpPortMax = rtpMin + 20;
        ASSERT_NE(StartCallEngine(), 0);
        PjsuaPeer peer;
        // By default the sample UA accepts SRTP only over secure signalling; --srtp-secure=0 lets
        // it be negotiated over plain SIP.
        ASSERT_TRUE(peer.run(freeUdpPort(), {u"--auto-answer=200"_s, u"--use-srtp=%1"_s.arg(QLatin1String(c.peerSrtp)),
                                             u"--srtp-secure=0"_s}))
            << peer.output().toStdString();
        int status = 0;
        const int call = MakeWindowCall(peer.uri(), false, {}, &status);
        ASSERT_GE(call, 0) << status;
        if (c.connects) {
            // Confirmed alone is not enough: the transport is read next, so the media must be
            // active as well.
            ASSERT_TRUE(waitFor([&] {
                const pjsua_call_info i = info(call);
                return i.state == PJSIP_INV_STATE_CONFIRMED && i.media_status == PJSUA_CALL_MEDIA_ACTIVE;
            }, 10000)) << peer.output().toStdString();
            const Media m = mediaOf(call);
            EXPECT_EQ(m.srtp, c.secure);
            EXPECT_GE(m.localPort, rtpMin);
            EXPECT_LE(m.localPort, rtpMin + 20);
        } else {
            EXPECT_TRUE(waitFor([&] { return info(call).state == PJSIP_INV_STATE_DISCONNECTED; }, 10000));
        }
        HangUpAllWindowCalls();
        // Hanging up finishes asynchronously, so the engine is stopped only after the last call is
        // gone.
        ASSERT_TRUE(waitFor([] { return pjsua_call_get_count() == 0; }, 10000));
        StopCallEngine();
    }
    theSettings.rtpPortMin = 0;
    theSettings.rtpPortMax = 0;
}

TEST(AccountSetupCallsTest, ChosenCameraIsTheAccountsCaptureDevice)
{
#if PJMEDIA_HAS_VIDEO
    // This first run of the engine serves to list the devices. The setting is filled in afterwards
    // and takes effect with the second start.
    ResetCallSettings();
    ASSERT_NE(StartCallEngine(), 0);
    // The last capture device the library offers (never the default one when there are two).
    pjmedia_vid_dev_info devices[16];
    // In and out: the room in the array on entry, the number of devices filled in on return.
    unsigned count = PJ_ARRAY_SIZE(devices);
    ASSERT_EQ(pjsua_vid_enum_devs(devices, &count), PJ_SUCCESS);
    int chosen = -1;
    QString name;
    for (unsigned i = 0; i < count; ++i)
        if (devices[i].fmt_cnt > 0
            && (devices[i].dir == PJMEDIA_DIR_CAPTURE || devices[i].dir == PJMEDIA_DIR_CAPTURE_PLAYBACK)) {
            chosen = devices[i].id;
            name = QString::fromUtf8(devices[i].name);
        }
    StopCallEngine();
    if (chosen < 0)
        GTEST_SKIP() << "the library offers no capture device here";
    // The setting holds a name while the account holds a device id, so the check below covers the
    // lookup from one to the other. It relies on the ids being the same in both runs.
    theSettings.videoCaptureDevice = name;
    ASSERT_NE(StartCallEngine(), 0);
    pjsua_acc_config cfg;
    // The copied configuration keeps its strings in this pool, which must live until cfg is no
    // longer read.
    pj_pool_t *pool = pjsua_pool_create("test", 1000, 1000);
    ASSERT_EQ(pjsua_acc_get_config(engineState().localAccountId.load(), pool, &cfg), PJ_SUCCESS);
    EXPECT_EQ(cfg.vid_cap_dev, chosen) << name.toStdString();
    pj_pool_release(pool);
    StopCallEngine();
    theSettings.videoCaptureDevice = QString();
#else
    GTEST_SKIP() << "built without video";
#endif
}
