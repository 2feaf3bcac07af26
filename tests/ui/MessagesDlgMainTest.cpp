#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTextBrowser>

#include "engine/WindowMessages.h"
#include "support/TestSupport.h"
#include "ui/MainDlgFixture.h"
#include "ui/MessagesDlg.h"

using namespace zt::test;

namespace {

TEST(MessagesDlgMainTest, IncomingMessageOpensTheSendersTabWithARemoteLine)
{
    MainDlgFixture f;
    auto window = f.makeWindow();
    ASSERT_NE(theMessagesDlg, nullptr);
    int sounds = 0;
    MessagesDlg::hooks().playSound = [&](int kind) { sounds += kind == 2; };
    ASSERT_TRUE(PostToMainWindow(std::make_unique<TextMessageEvent>(
        UWM_PAGER, 0, QStringLiteral("\"Zoe\" <sip:zoe@example.com>"), QStringLiteral("are you there?"))));
    ASSERT_TRUE(waitFor([] { return theMessagesDlg->TabCount() == 1; }, 2000));
    MessagesTab *tab = theMessagesDlg->GetTabRecord(0);
    EXPECT_EQ(tab->number, QStringLiteral("zoe@example.com"));
    EXPECT_TRUE(theMessagesDlg->chat()->toPlainText().contains(QStringLiteral("Zoe: are you there?")))
        << theMessagesDlg->chat()->toPlainText().toStdString();
    EXPECT_EQ(sounds, 1);
    // The main window is hidden: the message is kept for its restore and the call window stays hidden.
    EXPECT_TRUE(window->showMessagesOnRestore);
    EXPECT_FALSE(theMessagesDlg->isVisible());

    // A failed delivery to the same party: a system line in the same tab.
    ASSERT_TRUE(PostToMainWindow(std::make_unique<TextMessageEvent>(
        UWM_PAGER_STATUS, 408, QStringLiteral("sip:zoe@example.com"), QStringLiteral("Request Timeout"))));
    ASSERT_TRUE(waitFor([&] { return tab->lastSystemLine == QStringLiteral("Request Timeout"); }, 2000));
    EXPECT_EQ(theMessagesDlg->TabCount(), 1);
}

} // namespace
