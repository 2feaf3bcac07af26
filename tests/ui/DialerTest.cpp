// The dialer page on the main window: history, number box, call row, keypad
// keys, Enter and Esc, the bottom toggles and the shortcut buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include "MainDlgFixture.h"
#include "engine/EngineState.h"
#include "settings/IniFile.h"
#include "settings/Shortcut.h"
#include "ui/CLevelsSliderCtrl.h"
#include "ui/Dialer.h"

using namespace zt::test;
using namespace Qt::StringLiterals;

namespace {

struct Placed
{
    QString number;
    bool video;
    bool noRewrite;
    bool message;
};

struct DialerFixture : MainDlgFixture
{
    std::unique_ptr<CmainDlg> window;
    Dialer *dialer = nullptr;
    QList<Placed> placed;
    bool placeSucceeds = true;
    int activeCalls = 0;
    int callId = -1;

    void open()
    {
        theSettings.singleMode = false;
        dialerHooks() = {};
        dialerHooks().placeCall = [this](const QString &n, bool video, bool noRewrite) {
            placed.append({n, video, noRewrite, false});
            return placeSucceeds;
        };
        dialerHooks().openMessagesTab = [this](const QString &n) {
            placed.append({n, false, false, true});
            return placeSucceeds;
        };
        dialerHooks().countActiveCalls = [this] { return activeCalls; };
        dialerHooks().currentCallId = [this] { return callId; };
        window = makeWindow();
        dialer = theDialer();
        ASSERT_NE(dialer, nullptr);
        ASSERT_EQ(window->page(0), static_cast<QWidget *>(dialer));
    }
    ~DialerFixture()
    {
        window.reset();
        dialerHooks() = {};
    }
    // Shown and active, so that the keyboard focus is real.
    void showActive()
    {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void type(const QString &text)
    {
        dialer->numberBox()->setFocus();
        QTest::keyClicks(dialer->numberBox()->lineEdit(), text);
    }
    QString box() const { return dialer->numberBox()->currentText(); }
    QStringList storedDialed() const
    {
        IniFile ini(theSettings.iniFile);
        ini.reload();
        QStringList list;
        for (int i = 0;; ++i) {
            const QString v = ini.readString(u"Dialed", QString::number(i));
            if (v.isEmpty())
                break;
            list.append(v);
        }
        return list;
    }
    bool shown(int id) const { return !dialer->button(id)->isHidden(); }
};

} // namespace

TEST(DialerTest, HistoryKeepsTenNewestFirstWithoutDuplicatesAndIsSavedAtOnce)
{
    DialerFixture f;
    // A gap at key 2 ends the list.
    theSettings.ini().writeString(u"Dialed", u"0", u"555");
    theSettings.ini().writeString(u"Dialed", u"1", u"123");
    theSettings.ini().writeString(u"Dialed", u"3", u"777");
    f.open();
    EXPECT_EQ(f.dialer->dialedList(), (QStringList{u"555"_s, u"123"_s}));

    const struct
    {
        const char16_t *add;
        QStringList expected;
    } steps[] = {
        {u"777", {u"777"_s, u"555"_s, u"123"_s}},
        {u"123", {u"123"_s, u"777"_s, u"555"_s}}, // found later: moved to the top
        {u"abc", {u"abc"_s, u"123"_s, u"777"_s, u"555"_s}},
        {u"ABC", {u"abc"_s, u"123"_s, u"777"_s, u"555"_s}}, // on top, compared without case
        {u"777", {u"777"_s, u"abc"_s, u"123"_s, u"555"_s}},
    };
    for (const auto &s : steps) {
        f.dialer->AddDialed(QString::fromUtf16(s.add));
        EXPECT_EQ(f.dialer->dialedList(), s.expected) << QString::fromUtf16(s.add).toStdString();
        EXPECT_EQ(f.storedDialed(), s.expected);
    }
    for (int i = 0; i < 12; ++i)
        f.dialer->AddDialed(u"10%1"_s.arg(i));
    const QStringList list = f.dialer->dialedList();
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(list.first(), u"1011"_s);
    EXPECT_EQ(list.last(), u"102"_s);
    EXPECT_EQ(f.storedDialed(), list);
}

TEST(DialerTest, EnterCallsTheTrimmedNumberAndKeepsOrClearsTheBoxByMode)
{
    DialerFixture f;
    f.open();
    EXPECT_FALSE(f.dialer->button(Dialer::IDC_CALL)->isEnabled());
    f.type(u"  123 "_s);
    EXPECT_TRUE(f.dialer->button(Dialer::IDC_CALL)->isEnabled());
    QTest::keyClick(f.dialer->numberBox()->lineEdit(), Qt::Key_Return);
    ASSERT_EQ(f.placed.size(), 1);
    EXPECT_EQ(f.placed[0].number, u"123"_s);
    EXPECT_FALSE(f.placed[0].video);
    EXPECT_FALSE(f.placed[0].noRewrite);
    EXPECT_EQ(f.dialer->dialedList(), QStringList{u"123"_s});
    // Multi-call mode: the box is emptied after a call.
    EXPECT_EQ(f.box(), QString());

    // A failed call leaves box and history alone.
    f.placeSucceeds = false;
    f.type(u"456"_s);
    f.dialer->Action(1);
    EXPECT_EQ(f.placed.last().number, u"456"_s);
    EXPECT_TRUE(f.placed.last().video);
    EXPECT_EQ(f.box(), u"456"_s);
    EXPECT_EQ(f.dialer->dialedList(), QStringList{u"123"_s});

    // Single-call mode: the number stays; with a call the row becomes End/Hold/Transfer.
    f.placeSucceeds = true;
    theSettings.singleMode = true;
    f.dialer->Action(2);
    EXPECT_TRUE(f.placed.last().message);
    EXPECT_EQ(f.box(), u"456"_s);
    f.activeCalls = 1;
    f.dialer->UpdateCallButton(false, -1);
    EXPECT_TRUE(f.shown(Dialer::IDC_END));
    EXPECT_TRUE(f.shown(Dialer::IDC_HOLD));
    EXPECT_TRUE(f.shown(Dialer::IDC_TRANSFER));
    EXPECT_FALSE(f.shown(Dialer::IDC_CALL));
    EXPECT_FALSE(f.shown(Dialer::IDC_VIDEO_CALL));
    f.activeCalls = 0;
    f.dialer->UpdateCallButton(false, -1);
    EXPECT_TRUE(f.shown(Dialer::IDC_CALL));
    EXPECT_FALSE(f.shown(Dialer::IDC_END));

    // Blank numbers do nothing.
    const qsizetype before = f.placed.size();
    f.dialer->SetNumber({}, 0);
    f.dialer->numberBox()->setEditText(u"   "_s);
    f.dialer->Action(0);
    EXPECT_EQ(f.placed.size(), before);
}

TEST(DialerTest, CallRowFollowsTheBoxAndTheVideoAndMessagingSwitches)
{
    DialerFixture f;
    theSettings.disableVideo = true;
    f.open();
    // Empty: R shown, < hidden, nothing to call.
    EXPECT_TRUE(f.shown(Dialer::IDC_REDIAL));
    EXPECT_FALSE(f.shown(Dialer::IDC_DELETE));
    f.type(u"9"_s);
    EXPECT_TRUE(f.dialer->button(Dialer::IDC_CALL)->isEnabled());
    EXPECT_FALSE(f.dialer->button(Dialer::IDC_VIDEO_CALL)->isEnabled());
    EXPECT_TRUE(f.dialer->button(Dialer::IDC_MESSAGE)->isEnabled());
    EXPECT_FALSE(f.shown(Dialer::IDC_REDIAL));
    EXPECT_TRUE(f.shown(Dialer::IDC_DELETE));

    // SetNumber keeps a beginning the box already holds.
    const struct
    {
        const char16_t *box;
        const char16_t *set;
        const char16_t *result;
    } cases[] = {{u"12", u"1234", u"12"}, {u"34", u"1234", u"1234"}, {u"9", u"1234", u"1234"}, {u"", u"1234", u"1234"}};
    for (const auto &c : cases) {
        f.dialer->numberBox()->setEditText(QString::fromUtf16(c.box));
        f.dialer->SetNumber(QString::fromUtf16(c.set), 0);
        EXPECT_EQ(f.box(), QString::fromUtf16(c.result)) << QString::fromUtf16(c.box).toStdString();
    }
    // C clears, R redials the last number unchanged.
    f.dialer->button(Dialer::IDC_CLEAR)->click();
    EXPECT_EQ(f.box(), QString());
    EXPECT_TRUE(f.shown(Dialer::IDC_REDIAL));
    theSettings.lastCallNumber = u"sip:200@example.org"_s;
    theSettings.lastCallHasVideo = true;
    f.dialer->button(Dialer::IDC_REDIAL)->click();
    ASSERT_EQ(f.placed.size(), 1);
    EXPECT_EQ(f.placed[0].number, u"sip:200@example.org"_s);
    EXPECT_TRUE(f.placed[0].video);
    EXPECT_TRUE(f.placed[0].noRewrite);
    EXPECT_TRUE(f.dialer->dialedList().isEmpty());
}

TEST(DialerTest, KeysOfThePageTypeAndEditAsTheirTableSays)
{
    DialerFixture f;
    f.open();
    f.showActive();
    // Focus in the box: characters are typed; "/" shows as itself.
    f.type(u"1*/+."_s);
    EXPECT_EQ(f.box(), u"1*/+."_s);
    // Focus elsewhere: keys go to the keypad; "-" and Backspace delete.
    f.dialer->button(Dialer::IDC_KEY_0 + 5)->setFocus();
    QWidget *elsewhere = QApplication::focusWidget();
    ASSERT_NE(elsewhere, f.dialer->numberBox());
    QTest::keyClicks(elsewhere, u"7#"_s);
    EXPECT_EQ(f.box(), u"1*/+.7#"_s);
    QTest::keyClicks(QApplication::focusWidget(), u"-"_s);
    EXPECT_EQ(f.box(), u"1*/+.7"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(f.box(), u"1*/+."_s);
    QTest::keyClicks(QApplication::focusWidget(), u"./+"_s);
    EXPECT_EQ(f.box(), u"1*/+..#+"_s);
    // The keypad buttons themselves.
    f.dialer->button(Dialer::IDC_KEY_PLUS)->click();
    f.dialer->button(Dialer::IDC_DELETE)->click();
    f.dialer->button(Dialer::IDC_KEY_1 + 1)->click();
    EXPECT_EQ(f.box(), u"1*/+..#+2"_s);
}

TEST(DialerTest, EscClearsTheBoxThenHidesTheWindowAndEndsTheCallInSingleMode)
{
    DialerFixture f;
    f.open();
    f.showActive();
    f.type(u"42"_s);
    QTest::keyClick(f.dialer->numberBox()->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(f.box(), QString());
    EXPECT_TRUE(f.window->isVisible());
    // From elsewhere the first Esc only brings the focus back to the box.
    f.dialer->button(Dialer::IDC_KEY_1)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(f.window->isVisible());
    EXPECT_TRUE(f.dialer->numberBox()->hasFocus() || f.dialer->numberBox()->lineEdit()->hasFocus());
    QTest::keyClick(f.dialer->numberBox()->lineEdit(), Qt::Key_Escape);
    EXPECT_FALSE(f.window->isVisible());

    // Single-call mode with a call: Esc and Enter end it (here: no engine,
    // so the hang-up finds nothing) and leave the window and the box alone.
    f.showActive();
    theSettings.singleMode = true;
    f.activeCalls = 1;
    f.dialer->SetNumber(u"77"_s, 1);
    ASSERT_TRUE(f.shown(Dialer::IDC_END));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(f.window->isVisible());
    EXPECT_EQ(f.box(), u"77"_s);
    const qsizetype before = f.placed.size();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(f.placed.size(), before);
}

TEST(DialerTest, WaitingDigitsShowSendAndAreSentOnlyBySend)
{
    DialerFixture f;
    f.open();
    // No call: waiting digits are dropped.
    f.dialer->DTMF(u"12?"_s, false);
    EXPECT_FALSE(f.shown(Dialer::IDC_SEND));
    EXPECT_EQ(f.box(), QString());

    f.callId = 0;
    const int wide = f.dialer->numberBox()->width();
    f.dialer->DTMF(u"12?"_s, false);
    EXPECT_TRUE(f.shown(Dialer::IDC_SEND));
    EXPECT_EQ(f.box(), u"12"_s);
    EXPECT_LT(f.dialer->numberBox()->width(), wide);
    // Narrowed once only, also across a resize of the window.
    f.dialer->DTMF(u"12?"_s, false);
    f.window->resize(f.window->size() + QSize(40, 20));
    const int narrowed = f.dialer->numberBox()->width();
    f.dialer->button(Dialer::IDC_KEY_1 + 2)->click();
    EXPECT_EQ(f.box(), u"123"_s);
    f.dialer->button(Dialer::IDC_SEND)->click();
    EXPECT_FALSE(f.shown(Dialer::IDC_SEND));
    EXPECT_EQ(f.box(), QString());
    EXPECT_GT(f.dialer->numberBox()->width(), narrowed);
    // An emptied box also ends the waiting state.
    f.dialer->DTMF(u"5?"_s, false);
    EXPECT_TRUE(f.shown(Dialer::IDC_SEND));
    f.dialer->button(Dialer::IDC_CLEAR)->click();
    EXPECT_FALSE(f.shown(Dialer::IDC_SEND));
}

TEST(DialerTest, BottomTogglesAreBuiltFromTheSettingsAndChangeThem)
{
    DialerFixture f;
    theSettings.autoAnswer = u"button"_s;
    theSettings.forwarding = u"button"_s;
    theSettings.forwardingNumber = QString(); // FWD needs a number
    theSettings.denyIncoming = u"button"_s;
    theSettings.AA = true;
    theSettings.recordingButton = false;
    theSettings.buttonCONF = false;
    theSettings.accountId = 1;
    theSettings.account.voicemailNumber = u"*97"_s;
    f.open();
    QAbstractButton *aa = f.dialer->button(Dialer::IDC_AA);
    QAbstractButton *dnd = f.dialer->button(Dialer::IDC_DND);
    ASSERT_NE(aa, nullptr);
    ASSERT_NE(dnd, nullptr);
    EXPECT_EQ(f.dialer->button(Dialer::IDC_FWD), nullptr);
    EXPECT_EQ(f.dialer->button(Dialer::IDC_REC), nullptr);
    EXPECT_EQ(f.dialer->button(Dialer::IDC_CONF), nullptr);
    EXPECT_TRUE(f.dialer->voicemailAvailable());
    const QRect vm = f.dialer->button(Dialer::IDC_VOICEMAIL_NONE)->geometry();
    EXPECT_TRUE(f.shown(Dialer::IDC_VOICEMAIL_NONE));
    EXPECT_FALSE(f.shown(Dialer::IDC_VOICEMAIL));
    // DND left of AA, both left of the voicemail button.
    EXPECT_LT(aa->geometry().right(), vm.left());
    EXPECT_LT(dnd->geometry().right(), aa->geometry().left());
    EXPECT_TRUE(aa->isChecked());
    EXPECT_FALSE(dnd->isChecked());

    // The toggles change their settings.
    aa->click();
    EXPECT_FALSE(theSettings.AA);
    EXPECT_TRUE(f.window->TimerActive(IDT_SAVE_SETTINGS));
    dnd->click();
    EXPECT_TRUE(theSettings.DND);
    EXPECT_TRUE(dnd->isChecked());
    dnd->click();
    EXPECT_FALSE(theSettings.DND);
    EXPECT_FALSE(dnd->isChecked());

    // Rebuilt after a settings change: FWD with a number, REC and CONF disabled.
    theSettings.forwardingNumber = u"500"_s;
    theSettings.FWD = true;
    theSettings.recordingButton = true;
    theSettings.buttonCONF = true;
    f.window->resize(f.window->size() + QSize(30, 30));
    f.dialer->UpdateBottomButtons(false);
    QAbstractButton *fwd = f.dialer->button(Dialer::IDC_FWD);
    QAbstractButton *rec = f.dialer->button(Dialer::IDC_REC);
    QAbstractButton *conf = f.dialer->button(Dialer::IDC_CONF);
    ASSERT_TRUE(fwd && rec && conf);
    EXPECT_TRUE(fwd->isChecked());
    EXPECT_FALSE(rec->isEnabled());
    EXPECT_FALSE(conf->isEnabled());
    const QRect vm2 = f.dialer->button(Dialer::IDC_VOICEMAIL_NONE)->geometry();
    EXPECT_LT(rec->geometry().right(), vm2.left());
    EXPECT_EQ(rec->geometry().top(), vm2.top() - 1);
    EXPECT_LT(conf->geometry().right(), rec->geometry().left());
    EXPECT_GT(conf->width(), rec->width());
    fwd->click();
    EXPECT_FALSE(theSettings.FWD);
    // Messages waiting switch the voicemail mark.
    f.dialer->SetMessageWaiting(true);
    EXPECT_TRUE(f.shown(Dialer::IDC_VOICEMAIL));
    EXPECT_FALSE(f.shown(Dialer::IDC_VOICEMAIL_NONE));
    f.dialer->button(Dialer::IDC_VOICEMAIL)->click();
    ASSERT_EQ(f.placed.size(), 1);
    EXPECT_EQ(f.placed[0].number, u"*97"_s);
}
