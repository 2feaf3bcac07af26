// The account editor on a temporary ini file: loading, normalisation on save,
// validation, numbering of new accounts, deletion with renumbering, and a
// save that registers against a sipp registrar.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include "dialogs/AccountDlg.h"
#include "engine/AccountRegistration.h"
#include "engine/EngineState.h"
#include "engine/WindowMessages.h"
#include "settings/IniFile.h"
#include "support/PeerProcess.h"
#include "ui/MainDlgFixture.h"

using namespace zt::test;

namespace {

// Runs the account editor against a real main window without showing a message box. The editor is
// reached through accountEditor(), which turns null once it closes, so tests use that to tell a
// finished save or delete from a refused one.
struct EditorFixture : MainDlgFixture
{
    std::unique_ptr<CmainDlg> window;
    QStringList messages;
    // Read when a message comes up, not when the hook is installed, so a test may change it at any
    // time before the action that asks.
    int answer = QMessageBox::Yes;

    EditorFixture()
    {
        // Set before the window exists, so an engine started later by AfterCreate uses a port that
        // was free a moment ago.
        theSettings.sourcePort = freeUdpPort();
        window = makeWindow();
        InstallAccountEditor(*window);
        // The hook belongs to the class, not to this window, and captures this. It must therefore
        // be cleared before the fixture is gone.
        CmainDlg::messageBoxAnswer = [this](const QString &text) {
            messages << text;
            return answer;
        };
    }
    // The editor goes before the window it was opened from, and the hook goes last, so a message
    // raised during either step still finds a live messages list. Deleting a null editor is
    // harmless.
    ~EditorFixture()
    {
        delete accountEditor();
        window.reset();
        CmainDlg::messageBoxAnswer = {};
    }

    // Uses the hook that the main window itself calls. A positive n is a section number, 0 the
    // local account and -1 a new one. An editor that is already open is loaded anew and returned,
    // so pointers from an earlier open stay usable.
    AccountDlg *open(int n)
    {
        window->hooks().editAccount(n, false);
        return accountEditor();
    }

    // The texts carry the original number: section 3 gets A3, u3 and d3. After a renumbering the
    // label still tells which account was moved where. The numbers may leave gaps.
    static void writeAccounts(const QList<int> &numbers)
    {
        for (int n : numbers)
            writeAccount(n, QStringLiteral("A%1").arg(n), QStringLiteral("u%1").arg(n), QStringLiteral("d%1").arg(n));
    }

    // The labels of sections 1..5, "-" for a section that is not valid.
    static QString sections()
    {
        // Accounts 1, 2 and 4 give "A1 A2 - A4 -". Looking past the highest number the tests write
        // also shows a stray section left behind by a move.
        QStringList out;
        for (int n = 1; n <= 5; ++n) {
            SipAccount a;
            out << (theSettings.ReadAccount(n, a) ? a.label.value() : QStringLiteral("-"));
        }
        return out.join(u' ');
    }
};

// Gives null when the id belongs to another kind of widget. The tests use the result unchecked, so
// the id must be that of a line edit.
QLineEdit *Edit(AccountDlg *d, int id)
{
    return qobject_cast<QLineEdit *>(d->GetDlgItem(id));
}

QComboBox *Combo(AccountDlg *d, int id)
{
    return qobject_cast<QComboBox *>(d->GetDlgItem(id));
}

// Reads the raw text of the section instead of going through ReadAccount, so a test sees exactly
// what was written, before any defaults or decoding.
QString Stored(int n, const char16_t *key)
{
    return theSettings.ini().readString(QStringLiteral("Account%1").arg(n), QStringView(key));
}

} // namespace

// Deletes one account per case in a fresh fixture, then compares the sections, the active number
// and the loaded account. The number has to follow the account it stood for, not stay with the
// section.
TEST(AccountDlgTest, DeleteRenumbersTheLaterSections)
{
    struct Case
    {
        QList<int> accounts;
        int active, deleted;
        // In the format of sections(). With accounts 1, 2, 3 and 1 deleted, A2 moves to section 1
        // and A3 to section 2, giving "A2 A3 - - -", and an active number of 3 becomes 2.
        const char *after;
        // 0 when no account is left; the label beside it is then not compared.
        int activeAfter;
        const char *activeLabel;
    } const cases[] = {
        {{1, 2}, 1, 2, "A1 - - - -", 1, "A1"},
        {{1, 2}, 1, 1, "A2 - - - -", 1, "A2"},
        // An account below the active one goes: the same account stays active.
        {{1, 2}, 2, 1, "A2 - - - -", 1, "A2"},
        {{1, 2, 3}, 3, 1, "A2 A3 - - -", 2, "A3"},
        {{1, 2, 3}, 1, 2, "A1 A3 - - -", 1, "A1"},
        {{1}, 1, 1, "- - - - -", 0, ""},
        // Sections after a gap are not moved, nor is the number of one of them.
        {{1, 2, 4}, 4, 1, "A2 - - A4 -", 4, "A4"},
    };
    for (const Case &c : cases) {
        EditorFixture f;
        EditorFixture::writeAccounts(c.accounts);
        theSettings.accountId = c.active;
        // The number alone does not load the account, and the label check further down reads
        // theSettings.account, so both are set up as in a running program.
        ASSERT_TRUE(theSettings.ReadAccount(c.active, theSettings.account));
        AccountDlg *d = f.open(c.deleted);
        ASSERT_TRUE(d);
        // isVisibleTo asks whether the link would show if the dialog did, so the check does not
        // depend on the dialog being on the screen.
        EXPECT_TRUE(d->GetDlgItem(AccountDlg::IDC_DELETE)->isVisibleTo(d));
        d->OnDelete();
        EXPECT_EQ(f.messages, QStringList{QStringLiteral("Are you sure you want to delete?")});
        EXPECT_EQ(EditorFixture::sections(), QString::fromLatin1(c.after)) << c.deleted;
        EXPECT_EQ(theSettings.accountId, c.activeAfter) << c.deleted;
        // After the last account is deleted there is no active label to compare.
        if (c.activeAfter > 0) {
            EXPECT_EQ(theSettings.account.label.value(), QString::fromLatin1(c.activeLabel)) << c.deleted;
        }
        EXPECT_EQ(accountEditor(), nullptr);
        // Saved: a new load sees the same active number.
        theSettings.Load(f.exe, QString());
        EXPECT_EQ(theSettings.accountId, c.activeAfter) << c.deleted;
    }
}

TEST(AccountDlgTest, DeleteAskedNoKeepsEverything)
{
    EditorFixture f;
    EditorFixture::writeAccounts({1, 2});
    // Set before OnDelete, which asks the question and acts on the answer at once.
    f.answer = QMessageBox::No;
    AccountDlg *d = f.open(2);
    d->OnDelete();
    EXPECT_EQ(EditorFixture::sections(), QStringLiteral("A1 A2 - - -"));
    // A refused deletion leaves the same editor open, not merely an editor.
    EXPECT_EQ(accountEditor(), d);
}

// The cases share one editor, so the link has to be hidden again after it was shown: account 2
// shows it and the local account right after must not.
TEST(AccountDlgTest, DeleteLinkShownFor)
{
    EditorFixture f;
    EditorFixture::writeAccounts({2});
    // Section 1 has a label and a domain but an empty user name, and so does not count as an
    // account that could be deleted.
    EditorFixture::writeAccount(1, QStringLiteral("nameless"), QString(), QStringLiteral("d1"));
    struct Case
    {
        // Besides the two sections written above: 0 is the local account, -1 a new one, and 7 a
        // section that does not exist.
        int n;
        bool shown;
    } const cases[] = {{1, false}, {2, true}, {0, false}, {-1, false}, {7, false}};
    for (const Case &c : cases) {
        AccountDlg *d = f.open(c.n);
        EXPECT_EQ(d->GetDlgItem(AccountDlg::IDC_DELETE)->isVisibleTo(d), c.shown) << c.n;
    }
}

// Types raw text into a new account and compares the stored text. Each case starts from an ini
// file without accounts, so the new one becomes number 1 and the active one.
TEST(AccountDlgTest, SaveNormalisesAndMakesTheAccountActive)
{
    struct Case
    {
        // Typed text. A refresh of "0", "-1" or nothing is stored as 300, while "60" is kept. For
        // keep-alive 0 is a value of its own: "0" and "abc" give 0, but "-5" gives 15.
        const char *refresh, *keepAlive, *publicAddr;
        // Positions in the two lists, not stored values. Transport 2 is stored as an empty text,
        // and SRTP 0 likewise.
        int srtp, transport;
        const char *storedRefresh, *storedKeepAlive, *storedPublic, *storedSrtp, *storedTransport;
    } const cases[] = {
        {"0", "0", "Auto", 0, 0, "300", "0", "", "", "udp"},
        {"", "-5", "203.0.113.5", 1, 1, "300", "15", "203.0.113.5", "optional", "tcp"},
        {"60", "30", " 198.51.100.7 ", 2, 2, "60", "30", "198.51.100.7", "mandatory", ""},
        {"-1", "abc", "Auto", 3, 3, "300", "0", "", "dtls-sdes", "tls"},
        {"3600", "15", "Auto", 4, 0, "3600", "15", "", "dtls", "udp"},
    };
    for (const Case &c : cases) {
        EditorFixture f;
        AccountDlg *d = f.open(-1);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->number(), -1);
        // Blanks around the text, here and in the next three fields, must be gone after the save;
        // the tab after the domain counts as one too.
        Edit(d, AccountDlg::IDC_LABEL)->setText(QStringLiteral("  Work  "));
        Edit(d, AccountDlg::IDC_USERNAME)->setText(QStringLiteral(" alice "));
        Edit(d, AccountDlg::IDC_DOMAIN)->setText(QStringLiteral("example.org\t"));
        Edit(d, AccountDlg::IDC_PASSWORD)->setText(QStringLiteral(" pw "));
        Edit(d, AccountDlg::IDC_REGISTER_REFRESH)->setText(QString::fromLatin1(c.refresh));
        Edit(d, AccountDlg::IDC_KEEP_ALIVE)->setText(QString::fromLatin1(c.keepAlive));
        // The box is editable, so an address that is not in its list can be entered. The "Auto"
        // entry is stored as an empty text.
        Combo(d, AccountDlg::IDC_PUBLIC_ADDR)->setEditText(QString::fromLatin1(c.publicAddr));
        Combo(d, AccountDlg::IDC_SRTP)->setCurrentIndex(c.srtp);
        Combo(d, AccountDlg::IDC_TRANSPORT)->setCurrentIndex(c.transport);
        d->OnSave();
        EXPECT_TRUE(f.messages.isEmpty());
        EXPECT_EQ(accountEditor(), nullptr);
        EXPECT_EQ(Stored(1, u"label"), QStringLiteral("Work"));
        EXPECT_EQ(Stored(1, u"username"), QStringLiteral("alice"));
        EXPECT_EQ(Stored(1, u"domain"), QStringLiteral("example.org"));
        EXPECT_EQ(Stored(1, u"registerRefresh"), QString::fromLatin1(c.storedRefresh)) << c.refresh;
        EXPECT_EQ(Stored(1, u"keepAlive"), QString::fromLatin1(c.storedKeepAlive)) << c.keepAlive;
        EXPECT_EQ(Stored(1, u"publicAddr"), QString::fromLatin1(c.storedPublic)) << c.publicAddr;
        EXPECT_EQ(Stored(1, u"SRTP"), QString::fromLatin1(c.storedSrtp)) << c.srtp;
        EXPECT_EQ(Stored(1, u"transport"), QString::fromLatin1(c.storedTransport)) << c.transport;
        // The file must not hold the plain password, while theSettings.account below must, since
        // that is the copy in memory.
        EXPECT_NE(Stored(1, u"password"), QStringLiteral("pw")) << "stored protected";
        EXPECT_EQ(theSettings.accountId, 1);
        EXPECT_EQ(theSettings.account.password.value(), QStringLiteral("pw"));
    }
}

TEST(AccountDlgTest, LoadShowsTheStoredValues)
{
    EditorFixture f;
    SipAccount a;
    a.label = QStringLiteral("Home");
    a.username = QStringLiteral("bob");
    a.domain = QStringLiteral("example.net");
    a.password = QStringLiteral("secret");
    a.srtp = QStringLiteral("dtls");
    a.transport = QStringLiteral("tls");
    a.registerRefresh = 120;
    a.keepAlive = 20;
    a.ice = true;
    a.storeCredentials = true;
    theSettings.WriteAccount(1, a);
    // Account 2 is a copy of account 1 whose SRTP and transport texts match no entry of the lists.
    a.srtp = QStringLiteral("bogus");
    a.transport = QStringLiteral("sctp");
    theSettings.WriteAccount(2, a);

    AccountDlg *d = f.open(1);
    EXPECT_EQ(d->number(), 1);
    EXPECT_EQ(Edit(d, AccountDlg::IDC_USERNAME)->text(), QStringLiteral("bob"));
    EXPECT_EQ(Edit(d, AccountDlg::IDC_PASSWORD)->text(), QStringLiteral("secret"));
    EXPECT_EQ(Edit(d, AccountDlg::IDC_PASSWORD)->echoMode(), QLineEdit::Password);
    // The positions mirror the save test, where 4 is stored as "dtls" and 3 as "tls".
    EXPECT_EQ(Combo(d, AccountDlg::IDC_SRTP)->currentIndex(), 4);
    EXPECT_EQ(Combo(d, AccountDlg::IDC_TRANSPORT)->currentIndex(), 3);
    EXPECT_EQ(Combo(d, AccountDlg::IDC_TRANSPORT)->currentText(), QStringLiteral("TLS"));
    EXPECT_EQ(Combo(d, AccountDlg::IDC_SRTP)->itemText(1), QStringLiteral("Optional SRTP (RTP/AVP)"));
    // No public address was set in the account, and an empty one is shown as "Auto".
    EXPECT_EQ(Combo(d, AccountDlg::IDC_PUBLIC_ADDR)->currentText(), QStringLiteral("Auto"));
    EXPECT_EQ(Edit(d, AccountDlg::IDC_REGISTER_REFRESH)->text(), QStringLiteral("120"));
    EXPECT_EQ(Edit(d, AccountDlg::IDC_KEEP_ALIVE)->text(), QStringLiteral("20"));
    EXPECT_TRUE(qobject_cast<QCheckBox *>(d->GetDlgItem(AccountDlg::IDC_ICE))->isChecked());
    // A stored password is not revealed; emptying the box offers the link again.
    QWidget *link = d->GetDlgItem(AccountDlg::IDC_SHOW_PASSWORD);
    EXPECT_FALSE(link->isVisibleTo(d));
    Edit(d, AccountDlg::IDC_PASSWORD)->clear();
    EXPECT_TRUE(link->isVisibleTo(d));
    Edit(d, AccountDlg::IDC_PASSWORD)->setText(QStringLiteral("typed"));
    // Showing the password is allowed here because the stored one was cleared first and the text
    // is newly typed. The link has then done its work and hides.
    d->OnDisplayPassword();
    EXPECT_EQ(Edit(d, AccountDlg::IDC_PASSWORD)->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(link->isVisibleTo(d));
    Edit(d, AccountDlg::IDC_PASSWORD)->clear();
    // Emptying the box also masks it again, so the next password is not typed in the clear by
    // accident.
    EXPECT_EQ(Edit(d, AccountDlg::IDC_PASSWORD)->echoMode(), QLineEdit::Password);

    // Values that match no choice show the first one; the open editor is reused.
    AccountDlg *again = f.open(2);
    // The same dialog is loaded with the other account, which is also why link can still be used
    // at the end of the test.
    EXPECT_EQ(again, d);
    EXPECT_EQ(Combo(d, AccountDlg::IDC_SRTP)->currentIndex(), 0);
    EXPECT_EQ(Combo(d, AccountDlg::IDC_TRANSPORT)->currentIndex(), 0);

    // A section that is not valid is a new account.
    f.open(5);
    EXPECT_EQ(d->number(), -1);
    EXPECT_TRUE(link->isVisibleTo(d));
}

TEST(AccountDlgTest, RequiredFieldsAndTheLocalAccount)
{
    EditorFixture f;
    AccountDlg *d = f.open(-1);
    Edit(d, AccountDlg::IDC_USERNAME)->setText(QStringLiteral("alice"));
    // Blanks alone must count as an empty field, otherwise the required-field check would let this
    // domain through.
    Edit(d, AccountDlg::IDC_DOMAIN)->setText(QStringLiteral("   "));
    d->OnSave();
    EXPECT_EQ(f.messages, QStringList{QStringLiteral("Please fill out at least the required fields marked with *. Ask "
                                                     "your SIP provider how to configure the account correctly.")});
    // After the refusal the editor stays open with the typed text, and neither the file nor the
    // active number has changed.
    EXPECT_EQ(accountEditor(), d);
    EXPECT_EQ(Edit(d, AccountDlg::IDC_USERNAME)->text(), QStringLiteral("alice"));
    EXPECT_FALSE(theSettings.ini().sectionExists(u"Account1"));
    EXPECT_EQ(theSettings.accountId, 0);

    const int localOnly[] = {AccountDlg::IDC_SERVER, AccountDlg::IDC_PUBLISH, AccountDlg::IDC_REGISTER_REFRESH,
                             AccountDlg::IDC_KEEP_ALIVE, AccountDlg::IDC_ALLOW_REWRITE};
    // Loads the local account into the editor left open by the refused save, so d remains valid.
    f.open(0);
    EXPECT_EQ(d->number(), 0);
    for (int id : localOnly)
        EXPECT_FALSE(d->GetDlgItem(id)->isEnabled()) << id;
    EXPECT_FALSE(d->GetDlgItem(AccountDlg::IDC_USERNAME_MARK)->isVisibleTo(d));
    EXPECT_FALSE(d->GetDlgItem(AccountDlg::IDC_DOMAIN_MARK)->isVisibleTo(d));
    EXPECT_TRUE(d->GetDlgItem(AccountDlg::IDC_PROXY)->isEnabled());
    EXPECT_EQ(Edit(d, AccountDlg::IDC_LABEL)->text(), QStringLiteral("Local (call by IP address)"));

    // Empty user name and domain are fine for the local account.
    Edit(d, AccountDlg::IDC_DISPLAY_NAME)->setText(QStringLiteral("Me"));
    // The refusal above is still in the list and would make the check after the save fail.
    f.messages.clear();
    d->OnSave();
    EXPECT_TRUE(f.messages.isEmpty());
    EXPECT_EQ(accountEditor(), nullptr);
    EXPECT_EQ(Stored(0, u"displayName"), QStringLiteral("Me"));
    EXPECT_EQ(theSettings.localAccount.displayName.value(), QStringLiteral("Me"));
    // Saving the local account does not make it an active numbered account, unlike the save of a
    // new one.
    EXPECT_EQ(theSettings.accountId, 0);

    // Local account first, then section 1, which was never written and so opens as a new account.
    // The reused editor must enable again what the local account had disabled.
    d = f.open(0);
    d = f.open(1);
    for (int id : localOnly)
        EXPECT_TRUE(d->GetDlgItem(id)->isEnabled()) << id;
    EXPECT_TRUE(d->GetDlgItem(AccountDlg::IDC_USERNAME_MARK)->isVisibleTo(d));
}

// A gap is filled before the numbering goes on: accounts 1 and 3 give 2, accounts 1, 2 and 3 give
// 4. The accounts already there keep their sections.
TEST(AccountDlgTest, NewAccountTakesTheFirstFreeNumber)
{
    struct Case
    {
        QList<int> accounts;
        int expected;
    } const cases[] = {{{}, 1}, {{1, 2, 3}, 4}, {{1, 3}, 2}};
    for (const Case &c : cases) {
        EditorFixture f;
        EditorFixture::writeAccounts(c.accounts);
        AccountDlg *d = f.open(-1);
        Edit(d, AccountDlg::IDC_LABEL)->setText(QStringLiteral("New"));
        Edit(d, AccountDlg::IDC_USERNAME)->setText(QStringLiteral("n"));
        Edit(d, AccountDlg::IDC_DOMAIN)->setText(QStringLiteral("new.example"));
        d->OnSave();
        EXPECT_EQ(Stored(c.expected, u"label"), QStringLiteral("New")) << c.expected;
        EXPECT_EQ(theSettings.accountId, c.expected);
        for (int n : c.accounts)
            EXPECT_EQ(Stored(n, u"label"), QStringLiteral("A%1").arg(n));
    }
}

TEST(AccountDlgTest, StunKeepsThePublicAddress)
{
    EditorFixture f;
    theSettings.enableSTUN = true;
    theSettings.STUN = QStringLiteral("stun.example:3478");
    EditorFixture::writeAccounts({1});
    // The account is read back, changed in one field and written again, so the other values of
    // section 1 survive.
    theSettings.WriteAccount(1, [] {
        SipAccount a;
        theSettings.ReadAccount(1, a);
        a.publicAddr = QStringLiteral("192.0.2.9");
        return a;
    }());
    AccountDlg *d = f.open(1);
    EXPECT_FALSE(Combo(d, AccountDlg::IDC_PUBLIC_ADDR)->isEnabled());
    d->OnSave();
    // With STUN on the box is disabled, and a save must carry the stored address over instead of
    // emptying it.
    EXPECT_EQ(Stored(1, u"publicAddr"), QStringLiteral("192.0.2.9"));
}

TEST(AccountDlgTest, SaveRegistersWithTheServer)
{
    EditorFixture f;
    theSettings.enableLocalAccount = false;
    const quint16 port = freeUdpPort();
    SippPeer registrar;
    ASSERT_TRUE(registrar.run(QStringLiteral("registrar_delayed_200.xml"), port, 0));
    // The engine starts while no account is active, so the registration seen later can only come
    // from OnSave.
    f.window->AfterCreate();
    ASSERT_TRUE(engineState().sipStarted);

    AccountDlg *d = f.open(-1);
    // The port is part of both the server and the domain, which points the request at the sipp
    // peer and not at the standard SIP port.
    const QString server = QStringLiteral("127.0.0.1:%1").arg(port);
    Edit(d, AccountDlg::IDC_LABEL)->setText(QStringLiteral("Work"));
    Edit(d, AccountDlg::IDC_SERVER)->setText(server);
    Edit(d, AccountDlg::IDC_USERNAME)->setText(QStringLiteral("alice"));
    Edit(d, AccountDlg::IDC_DOMAIN)->setText(server);
    d->OnSave();
    EXPECT_EQ(theSettings.accountId, 1);
    // Registering runs in the background after OnSave returns, so the status text is polled for up
    // to ten seconds.
    EXPECT_TRUE(waitFor([&] { return f.window->statusText() == QStringLiteral("Online"); }, 10000))
        << f.window->statusText().toStdString() << registrar.output().toStdString();
    // Waiting for sipp to end its scenario comes before looking through the messages it recorded.
    EXPECT_TRUE(registrar.waitForExit(10000));
    EXPECT_TRUE(registrar.messages().contains(QStringLiteral("sip:alice@"))) << registrar.messages().toStdString();
}

// The registration's "edit the account" message opens the active account with
// the caret after the password, or a new account when none is active.
TEST(AccountDlgTest, EditAccountMessage)
{
    EditorFixture f;
    EditorFixture::writeAccounts({1, 2});
    theSettings.accountId = 2;
    ASSERT_TRUE(theSettings.ReadAccount(2, theSettings.account));
    f.window->show();
    // The message is posted, not sent, so the editor appears only once the event loop has run.
    ASSERT_TRUE(PostMessageToMainWindow(UWM_EDIT_ACCOUNT, 1));
    ASSERT_TRUE(waitFor([] { return accountEditor() != nullptr; }, 3000));
    AccountDlg *d = accountEditor();
    EXPECT_EQ(d->number(), 2);
    EXPECT_EQ(Edit(d, AccountDlg::IDC_USERNAME)->text(), QStringLiteral("u2"));
    QLineEdit *password = Edit(d, AccountDlg::IDC_PASSWORD);
    EXPECT_EQ(password->cursorPosition(), password->text().size());
    // Without this the next wait would be satisfied at once by the old editor.
    delete d;

    theSettings.accountId = 0;
    ASSERT_TRUE(PostMessageToMainWindow(UWM_EDIT_ACCOUNT, 0));
    ASSERT_TRUE(waitFor([] { return accountEditor() != nullptr; }, 3000));
    EXPECT_EQ(accountEditor()->number(), -1);
    // An enabled server field tells a new account from the local one, where that field is
    // disabled.
    EXPECT_TRUE(accountEditor()->GetDlgItem(AccountDlg::IDC_SERVER)->isEnabled());
}
