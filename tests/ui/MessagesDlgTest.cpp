/*
 * Drives the call window without a main window: conversation tabs, message lines, icons, buttons,
 * call endings, transfers, the ringing popup and the video preview. Many tests feed hand-made call
 * snapshots into AddTab and OnEndCall and need no engine; others start the SIP engine and let it
 * talk to a sipp process on a local UDP port. Because no call control is installed, those tests
 * wait for a call state themselves and pass the snapshot to the window. Settings, hooks and engine
 * are shared by the whole process, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include "engine/CallContext.h"
#include "engine/CallWindowCalls.h"
#include "engine/EngineConfig.h"
#include "engine/EngineState.h"
#include "engine/SipEngine.h"
#include "settings/SettingsStore.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"
#include "ui/CClosableTabCtrl.h"
#include "ui/MessagesDlg.h"
#include "ui/Preview.h"
#include "ui/RinginDlg.h"
#include "ui/Transfer.h"

using namespace zt::test;

namespace {

// Each test gets its own window in a temporary home. Message boxes are caught by a hook and
// collected in boxes, so nothing waits for a click and a test can check or print the text.
class MessagesDlgTest : public ::testing::Test
{
protected:
    // The members, dlg among them, are constructed before this runs, so these settings affect what
    // the window does later but not its construction.
    void SetUp() override
    {
        theSettings.accountId = 0;
        theSettings.singleMode = false;
        theSettings.localDTMF = false;
        theSettings.disableVideo = false;
        // The hooks are static and outlive a window; clearing them removes what an earlier test
        // installed, including references to that test's locals.
        MessagesDlg::hooks() = {};
        MessagesDlg::hooks().messageBox = [this](const QString &text) {
            boxes.append(text);
            return 0;
        };
    }
    void TearDown() override
    {
        // The window is destroyed first, then the engine's hooks are cleared and the engine
        // stopped, so calls that end during the stop find no window to update.
        dlg.reset();
        SipEngine::instance().setHooks({});
        SipEngine::instance().Stop();
    }

    // A running engine with a server-less account on a free UDP port.
    bool startEngine()
    {
        EngineConfig config;
        config.accountId = 1;
        config.sourcePort = freeUdpPort();
        config.updatesInterval = QStringLiteral("never");
        // Start returning true is not enough: the engine must also have marked itself as started
        // before a pjsua account can be added.
        if (!SipEngine::instance().Start(config) || !engineState().sipStarted.load())
            return false;
        pjsua_acc_id id = PJSUA_INVALID_ID;
        // PJ_TRUE makes this the default account, the one outgoing calls use when no other is
        // chosen.
        if (pjsua_acc_add_local(engineState().udpTransportId.load(), PJ_TRUE, &id) != PJ_SUCCESS)
            return false;
        engineState().localAccountId = id;
        return true;
    }

    // Builds a valid snapshot with one media stream. connectMs stays 0 unless given, which means
    // the call was never answered; the icon of an ended incoming call depends on it.
    static CallSnapshot call(int id, int state, int role, int media = MEDIA_ACTIVE, long long connectMs = 0)
    {
        CallSnapshot c;
        c.valid = true;
        c.callId = id;
        c.state = state;
        c.role = role;
        c.mediaStatus = media;
        c.mediaCount = 1;
        c.connectMs = connectMs;
        return c;
    }

    // Declared before dlg, and so made before the window and removed after it: the window never
    // sees the real home folder.
    TempHome home;
    QStringList boxes;
    std::unique_ptr<MessagesDlg> dlg = std::make_unique<MessagesDlg>();
};

TEST_F(MessagesDlgTest, TabKeyIsUserAtDomainWithoutSchemeOrParameters)
{
    theSettings.account.domain = QStringLiteral("pbx.example.org:5070");
    struct Case
    {
        int accountId;
        QString number;
        bool incoming;
        QString key;
        QString params;
    };
    const Case cases[] = {
        {0, QStringLiteral("sip:alice@example.com"), false, QStringLiteral("alice@example.com"), {}},
        {0, QStringLiteral("alice@example.com;transport=tcp"), false, QStringLiteral("alice@example.com"),
         QStringLiteral(";transport=tcp")},
        {0, QStringLiteral("\"Alice\" <sip:alice@example.com>"), false, QStringLiteral("alice@example.com"), {}},
        {0, QStringLiteral("sip:example.com"), false, QStringLiteral("example.com"), {}},
        // The account's host without its port lands on the account's domain.
        {1, QStringLiteral("sip:bob@pbx.example.org"), false, QStringLiteral("bob@pbx.example.org:5070"), {}},
        // An incoming caller at an IPv4 address belongs to the account's domain.
        {1, QStringLiteral("sip:bob@192.0.2.7:5060"), true, QStringLiteral("bob@pbx.example.org:5070"), {}},
        // Without an active account the address stays as it is.
        {0, QStringLiteral("sip:bob@192.0.2.7:5060"), true, QStringLiteral("bob@192.0.2.7:5060"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number.toStdString());
        dlg = std::make_unique<MessagesDlg>();
        theSettings.accountId = c.accountId;
        const CallSnapshot ringing = call(3, CALL_INCOMING, ROLE_RECEIVED);
        MessagesTab *tab = dlg->AddTab(c.number, false, c.incoming ? &ringing : nullptr, nullptr, true);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->number, c.key);
        // Parameters are taken over only when the tab is opened without a call.
        if (!c.incoming) {
            EXPECT_EQ(tab->uriParams, c.params);
        }
    }
}

// The second spelling finds the first tab and replaces its parameters with ;transport=tls. From
// then on they stay: ;transport=udp comes along with a call, and ;user=phone comes while the tab
// holds call 2.
TEST_F(MessagesDlgTest, SameNumberGivesOneTabAndParametersOnlyWithoutCall)
{
    MessagesTab *a = dlg->AddTab(QStringLiteral("sip:alice@example.com"), false, nullptr, nullptr, true);
    MessagesTab *b = dlg->AddTab(QStringLiteral("alice@example.com;transport=tls"), false, nullptr, nullptr, true);
    EXPECT_EQ(a, b);
    EXPECT_EQ(dlg->TabCount(), 1);
    EXPECT_EQ(a->uriParams, QStringLiteral(";transport=tls"));
    const CallSnapshot c = call(2, CALL_CALLING, ROLE_PLACED);
    dlg->AddTab(QStringLiteral("alice@example.com;transport=udp"), false, &c, nullptr, true);
    EXPECT_EQ(a->callId, 2);
    dlg->AddTab(QStringLiteral("alice@example.com;user=phone"), false, nullptr, nullptr, true);
    EXPECT_EQ(a->uriParams, QStringLiteral(";transport=tls"));
}

// AddTab returns null for a ringing call whose tab already has another call, and the tab keeps
// call 1. Callers have to check the result before using it.
TEST_F(MessagesDlgTest, SecondRingingCallFromANumberWithACallIsRefused)
{
    const CallSnapshot first = call(1, CALL_CONFIRMED, ROLE_RECEIVED);
    ASSERT_NE(dlg->AddTab(QStringLiteral("sip:carol@example.com"), false, &first, nullptr, true), nullptr);
    const CallSnapshot second = call(2, CALL_INCOMING, ROLE_RECEIVED);
    EXPECT_EQ(dlg->AddTab(QStringLiteral("sip:carol@example.com"), false, &second, nullptr, true), nullptr);
    EXPECT_EQ(dlg->TabCount(), 1);
    EXPECT_EQ(dlg->GetTabRecord(0)->callId, 1);
}

// Fixes which icon wins when several conditions hold, as the checks are made in order.
TEST_F(MessagesDlgTest, TabImageTable)
{
    CallFlags plain;
    CallFlags conf;
    conf.inConference = true;
    CallFlags secure;
    secure.secureMedia = 1;
    CallFlags confSecure = conf;
    confSecure.secureMedia = 1;
    struct Case
    {
        bool unread;
        std::optional<CallSnapshot> c;
        CallFlags flags;
        int image;
    };
    // Unread (7) beats even a running call. An ended incoming call shows 2 only if it was never
    // connected: with connectMs 1200 it shows none (-1). Local hold gives 8, and so does missing
    // media; remote hold gives 9, or 10 in a conference. A call with active media gives 3, plus 1
    // if secure, plus 2 in a conference, so both together make 6. Before the connection, 1 is
    // incoming and 0 outgoing.
    const Case cases[] = {
        {true, call(1, CALL_CONFIRMED, ROLE_PLACED), plain, 7},
        {false, std::nullopt, plain, -1},
        {false, call(1, CALL_DISCONNECTED, ROLE_RECEIVED), plain, 2},
        {false, call(1, CALL_DISCONNECTED, ROLE_RECEIVED, MEDIA_NONE, 1200), plain, -1},
        {false, call(1, CALL_DISCONNECTED, ROLE_PLACED), plain, -1},
        {false, call(1, CALL_CONFIRMED, ROLE_PLACED, MEDIA_LOCAL_HOLD), plain, 8},
        {false, call(1, CALL_CONFIRMED, ROLE_PLACED, MEDIA_NONE), conf, 8},
        {false, call(1, CALL_CONFIRMED, ROLE_PLACED, MEDIA_REMOTE_HOLD), plain, 9},
        {false, call(1, CALL_CONFIRMED, ROLE_PLACED, MEDIA_REMOTE_HOLD), conf, 10},
        {false, call(1, CALL_CONFIRMED, ROLE_PLACED), plain, 3},
        {false, call(1, CALL_CONFIRMED, ROLE_PLACED), secure, 4},
        {false, call(1, CALL_CONFIRMED, ROLE_PLACED), conf, 5},
        {false, call(1, CALL_CONFIRMED, ROLE_PLACED), confSecure, 6},
        {false, call(1, CALL_EARLY, ROLE_RECEIVED), plain, 1},
        {false, call(1, CALL_CALLING, ROLE_PLACED), plain, 0},
        {false, call(1, CALL_CONNECTING, ROLE_PLACED), plain, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case &c = cases[i];
        // An empty optional is passed as a null pointer, which stands for a tab without a call.
        EXPECT_EQ(MessagesDlg::TabImage(c.unread, c.c ? &*c.c : nullptr, &c.flags), c.image);
    }
}

// Times are handed in, so the test needs no waiting. A gap of one second merges the two lines,
// while a gap of exactly two already counts as a new line.
TEST_F(MessagesDlgTest, SystemLineRepeatedWithinTwoSecondsIsShownOnce)
{
    MessagesTab *tab = dlg->AddTab(QStringLiteral("sip:dave@example.com"), false, nullptr, nullptr, true);
    const std::time_t t = 1'700'000'000;
    dlg->AddMessage(tab, QStringLiteral("Ringing"), MSG_SYSTEM, true, t);
    dlg->AddMessage(tab, QStringLiteral("Ringing"), MSG_SYSTEM, true, t + 1);
    EXPECT_EQ(dlg->chat()->toPlainText().count(QStringLiteral("Ringing")), 1);
    // Two seconds after its last occurrence (t + 1) it is shown again.
    dlg->AddMessage(tab, QStringLiteral("Ringing"), MSG_SYSTEM, true, t + 3);
    EXPECT_EQ(dlg->chat()->toPlainText().count(QStringLiteral("Ringing")), 2);
}

// A line for a tab that isn't current changes only that tab's record and icon until the tab is
// selected.
TEST_F(MessagesDlgTest, RemoteLineOnHiddenTabMarksItUnreadUntilShown)
{
    MessagesTab *first = dlg->AddTab(QStringLiteral("sip:erin@example.com"), false, nullptr, nullptr, true);
    // The tab is added without being selected, so the first one stays current. The part in
    // parentheses belongs to the tab's name but is left out in front of message lines.
    MessagesTab *second = dlg->AddTab(QStringLiteral("sip:frank@example.com"), false, nullptr, nullptr, true,
                                      false, {}, QStringLiteral("Frank (work)"));
    // Index -1 stands for the current tab.
    ASSERT_EQ(dlg->GetTabRecord(-1), first);
    dlg->AddMessage(second, QStringLiteral("h\u00e9llo \u4f60\u597d"), MSG_REMOTE, true);
    EXPECT_TRUE(second->unread);
    // The tab's data holds the icon number from TabImage: 7 for unread, and -1 again once the tab
    // has been looked at, as it has no call.
    EXPECT_EQ(dlg->tabs()->tabData(1).toInt(), 7);
    ASSERT_TRUE(dlg->SelectTab(1));
    EXPECT_FALSE(second->unread);
    EXPECT_EQ(dlg->tabs()->tabData(1).toInt(), -1);
    const QString shown = dlg->chat()->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("Frank: h\u00e9llo \u4f60\u597d"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("(work)")));
    // Through another tab and back the text is unchanged.
    dlg->SelectTab(0);
    dlg->SelectTab(1);
    // Going back to a tab rebuilds the conversation from its stored text, so nothing may be lost
    // or added on the way.
    EXPECT_EQ(dlg->chat()->toPlainText(), shown);
}

TEST_F(MessagesDlgTest, StoredConversationReadsBackAsTheShownOne)
{
    // Lines go both into the shown document and into the tab's stored text;
    // reading the stored text back must give the same conversation, whatever
    // the text holds (markup, entities, runs of spaces, tabs, line breaks,
    // links, other scripts).
    theSettings.account.displayName = QStringLiteral("Me & <you>");
    // Quotes, angle brackets and the ampersand in both names check that names are escaped just
    // like the message text.
    MessagesTab *tab = dlg->AddTab(QStringLiteral("sip:hank@example.com"), false, nullptr, nullptr, true, false, {},
                                   QStringLiteral("Hank \"H\" <h@x> (home)"));
    ASSERT_EQ(dlg->GetTabRecord(-1), tab);
    const std::time_t t = 1'700'000'000;
    struct Line
    {
        int kind;
        const char16_t *text;
    };
    const Line lines[] = {
        {MSG_SYSTEM, u"Ringing"},
        {MSG_REMOTE, u"a  b&c \"q\" 'x'\ttab <b>not bold</b> &amp;"},
        {MSG_OWN, u"see https://example.com/?a=1&b=\"2\" or sip:x@y;transport=tcp, mailto:m@n"},
        {MSG_REMOTE, u"two\nlines\r\nand\rthree"},
        {MSG_SYSTEM, u"break\u2028here and\u2029there"},
        {MSG_OWN, u""},
        {MSG_REMOTE, u"   "},
        {MSG_SYSTEM, u"tel:+123 at the start and at the end https://a.b/c"},
        {MSG_REMOTE, u"h\u00e9llo \u4f60\u597d \U0001F600 \u05e9\u05dc\u05d5\u05dd"},
        {MSG_OWN, u"\n\nempty lines above\n"},
        {MSG_SYSTEM, u"Call Ended"},
    };
    // The lines are three seconds apart, which keeps them clear of the rule that drops repeated
    // system lines.
    for (size_t i = 0; i < std::size(lines); ++i)
        dlg->AddMessage(tab, QString::fromUtf16(lines[i].text), lines[i].kind, true, t + 3 * std::time_t(i));
    QTextDocument stored;
    // toHtml writes the default font into its output, so both documents need the same one for the
    // comparison below.
    stored.setDefaultFont(dlg->chat()->font());
    // Despite its name, rtf holds HTML.
    stored.setHtml(tab->rtf);
    EXPECT_EQ(stored.toPlainText(), dlg->chat()->document()->toPlainText());
    // toPlainText turns paragraph ends and line breaks alike into a newline, so equal text could
    // still hide a different paragraph structure; the block count tells them apart.
    EXPECT_EQ(stored.blockCount(), dlg->chat()->document()->blockCount());
    // The HTML reader rounds margins to whole pixels.
    const QString shown = dlg->chat()->document()->toHtml().replace(QStringLiteral(":6.66667px;"), QStringLiteral(":7px;"));
    EXPECT_EQ(stored.toHtml().toStdString(), shown.toStdString());
}

TEST_F(MessagesDlgTest, LinksOfALineBecomeAnchorsInTheShownAndTheStoredConversation)
{
    struct Case
    {
        int kind;
        const char16_t *text;
        QStringList hrefs;
    };
    const Case cases[] = {
        {MSG_SYSTEM, u"Call Ended", {}},
        {MSG_SYSTEM, u"Connected (localhost; PCMU@8kHz 64kbit/s, unencrypted)", {}},
        {MSG_SYSTEM, u"Server Failure: 503 Service Unavailable", {}},
        {MSG_REMOTE, u"HTTPS://Example.com/a?b=1 and tel:+123", {u"HTTPS://Example.com/a?b=1"_qs, u"tel:+123"_qs}},
        {MSG_OWN, u"mailto:m@n.org,sips:bob@x.org;transport=tls", {u"mailto:m@n.org,sips:bob@x.org;transport=tls"_qs}},
        {MSG_SYSTEM, u"see http://a.b/c\"d", {u"http://a.b/c"_qs}},
    };
    // Collects the link target of each anchor fragment in document order. Text with equal format
    // forms one fragment, so a link counts once unless its formatting changes midway.
    const auto anchors = [](const QTextDocument &doc) {
        QStringList found;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor())
                    found << it.fragment().charFormat().anchorHref();
        return found;
    };
    const std::time_t t = 1'700'000'000;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // A separate number for each case gives it a tab of its own, and the second argument makes
        // that tab current, so the chat box shows just this case's lines.
        MessagesTab *tab = dlg->AddTab(QStringLiteral("sip:link%1@example.com").arg(i), true, nullptr, nullptr, true);
        // A line without links comes first, so the tested line is appended to existing text and a
        // link format running over from it would be noticed.
        dlg->AddMessage(tab, QString::fromUtf16(u"first"), MSG_SYSTEM, true, t);
        dlg->AddMessage(tab, QString::fromUtf16(cases[i].text), cases[i].kind, true, t + 5);
        EXPECT_EQ(anchors(*dlg->chat()->document()), cases[i].hrefs);
        QTextDocument stored;
        stored.setHtml(tab->rtf);
        EXPECT_EQ(anchors(stored), cases[i].hrefs);
    }
}

TEST_F(MessagesDlgTest, WhatATabGetsWhileTheWindowIsHiddenShowsWhenItIsShown)
{
    // The same call and lines go to two tabs of the same name, one while the
    // window is shown and one while it is hidden; shown again, the second
    // must look as the first did: lines, formats, links, icon, tab size and
    // the conversation scrolled to its end.
    theSettings.account.displayName = QStringLiteral("Me");
    const std::time_t t = 1'700'000'000;
    const auto feed = [&](const QString &number, int callId) {
        MessagesTab *tab = dlg->AddTab(number, true, nullptr, nullptr, true, false, {}, QStringLiteral("Ann"));
        CallSnapshot c = call(callId, CALL_EARLY, ROLE_RECEIVED);
        dlg->AddTab(number, false, &c, nullptr, true);
        dlg->AddMessage(tab, QStringLiteral("Ringing"), MSG_SYSTEM, true, t);
        c.state = CALL_CONFIRMED;
        dlg->AddTab(number, false, &c, nullptr, true);
        for (int i = 0; i < 30; ++i) {
            // i % 3 goes through the message kinds 0, 1 and 2 in turn.
            dlg->AddMessage(tab, QStringLiteral("line %1 sip:ann@a.org <b>x</b>").arg(i), i % 3, true, t + i);
            // Repeated at one-second steps, so the rule for repeated system lines has to give the
            // same result for held lines as for lines shown at once.
            dlg->AddMessage(tab, QStringLiteral("Call is Active"), MSG_SYSTEM, true, t + i);
        }
        return tab;
    };
    // The box itself, not through chat(), which writes held lines first.
    QTextBrowser *box = dlg->findChild<QTextBrowser *>();
    ASSERT_TRUE(box);
    dlg->show();
    feed(QStringLiteral("sip:ann@a.org"), 1);
    const QString shownHtml = box->document()->toHtml();
    // Makes sure the text is longer than the box; otherwise the scroll position would be 0 with a
    // maximum of 0 and the next check would prove nothing.
    ASSERT_GT(box->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(box->verticalScrollBar()->value(), box->verticalScrollBar()->maximum());

    dlg->hide();
    MessagesTab *hidden = feed(QStringLiteral("sip:ann@b.org"), 2);
    dlg->show();
    // Both conversations must match down to the markup, not just in their text.
    EXPECT_EQ(box->document()->toHtml().toStdString(), shownHtml.toStdString());
    EXPECT_EQ(box->verticalScrollBar()->value(), box->verticalScrollBar()->maximum());
    CClosableTabCtrl *strip = dlg->tabs();
    EXPECT_EQ(strip->tabData(1).toInt(), 3);
    // Equal cache keys mean that both tabs use the very same icon, not merely a similar one.
    EXPECT_EQ(strip->tabIcon(1).cacheKey(), strip->tabIcon(0).cacheKey());
    EXPECT_EQ(strip->tabRect(1).size(), strip->tabRect(0).size());
    EXPECT_EQ(strip->tabText(1), strip->tabText(0));

    // A line that came while hidden is there once, whichever tabs were
    // looked at meanwhile.
    dlg->hide();
    // The hidden tab is the current one at this point. Leaving it and coming back before the
    // window is shown gives the line two chances to be written, once on selection and once on
    // showing, and it must appear only once.
    dlg->AddMessage(hidden, QStringLiteral("late line"), MSG_REMOTE, true, t + 100);
    ASSERT_TRUE(dlg->SelectTab(0));
    ASSERT_TRUE(dlg->SelectTab(1));
    dlg->show();
    EXPECT_EQ(box->toPlainText().count(QStringLiteral("late line")), 1);
    EXPECT_TRUE(box->toPlainText().endsWith(QStringLiteral(": late line"))) << box->toPlainText().right(80).toStdString();
}

// Passing false as the fifth argument of AddTab brings the window up, while tests that pass true
// leave it hidden. Of the four tabs, only the one with call 5 survives OnCloseAll.
TEST_F(MessagesDlgTest, CloseAllKeepsCallTabsAndClosingTheLastTabHidesTheWindow)
{
    for (const char *n : {"sip:a@x.org", "sip:b@x.org", "sip:c@x.org"})
        dlg->AddTab(QString::fromLatin1(n), false, nullptr, nullptr, false);
    const CallSnapshot c = call(5, CALL_CONFIRMED, ROLE_PLACED);
    dlg->AddTab(QStringLiteral("sip:d@x.org"), false, &c, nullptr, false);
    EXPECT_TRUE(dlg->isVisible());
    dlg->OnCloseAll();
    ASSERT_EQ(dlg->TabCount(), 1);
    EXPECT_EQ(dlg->GetTabRecord(0)->number, QStringLiteral("d@x.org"));
    // With true, CloseTab refuses a tab that has a call and returns false; with false it closes
    // the tab regardless. After the last tab is gone the window hides, and its input and the
    // close-all button are disabled.
    EXPECT_FALSE(dlg->CloseTab(0, true));
    EXPECT_TRUE(dlg->CloseTab(0, false));
    EXPECT_EQ(dlg->TabCount(), 0);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(dlg->input()->isEnabled());
    EXPECT_FALSE(dlg->button(MessagesDlg::IDC_CLOSE_ALL)->isEnabled());
}

// The end of a call may be reported more than once, so the second OnEndCall must not write another
// line, run the command again or play the sound again.
TEST_F(MessagesDlgTest, EndOfCallWritesOneClosingLineAndRunsTheEndCommandOnce)
{
    int commands = 0;
    int sounds = 0;
    theSettings.localDTMF = true;
    theSettings.cmdCallEnd = QStringLiteral("notify");
    MessagesDlg::hooks().runCommand = [&](const QString &, const QString &) { ++commands; };
    // Only sounds of kind 4 are counted.
    MessagesDlg::hooks().playSound = [&](int kind) { sounds += kind == 4; };
    const CallSnapshot up = call(4, CALL_CONFIRMED, ROLE_PLACED);
    MessagesTab *tab = dlg->AddTab(QStringLiteral("sip:gina@example.com"), false, &up, nullptr, true);
    CallSnapshot ended = up;
    ended.remoteInfo = QStringLiteral("<sip:gina@example.com>");
    ended.state = CALL_DISCONNECTED;
    ended.lastStatus = 200;
    ended.connectMs = 4500;
    dlg->OnEndCall(ended, nullptr);
    // The first call has set the tab's callId to -1, so this one no longer finds a tab holding
    // call 4.
    dlg->OnEndCall(ended, nullptr);
    EXPECT_EQ(tab->callId, -1);
    EXPECT_EQ(dlg->chat()->toPlainText().count(QStringLiteral("Call Ended")), 1);
    EXPECT_EQ(commands, 1);
    EXPECT_EQ(sounds, 1);
    EXPECT_EQ(dlg->lastEndedTab, tab);
    // isVisibleTo tells whether the button would show if the window did; isVisible would be false
    // for every button here, as the window was never shown.
    EXPECT_FALSE(dlg->button(MessagesDlg::IDC_END)->isVisibleTo(dlg.get()));
    EXPECT_TRUE(dlg->button(MessagesDlg::IDC_CALL)->isVisibleTo(dlg.get()));
}

// The closing text depends on the status, the direction of the call, the account and the status
// text. A 503 is given with its code as a server failure only for account 1; for account 0 the
// bare status text appears. An incoming 487 reads as canceled and an incoming 408 as missed, while
// a resolver error replaces the generic 502 text.
TEST_F(MessagesDlgTest, EndTextTable)
{
    struct Case
    {
        int status;
        int role;
        int account;
        QString statusText;
        QString shown;
    };
    const Case cases[] = {
        {404, ROLE_PLACED, 0, {}, QStringLiteral("Incorrect dialing or non-existent number")},
        {487, ROLE_RECEIVED, 0, {}, QStringLiteral("Canceled")},
        {503, ROLE_PLACED, 1, QStringLiteral("Service Unavailable"),
         QStringLiteral("Server Failure: 503 Service Unavailable")},
        {503, ROLE_PLACED, 0, QStringLiteral("Service Unavailable"), QStringLiteral("Service Unavailable")},
        {502, ROLE_PLACED, 0, QStringLiteral("Cannot resolve (PJ_ERESOLVE)"),
         QStringLiteral("Cannot get IP address of the called host")},
        {408, ROLE_RECEIVED, 0, {}, QStringLiteral("Missed Call")},
    };
    // The counter goes up before each use, so the first case has call 11 and number u11; each case
    // gets a call and a tab of its own, and lastSystemLine can't stem from an earlier one.
    int id = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        const CallSnapshot up = call(++id, CALL_EARLY, c.role);
        MessagesTab *tab = dlg->AddTab(QStringLiteral("sip:u%1@example.com").arg(id), true, &up, nullptr, true);
        CallSnapshot ended = up;
        ended.state = CALL_DISCONNECTED;
        ended.lastStatus = c.status;
        ended.lastStatusText = c.statusText;
        ended.accountId = c.account;
        dlg->OnEndCall(ended, nullptr);
        EXPECT_TRUE(tab->lastSystemLine == c.shown) << tab->lastSystemLine.toStdString();
    }
}

// The first two arguments are the name shown as the caller and the name the caller sent. If they
// differ, the sent name is put in front of the address in brackets; if they are equal, the address
// stands alone. An empty user agent or diversion leaves out its whole line, not an empty one.
TEST_F(MessagesDlgTest, RinginDetailsTextHoldsUserAgentAndDiversion)
{
    const QString text = RinginDlg::DetailsText(QStringLiteral("Alice"), QStringLiteral("Alice Smith"),
                                                QStringLiteral("alice@example.com"), QStringLiteral("Zoiper 5"),
                                                QStringLiteral("me@example.org"), QStringLiteral("sip:bob@example.com"));
    EXPECT_EQ(text, QStringLiteral("Alice Smith <alice@example.com>\r\nZoiper 5\r\n\r\nTo: me@example.org\r\n"
                                   "Diversion: sip:bob@example.com\r\n"));
    EXPECT_EQ(RinginDlg::DetailsText(QStringLiteral("Alice"), QStringLiteral("Alice"), QStringLiteral("a@x"), {},
                                     QStringLiteral("me@y"), {}),
              QStringLiteral("a@x\r\n\r\nTo: me@y\r\n"));
}

// Actions 0 and 1 show both the attended and the blind button when the feature code is enabled,
// and then share a neutral title. Without it, the title names the one kind of transfer and a
// single OK button remains. Actions 2 and 3 always have just OK, whatever the feature code.
TEST_F(MessagesDlgTest, TransferDialogCaptionsAndButtons)
{
    struct Case
    {
        int action;
        bool featureCode;
        QString caption;
        bool both;
    };
    const Case cases[] = {
        {0, true, QStringLiteral("Call Transfer"), true},
        {0, false, QStringLiteral("Blind Transfer"), false},
        {1, true, QStringLiteral("Call Transfer"), true},
        {1, false, QStringLiteral("Attended Transfer"), false},
        {2, true, QStringLiteral("Invite to Conference"), false},
        {3, false, QStringLiteral("Call Transfer"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        theSettings.enableFeatureCodeAT = c.featureCode;
        theSettings.featureCodeAT = QStringLiteral("*2");
        Transfer t(nullptr);
        t.SetAction(c.action, -1);
        EXPECT_EQ(t.windowTitle(), c.caption);
        EXPECT_EQ(t.attendedButton()->isVisibleTo(&t), c.both);
        EXPECT_EQ(t.blindButton()->isVisibleTo(&t), c.both);
        // OK and the pair of transfer buttons exclude each other.
        EXPECT_EQ(t.okButton()->isVisibleTo(&t), !c.both);
    }
}

// The cursor stands after the first digit; inserting there would give 19234. Keypad digits go to
// the end wherever the cursor is.
TEST_F(MessagesDlgTest, KeypadAppendsAtTheEnd)
{
    Transfer t(nullptr);
    t.combo()->setEditText(QStringLiteral("1234"));
    t.combo()->lineEdit()->setCursorPosition(1);
    t.TypeText(QStringLiteral("9"));
    EXPECT_EQ(t.combo()->currentText(), QStringLiteral("12349"));
}

// Neither a stopped engine nor an unknown device may leave thePreview pointing to a window. Events
// are processed before each check, so anything queued by the failed start has run.
TEST_F(MessagesDlgTest, PreviewThatCannotStartLeavesNoWindow)
{
    // Engine stopped.
    ShowVideoPreview(-1);
    QCoreApplication::processEvents();
    EXPECT_EQ(thePreview, nullptr);
    ASSERT_TRUE(startEngine());
    // A capture device the library does not have.
    ShowVideoPreview(97);
    QCoreApplication::processEvents();
    EXPECT_EQ(thePreview, nullptr);
}

TEST_F(MessagesDlgTest, PreviewOfTheDefaultDeviceShowsOnceAndStopsWhenClosed)
{
    ASSERT_TRUE(startEngine());
    ShowVideoPreview(-1);
    // A machine without a camera can't run the rest, so the test is skipped there instead of
    // failing.
    if (!thePreview)
        GTEST_SKIP() << "the library has no capture device here";
    Preview *window = thePreview;
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(PreviewWindowOf(-1), -1);
    // Moved by hand so that the second ShowVideoPreview can be told apart: it must keep this very
    // window at this place, not open a new one or reset its position.
    window->move(window->x() - 5, window->y() + 7);
    const QPoint moved = window->pos();
    ShowVideoPreview(-1);
    EXPECT_EQ(thePreview, window);
    EXPECT_EQ(window->pos(), moved);
    window->close();
    // The pointer is cleared by the close itself, with no event loop in between, and the library's
    // preview window is gone as well.
    EXPECT_EQ(thePreview, nullptr);
    EXPECT_EQ(PreviewWindowOf(-1), -1);
}

TEST_F(MessagesDlgTest, CallFromTabConnectsAndEndSendsBye)
{
    ASSERT_TRUE(startEngine());
    SippPeer peer;
    const quint16 port = freeUdpPort();
    // The peer has to listen before the call is placed, and the port is part of the number
    // dialled.
    ASSERT_TRUE(peer.run(QStringLiteral("uas_answer_wait_bye.xml"), port, 0));
    const QString number = QStringLiteral("sip:peer@127.0.0.1:%1").arg(port);
    dlg->AddTab(number, true, nullptr, nullptr, false, false, number);
    dlg->PlaceCallFromTab(false);
    MessagesTab *tab = dlg->GetTabRecord(-1);
    ASSERT_NE(tab, nullptr);
    // If no call came about, the collected message boxes tell why.
    ASSERT_NE(tab->callId, -1) << boxes.join(u'\n').toStdString();
    const int callId = tab->callId;
    // State and media arrive from the engine separately, so both are waited for; a confirmed call
    // can still be without active media, and the icon would then differ.
    ASSERT_TRUE(waitFor(
        [&] {
            const CallSnapshot c = CurrentCallSnapshot(callId);
            return c.valid && c.state == CALL_CONFIRMED && c.mediaStatus == MEDIA_ACTIVE;
        },
        10000));
    const CallSnapshot c = CurrentCallSnapshot(callId);
    // Nobody else brings the tab up to date here, so the test hands it the current snapshot; the
    // buttons and icon 3 follow from that.
    dlg->AddTab(number, false, &c, nullptr, true);
    EXPECT_EQ(dlg->tabs()->tabData(0).toInt(), 3);
    EXPECT_TRUE(dlg->button(MessagesDlg::IDC_HOLD)->isVisibleTo(dlg.get()));
    EXPECT_TRUE(dlg->button(MessagesDlg::IDC_END)->isVisibleTo(dlg.get()));
    EXPECT_EQ(dlg->CountActiveCalls(false), 1);
    dlg->OnEnd();
    // The scenario ends after the BYE, so the process exiting with code 0 confirms that the
    // hang-up reached the other side as expected.
    EXPECT_TRUE(peer.waitForExit(10000));
    EXPECT_EQ(peer.exitCode(), 0) << peer.messages().toStdString();
    EXPECT_TRUE(peer.messages().contains(QStringLiteral("BYE sip:")));
}

} // namespace

namespace {

// A call placed from a new tab to a sipp server, up and with media.
int callFromTab(MessagesDlg &dlg, const QString &number)
{
    // The number is dialled from the tab just made current, whose record is then read through
    // index -1. The result is -1 if no call was started or it isn't up with media within ten
    // seconds. The tab's buttons are not refreshed here; that is left to the caller.
    dlg.AddTab(number, true, nullptr, nullptr, false, false, number);
    dlg.PlaceCallFromTab(false);
    MessagesTab *tab = dlg.GetTabRecord(-1);
    if (!tab || tab->callId == -1)
        return -1;
    const int callId = tab->callId;
    const bool up = waitFor(
        [&] {
            const CallSnapshot c = CurrentCallSnapshot(callId);
            return c.valid && c.state == CALL_CONFIRMED && c.mediaStatus == MEDIA_ACTIVE;
        },
        10000);
    return up ? callId : -1;
}

TEST_F(MessagesDlgTest, HoldSendsSendonlyReinviteAndTicksTheButton)
{
    ASSERT_TRUE(startEngine());
    SippPeer peer;
    const quint16 port = freeUdpPort();
    ASSERT_TRUE(peer.run(QStringLiteral("uas_answer_hold_bye.xml"), port, 0));
    const int callId = callFromTab(*dlg, QStringLiteral("sip:peer@127.0.0.1:%1").arg(port));
    ASSERT_NE(callId, -1);
    // Brings the buttons up to date with the connected call; the hold button appears only through
    // this.
    dlg->UpdateTabView();
    QPushButton *hold = dlg->button(MessagesDlg::IDC_HOLD);
    ASSERT_TRUE(hold->isVisibleTo(dlg.get()));
    EXPECT_FALSE(hold->isChecked());
    hold->click();
    // The box follows the call's media state, not the click.
    EXPECT_FALSE(hold->isChecked());
    // The re-INVITE has to be answered before the media counts as locally held, so the click's
    // effect is waited for.
    ASSERT_TRUE(waitFor([&] { return CurrentCallSnapshot(callId).mediaStatus == MEDIA_LOCAL_HOLD; }, 10000));
    const CallSnapshot held = CurrentCallSnapshot(callId);
    // Stands in for the media callback, which isn't connected to this window: it carries the new
    // state to the button and the icon, here 8 for local hold.
    dlg->UpdateHoldButton(&held);
    dlg->UpdateTabIcon(dlg->GetTabRecord(-1), -1, &held, nullptr);
    EXPECT_TRUE(hold->isChecked());
    EXPECT_EQ(dlg->tabs()->tabData(0).toInt(), 8);
    dlg->OnEnd();
    EXPECT_TRUE(peer.waitForExit(10000));
    EXPECT_EQ(peer.exitCode(), 0) << peer.messages().toStdString();
}

// Two calls must be up at once, which is why single mode is off. The first peer is the one that
// receives the REFER, so its tab is selected before the menu is built.
TEST_F(MessagesDlgTest, TransferToAnotherCallSendsReferWithReplaces)
{
    theSettings.singleMode = false;
    ASSERT_TRUE(startEngine());
    SippPeer first;
    SippPeer second;
    const quint16 port1 = freeUdpPort();
    ASSERT_TRUE(first.run(QStringLiteral("uas_answer_refer_bye.xml"), port1, 0));
    const quint16 port2 = freeUdpPort();
    ASSERT_TRUE(second.run(QStringLiteral("uas_answer_wait_bye.xml"), port2, 0));
    const int call1 = callFromTab(*dlg, QStringLiteral("sip:one@127.0.0.1:%1").arg(port1));
    ASSERT_NE(call1, -1);
    const int call2 = callFromTab(*dlg, QStringLiteral("sip:two@127.0.0.1:%1").arg(port2));
    ASSERT_NE(call2, -1);
    ASSERT_TRUE(dlg->SelectTab(0));
    ASSERT_EQ(dlg->GetTabRecord(-1)->callId, call1);
    dlg->ShowCallMenu(false);
    QMenu *menu = dlg->callMenu(false);
    // value(0) yields null for an empty menu instead of failing, so the assertion below can report
    // it.
    QMenu *to = menu->actions().value(0) ? menu->actions().value(0)->menu() : nullptr;
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(to->title(), QStringLiteral("Transfer Call To"));
    // Only the other call is offered, since a call can't be transferred to itself; the entry
    // carries that call's id as its data.
    ASSERT_EQ(to->actions().size(), 1);
    EXPECT_EQ(to->actions().first()->data().toInt(), call2);
    to->actions().first()->trigger();
    // The first peer's answer in its own log shows that the REFER arrived and was accepted. Only
    // then are the calls hung up, so the BYE can't overtake the transfer.
    ASSERT_TRUE(waitFor([&] { return first.messages().contains(QStringLiteral("202 Accepted")); }, 10000));
    HangUpAllWindowCalls();
    EXPECT_TRUE(first.waitForExit(10000));
    EXPECT_EQ(first.exitCode(), 0) << first.messages().toStdString();
    EXPECT_TRUE(second.waitForExit(10000));
}

// The call is made by the peer, so its port and ours must both be known, and the popup is opened
// by hand once the engine lists the call.
TEST_F(MessagesDlgTest, RinginPopupShowsCallerDetailsAndDeclineSends486)
{
    // The call control's incoming-call callback is not part of this window:
    // the call is left ringing as it arrives.
    SipEngine::Hooks hooks;
    hooks.callbacks.on_incoming_call = [](pjsua_acc_id, pjsua_call_id, pjsip_rx_data *) {};
    // Set before the engine starts, so the callback is in place when the engine takes over its
    // configuration; TearDown removes it again.
    SipEngine::instance().setHooks(hooks);
    ASSERT_TRUE(startEngine());
    int declinedIds = 0;
    // Counts only calls that come with an id, so an empty one would leave the count at 0.
    MessagesDlg::hooks().rememberAnswered = [&](const QByteArray &id) { declinedIds += !id.isEmpty(); };
    pjsua_transport_info info;
    // The engine is asked for the port it is really bound to, which is where the peer has to call.
    ASSERT_EQ(pjsua_transport_get_info(engineState().udpTransportId.load(), &info), PJ_SUCCESS);
    const quint16 ourPort = pj_sockaddr_get_port(&info.local_addr);
    SippPeer peer;
    ASSERT_TRUE(peer.run(QStringLiteral("uac_invite_declined.xml"), freeUdpPort(), ourPort));
    int callId = -1;
    // The INVITE arrives on the engine's side at some point after the peer starts, so the list of
    // calls is polled until it holds one.
    ASSERT_TRUE(waitFor(
        [&] {
            const QList<int> ids = WindowCallIds();
            callId = ids.isEmpty() ? -1 : ids.first();
            return callId != -1;
        },
        10000));
    // What the incoming-call callback keeps of the INVITE (its headers) and the resolved name.
    CallContext *record = GetOrCreateCallContext(callId);
    ASSERT_NE(record, nullptr);
    {
        // The record is shared with the engine's side, so its fields are written under its lock.
        // The block releases the lock before the popup is opened, as the popup reads the same
        // fields.
        std::lock_guard guard(record->lock);
        record->callerName = QStringLiteral("Alice");
        record->userAgent = QStringLiteral("TestPhone 1.0");
        record->divertedFrom = QStringLiteral("bob@example.com");
    }
    RinginDlg *popup = OpenRinginDialog(callId);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->nameBox()->toPlainText(), QStringLiteral("Alice"));
    const QString details = popup->detailsBox()->toPlainText();
    EXPECT_TRUE(details.startsWith(QStringLiteral("Alice Caller <alice@127.0.0.1"))) << details.toStdString();
    // DetailsText separates lines with carriage return and newline, but the text box gives back
    // plain newlines, hence \n here.
    EXPECT_TRUE(details.contains(QStringLiteral(">\nTestPhone 1.0\n\nTo: me@127.0.0.1")))
        << details.toStdString();
    EXPECT_TRUE(details.endsWith(QStringLiteral("Diversion: bob@example.com"))) << details.toStdString();
    EXPECT_TRUE(popup->hint()->isVisibleTo(popup));
    // The peer's scenario exits with 0 only if the call is refused as it expects. The window also
    // has to remember the call's id and mark the record as ended by the user.
    popup->OnDecline();
    EXPECT_TRUE(peer.waitForExit(10000));
    EXPECT_EQ(peer.exitCode(), 0) << peer.messages().toStdString();
    EXPECT_EQ(declinedIds, 1);
    {
        std::lock_guard guard(record->lock);
        EXPECT_TRUE(record->endedByUser);
    }
}

} // namespace

namespace {

// The umlaut and the sharp s check that the text goes out and is read back in the right encoding,
// and the blanks around it that it is trimmed before sending.
TEST_F(MessagesDlgTest, EnterSendsTheTrimmedTextAsTextPlainAndWritesAnOwnLine)
{
    ASSERT_TRUE(startEngine());
    theSettings.account.displayName = QString();
    SippPeer peer;
    const quint16 port = freeUdpPort();
    ASSERT_TRUE(peer.run(QStringLiteral("uas_message_ok.xml"), port, 0));
    MessagesTab *tab = dlg->AddTab(QStringLiteral("sip:chat@127.0.0.1:%1").arg(port), true);
    ASSERT_NE(tab, nullptr);
    // Blanks only: nothing is sent.
    dlg->input()->setText(QStringLiteral("   "));
    // An input of blanks alone counts as empty: no line is written, and the peer, which waits for
    // its one message, is still there for the real text.
    dlg->OnInputEnter();
    EXPECT_TRUE(dlg->chat()->toPlainText().isEmpty());
    dlg->input()->setText(QStringLiteral("  gr\u00fc\u00df dich  "));
    dlg->OnInputEnter();
    EXPECT_TRUE(dlg->input()->text().isEmpty());
    EXPECT_TRUE(peer.waitForExit(10000));
    EXPECT_EQ(peer.exitCode(), 0) << peer.messages().toStdString();
    const QString sent = peer.messages();
    EXPECT_TRUE(sent.contains(QStringLiteral("Content-Type: text/plain"))) << sent.toStdString();
    // The newline directly in front of the text shows that the body starts without the leading
    // blanks.
    EXPECT_TRUE(sent.contains(QStringLiteral("\ngr\u00fc\u00df dich"))) << sent.toStdString();
    // Without a display name the own line has no name and colon.
    const QString shown = dlg->chat()->toPlainText();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("]  gr\u00fc\u00df dich"))) << shown.toStdString();
}

// The same call is made with the caller id hidden and shown. Each check compares "contains" with
// hide, so one line demands the header in the first round and its absence in the second.
TEST_F(MessagesDlgTest, HiddenCallerIdSendsPrivacyAndAnonymousFrom)
{
    ASSERT_TRUE(startEngine());
    for (bool hide : {true, false}) {
        SCOPED_TRACE(hide);
        theSettings.localAccount.hideCID = hide;
        SippPeer peer;
        const quint16 port = freeUdpPort();
        // This peer turns the call down, so each round ends by itself and the next starts with a
        // peer and a port of its own.
        ASSERT_TRUE(peer.run(QStringLiteral("invite_busy_uas.xml"), port, 0));
        OutgoingCall request;
        int status = -1;
        ASSERT_NE(MakeWindowCall(QStringLiteral("sip:x@127.0.0.1:%1").arg(port), false, request, &status), -1);
        EXPECT_TRUE(peer.waitForExit(10000));
        const QString invite = peer.messages();
        EXPECT_EQ(invite.contains(QStringLiteral("Privacy: id")), hide) << invite.toStdString();
        EXPECT_EQ(invite.contains(QStringLiteral("From: \"Anonymous\" <sip:anonymous@anonymous.invalid>")), hide)
            << invite.toStdString();
    }
}

// Closing through the tab strip differs from CloseTab with true: the tab goes although it has a
// call, and the call must not live on without a tab, so it is hung up and the peer gets its BYE.
TEST_F(MessagesDlgTest, ClosingTheLastTabHangsUpItsCall)
{
    ASSERT_TRUE(startEngine());
    SippPeer peer;
    const quint16 port = freeUdpPort();
    ASSERT_TRUE(peer.run(QStringLiteral("uas_answer_wait_bye.xml"), port, 0));
    const int callId = callFromTab(*dlg, QStringLiteral("sip:peer@127.0.0.1:%1").arg(port));
    ASSERT_NE(callId, -1);
    ASSERT_TRUE(dlg->isVisible());
    dlg->tabs()->TabClose(0);
    EXPECT_EQ(dlg->TabCount(), 0);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(peer.waitForExit(10000));
    EXPECT_EQ(peer.exitCode(), 0) << peer.messages().toStdString();
}

} // namespace

namespace {

// There is one input field for all tabs, so text typed but not sent has to be put away with the
// old tab and fetched for the new one, whichever way the tab is changed.
TEST_F(MessagesDlgTest, UnsentTextFollowsItsTabThroughClicksAndKeys)
{
    dlg->AddTab(QStringLiteral("sip:a@x.org"), false, nullptr, nullptr, true);
    dlg->AddTab(QStringLiteral("sip:b@x.org"), false, nullptr, nullptr, true);
    dlg->input()->setText(QStringLiteral("for a"));
    dlg->tabs()->setCurrentIndex(1); // as a click on the tab does
    EXPECT_TRUE(dlg->input()->text().isEmpty());
    dlg->input()->setText(QStringLiteral("for b"));
    // -1 means the next tab and -2 the previous one, both going round at the ends: from index 1,
    // next leads to 0, and from 0, previous leads to 1.
    ASSERT_TRUE(dlg->SelectTab(-1)); // Ctrl+Tab wraps to the first
    EXPECT_EQ(dlg->input()->text(), QStringLiteral("for a"));
    // The first tab is already current, so nothing changes and the result is false.
    EXPECT_FALSE(dlg->SelectTab(0));
    ASSERT_TRUE(dlg->SelectTab(-2));
    EXPECT_EQ(dlg->input()->text(), QStringLiteral("for b"));
}

} // namespace

namespace {

// With a feature code enabled, a transfer is dialled as tones within the running call: "*2" and
// the trimmed "555" give "*2555". Without one, an attended transfer needs a second call to the
// number, which single mode rules out. The hooks record tones and placed calls, so no engine is
// needed.
TEST_F(MessagesDlgTest, CallActionsByFeatureCodeAndMode)
{
    QStringList dtmf;
    QStringList placed;
    MessagesDlg::hooks().sendDtmf = [&](const QString &d) { dtmf.append(d); };
    MessagesDlg::hooks().placeCall = [&](const QString &n) { placed.append(n); };
    theSettings.accountId = 1;
    theSettings.account.domain = QStringLiteral("example.com");
    const CallSnapshot up = call(6, CALL_CONFIRMED, ROLE_PLACED);
    dlg->AddTab(QStringLiteral("sip:hal@example.com"), true, &up, nullptr, true);

    theSettings.enableFeatureCodeAT = true;
    theSettings.featureCodeAT = QStringLiteral("*2");
    EXPECT_TRUE(dlg->CallAction(1, QStringLiteral(" 555 "), -1));
    EXPECT_EQ(dtmf, QStringList{QStringLiteral("*2555")});

    theSettings.enableFeatureCodeAT = false;
    theSettings.singleMode = true;
    // True means that the action was dealt with, not that a call was made: here a message box is
    // the only outcome, and placed stays empty.
    EXPECT_TRUE(dlg->CallAction(1, QStringLiteral("556"), -1));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("Attended transfer is not supported in single call mode.")));
    EXPECT_TRUE(placed.isEmpty());
    theSettings.singleMode = false;
    EXPECT_TRUE(dlg->CallAction(1, QStringLiteral("557"), -1));
    EXPECT_EQ(placed, QStringList{QStringLiteral("557")});

    theSettings.enableFeatureCodeBT = true;
    theSettings.featureCodeBT = QStringLiteral("##");
    // Blind transfer has its own feature code and switch, independent of the attended one turned
    // off above.
    EXPECT_TRUE(dlg->CallAction(0, QStringLiteral("558"), -1));
    EXPECT_EQ(dtmf.last(), QStringLiteral("##558"));

    // Empty numbers, a redirect without any number, and an unknown action do nothing.
    EXPECT_FALSE(dlg->CallAction(0, QStringLiteral("  "), -1));
    theSettings.forwardingNumber = QString();
    // Action 3 needs both a number and a call: call 6 comes without a number, as the forwarding
    // number is empty too, and 559 comes without a call.
    EXPECT_FALSE(dlg->CallAction(3, QString(), 6));
    EXPECT_FALSE(dlg->CallAction(3, QStringLiteral("559"), -1));
    EXPECT_FALSE(dlg->CallAction(7, QStringLiteral("559"), -1));
}

} // namespace
