// Calling the same party again from the dialer in single-call mode: after a
// call to a full address the number box and the Redial button both reach
// that party again, not its user part at the account's domain. The real
// engine, the main window (offscreen) and the pjsua sample UA on 127.0.0.1.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "CallEngine.h"
#include "MainDlgFixture.h"
#include "engine/CallWindowCalls.h"
#include "support/PeerProcess.h"
#include "ui/Dialer.h"
#include "ui/MessagesDlg.h"

using namespace zt::test;
using namespace Qt::StringLiterals;

namespace {

// The one call of the library, connected to the peer's port, or -1.
int connectedCallTo(quint16 peerPort)
{
    for (int id : WindowCallIds()) {
        pjsua_call_info info;
        if (pjsua_call_get_info(id, &info) == PJ_SUCCESS && info.state == PJSIP_INV_STATE_CONFIRMED
            && QString::fromUtf8(info.remote_info.ptr, info.remote_info.slen)
                   .contains(u"bob@127.0.0.1:%1"_s.arg(peerPort)))
            return id;
    }
    return -1;
}

} // namespace

TEST(DialerRedialTest, NumberBoxAndRedialReachTheSamePartyAgain)
{
    ResetCallSettings();
    MainDlgFixture fx;
    auto window = fx.makeWindow();
    CallControlUi::instance().Install(window.get());
    ASSERT_NE(StartCallEngine(), 0);
    Dialer *dialer = theDialer();
    ASSERT_NE(dialer, nullptr);
    PjsuaPeer bob;
    ASSERT_TRUE(bob.run(freeUdpPort(), {u"--auto-answer=200"_s}));
    const QString address = u"bob@127.0.0.1:%1"_s.arg(bob.port());

    const auto callAndEnd = [&](const std::function<void()> &dial) {
        dial();
        int call = -1;
        EXPECT_TRUE(waitFor([&] { return (call = connectedCallTo(bob.port())) >= 0; }, 10000))
            << "box: " << dialer->numberBox()->currentText().toStdString();
        if (call < 0)
            return;
        // The box shows what reaches the party once the call is up.
        EXPECT_TRUE(waitFor([&] { return dialer->numberBox()->currentText() == address; }, 5000))
            << dialer->numberBox()->currentText().toStdString();
        dialer->button(Dialer::IDC_END)->click();
        EXPECT_TRUE(waitFor([] { return pjsua_call_get_count() == 0; }, 10000));
    };
    callAndEnd([&] {
        QTest::keyClicks(dialer->numberBox()->lineEdit(), u"sip:"_s + address);
        dialer->button(Dialer::IDC_CALL)->click();
    });
    // Call again with what the box holds now.
    callAndEnd([&] { dialer->button(Dialer::IDC_CALL)->click(); });
    EXPECT_EQ(theSettings.lastCallNumber, address);
    callAndEnd([&] { dialer->OnRedial(); });

    StopCallEngine();
}
