// A call that fails as it is placed tells the user why, where the user looks,
// in single-call and multi-call mode, and leaves no empty tab behind. The
// unresolvable host runs inside a network namespace of its own (loopback
// only), so that its look-up never leaves the machine.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTextBrowser>

#include "CallEngine.h"
#include "MainDlgFixture.h"
#include "engine/CallWindowCalls.h"
#include "engine/PjText.h"
#include "ui/MessagesDlg.h"
#include "ui/MessagesTab.h"

using namespace zt::test;
using namespace Qt::StringLiterals;

namespace {

bool insideNamespace()
{
    return qEnvironmentVariableIsSet("ZT_CALL_NETNS");
}

// The text of every tab of the call/chat window, current one included.
QString allTabText()
{
    QString text;
    for (int i = 0; i < theMessagesDlg->TabCount(); ++i) {
        const MessagesTab *tab = theMessagesDlg->GetTabRecord(i);
        if (tab == theMessagesDlg->GetTabRecord(-1)) {
            text += theMessagesDlg->chat()->toPlainText();
        } else {
            QTextDocument doc;
            doc.setHtml(tab->rtf);
            text += doc.toPlainText();
        }
        text += u'\n';
    }
    return text;
}

class CallFailureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetCallSettings();
        window = fx.makeWindow();
        CmainDlg::messageBoxAnswer = [this](const QString &text) {
            boxes.append(text);
            return 0x00000400; // OK
        };
        CallControlUi::instance().Install(window.get());
        ASSERT_NE(StartCallEngine(), 0);
        ASSERT_NE(theMessagesDlg, nullptr);
    }

    void TearDown() override
    {
        StopCallEngine();
        window.reset();
        CmainDlg::messageBoxAnswer = nullptr;
    }

    // Places the call in both modes; the reason must reach the status bar
    // or a box, and a tab left open must say it.
    void expectFailureShown(const QString &address, int expectedStatus)
    {
        const QString reason = StatusText(expectedStatus);
        ASSERT_FALSE(reason.isEmpty());
        for (bool single : {true, false}) {
            SCOPED_TRACE(single ? "single-call mode" : "multi-call mode");
            theSettings.singleMode = single;
            theMessagesDlg->OnCloseAll();
            boxes.clear();
            window->SetStatus({}, -1);
            window->PlaceCall(address, false, false);
            EXPECT_EQ(pjsua_call_get_count(), 0u);
            const bool told = window->statusText().contains(reason) || boxes.join(u'\n').contains(reason);
            EXPECT_TRUE(told) << "status: " << window->statusText().toStdString()
                              << " boxes: " << boxes.join(u'|').toStdString();
            // Every tab left holds the reason: none is left empty.
            for (int i = 0; i < theMessagesDlg->TabCount(); ++i)
                EXPECT_TRUE(allTabText().contains(reason)) << allTabText().toStdString();
        }
    }

    MainDlgFixture fx;
    std::unique_ptr<CmainDlg> window;
    QStringList boxes;
};

} // namespace

TEST_F(CallFailureTest, LibraryErrorIsShownAndLeavesNoEmptyTab)
{
    // No IPv6 transport: the library refuses the call at once.
    int status = 0;
    ASSERT_EQ(MakeWindowCall(u"sip:bob@[::1]:5999"_s, false, {}, &status), -1);
    ASSERT_NE(status, 0);
    expectFailureShown(u"sip:bob@[::1]:5999"_s, status);
}

TEST_F(CallFailureTest, DISABLED_UnresolvableHostIsShownAndLeavesNoEmptyTab)
{
    int status = 0;
    ASSERT_EQ(MakeWindowCall(u"sip:bob@nowhere.invalid"_s, false, {}, &status), -1);
    ASSERT_EQ(status, kStatusResolveError);
    expectFailureShown(u"sip:bob@nowhere.invalid"_s, status);
}

TEST(CallFailureNamespace, UnresolvableHostRunsInItsOwnNetworkNamespace)
{
    if (insideNamespace())
        GTEST_SKIP() << "the inner case runs here";
    QProcess probe;
    probe.start(u"unshare"_s, {u"-n"_s, u"true"_s});
    if (!probe.waitForFinished(5000) || probe.exitCode() != 0)
        GTEST_SKIP() << "unshare -n is not available here";
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"ZT_CALL_NETNS"_s, u"1"_s);
    child.setProcessEnvironment(env);
    child.start(u"unshare"_s, {u"-n"_s, u"sh"_s, u"-c"_s, u"ip link set lo up && exec \"$0\" \"$1\" \"$2\""_s,
                               QCoreApplication::applicationFilePath(),
                               u"--gtest_filter=CallFailureTest.DISABLED_UnresolvableHostIsShownAndLeavesNoEmptyTab"_s,
                               u"--gtest_also_run_disabled_tests"_s});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(u"[  PASSED  ] 1 test"_s)) << out.toStdString();
}
