// The dialer page with the real engine in local mode: a typed number called
// through the local account, keypad digits reaching the peer as DTMF, End and
// Esc hanging up, the level meters and the volume sliders during a call.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "MainDlgFixture.h"
#include "engine/CallContext.h"
#include "engine/EngineState.h"
#include "engine/SipEngine.h"
#include "support/PeerProcess.h"
#include "ui/CLevelsSliderCtrl.h"
#include "ui/Dialer.h"
#include "ui/MessagesDlg.h"

using namespace zt::test;
using namespace Qt::StringLiterals;

namespace {

pjsua_call_info Info(pjsua_call_id id)
{
    pjsua_call_info info;
    pj_bzero(&info, sizeof info);
    if (id == PJSUA_INVALID_ID || pjsua_call_get_info(id, &info) != PJ_SUCCESS)
        info.state = PJSIP_INV_STATE_DISCONNECTED;
    return info;
}

// The main window in local mode with the engine running. The make-call step
// dials the page's number at the peer through the local account, and the
// call window's current tab holds that call.
struct DialerEngineFixture : MainDlgFixture
{
    std::unique_ptr<CmainDlg> window;
    Dialer *dialer = nullptr;
    quint16 peerPort = 0;
    pjsua_call_id call = PJSUA_INVALID_ID;
    QStringList dialled;

    void start(bool singleMode)
    {
        theSettings.accountId = 0;
        theSettings.enableLocalAccount = true;
        theSettings.sourcePort = freeUdpPort();
        theSettings.singleMode = singleMode;
        theSettings.updatesInterval = u"never"_s;
        dialerHooks() = {};
        dialerHooks().placeCall = [this](const QString &number, bool, bool) {
            dialled.append(number);
            QByteArray target = u"sip:%1@127.0.0.1:%2"_s.arg(number).arg(peerPort).toUtf8();
            pj_str_t dest = pj_str(target.data());
            const bool ok = pjsua_call_make_call(engineState().localAccountId.load(), &dest, nullptr, nullptr,
                                                 nullptr, &call) == PJ_SUCCESS;
            SipEngine::Wake();
            return ok;
        };
        dialerHooks().currentCallId = [this] { return Info(call).state == PJSIP_INV_STATE_DISCONNECTED ? -1 : call; };
        dialerHooks().countActiveCalls = [this] { return Info(call).state == PJSIP_INV_STATE_DISCONNECTED ? 0 : 1; };
        window = makeWindow();
        dialer = theDialer();
        ASSERT_NE(dialer, nullptr);
        window->AfterCreate();
        ASSERT_TRUE(engineState().sipStarted.load());
        ASSERT_NE(engineState().localAccountId.load(), -1);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    ~DialerEngineFixture()
    {
        window.reset();
        dialerHooks() = {};
    }
    bool confirmed() { return Info(call).state == PJSIP_INV_STATE_CONFIRMED && Info(call).media_status == PJSUA_CALL_MEDIA_ACTIVE; }
    bool ended() { return Info(call).state == PJSIP_INV_STATE_DISCONNECTED; }
    void typeAndEnter(const QString &text)
    {
        dialer->numberBox()->setFocus();
        QTest::keyClicks(dialer->numberBox()->lineEdit(), text);
        QTest::keyClick(dialer->numberBox()->lineEdit(), Qt::Key_Return);
    }
};

} // namespace

TEST(DialerEngineTest, TypedNumberAndEnterCallASippServerAndEscEndsItInSingleMode)
{
    DialerEngineFixture f;
    f.peerPort = freeUdpPort();
    SippPeer sipp;
    ASSERT_TRUE(sipp.run(u"uas_answer_wait_bye.xml"_s, f.peerPort, 0));
    f.start(true);

    f.typeAndEnter(u"123"_s);
    ASSERT_EQ(f.dialled, QStringList{u"123"_s});
    ASSERT_TRUE(waitFor([&] { return f.confirmed(); }, 10000)) << sipp.output().toStdString();
    EXPECT_EQ(f.dialer->dialedList(), QStringList{u"123"_s});
    EXPECT_EQ(f.dialer->numberBox()->currentText(), u"123"_s);
    // The call window reports the call: the row becomes Hold/End/Transfer.
    f.dialer->UpdateCallButton(false, -1);
    ASSERT_FALSE(f.dialer->button(Dialer::IDC_END)->isHidden());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    SipEngine::Wake();
    ASSERT_TRUE(waitFor([&] { return f.ended(); }, 10000));
    ASSERT_TRUE(sipp.waitForExit(10000));
    EXPECT_EQ(sipp.exitCode(), 0) << sipp.output().toStdString();
    EXPECT_TRUE(sipp.messages().contains(u"INVITE sip:123@127.0.0.1:%1"_s.arg(f.peerPort)))
        << sipp.messages().toStdString();
    EXPECT_TRUE(f.window->isVisible());
}

TEST(DialerEngineTest, KeypadDuringACallReachesThePeerAsDtmfAndMetersRunWhileItLasts)
{
    DialerEngineFixture f;
    SippPeer sipp;
    f.peerPort = freeUdpPort();
    ASSERT_TRUE(sipp.run(u"uas_answer_info_bye.xml"_s, f.peerPort, 0));
    f.start(false);
    // SIP INFO: the digits travel with the signalling, whatever address the
    // media is announced at.
    theSettings.DTMFMethod = 3;

    f.typeAndEnter(u"200"_s);
    ASSERT_TRUE(waitFor([&] { return f.confirmed(); }, 10000)) << sipp.output().toStdString();
    // Multi-call mode: the box was emptied by the call.
    EXPECT_EQ(f.dialer->numberBox()->currentText(), QString());

    for (int id : {int(Dialer::IDC_KEY_1) + 4, int(Dialer::IDC_KEY_GRATE), int(Dialer::IDC_KEY_0)})
        f.dialer->button(id)->click();
    EXPECT_EQ(f.dialer->numberBox()->currentText(), u"5#0"_s);
    // The three INFO requests, in order.
    ASSERT_TRUE(waitFor([&] { return sipp.messages().count(u"application/dtmf-relay"_s) >= 3; }, 10000))
        << sipp.messages().toStdString();
    const QString messages = sipp.messages();
    const qsizetype d5 = messages.indexOf(u"Signal=5"_s);
    const qsizetype dg = messages.indexOf(u"Signal=#"_s);
    const qsizetype d0 = messages.indexOf(u"Signal=0"_s);
    EXPECT_TRUE(d5 >= 0 && dg > d5 && d0 > dg) << messages.toStdString();

    // The meters run on the window's timer while the call exists.
    f.window->SetTimer(IDT_LEVEL_METER, 100);
    ASSERT_TRUE(waitFor([&] { return f.dialer->speakerSlider()->MeterActive(); }, 3000));
    EXPECT_EQ(f.dialer->speakerSlider()->LevelMaximum(), 255);
    EXPECT_EQ(f.dialer->microphoneSlider()->LevelMaximum(), 255);

    // A muted speaker applies level 0; dragging its slider unmutes it and
    // applies (and keeps) the dragged level.
    const pjsua_conf_port_id slot = pjsua_call_get_conf_port(f.call);
    ASSERT_NE(slot, PJSUA_INVALID_ID);
    const auto adjust = [&] {
        pjsua_conf_port_info info;
        return pjsua_conf_get_port_info(slot, &info) == PJ_SUCCESS ? info.rx_level_adj : -1.0f;
    };
    f.dialer->button(Dialer::IDC_MUTE_OUTPUT)->click();
    EXPECT_TRUE(f.dialer->speakerMuted());
    EXPECT_TRUE(f.dialer->button(Dialer::IDC_MUTE_OUTPUT)->isChecked());
    EXPECT_FLOAT_EQ(adjust(), 0.0f);
    f.dialer->speakerSlider()->setValue(37);
    EXPECT_FALSE(f.dialer->speakerMuted());
    EXPECT_FALSE(f.dialer->button(Dialer::IDC_MUTE_OUTPUT)->isChecked());
    EXPECT_NEAR(adjust(), 0.37f, 0.01);
    EXPECT_EQ(theSettings.volumeOutput, 37);
    EXPECT_EQ(f.dialer->speakerSlider()->value(), 37);
    // "+" and "_" step by 5 within 0 to 100.
    f.dialer->StepSlider(f.dialer->speakerSlider(), 5);
    EXPECT_EQ(theSettings.volumeOutput, 42);
    EXPECT_NEAR(adjust(), 0.42f, 0.01);

    // REC records the current call and stops again (it does not switch itself).
    theSettings.recordingPath = f.home.file(u"rec"_s);
    theSettings.recordingFormat = u"wav"_s;
    QAbstractButton *rec = f.dialer->button(Dialer::IDC_REC);
    CallContext *record = GetOrCreateCallContext(f.call);
    if (rec && record) {
        rec->setEnabled(true);
        const auto recorder = [&] {
            std::lock_guard<std::recursive_mutex> guard(record->lock);
            return record->recorderId;
        };
        rec->click();
        EXPECT_TRUE(waitFor([&] { return recorder() != -1; }, 3000));
        // Ticked exactly while the call window's current tab has this call recording.
        ASSERT_NE(theMessagesDlg, nullptr);
        theMessagesDlg->UpdateRecordButton(nullptr);
        const MessagesTab *tab = theMessagesDlg->GetTabRecord(-1);
        EXPECT_EQ(rec->isChecked(), tab && tab->callId == f.call);
        rec->click();
        EXPECT_TRUE(waitFor([&] { return recorder() == -1; }, 3000));
    } else {
        ADD_FAILURE() << "no REC toggle or no call record";
    }

    // End hangs the current call up; the meters then stop by themselves.
    f.dialer->OnEnd();
    SipEngine::Wake();
    ASSERT_TRUE(waitFor([&] { return f.ended(); }, 10000));
    ASSERT_TRUE(waitFor([&] { return !f.window->TimerActive(IDT_LEVEL_METER); }, 3000));
    ASSERT_TRUE(sipp.waitForExit(10000));
    EXPECT_EQ(sipp.exitCode(), 0) << sipp.output().toStdString();
    EXPECT_FALSE(f.dialer->speakerSlider()->MeterActive());
    EXPECT_EQ(f.dialer->speakerSlider()->SelectionEnd(), 0);
}

TEST(DialerEngineTest, EndLabelsStepTheSlidersWithinTheirRangeAndSaveTheLevel)
{
    DialerEngineFixture f;
    f.start(false);
    const struct
    {
        int start;
        bool plus;
        int expected;
        bool saved;
    } cases[] = {{98, true, 100, true}, {100, true, 100, false}, {3, false, 0, true}, {0, false, 0, false},
                 {50, false, 45, true}};
    for (const auto &c : cases) {
        for (bool speaker : {true, false}) {
            CLevelsSliderCtrl *slider = speaker ? f.dialer->speakerSlider() : f.dialer->microphoneSlider();
            int &volume = speaker ? theSettings.volumeOutput : theSettings.volumeInput;
            {
                const QSignalBlocker block(slider);
                slider->setValue(c.start);
            }
            volume = -1;
            const int id = speaker ? (c.plus ? Dialer::IDC_OUTPUT_PLUS : Dialer::IDC_OUTPUT_MINUS)
                                   : (c.plus ? Dialer::IDC_INPUT_PLUS : Dialer::IDC_INPUT_MINUS);
            QWidget *label = f.dialer->GetDlgItem(id);
            ASSERT_NE(label, nullptr);
            QTest::mouseClick(label, Qt::LeftButton);
            EXPECT_EQ(slider->value(), c.expected) << c.start << " " << speaker;
            EXPECT_EQ(volume, c.saved ? c.expected : -1) << c.start << " " << speaker;
        }
    }
}
