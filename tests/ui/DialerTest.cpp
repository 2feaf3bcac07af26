// The dialer page on the main window: history, number box, call row, keypad
// keys, Enter and Esc, the bottom toggles and the shortcut buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include "MainDlgFixture.h"
#include "core/LangPack.h"
#include "engine/DialString.h"
#include "engine/EngineState.h"
#include "settings/IniFile.h"
#include "settings/Shortcut.h"
#include "ui/CLevelsSliderCtrl.h"
#include "ui/Dialer.h"
#include "ui/DialogTemplate.h"
#include "ui/MessagesDlg.h"

using namespace zt::test;
using namespace Qt::StringLiterals;

namespace {

// One request the dialer sent out, recorded by the hooks in DialerFixture instead of being carried
// out. A message request has message set and both other flags fixed to false, so a test can tell
// it from a call by that flag alone.
struct Placed
{
    QString number;
    bool video;
    bool noRewrite;
    bool message;
};

// Builds the main window with recording hooks in place of calls. The hooks capture this and read
// placeSucceeds, activeCalls and callId each time they run, so a test steers the dialer in mid-run
// by changing a field. The page is told of such a change only when the test next calls something
// on it.
struct DialerFixture : MainDlgFixture
{
    // The fixture owns the window through this pointer; dialer below is a plain pointer to the
    // window's first page and is not valid once the window is gone.
    std::unique_ptr<CmainDlg> window;
    Dialer *dialer = nullptr;
    QList<Placed> placed;
    bool placeSucceeds = true;
    int activeCalls = 0;
    // -1 stands for no current call; 0 is already a valid call id.
    int callId = -1;

    // Creates window and page. Settings that shape the page are set by the tests before this call,
    // but singleMode is forced to false here, so a test for single-call mode has to switch it on
    // afterwards. A failed ASSERT leaves only this function, not the test that called it.
    void open()
    {
        theSettings.singleMode = false;
        // The hooks are in place before the window is made, so anything the page asks while it is
        // being built already reaches the fixture's fields.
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
    // The window goes first, while the hooks it may still call are valid. Then the hooks are
    // cleared because they are global and hold a pointer to this fixture, which the next test
    // would otherwise inherit.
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
    // The keys go to the line edit inside the combo box, as real typing would, so text already in
    // the box is kept and the page's handling of edits runs.
    void type(const QString &text)
    {
        dialer->numberBox()->setFocus();
        QTest::keyClicks(dialer->numberBox()->lineEdit(), text);
    }
    QString box() const { return dialer->numberBox()->currentText(); }
    // Reads the history back through a second IniFile with a fresh reload, so it shows what is in
    // the file and not what theSettings.ini() holds in memory. Keys 0, 1, 2 and so on are read up
    // to the first empty value.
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
    // Uses isHidden() and not isVisible(), because many children of a window that was not shown
    // yet count as invisible although they were not hidden themselves.
    bool shown(int id) const { return !dialer->button(id)->isHidden(); }
};

} // namespace

// Starts from a prepared Dialed section, then compares the list in memory with the saved one after
// each added number, which proves that saving does not wait for a timer or for the end of the
// program.
TEST(DialerTest, HistoryKeepsTenNewestFirstWithoutDuplicatesAndIsSavedAtOnce)
{
    DialerFixture f;
    // A gap at key 2 ends the list.
    theSettings.ini().writeString(u"Dialed", u"0", u"555");
    theSettings.ini().writeString(u"Dialed", u"1", u"123");
    theSettings.ini().writeString(u"Dialed", u"3", u"777");
    f.open();
    EXPECT_EQ(f.dialer->dialedList(), (QStringList{u"555"_s, u"123"_s}));

    // The steps build on each other: each expected list is the previous one with the added number
    // moved or put on top. The first also checks for leftovers: 777, 555 and 123 fill keys 0 to 2,
    // so the old 777 at key 3 must be gone or storedDialed() would return four entries.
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
    // Adds 100, 101, 102 and so on up to 1011. With room for ten, the last ten of the twelve
    // remain, from 1011 down to 102; 100, 101 and the entries of the steps above have dropped out.
    for (int i = 0; i < 12; ++i)
        f.dialer->AddDialed(u"10%1"_s.arg(i));
    const QStringList list = f.dialer->dialedList();
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(list.first(), u"1011"_s);
    EXPECT_EQ(list.last(), u"102"_s);
    EXPECT_EQ(f.storedDialed(), list);
}

// Follows one box through a successful call, a failed one and a message, with singleMode switched
// between them. The open page picks up the new mode without being rebuilt.
TEST(DialerTest, EnterCallsTheTrimmedNumberAndKeepsOrClearsTheBoxByMode)
{
    DialerFixture f;
    f.open();
    // The Call button is tied to the text in the box, so it starts disabled and typing enables it.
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
    // The argument of Action selects the kind of request: 1 places a video call, 2 opens a
    // messages tab and 0, used at the end, is the plain call.
    f.dialer->Action(1);
    EXPECT_EQ(f.placed.last().number, u"456"_s);
    EXPECT_TRUE(f.placed.last().video);
    EXPECT_EQ(f.box(), u"456"_s);
    EXPECT_EQ(f.dialer->dialedList(), QStringList{u"123"_s});

    // Single-call mode: the number stays; with a call the row becomes End/Hold/Transfer.
    f.placeSucceeds = true;
    // The 456 left by the failed call is still in the box and serves as the number for the message
    // below.
    theSettings.singleMode = true;
    f.dialer->Action(2);
    EXPECT_TRUE(f.placed.last().message);
    EXPECT_EQ(f.box(), u"456"_s);
    // UpdateCallButton gets the same arguments with and without a call. The row changes only
    // because the page asks countActiveCalls again, so the field has to be set before the update.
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
    // The box is emptied first and then given spaces only. Trimming leaves nothing to dial, so no
    // request may be added to placed.
    f.dialer->SetNumber({}, 0);
    f.dialer->numberBox()->setEditText(u"   "_s);
    f.dialer->Action(0);
    EXPECT_EQ(f.placed.size(), before);
}

// Checks which buttons are shown and enabled for an empty and a filled box, how SetNumber treats
// text already there, and that Redial takes number and video flag from the settings and not from
// the box.
TEST(DialerTest, CallRowFollowsTheBoxAndTheVideoAndMessagingSwitches)
{
    DialerFixture f;
    // Set before open(), so the page has video switched off from the start; the video button then
    // stays disabled even with a number in the box, while Call and Message are enabled.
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
        // With 1234 to set, 12 stays because 1234 begins with it. 34 occurs in 1234 but not at its
        // beginning, so it is replaced, as is 9. An empty box is filled, although an empty text is
        // formally a beginning of any number.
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
    // Redial goes out with noRewrite set, so the stored address is used as it stands. It also
    // leaves the history alone, which is still empty here because no typed number was called in
    // this test.
    theSettings.lastCallNumber = u"sip:200@example.org"_s;
    theSettings.lastCallHasVideo = true;
    f.dialer->button(Dialer::IDC_REDIAL)->click();
    ASSERT_EQ(f.placed.size(), 1);
    EXPECT_EQ(f.placed[0].number, u"sip:200@example.org"_s);
    EXPECT_TRUE(f.placed[0].video);
    EXPECT_TRUE(f.placed[0].noRewrite);
    EXPECT_TRUE(f.dialer->dialedList().isEmpty());
}

// The same key can mean different things depending on the focus, so the test first types into the
// box and then into a keypad button. Each expected text continues from the one before.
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
    // The receiver of the keys is looked up again before later keystrokes, because handling a key
    // may move the focus and real keys would follow it.
    QWidget *elsewhere = QApplication::focusWidget();
    ASSERT_NE(elsewhere, f.dialer->numberBox());
    // Both characters are appended to the box although the focus is on a button. The minus sign
    // then removes the #, and Backspace removes the 7.
    QTest::keyClicks(elsewhere, u"7#"_s);
    EXPECT_EQ(f.box(), u"1*/+.7#"_s);
    QTest::keyClicks(QApplication::focusWidget(), u"-"_s);
    EXPECT_EQ(f.box(), u"1*/+.7"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(f.box(), u"1*/+."_s);
    // Through the keypad a slash becomes #, so these three keys append .#+ to the text, whereas
    // the slash typed directly into the box above stayed a slash.
    QTest::keyClicks(QApplication::focusWidget(), u"./+"_s);
    EXPECT_EQ(f.box(), u"1*/+..#+"_s);
    // The keypad buttons themselves.
    f.dialer->button(Dialer::IDC_KEY_PLUS)->click();
    f.dialer->button(Dialer::IDC_DELETE)->click();
    // The plus and the delete before it cancel out, so only the 2 of this key is added to the
    // text. Key ids count up from IDC_KEY_1, so adding 1 gives the key 2.
    f.dialer->button(Dialer::IDC_KEY_1 + 1)->click();
    EXPECT_EQ(f.box(), u"1*/+..#+2"_s);
}

// Walks through the meanings of Esc in order: clear a filled box, bring the focus back, hide the
// window when the box is empty and focused, and end the call in single-call mode. Each stage
// depends on the state left by the one before.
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
    // Either the combo box or its inner line edit may be reported as holding the focus, so both
    // count.
    EXPECT_TRUE(f.dialer->numberBox()->hasFocus() || f.dialer->numberBox()->lineEdit()->hasFocus());
    QTest::keyClick(f.dialer->numberBox()->lineEdit(), Qt::Key_Escape);
    EXPECT_FALSE(f.window->isVisible());

    // Single-call mode with a call: Esc and Enter end it (here: no engine,
    // so the hang-up finds nothing) and leave the window and the box alone.
    f.showActive();
    // The window was hidden by the last Esc and had to be shown again, since the keys below go to
    // the focused widget.
    theSettings.singleMode = true;
    f.activeCalls = 1;
    f.dialer->SetNumber(u"77"_s, 1);
    ASSERT_TRUE(f.shown(Dialer::IDC_END));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(f.window->isVisible());
    EXPECT_EQ(f.box(), u"77"_s);
    // With 77 in the box Enter would normally place a call. The unchanged count shows that it was
    // taken as End instead.
    const qsizetype before = f.placed.size();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(f.placed.size(), before);
}

// Single-call mode: wherever the focus was, a call puts it on End, and the
// end of the call passes it on from End past the buttons leaving with it.
TEST(DialerTest, CallRowSwapPutsTheFocusOnEndAndPassesItOnAtTheEnd)
{
    // Runs the same swap four times, each with the focus starting somewhere else. Every round ends
    // with the call row restored, which is the state the next one begins with.
    DialerFixture f;
    f.open();
    f.showActive();
    theSettings.singleMode = true;
    for (const int start : {int(Dialer::IDC_CALL), int(Dialer::IDC_VIDEO_CALL), int(Dialer::IDC_MESSAGE),
                            int(Dialer::IDC_NUMBER)}) {
        // The number comes before the focus: with an empty box the Call button is disabled, and a
        // disabled widget does not accept the focus.
        f.dialer->SetNumber(u"77"_s, 0);
        if (start == Dialer::IDC_NUMBER)
            f.dialer->numberBox()->setFocus();
        else
            f.dialer->button(start)->setFocus();
        f.activeCalls = 1;
        // Setting the number with a call active also swaps the row, so no separate
        // UpdateCallButton is needed. The text is already 77 and does not change.
        f.dialer->SetNumber(u"77"_s, 1);
        EXPECT_EQ(QApplication::focusWidget(), f.dialer->button(Dialer::IDC_END)) << start;
        for (const int id : {Dialer::IDC_END, Dialer::IDC_HOLD, Dialer::IDC_TRANSFER})
            EXPECT_TRUE(f.shown(id)) << start << ' ' << id;
        for (const int id : {Dialer::IDC_CALL, Dialer::IDC_VIDEO_CALL, Dialer::IDC_MESSAGE})
            EXPECT_FALSE(f.shown(id)) << start << ' ' << id;
        f.activeCalls = 0;
        f.dialer->UpdateCallButton(false, 0);
        EXPECT_EQ(QApplication::focusWidget(), f.dialer->button(Dialer::IDC_MUTE_OUTPUT)) << start;
        for (const int id : {Dialer::IDC_CALL, Dialer::IDC_VIDEO_CALL, Dialer::IDC_MESSAGE})
            EXPECT_TRUE(f.shown(id)) << start << ' ' << id;
        for (const int id : {Dialer::IDC_END, Dialer::IDC_HOLD, Dialer::IDC_TRANSFER})
            EXPECT_FALSE(f.shown(id)) << start << ' ' << id;
    }
}

// A trailing question mark marks digits that wait for the user: they are put in the box without
// the mark, and the Send button appears. The test covers the ways this state is refused, entered
// twice, and left by Send or by Clear.
TEST(DialerTest, WaitingDigitsShowSendAndAreSentOnlyBySend)
{
    DialerFixture f;
    f.open();
    // No call: waiting digits are dropped.
    f.dialer->DTMF(u"12?"_s, false);
    EXPECT_FALSE(f.shown(Dialer::IDC_SEND));
    EXPECT_EQ(f.box(), QString());

    // From here the page sees a current call, so the same digits that were dropped above are
    // accepted.
    f.callId = 0;
    // Measured before the Send button takes its part of the row, as the reference for the
    // narrowing below.
    const int wide = f.dialer->numberBox()->width();
    f.dialer->DTMF(u"12?"_s, false);
    EXPECT_TRUE(f.shown(Dialer::IDC_SEND));
    EXPECT_EQ(f.box(), u"12"_s);
    EXPECT_LT(f.dialer->numberBox()->width(), wide);
    // Narrowed once only, also across a resize of the window.
    f.dialer->DTMF(u"12?"_s, false);
    f.window->resize(f.window->size() + QSize(40, 20));
    // Taken after the resize, so that the later comparison sees only the width regained when Send
    // disappears and not the growth of the window.
    const int narrowed = f.dialer->numberBox()->width();
    // Keypad digits join the waiting ones: 12 becomes 123, and nothing is sent until Send is
    // clicked.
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

// Optional toggles exist only when their settings ask for them, and button() returns null for one
// that was not built. The test builds one set, clicks it, changes the settings and has the row
// built again.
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
    // The voicemail button comes as two controls for the two states, one shown at a time. This is
    // the one for no waiting messages, and its place is the right-hand reference for the row.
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
    // The click changes the setting at once and leaves the saving to this timer.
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
    // The window grows before the rebuild, so the new buttons have to be placed by the present
    // size and not by the one the page was created with.
    f.window->resize(f.window->size() + QSize(30, 30));
    f.dialer->UpdateBottomButtons(false);
    // Buttons are looked up anew after the rebuild; the pointers aa and dnd from before it are not
    // used again.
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
    // Clicking the mark calls the account's voicemail number. It is the first request of this
    // test, as none of the toggles places a call.
    f.dialer->button(Dialer::IDC_VOICEMAIL)->click();
    ASSERT_EQ(f.placed.size(), 1);
    EXPECT_EQ(f.placed[0].number, u"*97"_s);
}

namespace {

// A window made with shortcuts from section Shortcuts.
struct ShortcutFixture : DialerFixture
{
    // What each shortcut click asked for, as type and number joined by a colon, with a flag
    // telling whether the second number was used.
    QList<std::pair<QString, bool>> actions;

    // Writes the records to the ini file and then makes the window, which loads them from there.
    // The global list and the old section are cleared first, so nothing from an earlier test is
    // mixed in.
    void openWith(const QList<Shortcut> &records, bool bottom)
    {
        theSettings.enableShortcuts = true;
        theSettings.shortcutsBottom = bottom;
        shortcutList.clear();
        theSettings.ini().deleteSection(u"Shortcuts");
        for (int i = 0; i < records.size(); ++i)
            theSettings.ini().writeString(u"Shortcuts", QString::number(i), FormatShortcut(records[i]));
        open();
        // Has to come after open(), which resets all hooks; set earlier, it would be lost and no
        // action recorded.
        dialerHooks().runShortcutAction = [this](const Shortcut &s, bool second) {
            actions.append({s.type + u':' + (second ? s.number2 : s.number), second});
        };
    }
    static Shortcut record(const QString &label, const QString &number, const QString &type,
                           const QString &number2 = {}, bool presence = false)
    {
        Shortcut s;
        s.label = label;
        s.number = number;
        s.type = type;
        s.number2 = number2;
        s.presence = presence;
        return s;
    }
};

} // namespace

// One shortcut per type, each with its own number, so a recorded action shows both which button
// ran and which type it had. Only the first has a second number, which makes its button checkable.
TEST(DialerTest, ShortcutOfEachTypeRunsItsActionAndAToggleAlternatesItsNumbers)
{
    ShortcutFixture f;
    QList<Shortcut> records;
    for (int i = 0; i < 8; ++i)
        records.append(ShortcutFixture::record(u"S%1"_s.arg(i), u"10%1"_s.arg(i), shortcutTypes[i].toString()));
    records[0].number2 = u"200"_s; // a toggle
    f.openWith(records, false);
    const auto &buttons = f.dialer->shortcutButtons();
    ASSERT_EQ(buttons.size(), 8);
    // Side panel: one column right of the keypad, rows in order.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(buttons[i]->text(), records[i].label);
        EXPECT_GE(buttons[i]->x(), f.dialer->width() - f.window->extraWidth - 8);
        if (i > 0) {
            EXPECT_GT(buttons[i]->y(), buttons[i - 1]->y());
        }
    }
    EXPECT_TRUE(buttons[0]->isCheckable());
    EXPECT_FALSE(buttons[1]->isCheckable());
    // Eight clicks, one per button, and another on the first give nine actions: entry 0 is
    // call:100, entry 8 call:200, and the others follow the order of the buttons.
    for (int i = 0; i < 8; ++i)
        buttons[i]->click();
    buttons[0]->click();
    ASSERT_EQ(f.actions.size(), 9);
    EXPECT_EQ(f.actions[0], std::pair(u"call:100"_s, false)); // first click of a toggle: the number
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(f.actions[i].first, u"%1:10%2"_s.arg(shortcutTypes[i].toString()).arg(i));
    EXPECT_EQ(f.actions[8], std::pair(u"call:200"_s, true)); // the next: the second number
    // The last two types, and an id outside the records, through the command.
    f.dialer->OnCommand(Dialer::IDC_SHORTCUT_FIRST + 20);
    EXPECT_EQ(f.actions.size(), 9);
    // Between an edit and the rebuild the counts differ: clicks are ignored.
    shortcutList.append(ShortcutFixture::record(u"X"_s, u"9"_s, u"runBatch"_s));
    buttons[1]->click();
    EXPECT_EQ(f.actions.size(), 9);
    // Added in side mode: rebuilt in place, no restart.
    int restarts = 0;
    // The restart is replaced by a counter. The function is static and refers to a local variable,
    // so it must be cleared before the test ends.
    CmainDlg::restartProgram = [&](const QString &) { ++restarts; };
    f.dialer->ApplyShortcutSettings();
    ASSERT_EQ(f.dialer->shortcutButtons().size(), 9);
    f.dialer->shortcutButtons()[8]->click();
    EXPECT_EQ(f.actions.last().first, u"runBatch:9"_s);
    // Lets a restart that was only queued run now; without this the count of zero would prove
    // little.
    QCoreApplication::processEvents();
    EXPECT_EQ(restarts, 0);
    CmainDlg::restartProgram = {};
}

// Five records in rows of two give rows of 2, 2 and 1, and the last button keeps the width of a
// single column. Moving the panel from the bottom to the side then needs a restart, unlike the
// added shortcut in the test above.
TEST(DialerTest, BottomPanelWithFiveShortcutsHasRowsOfTwoAndAMovedPanelRestarts)
{
    ShortcutFixture f;
    QList<Shortcut> records;
    for (int i = 0; i < 5; ++i)
        records.append(ShortcutFixture::record(u"B%1"_s.arg(i), u"%1"_s.arg(i), u"call"_s));
    f.openWith(records, true);
    const auto &b = f.dialer->shortcutButtons();
    ASSERT_EQ(b.size(), 5);
    EXPECT_EQ(b[0]->y(), b[1]->y());
    EXPECT_LT(b[0]->x(), b[1]->x());
    EXPECT_EQ(b[2]->y(), b[3]->y());
    EXPECT_GT(b[2]->y(), b[0]->y());
    EXPECT_GT(b[4]->y(), b[2]->y());
    EXPECT_EQ(b[4]->x(), b[0]->x());
    EXPECT_LE(b[4]->geometry().right(), b[1]->x());
    // All inside the page.
    for (const auto &button : b)
        EXPECT_TRUE(f.dialer->rect().contains(button->geometry())) << button->text().toStdString();

    // The window destroys itself for the restart.
    int restarts = 0;
    // Becomes null when the window is destroyed, which is how the test sees the deletion after it
    // has given up ownership.
    QPointer<CmainDlg> window = f.window.get();
    // The fixture lets go of the window here because the window deletes itself; otherwise the
    // destructor of the fixture would delete it a second time.
    CmainDlg::restartProgram = [&](const QString &) {
        ++restarts;
        (void)f.window.release();
    };
    theSettings.shortcutsBottom = false;
    f.dialer->ApplyShortcutSettings();
    EXPECT_TRUE(waitFor([&] { return restarts == 1; }, 2000));
    // Qt handles deferred deletes when control returns to the event loop, and a test body has no
    // outer loop to return to, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(waitFor([&] { return window.isNull(); }, 2000));
    CmainDlg::restartProgram = {};
    // The panel's new place was saved before the restart.
    IniFile ini(theSettings.iniFile);
    ini.reload();
    EXPECT_EQ(ini.readString(u"Settings", u"shortcutsBottom"), u"0"_s);
}

// Bob's shortcut has the presence flag and starts with image 7, while Ann's has none and shows no
// icon. A ringing update makes Bob's lamp alternate between images 0 and 5.
TEST(DialerTest, RingingBusyLampBlinksUntilItStopsRinging)
{
    ShortcutFixture f;
    f.openWith({ShortcutFixture::record(u"Bob"_s, u"201"_s, u"call"_s, {}, true),
                ShortcutFixture::record(u"Ann"_s, u"202"_s, u"call"_s)},
               true);
    const auto &b = f.dialer->shortcutButtons();
    ASSERT_EQ(b.size(), 2);
    // Icons are compared by cache key, which is equal only when the button shares the very image
    // of the window's list.
    const auto image = [&](int i) { return f.window->presenceImages().value(i).cacheKey(); };
    EXPECT_EQ(b[0]->icon().cacheKey(), image(7));
    EXPECT_TRUE(b[1]->icon().isNull());

    f.dialer->PresenceUpdate(u"201"_s, 5, true, true);
    EXPECT_TRUE(f.dialer->blinkRunning());
    EXPECT_TRUE(f.window->TimerActive(IDT_DIALER_BLINK));
    EXPECT_EQ(b[0]->icon().cacheKey(), image(0)); // the first step at once: "off"
    ASSERT_TRUE(waitFor([&] { return b[0]->icon().cacheKey() == image(5); }, 2000));
    ASSERT_TRUE(waitFor([&] { return b[0]->icon().cacheKey() == image(0); }, 2000));

    // The new image appears at once, but the timer is allowed to end a little later, so its stop
    // is waited for. The icon is checked again afterwards, since a late blink step could have
    // overwritten it.
    f.dialer->PresenceUpdate(u"201"_s, 4, false, true);
    EXPECT_EQ(b[0]->icon().cacheKey(), image(4));
    ASSERT_TRUE(waitFor([&] { return !f.window->TimerActive(IDT_DIALER_BLINK); }, 2000));
    EXPECT_FALSE(f.dialer->blinkRunning());
    EXPECT_EQ(b[0]->icon().cacheKey(), image(4));

    f.dialer->ResetShortcutsPresence();
    EXPECT_EQ(b[0]->icon().cacheKey(), image(7));
    EXPECT_EQ(shortcutList[0].image, 7);
}

// The knob uses a scale of 0 to 100 and the level bar one of 0 to 255. The two must not be mixed,
// and without a running engine moving the knob must not reach the saved volume.
TEST(DialerTest, SlidersKeepTheirLevelScaleAndIgnoreMovesWhileTheEngineIsStopped)
{
    DialerFixture f;
    theSettings.volumeOutput = 80;
    theSettings.volumeInput = 3;
    f.open();
    CLevelsSliderCtrl *speaker = f.dialer->speakerSlider();
    CLevelsSliderCtrl *mic = f.dialer->microphoneSlider();
    EXPECT_EQ(speaker->value(), 80);
    EXPECT_EQ(mic->value(), 3);
    EXPECT_EQ(speaker->maximum(), 100);
    EXPECT_EQ(speaker->LevelMaximum(), 255);
    // A level of 100 on the 0-255 scale fills about 100/255 of the channel.
    speaker->resize(255 + 40, speaker->height());
    // 100 of 255 is about 0.39 of the channel. Measured on the knob's scale of 100, the same level
    // would fill the whole channel.
    speaker->SetSelection(0, 100);
    const double filled = double(speaker->LevelBarRect().width()) / speaker->ChannelRect().width();
    EXPECT_NEAR(filled, 100.0 / 255.0, 0.02);

    // Engine stopped: neither the level nor the saved volume change.
    speaker->setValue(50);
    EXPECT_EQ(theSettings.volumeOutput, 80);
    f.dialer->StepSlider(mic, -5);
    EXPECT_EQ(theSettings.volumeInput, 3);
    // Mute boxes still switch (their flags live in the page only).
    f.dialer->OnMuteMicrophone();
    EXPECT_TRUE(f.dialer->microphoneMuted());
    EXPECT_TRUE(f.dialer->button(Dialer::IDC_MUTE_INPUT)->isChecked());
    // The window's own hook toggles the same flag as the page, so flag and check box must go back
    // together.
    f.window->hooks().toggleMicMute();
    EXPECT_FALSE(f.dialer->microphoneMuted());
    EXPECT_FALSE(f.dialer->button(Dialer::IDC_MUTE_INPUT)->isChecked());
}

// Switches on all the optional toggles the test measures, which makes the bottom row as crowded as
// it gets here, and then checks positions only.
TEST(DialerTest, PageIsCompleteAndUnclippedAtTheScreensResolution)
{
    DialerFixture f;
    theSettings.recordingButton = true;
    theSettings.buttonCONF = true;
    theSettings.autoAnswer = u"button"_s;
    theSettings.denyIncoming = u"button"_s;
    theSettings.forwarding = u"button"_s;
    theSettings.forwardingNumber = u"500"_s;
    theSettings.accountId = 1;
    theSettings.account.voicemailNumber = u"*97"_s;
    f.open();
    f.showActive();
    f.dialer->AddDialed(u"5551234"_s);
    f.dialer->UpdateCallButton(true, -1);
    const QRect page = f.dialer->rect();
    // The page inside the window, above the status bar.
    EXPECT_TRUE(f.window->rect().contains(f.dialer->geometry()));
    // Only direct children are checked, because geometry() is relative to the parent. Hidden ones
    // have no place on the page, and windows use screen coordinates.
    for (QWidget *child : f.dialer->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isHidden() || child->isWindow())
            continue;
        EXPECT_TRUE(page.contains(child->geometry()))
            << child->metaObject()->className() << " " << DialogTemplate::ControlId(child);
    }
    EXPECT_TRUE(page.contains(f.dialer->logoRect().isNull() ? QRect() : f.dialer->logoRect()));
    // Toggles do not overlap each other or the sliders above them.
    QList<QRect> row;
    for (int id : {Dialer::IDC_REC, Dialer::IDC_CONF, Dialer::IDC_AA, Dialer::IDC_FWD, Dialer::IDC_DND,
                   Dialer::IDC_VOICEMAIL_NONE})
        row.append(f.dialer->GetDlgItem(id)->geometry());
    for (int i = 0; i < row.size(); ++i) {
        EXPECT_GE(row[i].left(), 0) << i;
        // Starting at i + 1 compares each pair once and keeps a button from being compared with
        // itself.
        for (int j = i + 1; j < row.size(); ++j)
            EXPECT_FALSE(row[i].intersects(row[j])) << i << " " << j;
        EXPECT_GT(row[i].top(), f.dialer->microphoneSlider()->geometry().bottom()) << i;
    }
    // A picture is saved only when this environment variable names a folder; the resolution in the
    // file name keeps runs at different settings apart.
    const QByteArray shots = qgetenv("ZT_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        f.window->grab().save(QString::fromLocal8Bit(shots) + u"/dialer-%1dpi.png"_s.arg(screenDpi));
}

// Connects the page to the real call window and drives it through that window's hooks. Check marks
// on Hold and REC are set by the call window alone, so a click must leave them as they were.
TEST(DialerTest, CallWindowSetsTheNumberAndTheButtonsAndTheirStatesStayWithIt)
{
    DialerFixture f;
    theSettings.recordingButton = true;
    f.open();
    // Drops the recording hooks; from here on activeCalls and callId of the fixture have no effect
    // on the page.
    dialerHooks() = {};
    InstallMessagesWindow(*f.window);
    ASSERT_NE(theMessagesDlg, nullptr);
    MessagesDlg::Hooks &w = MessagesDlg::hooks();
    ASSERT_TRUE(w.dialerSetNumber && w.dialerHoldButtons && w.dialerRecordButton);

    w.dialerSetNumber(u"2001"_s);
    EXPECT_EQ(f.box(), u"2001"_s);
    // No tab: no current call; waiting digits are dropped.
    f.dialer->DTMF(u"9?"_s, false);
    EXPECT_FALSE(f.shown(Dialer::IDC_SEND));

    QAbstractButton *hold = f.dialer->button(Dialer::IDC_HOLD);
    QAbstractButton *rec = f.dialer->button(Dialer::IDC_REC);
    ASSERT_TRUE(hold && rec);
    w.dialerHoldButtons(true, true, true);
    EXPECT_TRUE(hold->isEnabled());
    EXPECT_TRUE(hold->isChecked());
    // Hold's check state stays with the call window (no call: nothing changes).
    hold->click();
    EXPECT_TRUE(hold->isChecked());
    w.dialerHoldButtons(false, false, false);
    EXPECT_FALSE(hold->isChecked());
    // REC does not switch itself either.
    rec->setEnabled(true);
    w.dialerRecordButton(true);
    rec->click();
    EXPECT_TRUE(rec->isChecked());
    w.dialerRecordButton(false);
    rec->click();
    EXPECT_FALSE(rec->isChecked());
}

TEST(DialerTest, BuddyStateReachesTheBusyLampOfItsShortcutByItsSipAddress)
{
    ShortcutFixture f;
    f.openWith({ShortcutFixture::record(u"Bob"_s, u"sip:201@example.org"_s, u"call"_s, {}, true)}, true);
    // Converts the shortcut's number into the form in which presence addresses arrive, so the page
    // has to match that form and not the text of the record.
    const QString address = PrepareDialString(u"sip:201@example.org"_s, nullptr, true);
    ASSERT_FALSE(address.isEmpty());
    // The main window's presence handling hands the address over as the library has it.
    f.dialer->PresenceUpdate(address, 4, false, false);
    EXPECT_EQ(f.dialer->shortcutButtons()[0]->icon().cacheKey(), f.window->presenceImages().value(4).cacheKey());
    EXPECT_EQ(shortcutList[0].image, 4);
    // Another address (exact, with case) leaves it.
    f.dialer->PresenceUpdate(address.toUpper(), 6, false, false);
    EXPECT_EQ(shortcutList[0].image, 4);
}

TEST(DialerTest, RightToLeftWindowKeepsTheKeypadLeftToRightAndMirrorsBoxAndSliders)
{
    // The page alone in a right-to-left window (the language pack's switch).
    MainDlgFixture f;
    // A global switch, set before the page is created and reset at the end so that later tests
    // build their pages left to right again.
    rtlLayout = true;
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    auto *dialer = new Dialer(&window);
    EXPECT_EQ(dialer->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(dialer->numberBox()->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(dialer->speakerSlider()->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(dialer->microphoneSlider()->layoutDirection(), Qt::RightToLeft);
    EXPECT_LT(dialer->button(Dialer::IDC_KEY_1)->x(), dialer->button(Dialer::IDC_KEY_1 + 1)->x());
    // The call row keeps its left-to-right order like the keypad, with the video button left of
    // Call.
    EXPECT_LT(dialer->button(Dialer::IDC_VIDEO_CALL)->x(), dialer->button(Dialer::IDC_CALL)->x());
    rtlLayout = false;
}

// The command is reported as handled, but with no toggle on the page to read a state from, the
// setting stays true and no save is scheduled.
TEST(DialerTest, AutoConferenceCommandWithoutItsToggleChangesNothing)
{
    DialerFixture f;
    theSettings.AC = true;
    f.open();
    EXPECT_TRUE(f.dialer->OnCommand(Dialer::IDC_AC));
    EXPECT_TRUE(theSettings.AC);
    EXPECT_FALSE(f.window->TimerActive(IDT_SAVE_SETTINGS));
}

// A repaint of part of the page that reaches into the logo draws the logo
// there: only repaints away from it leave it out.
TEST(DialerTest, ARepaintThatCutsTheLogoDrawsItsPart)
{
    DialerFixture f;
    f.open();
    f.window->show();
    // A grab of the whole page serves as the reference; the partial repaint must give the same
    // pixels as the matching cut-out of it.
    const QImage full = f.dialer->grab().toImage();
    const QRect logo = f.dialer->logoRect();
    ASSERT_FALSE(logo.isEmpty());
    // Runs from the middle of the logo to 6 pixels beyond its lower right corner, so the area
    // holds part of the logo and some background.
    const QRect corner(logo.center(), logo.bottomRight() + QPoint(6, 6));
    const QImage expected = full.copy(corner);
    // Guards against an empty comparison: if the logo's middle and a point a quarter of its size
    // further on had the same colour, a missing logo might go unnoticed.
    ASSERT_NE(expected.pixel(0, 0), expected.pixel(logo.width() / 4, logo.height() / 4))
        << "the corner holds part of the logo";
    // Images of different formats do not compare as equal even with the same colours, so the new
    // grab is converted first.
    EXPECT_EQ(f.dialer->grab(corner).toImage().convertToFormat(expected.format()), expected);
}
