/*
 * Runs the one account editor window. OpenAccountEditor gets the window through ShowOnce and has
 * Load fill it; OnSave and OnDelete change the stored accounts and bring the main window in line.
 * m_number tells what is edited: 0 the local account, 1 and up a stored one, -1 a new one.
 * m_account keeps the loaded account, so that values without a field survive a save. The ways out
 * clear the editor pointer early, so that the next opening does not get a window that is about to
 * go.
 */
#include "dialogs/AccountDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>

#include "core/Browser.h"
#include "core/LangPack.h"
#include "core/NetUtil.h"
#include "dialogs/ShowOnce.h"
#include "engine/AccountRegistration.h"
#include "engine/LocalAccountLibrary.h"
#include "settings/SettingsStore.h"
#include "ui/DialogTemplate.h"
#include "ui/LangPackUi.h"
#include "ui/MainDlg.h"
#include "ui/UiText.h"

using namespace Qt::StringLiterals;

namespace {

// The open editor or null. As a QPointer it also becomes null by itself when the dialog is
// destroyed.
QPointer<AccountDlg> editor;

// One entry of the transport box: the text shown and the value kept in the account.
struct Choice
{
    const char16_t *label;
    const char16_t *value;
};

// The order is that of the box, since OnSave uses the box's index here. The empty value is a real
// choice, UDP+TCP, and not a missing one.
const Choice kTransports[] = {
    {u"UDP", u"udp"},
    {u"TCP", u"tcp"},
    {u"UDP+TCP", u""},
    {u"TLS", u"tls"},
};

// Indexed by the encryption box: the entries OnInitDialog adds must stay in this order and number.
const char16_t *const kSrtpValues[] = {u"", u"optional", u"mandatory", u"dtls-sdes", u"dtls"};

int AskYesNo(const QString &text)
{
    // When this function is set it gives the answer and no box appears.
    if (CmainDlg::messageBoxAnswer)
        return CmainDlg::messageBoxAnswer(text);
    return QMessageBox::question(editor, u"ZUNTA Teb"_s, text, QMessageBox::Yes | QMessageBox::No);
}

// The text without blanks at its ends; an id that is no line edit gives an empty text.
QString FieldText(const AccountDlg *dlg, int id)
{
    auto *edit = qobject_cast<QLineEdit *>(dlg->GetDlgItem(id));
    return edit ? edit->text().trimmed() : QString();
}

void SetFieldText(AccountDlg *dlg, int id, const QString &text)
{
    if (auto *edit = qobject_cast<QLineEdit *>(dlg->GetDlgItem(id)))
        edit->setText(text);
}

// An id that is no check box counts as not checked.
bool Checked(const AccountDlg *dlg, int id)
{
    auto *box = qobject_cast<QCheckBox *>(dlg->GetDlgItem(id));
    return box && box->isChecked();
}

void SetChecked(AccountDlg *dlg, int id, bool on)
{
    if (auto *box = qobject_cast<QCheckBox *>(dlg->GetDlgItem(id)))
        box->setChecked(on);
}

void Show(AccountDlg *dlg, int id, bool on)
{
    if (QWidget *w = dlg->GetDlgItem(id))
        w->setVisible(on);
}

void Enable(AccountDlg *dlg, int id, bool on)
{
    if (QWidget *w = dlg->GetDlgItem(id))
        w->setEnabled(on);
}

// Brings the main window's display in line after the active account changed. Does nothing without
// a main window, and the button hook may be unset.
void AfterAccountChange(CmainDlg *window)
{
    if (!window)
        return;
    window->TrayTip();
    if (window->hooks().updateBottomButtons)
        window->hooks().updateBottomButtons(0);
    window->ClearAccountStatus();
}

} // namespace

AccountDlg::AccountDlg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    // Closing deletes the dialog, so it must be created with new and not be used after its close.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    if (rtlLayout)
        setLayoutDirection(Qt::RightToLeft);
    // The controls must exist first: OnInitDialog fills them through the member pointers set here.
    buildControls();
    OnInitDialog();
}

AccountDlg::~AccountDlg()
{
    // Compared first, because editor may already point to a newer dialog when this one is
    // destroyed.
    if (editor == this)
        editor = nullptr;
}

void AccountDlg::buildControls()
{
    setWindowTitle(u"Account"_s);
    DialogTemplate t(236, 397);
    // The top of the current row. The helpers for edits, checks and combos move it down by 15
    // after placing their controls, so the order of the calls below is the order on the screen.
    int y = 7;
    auto help = [&](int id, const QString &anchor) {
        auto *link = new QLabel(u"<a href=\"#\">?</a>"_s, this);
        // The anchor is captured by value, as the link is clicked long after this function and its
        // locals are gone.
        connect(link, &QLabel::linkActivated, this, [anchor] { OpenHelpTopic(anchor); });
        t.Control(link, id, 220, y + 2, 10, 10);
    };
    auto caption = [&](const QString &text) { t.Control(new QLabel(text, this), 0, 7, y + 2, 72, 10); };
    auto edit = [&](int id, const QString &text, int helpId = 0, const char16_t *anchor = nullptr) {
        caption(text);
        auto *e = new QLineEdit(this);
        t.Control(e, id, 85, y, 130, 12);
        // A help id of 0 means no help link. The link must be placed before y moves on, or it
        // would land one row too low.
        if (helpId)
            help(helpId, QString::fromUtf16(anchor));
        y += 15;
        return e;
    };
    auto check = [&](int id, const QString &text, int helpId = 0, const char16_t *anchor = nullptr) {
        t.Control(new QCheckBox(text, this), id, 85, y, 130, 12);
        if (helpId)
            help(helpId, QString::fromUtf16(anchor));
        y += 15;
    };
    auto combo = [&](int id, const QString &text, int helpId, const char16_t *anchor, bool editable) {
        caption(text);
        auto *c = new QComboBox(this);
        c->setEditable(editable);
        t.Control(c, id, 85, y, 130, 14);
        help(helpId, QString::fromUtf16(anchor));
        y += 15;
        return c;
    };

    edit(IDC_LABEL, u"Account Name"_s);
    edit(IDC_SERVER, u"SIP Server"_s, 1128, u"sipServer");
    edit(IDC_PROXY, u"SIP Proxy"_s, 1127, u"sipProxy");
    // Placed before the edit call moves y, so the mark stands in the row of the field it belongs
    // to.
    t.Control(new QLabel(u"*"_s, this), IDC_USERNAME_MARK, 79, y + 2, 5, 10);
    edit(IDC_USERNAME, u"Username"_s, 1132, u"username");
    t.Control(new QLabel(u"*"_s, this), IDC_DOMAIN_MARK, 79, y + 2, 5, 10);
    edit(IDC_DOMAIN, u"Domain"_s, 1110, u"domain");
    edit(IDC_LOGIN, u"Login"_s, 1101, u"login");
    m_password = edit(IDC_PASSWORD, u"Password"_s, 1119, u"password");
    m_password->setEchoMode(QLineEdit::Password);
    connect(m_password, &QLineEdit::textChanged, this, &AccountDlg::OnPasswordChanged);
    m_showPassword = new QLabel(this);
    connect(m_showPassword, &QLabel::linkActivated, this, &AccountDlg::OnDisplayPassword);
    // The link belongs right under the password field. The extra 10 units added below keep the
    // next row clear of it.
    t.Control(m_showPassword, IDC_SHOW_PASSWORD, 85, y - 2, 130, 10);
    y += 10;
    edit(IDC_DISPLAY_NAME, u"Display Name"_s, 1118, u"name");
    edit(IDC_VOICEMAIL, u"Voicemail Number"_s, 1173, u"voicemail");
    edit(IDC_DIALING_PREFIX, u"Dialing Prefix"_s, 2000, u"dialingPrefix");
    edit(IDC_DIAL_PLAN, u"Dial Plan"_s, 2001, u"dialPlan");
    check(IDC_HIDE_CID, u"Hide Caller ID"_s, 2002, u"hideCID");
    m_srtp = combo(IDC_SRTP, u"Media Encryption"_s, 1113, u"encryption", false);
    m_transport = combo(IDC_TRANSPORT, u"Transport"_s, 1131, u"transport", false);
    m_publicAddr = combo(IDC_PUBLIC_ADDR, u"Public Address"_s, 1121, u"publicAddress", true);
    edit(IDC_REGISTER_REFRESH, u"Register Refresh"_s);
    edit(IDC_KEEP_ALIVE, u"Keep-Alive"_s);
    check(IDC_PUBLISH, u"Publish Presence"_s, 1122, u"publishPresence");
    check(IDC_ALLOW_REWRITE, u"Allow IP Rewrite"_s, 1124, u"allowRewrite");
    check(IDC_ICE, u"ICE"_s, 1115, u"ice");
    check(IDC_DISABLE_SESSION_TIMER, u"Disable Session Timers"_s, 1168, u"sessionTimers");
    m_delete = new QLabel(this);
    connect(m_delete, &QLabel::linkActivated, this, &AccountDlg::OnDelete);
    // y is 332 here, so the link takes 336 to 346. The buttons have a fixed place at 374: one more
    // row of 15 fits above them, a second would push the link into them.
    t.Control(m_delete, IDC_DELETE, 85, y + 4, 130, 10);

    auto *save = new QPushButton(u"Save"_s, this);
    // The default button makes the Enter key save.
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &AccountDlg::OnSave);
    t.Control(save, IDC_SAVE, 105, 374, 55, 16);
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    connect(cancel, &QPushButton::clicked, this, &AccountDlg::reject);
    t.Control(cancel, IDC_CANCEL, 165, 374, 55, 16);
    t.Apply(this);
}

bool AccountDlg::OnInitDialog()
{
    TranslateWindowText(this);
    TranslateChildren(this);

    // Only the words go through UiText; the markup is put around the result, so the lookup does
    // not see it.
    m_showPassword->setText(u"<a href=\"#\">%1</a>"_s.arg(UiText(u"display password"_s)));
    m_delete->setText(u"<a href=\"#\">%1</a>"_s.arg(UiText(u"Delete Account"_s)));

    m_srtp->clear();
    // The index of each entry selects its value in kSrtpValues.
    m_srtp->addItem(UiText(u"Disabled"_s));
    m_srtp->addItem(u"%1 SRTP (RTP/AVP)"_s.arg(UiText(u"Optional"_s)));
    m_srtp->addItem(u"%1 SRTP (RTP/SAVP)"_s.arg(UiText(u"Mandatory"_s)));
    m_srtp->addItem(u"DTLS-SRTP/SRTP"_s);
    m_srtp->addItem(u"DTLS-SRTP"_s);
    m_srtp->setCurrentIndex(0);
    m_transport->clear();
    for (const Choice &c : kTransports)
        m_transport->addItem(UiText(QString::fromUtf16(c.label)));
    m_transport->setCurrentIndex(0);

    // The interfaces' own IPv4 addresses: on Linux the host name usually
    // resolves to a loopback alias only.
    m_publicAddr->clear();
    m_publicAddr->addItem(UiText(u"Auto"_s));
    // QHostAddress takes the number in host byte order, so 0x7F000001 would show as 127.0.0.1.
    for (const quint32 address : LocalIPv4Addresses())
        m_publicAddr->addItem(QHostAddress(address).toString());
    m_publicAddr->setCurrentIndex(0);
    // The disabled state also tells Load and OnSave to leave the field alone, so a stored public
    // address survives a save while STUN is in use.
    if (theSettings.enableSTUN && !theSettings.STUN.isEmpty())
        m_publicAddr->setEnabled(false);
    return true;
}

// Fills the dialog with account n. A number that cannot be read turns the dialog into the editor
// of a new account, for which OnSave finds a number.
void AccountDlg::Load(int n)
{
    SipAccount account;
    if (theSettings.ReadAccount(n, account)) {
        m_number = n;
        // The active account may have credentials that are not stored. They are taken from the
        // account in use, so that its fields do not come up empty.
        if (n != 0 && n == theSettings.accountId && !theSettings.account.storeCredentials) {
            account.username = theSettings.account.username;
            account.password = theSettings.account.password;
        }
    } else {
        m_number = -1;
    }
    m_account = account;

    const QString username = account.username;
    // A new account and the local one have nothing to delete; account 1 can go only when it has a
    // user name.
    m_delete->setVisible(m_number > 1 || (m_number == 1 && !username.isEmpty()));

    const bool local = n == 0;
    // The local account has no required fields, which is why OnSave skips their check for number
    // 0. It also has no use for the server and registration fields disabled below.
    Show(this, IDC_USERNAME_MARK, !local);
    Show(this, IDC_DOMAIN_MARK, !local);
    for (const int id : {IDC_SERVER, IDC_PUBLISH, IDC_REGISTER_REFRESH, IDC_KEEP_ALIVE, IDC_ALLOW_REWRITE})
        Enable(this, id, !local);

    SetFieldText(this, IDC_LABEL, account.label);
    SetFieldText(this, IDC_SERVER, account.server);
    SetFieldText(this, IDC_PROXY, account.proxy);
    SetFieldText(this, IDC_DOMAIN, account.domain);
    SetFieldText(this, IDC_LOGIN, account.authID);
    SetFieldText(this, IDC_USERNAME, username);
    // Hidden again before the text goes in, since an earlier click on the link may have switched
    // this dialog to readable text.
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setText(account.password);
    // A stored password is never shown again.
    m_showPassword->setVisible(m_number == -1 || account.password.isEmpty());

    SetFieldText(this, IDC_DISPLAY_NAME, account.displayName);
    SetFieldText(this, IDC_DIALING_PREFIX, account.dialingPrefix);
    SetFieldText(this, IDC_DIAL_PLAN, account.dialPlan);
    SetChecked(this, IDC_HIDE_CID, account.hideCID);
    SetFieldText(this, IDC_VOICEMAIL, account.voicemailNumber);

    const QString srtp = account.srtp;
    m_srtp->setCurrentIndex(0);
    // Starts at 1 because entry 0 is already chosen; an unknown value therefore shows as
    // "Disabled".
    for (int i = 1; i < int(std::size(kSrtpValues)); ++i)
        if (srtp == QStringView(kSrtpValues[i]))
            m_srtp->setCurrentIndex(i);
    // An unknown value falls back to entry 0, UDP. An empty value matches the UDP+TCP entry and
    // gives 2.
    int transport = 0;
    const QString transportValue = account.transport;
    for (int i = 0; i < int(std::size(kTransports)); ++i)
        if (transportValue == QStringView(kTransports[i].value)) {
            transport = i;
            break;
        }
    m_transport->setCurrentIndex(transport);

    if (m_publicAddr->isEnabled()) {
        // An address is looked up only when one is stored. When there is none, or the lookup finds
        // nothing, the box shows "Auto".
        const QString nearest = account.publicAddr.isEmpty() ? QString() : NearestLocalAddress(&account);
        if (!nearest.isEmpty())
            m_publicAddr->setEditText(nearest);
        else
            m_publicAddr->setCurrentIndex(0);
    }

    SetFieldText(this, IDC_REGISTER_REFRESH, QString::number(account.registerRefresh));
    SetFieldText(this, IDC_KEEP_ALIVE, QString::number(account.keepAlive));
    SetChecked(this, IDC_PUBLISH, account.publish);
    SetChecked(this, IDC_ALLOW_REWRITE, account.allowRewrite);
    SetChecked(this, IDC_ICE, account.ice);
    SetChecked(this, IDC_DISABLE_SESSION_TIMER, account.disableSessionTimer);
}

// Takes the fields over, checks them, stores the account and puts it to use. A saved account with
// a number from 1 on becomes the active one, even when another was active before.
void AccountDlg::OnSave()
{
    // A reference, so the fields overwrite the loaded account and its other values stay. After a
    // failed check the dialog stays open and the next save reads all fields again.
    SipAccount &a = m_account;
    a.label = FieldText(this, IDC_LABEL);
    a.server = FieldText(this, IDC_SERVER);
    a.proxy = FieldText(this, IDC_PROXY);
    a.domain = FieldText(this, IDC_DOMAIN);
    a.authID = FieldText(this, IDC_LOGIN);
    a.username = FieldText(this, IDC_USERNAME);
    a.password = m_password->text().trimmed();
    a.displayName = FieldText(this, IDC_DISPLAY_NAME);
    a.dialingPrefix = FieldText(this, IDC_DIALING_PREFIX);
    a.dialPlan = FieldText(this, IDC_DIAL_PLAN);
    a.voicemailNumber = FieldText(this, IDC_VOICEMAIL);
    a.hideCID = Checked(this, IDC_HIDE_CID);

    const int srtp = m_srtp->currentIndex();
    a.srtp = srtp > 0 && srtp < int(std::size(kSrtpValues)) ? QString::fromUtf16(kSrtpValues[srtp]) : QString();
    const int transport = m_transport->currentIndex();
    a.transport = transport >= 0 && transport < int(std::size(kTransports))
                      ? QString::fromUtf16(kTransports[transport].value)
                      : QString();
    if (m_publicAddr->isEnabled()) {
        const QString text = m_publicAddr->currentText().trimmed();
        // Compared with the same translated word that OnInitDialog put into the list; "Auto" is
        // stored as an empty address.
        a.publicAddr = text == UiText(u"Auto"_s) ? QString() : text;
    }
    // Saving here stores the credentials, also for an account that had them only in memory.
    a.storeCredentials = true;
    // toInt gives 0 for a text that is no number. That makes the refresh 300, while the keep-alive
    // keeps 0 as a valid value and replaces only negative ones by 15.
    const int refresh = FieldText(this, IDC_REGISTER_REFRESH).toInt();
    a.registerRefresh = refresh > 0 ? refresh : 300;
    const int keepAlive = FieldText(this, IDC_KEEP_ALIVE).toInt();
    a.keepAlive = keepAlive < 0 ? 15 : keepAlive;
    a.publish = Checked(this, IDC_PUBLISH);
    a.allowRewrite = Checked(this, IDC_ALLOW_REWRITE);
    a.ice = Checked(this, IDC_ICE);
    a.disableSessionTimer = Checked(this, IDC_DISABLE_SESSION_TIMER);

    if (m_number != 0 && (a.domain.isEmpty() || a.username.isEmpty())) {
        UiMessageBox(UiText(u"Please fill out at least the required fields marked with *."_s)
                     + u" %1"_s.arg(UiText(u"Ask your SIP provider how to configure the account correctly."_s)));
        return;
    }

    // The window leaves the screen and the pointer is cleared before the accounts are changed, so
    // an opening from here on gets a new dialog.
    hide();
    if (editor == this)
        editor = nullptr;
    int n = m_number;
    // A new account takes the first number that cannot be read: with 1 and 2 stored it becomes 3.
    if (n == -1) {
        n = 1;
        SipAccount probe;
        while (theSettings.ReadAccount(n, probe))
            ++n;
    }
    theSettings.WriteAccount(n, a);

    CmainDlg *window = theMainDlg;
    // The order matters: the old account is removed while theSettings still describes it, then the
    // settings switch to the new one, and only then is it activated.
    if (n >= 1) {
        if (window)
            window->RemoveAccount();
        theSettings.accountId = n;
        theSettings.account = a;
        // Read back, so that the account in use is what the store returns for this number.
        theSettings.ReadAccount(n, theSettings.account);
        AfterAccountChange(window);
        theSettings.Save();
        if (window)
            window->ActivateAccount();
    } else {
        // The local account is taken out of the library, read again and added again. The active
        // account and its number are not touched.
        DeleteLocalAccountFromLibrary();
        theSettings.ReadAccount(0, theSettings.localAccount);
        AddLocalAccount();
    }
    destroyWindow();
}

void AccountDlg::OnDelete()
{
    if (m_number < 1)
        return;
    // Any answer but Yes leaves the dialog open and the accounts unchanged.
    if (AskYesNo(UiText(u"Are you sure you want to delete?"_s)) != QMessageBox::Yes)
        return;
    hide();
    if (editor == this)
        editor = nullptr;

    const int deleted = m_number;
    int last = deleted;
    SipAccount next;
    // Account numbers must have no gap, since the search for a free number stops at the first one
    // that cannot be read. Each later account moves down by one: deleting 1 of three copies 2 to 1
    // and 3 to 2, and last ends at 3, the section erased below.
    while (theSettings.ReadAccount(last + 1, next)) {
        theSettings.WriteAccount(last, next);
        ++last;
    }
    theSettings.EraseAccountSection(last);

    CmainDlg *window = theMainDlg;
    if (deleted == theSettings.accountId) {
        if (window)
            window->RemoveAccount();
        // last is the highest number before the deletion, so above 1 at least one account is left
        // and number 1 takes over. Otherwise the number 0 says that no stored account is active.
        if (last > 1) {
            theSettings.accountId = 1;
            theSettings.ReadAccount(1, theSettings.account);
            AfterAccountChange(window);
            if (window)
                window->ActivateAccount();
        } else {
            theSettings.accountId = 0;
            AfterAccountChange(window);
        }
    } else if (deleted < theSettings.accountId && theSettings.accountId <= last) {
        // The active account moved one number down with the others; the
        // number follows it so that the same account stays active.
        theSettings.accountId = theSettings.accountId - 1;
    }
    // Saved only now, when the active number fits the moved accounts.
    theSettings.Save();
    destroyWindow();
}

// Shows the password as readable text. The link then stays away until the field is emptied or an
// account is loaded.
void AccountDlg::OnDisplayPassword()
{
    m_showPassword->hide();
    m_password->setEchoMode(QLineEdit::Normal);
    m_password->setFocus();
    m_password->setCursorPosition(int(m_password->text().size()));
}

// An emptied field starts anew: the link comes back and the next password is typed hidden. This is
// also how the link returns for an account that came with a stored password.
void AccountDlg::OnPasswordChanged(const QString &text)
{
    if (!text.isEmpty())
        return;
    m_showPassword->show();
    m_password->setEchoMode(QLineEdit::Password);
}

// Closes the dialog after a save or a deletion, without going through reject.
void AccountDlg::destroyWindow()
{
    if (editor == this)
        editor = nullptr;
    // Hidden first: a close of a shown dialog goes through reject().
    hide();
    // The close of a hidden dialog is accepted at once, and WA_DeleteOnClose then deletes the
    // object.
    close();
}

void AccountDlg::closeEvent(QCloseEvent *e)
{
    // Covers the close button of the window frame, which comes here first.
    if (editor == this)
        editor = nullptr;
    QDialog::closeEvent(e);
}

void AccountDlg::reject()
{
    if (editor == this)
        editor = nullptr;
    // The dialog's own reject hides and closes it; a close from here again
    // would be a nested one, which Qt refuses.
    QDialog::reject();
}

// Leads to OnSave instead of the base class, which would close the dialog even when a required
// field is empty.
void AccountDlg::accept()
{
    OnSave();
}

// Any free spot of the body drags the dialog.
void AccountDlg::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
        m_dragging = true;
        // The distance from the frame's corner to the pointer. move() also places the frame, so
        // the window does not jump: at 100,100 and pressed at 130,120 the distance is 30,20, and a
        // pointer at 150,125 puts the corner at 120,105.
        m_dragOffset = e->globalPosition().toPoint() - frameGeometry().topLeft();
        e->accept();
        return;
    }
    QDialog::mousePressEvent(e);
}

void AccountDlg::mouseMoveEvent(QMouseEvent *e)
{
    if (m_dragging && (e->buttons() & Qt::LeftButton)) {
        move(e->globalPosition().toPoint() - m_dragOffset);
        e->accept();
        return;
    }
    // Releasing the button is not handled; the drag ends at the first move that comes without the
    // left button.
    m_dragging = false;
    QDialog::mouseMoveEvent(e);
}

// Null when no editor is open, and also as soon as the open one begins to close.
AccountDlg *accountEditor()
{
    return editor;
}

void OpenAccountEditor(int number, bool focusPassword)
{
    // Must leave a dialog in editor, which is used right below without a test.
    ShowOnce(editor, theMainDlg);
    // Runs on each call, so opening the editor again replaces what was typed but not saved.
    editor->Load(number);
    if (focusPassword) {
        if (auto *box = qobject_cast<QLineEdit *>(editor->GetDlgItem(AccountDlg::IDC_PASSWORD))) {
            box->setFocus();
            // The cursor goes behind the last character, so that typing adds to a password that is
            // already there.
            box->setCursorPosition(int(box->text().size()));
        }
    }
}

void InstallAccountEditor(CmainDlg &window)
{
    // The function captures nothing, so the hook does not depend on a dialog being alive.
    window.hooks().editAccount = [](int number, bool focusPassword) { OpenAccountEditor(number, focusPassword); };
}
