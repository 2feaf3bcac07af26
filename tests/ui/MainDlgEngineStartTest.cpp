// The main window's engine start as the program runs it: in the background,
// with the window up before the engine, a call that comes as soon as SIP is
// answered, and a stop while the start is still under way.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <pjsua-lib/pjsua.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>

#include "MainDlgFixture.h"
#include "engine/EngineState.h"
#include "engine/SipEngine.h"

using namespace zt::test;

namespace {

struct EngineStartFixture : MainDlgFixture
{
    std::unique_ptr<CmainDlg> window;

    EngineStartFixture()
    {
        theSettings.sourcePort = freeUdpPort();
        theSettings.updatesInterval = QStringLiteral("never");
        window = makeWindow();
        CmainDlg::startEngineInBackground = true;
    }
    ~EngineStartFixture()
    {
        window.reset();
        CmainDlg::startEngineInBackground = false;
        CmainDlg::messageBoxAnswer = nullptr;
    }
};

int udpPort()
{
    pjsua_transport_info info;
    return pjsua_transport_get_info(engineState().udpTransportId.load(), &info) == PJ_SUCCESS
               ? pj_sockaddr_get_port(&info.local_addr)
               : 0;
}

// A UDP peer on the loopback address that speaks SIP by hand.
class RawPeer
{
public:
    RawPeer()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        socklen_t length = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&local), &length);
        port = ntohs(local.sin_port);
    }
    ~RawPeer() { ::close(m_fd); }

    void send(int to, const std::string &message) const
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(to));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(m_fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    // The next message, or empty when none is waiting.
    std::string receive() const
    {
        char buffer[8192];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
    }

    int port = 0;

private:
    int m_fd = -1;
};

std::string request(const std::string &method, int from, int to, const std::string &tag, const std::string &body = {})
{
    std::string m = method + " sip:peer@127.0.0.1:" + std::to_string(to) + " SIP/2.0\r\n";
    m += "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(from) + ";rport;branch=z9hG4bK" + tag + "\r\n";
    m += "From: <sip:early@127.0.0.1>;tag=" + tag + "\r\n";
    m += "To: <sip:peer@127.0.0.1:" + std::to_string(to) + ">\r\n";
    m += "Call-ID: " + tag + "@127.0.0.1\r\n";
    m += "CSeq: 1 " + method + "\r\n";
    m += "Contact: <sip:early@127.0.0.1:" + std::to_string(from) + ">\r\n";
    m += "Max-Forwards: 70\r\n";
    if (!body.empty())
        m += "Content-Type: application/sdp\r\n";
    m += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return m;
}

} // namespace

TEST(MainDlgEngineStartTest, CallThatComesAsSoonAsSipIsAnsweredGetsTheChosenCodecs)
{
    EngineStartFixture f;
    theSettings.autoAnswer = QStringLiteral("all");
    // PCMU is offered first but not chosen; H.264 comes from the video
    // codecs, which start after the transports.
    theSettings.audioCodecs = QStringLiteral("PCMA/8000/1");
    theSettings.videoH264 = true;
    theSettings.disableVideo = false;
    theSettings.videoCaptureDevice = QStringLiteral("Colorbar generator");
    const int port = theSettings.sourcePort;
    RawPeer peer;
    f.window->AfterCreate();

    // This thread runs no event loop until the INVITE is out: the start can
    // only complete after it (its last steps run in this thread's loop).
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Probes every 5 ms, each answer read as it comes: a flood of probes
    // answered at once would fill this socket and drop the call's answers.
    for (int n = 0; answer.rfind("SIP/2.0 200", 0) != 0 && std::chrono::steady_clock::now() < deadline; ++n) {
        peer.send(port, request("OPTIONS", peer.port, port, "probe" + std::to_string(n)));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (std::string m = peer.receive(); !m.empty() && answer.rfind("SIP/2.0 200", 0) != 0; m = peer.receive())
            answer = m;
    }
    ASSERT_EQ(answer.rfind("SIP/2.0 200", 0), 0u) << "no SIP answer in 30 s";
    ASSERT_FALSE(engineState().sipStarted.load());
    const std::string sdp = "v=0\r\no=early 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                            "m=audio 40000 RTP/AVP 0 8\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"
                            "m=video 40002 RTP/AVP 97\r\na=rtpmap:97 H264/90000\r\n"
                            "a=fmtp:97 profile-level-id=42e01f;packetization-mode=1\r\n";
    const std::string invite = request("INVITE", peer.port, port, "earlycall", sdp);
    peer.send(port, invite);

    // Answered once the start is complete: not refused for want of an
    // account, and with the codecs of the settings. Until the first answer
    // the INVITE is sent again as a SIP phone does over UDP (after 0.5 s,
    // then twice as long each time), so one datagram lost on a busy machine
    // does not lose the call.
    std::string final;
    bool answered = false;
    int resendMs = 500;
    QElapsedTimer sinceSent;
    sinceSent.start();
    ASSERT_TRUE(waitFor(
        [&] {
            for (std::string m = peer.receive(); !m.empty(); m = peer.receive()) {
                if (m.find("CSeq: 1 INVITE") == std::string::npos)
                    continue;
                answered = true;
                if (m.rfind("SIP/2.0 1", 0) != 0)
                    final = m;
            }
            if (!answered && sinceSent.elapsed() >= resendMs) {
                peer.send(port, invite);
                sinceSent.restart();
                resendMs = std::min(resendMs * 2, 4000);
            }
            return !final.empty();
        },
        15000));
    EXPECT_TRUE(engineState().sipStarted.load());
    ASSERT_EQ(final.rfind("SIP/2.0 200", 0), 0u) << final;
    EXPECT_NE(final.find("PCMA/8000"), std::string::npos) << final;
    EXPECT_EQ(final.find("PCMU/8000"), std::string::npos) << final;
    EXPECT_NE(final.find("H264/90000"), std::string::npos) << final;
    EXPECT_EQ(final.find("m=video 0 "), std::string::npos) << final;

    // The camera of the settings sends.
    pjsua_call_id calls[4];
    unsigned count = 4;
    ASSERT_EQ(pjsua_enum_calls(calls, &count), PJ_SUCCESS);
    ASSERT_EQ(count, 1u);
    pjsua_call_info info;
    ASSERT_EQ(pjsua_call_get_info(calls[0], &info), PJ_SUCCESS);
    pjmedia_vid_dev_index camera = PJMEDIA_VID_INVALID_DEV;
    for (unsigned i = 0; i < info.media_cnt; ++i) {
        if (info.media[i].type != PJMEDIA_TYPE_VIDEO)
            continue;
        camera = info.media[i].stream.vid.cap_dev;
        // Its H.264 encoder and decoder opened (libavcodec, loaded for them).
        EXPECT_EQ(info.media[i].status, PJSUA_CALL_MEDIA_ACTIVE);
    }
    pjmedia_vid_dev_info device;
    ASSERT_EQ(pjmedia_vid_dev_get_info(camera, &device), PJ_SUCCESS);
    EXPECT_STREQ(device.name, "Colorbar generator");
}

TEST(MainDlgEngineStartTest, WindowComesFirstAndTheEngineFollows)
{
    EngineStartFixture f;
    f.window->AfterCreate();
    // AfterCreate returned without the engine: the window is up and the
    // event loop runs while the library starts.
    EXPECT_TRUE(f.window->isVisible());
    EXPECT_TRUE(f.window->sipStackStarting());
    EXPECT_FALSE(engineState().sipStarted.load());
    // A second request while starting changes nothing.
    f.window->StartSipStack();
    ASSERT_TRUE(waitFor([] { return engineState().sipStarted.load(); }, 15000));
    EXPECT_FALSE(f.window->sipStackStarting());
    EXPECT_EQ(udpPort(), theSettings.sourcePort);
    // The start's own steps ran on this thread once it was over.
    EXPECT_TRUE(pjsua_acc_is_valid(engineState().localAccountId.load()));
}

TEST(MainDlgEngineStartTest, LibraryStartsWhileTheWindowIsBuiltAndFollowsTheSettingsOfTheStart)
{
    struct Case
    {
        const char *name;
        bool settingChanged; // between the window's construction and its start
    };
    for (const Case c : {Case{"same settings", false}, Case{"port changed meanwhile", true}}) {
        SCOPED_TRACE(c.name);
        MainDlgFixture fx;
        theSettings.sourcePort = freeUdpPort();
        theSettings.updatesInterval = QStringLiteral("never");
        CmainDlg::messageBoxAnswer = [](const QString &) { return int(QMessageBox::Cancel); };
        CmainDlg::startEngineInBackground = true;
        auto window = std::make_unique<CmainDlg>(QString());
        // Begun during the construction, not finished before a requester
        // takes it over.
        EXPECT_TRUE(SipEngine::instance().starting());
        QCoreApplication::processEvents();
        EXPECT_FALSE(engineState().sipStarted.load());
        if (c.settingChanged)
            theSettings.sourcePort = freeUdpPort();
        window->AfterCreate();
        ASSERT_TRUE(waitFor([] { return engineState().sipStarted.load(); }, 15000));
        EXPECT_EQ(udpPort(), theSettings.sourcePort);
        // The window's own steps of the start ran: its local account is there.
        EXPECT_TRUE(pjsua_acc_is_valid(engineState().localAccountId.load()));
        window.reset();
        EXPECT_FALSE(engineState().sipStarted.load());
        CmainDlg::startEngineInBackground = false;
        CmainDlg::messageBoxAnswer = nullptr;
    }
}

TEST(MainDlgEngineStartTest, StopWhileStartingCancelsTheStartAndALaterStartWorks)
{
    EngineStartFixture f;
    int questions = 0;
    CmainDlg::messageBoxAnswer = [&](const QString &) {
        ++questions;
        return int(QMessageBox::Cancel);
    };
    f.window->AfterCreate();
    ASSERT_TRUE(f.window->sipStackStarting());
    f.window->StopSipStack();
    EXPECT_FALSE(f.window->sipStackStarting());
    EXPECT_FALSE(engineState().sipStarted.load());
    // The cancelled start's completion, if queued, finds nothing to do.
    QCoreApplication::processEvents();
    EXPECT_FALSE(engineState().sipStarted.load());
    EXPECT_EQ(questions, 0);
    // Its port was let go: the next start takes it again.
    f.window->StartSipStack();
    ASSERT_TRUE(waitFor([] { return engineState().sipStarted.load(); }, 15000));
    EXPECT_EQ(udpPort(), theSettings.sourcePort);
    f.window->StopSipStack();
    EXPECT_FALSE(engineState().sipStarted.load());
}
