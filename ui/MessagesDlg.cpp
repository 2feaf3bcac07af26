/*
 * Keeps the calls and chats as tabs, one record for each remote address, and links that window to
 * the main window and the dialer. Calls and messages enter through AddTab, which normalises the
 * address, finds or makes the record, and refreshes the tab, its icon and the buttons. The records
 * and the tab strip are parallel lists, so one index serves both and they must change together.
 * Code that switches tabs itself blocks the strip's signals and then refreshes the view by hand.
 * The record on display is remembered apart from the current tab, so typed text can be stored
 * before another conversation is loaded. InstallMessagesWindow creates the window and fills the
 * hooks in both directions.
 */
#include "ui/MessagesDlg.h"
#include "ui/FramePacer.h"
#include "ui/FramePlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>

#include "core/Browser.h"
#include "core/CallEventCommand.h"
#include "core/LangPack.h"
#include "core/NetUtil.h"
#include "engine/CallWindowCalls.h"
#include "engine/EngineState.h"
#include "engine/SipAddress.h"
#include "engine/WindowMessages.h"
#include "lists/Calls.h"
#include "lists/Contacts.h"
#include "settings/SettingsStore.h"
#include "ui/CButtonEx.h"
#include "ui/CClosableTabCtrl.h"
#include "ui/Dialer.h"
#include "ui/DialogTemplate.h"
#include "ui/MainDlg.h"
#include "ui/Preview.h"
#include "ui/StatusIcons.h"
#include "ui/Transfer.h"
#include "ui/UiText.h"

// Set by the constructor and cleared by the destructor, so it is null whenever no such window
// exists.
MessagesDlg *theMessagesDlg = nullptr;

namespace {

// The number of the Windows message for a released left mouse button, passed on by
// hideAndShowMain.
constexpr int kWmLButtonUp = 514;

// True for an incoming call that nobody has answered yet. A placed call in the early state is not
// ringing in this sense, so CountActiveCalls does count it.
bool ringing(const CallSnapshot &c)
{
    return c.role == ROLE_RECEIVED && (c.state == CALL_INCOMING || c.state == CALL_EARLY);
}

// The eleven tab images (unread, held and so on) drawn in the program's style.
QIcon drawTabImage(int index)
{
    // A space as the letter means a plain disc. The ring is tested first, so an entry with a ring
    // never gets a letter.
    struct Look
    {
        QColor colour;
        char letter;
        bool ring;
    };
    // The order is fixed by the numbers TabImage returns. A new look needs its row here, its
    // number there and a higher limit in the constructor's drawing loop.
    static const Look looks[] = {
        {QColor(21, 101, 206), '>', false}, // 0 outgoing
        {QColor(76, 160, 60), '<', false},  // 1 incoming
        {QColor(220, 50, 40), '!', false},  // 2 missed
        {QColor(76, 190, 100), ' ', false}, // 3 active
        {QColor(76, 190, 100), ' ', true},  // 4 active, secure
        {QColor(150, 90, 200), ' ', false}, // 5 conference
        {QColor(150, 90, 200), ' ', true},  // 6 conference, secure
        {QColor(230, 150, 20), '*', false}, // 7 unread
        {QColor(120, 120, 120), '=', false}, // 8 on hold
        {QColor(200, 120, 30), '=', false}, // 9 held by the other party
        {QColor(150, 90, 200), '=', false}, // 10 held, conference
    };
    // The index is used unchecked and must lie between 0 and 10.
    const Look &l = looks[index];
    const int size = Scaled(16);
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(l.colour);
    // One pixel stays free on each side for the smoothed edge: at size 16 the disc is 14 pixels
    // across.
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    if (l.ring) {
        // At size 16 the pen is 2 pixels wide and the ring's box 6.4 pixels, starting 4.8 pixels
        // in.
        p.setPen(QPen(QColor(255, 200, 0), size / 8.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(size * 0.3, size * 0.3, size * 0.4, size * 0.4));
    } else if (l.letter != ' ') {
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(size * 3 / 4);
        f.setBold(true);
        p.setFont(f);
        p.drawText(pm.rect(), Qt::AlignCenter, QString(QChar::fromLatin1(l.letter)));
    }
    return QIcon(pm);
}

} // namespace

// One set of hooks is shared by all instances and is built on first use, so callers may fill it
// before a window exists.
MessagesDlg::Hooks &MessagesDlg::hooks()
{
    static Hooks h;
    return h;
}

// The order matters here: the tab strip is measured before its signals are connected, and the
// window is placed only after its controls are laid out.
MessagesDlg::MessagesDlg(QWidget *parent)
    : CBaseDialog(parent, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    theMessagesDlg = this;
    FramePacer::Attach(this);
    // Closing must not destroy the window, since its records and the pointers held by the hooks go
    // on being used.
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (rtlLayout)
        setLayoutDirection(Qt::RightToLeft);
    setWindowIcon(StatusIcon(127));

    m_tabs = new CClosableTabCtrl(this);
    m_tabs->setExpanding(false);
    m_tabs->setIconSize(QSize(Scaled(16), Scaled(16)));
    m_lastCall = new QPushButton(UiText(QStringLiteral("Last Call")), this);
    m_closeAll = new QPushButton(UiText(QStringLiteral("Close All")), this);
    m_call = new CButtonEx(UiText(QStringLiteral("Call")), this);
    m_video = new QPushButton(UiText(QStringLiteral("Video Call")), this);
    m_hold = new QPushButton(UiText(QStringLiteral("Hold")), this);
    m_hold->setCheckable(true);
    m_hold->setIcon(StatusIcon(143));
    m_transfer = new QPushButton(UiText(QStringLiteral("Transfer")), this);
    m_conference = new QPushButton(UiText(QStringLiteral("Conference")), this);
    m_end = new CButtonEx(UiText(QStringLiteral("End")), this);
    m_chat = new QTextBrowser(this);
    // A clicked link is only reported through anchorClicked. If the browser opened it itself, the
    // page would replace the conversation.
    m_chat->setOpenLinks(false);
    // Without this each line added to the conversation would also be kept in the undo history.
    m_chat->setUndoRedoEnabled(false);
    m_chat->setContextMenuPolicy(Qt::CustomContextMenu);
    m_input = new QLineEdit(this);

    DialogTemplate t(299, 91);
    // The call buttons on top, the tabs under them, the conversation and the
    // input box below: the conversation takes most of any growth.
    t.Control(m_call, IDC_CALL, 3, 3, 48, 14)
        .Control(m_video, IDC_VIDEO_CALL, 54, 3, 50, 14)
        .Control(m_hold, IDC_HOLD, 107, 3, 44, 14)
        .Control(m_transfer, IDC_TRANSFER, 154, 3, 44, 14)
        .Control(m_conference, IDC_CONFERENCE, 201, 3, 46, 14)
        .Control(m_end, IDC_END, 250, 3, 46, 14)
        .Control(m_tabs, IDC_TABS, 0, 20, 202, 14)
        .Control(m_lastCall, IDC_LAST_CALL, 205, 21, 45, 12)
        .Control(m_closeAll, IDC_CLOSE_ALL, 252, 21, 44, 12)
        .Control(m_chat, IDC_CHAT, 3, 35, 293, 40)
        .Control(m_input, IDC_INPUT, 3, 77, 293, 12);
    t.Apply(this);
    // The tab strip takes the height its tabs need (font and icon size); the
    // conversation gives up what it takes beyond the template's height.
    m_tabs->addTab(QStringLiteral("Xg"));
    m_tabs->setTabIcon(0, drawTabImage(3));
    // A temporary tab with an icon and a text reaching above and below the line gives the real
    // height. It is removed at once, before any handler is connected that could react to it.
    const int need = m_tabs->sizeHint().height() - m_tabs->height();
    m_tabs->removeTab(0);
    if (need > 0) {
        m_tabs->resize(m_tabs->width(), m_tabs->height() + need);
        // Only the top edge moves down. With a need of 6 pixels the conversation starts 6 lower
        // and is 6 shorter, so the input box keeps its place.
        m_chat->setGeometry(m_chat->geometry().adjusted(0, need, 0, 0));
    }
    QFont chatFont = font();
    chatFont.setPixelSize(Scaled(13));
    m_chat->setFont(chatFont);
    QFont inputFont = font();
    inputFont.setPixelSize(Scaled(14));
    m_input->setFont(inputFont);

    AnchorWindow(m_tabs, 0, 0, 100, 0);
    for (QWidget *w : {static_cast<QWidget *>(m_lastCall), static_cast<QWidget *>(m_closeAll), static_cast<QWidget *>(m_conference),
                       static_cast<QWidget *>(m_transfer), static_cast<QWidget *>(m_hold), static_cast<QWidget *>(m_end)})
        AnchorWindow(w, 100, 0, 0, 0);
    // The conversation takes 80 parts of any extra height. The input box moves down by the same 80
    // and grows by the other 20, so the two never overlap.
    AnchorWindow(m_chat, 0, 0, 100, 80);
    AnchorWindow(m_input, 0, 80, 100, 20);

    setWindowTitle(UiText(QStringLiteral("Messages")));
    // The images are drawn once and kept, in the order TabImage numbers them, so position in the
    // list is the image number.
    for (int i = 0; i <= 10; ++i)
        m_images.append(drawTabImage(i));

    // With no tab there is nothing to act on. AddTab turns the tab controls on with the first
    // record, and CloseTab turns them off again with the last.
    m_tabs->hide();
    m_lastCall->setEnabled(false);
    m_closeAll->setEnabled(false);
    m_input->setEnabled(false);
    m_call->hide();
    m_video->hide();
    m_end->hide();
    m_hold->hide();
    m_transfer->hide();
    m_conference->hide();
    if (theSettings.disableVideo)
        m_video->hide();

    m_transferMenu = new QMenu(this);
    m_transferMenu->addAction(UiText(QStringLiteral("Blind Transfer")), this, [this] { OnCommand(ID_BLIND_TRANSFER); })
        ->setData(ID_BLIND_TRANSFER);
    m_transferMenu->addAction(UiText(QStringLiteral("Attended Transfer")), this,
                              [this] { OnCommand(ID_ATTENDED_TRANSFER); })
        ->setData(ID_ATTENDED_TRANSFER);
    m_conferenceMenu = new QMenu(this);
    // The submenu starts out empty, unlike its neighbours, which have fixed entries.
    m_mergeMenu = new QMenu(UiText(QStringLiteral("Merge")), this);
    m_conferenceMenu->addAction(UiText(QStringLiteral("Add")), this, [this] { OnCommand(ID_CONF_ADD); })
        ->setData(ID_CONF_ADD);
    m_conferenceMenu->addMenu(m_mergeMenu)->setData(ID_MERGE);
    m_conferenceMenu->addAction(UiText(QStringLiteral("Merge All")), this, [this] { OnCommand(ID_MERGE_ALL); })
        ->setData(ID_MERGE_ALL);
    m_conferenceMenu->addAction(UiText(QStringLiteral("Separate")), this, [this] { OnCommand(ID_SEPARATE); })
        ->setData(ID_SEPARATE);
    m_conferenceMenu->addAction(UiText(QStringLiteral("Separate All")), this, [this] { OnCommand(ID_SEPARATE_ALL); })
        ->setData(ID_SEPARATE_ALL);
    m_conferenceMenu->addAction(UiText(QStringLiteral("Disconnect")), this, [this] { OnCommand(ID_DISCONNECT); })
        ->setData(ID_DISCONNECT);

    // This serves switches made by the user. The strip has already moved on by now, so saveInput
    // goes by the record on display, and must run before OnSelChange loads the new one.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int) {
        saveInput();
        OnSelChange();
    });
    // The cross on a tab also hangs up that tab's call, because keepCalls is false.
    connect(m_tabs, &CClosableTabCtrl::TabClose, this, [this](int index) { CloseTab(index, false); });
    connect(m_lastCall, &QPushButton::clicked, this, [this] { OnLastCall(); });
    connect(m_closeAll, &QPushButton::clicked, this, [this] { OnCloseAll(); });
    connect(m_call, &QPushButton::clicked, this, [this] { OnCallOrAnswer(); });
    connect(m_video, &QPushButton::clicked, this, [this] { OnVideoCall(); });
    // A checkable button has toggled itself before clicked arrives, so the handler turns it back
    // first. setChecked does not emit clicked, so this does not call itself again.
    connect(m_hold, &QPushButton::clicked, this, [this] {
        // The box shows the call's state, which the media-state handler reports.
        m_hold->setChecked(!m_hold->isChecked());
        OnHold();
    });
    connect(m_transfer, &QPushButton::clicked, this, [this] { OnTransfer(); });
    connect(m_conference, &QPushButton::clicked, this, [this] { OnConference(); });
    connect(m_end, &QPushButton::clicked, this, [this] { OnEnd(); });
    connect(m_input, &QLineEdit::returnPressed, this, [this] { OnInputEnter(); });
    connect(m_chat, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { OnChatLink(url.toString()); });
    connect(m_chat, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(this);
        menu.addAction(UiText(QStringLiteral("Copy")), m_chat, &QTextBrowser::copy);
        menu.addAction(UiText(QStringLiteral("Select All")), m_chat, &QTextBrowser::selectAll);
        menu.exec(m_chat->mapToGlobal(at));
    });

    m_call->SetFaceColor(QColor(76, 217, 100));
    m_call->SetTextColor(Qt::white);
    m_end->SetFaceColor(QColor(255, 59, 48));
    m_end->SetTextColor(Qt::white);
    OnInitDialog();
    // Where the main window placed it: its saved or default size, pulled
    // back into the screen.
    if (theMainDlg && theMainDlg->messagesPlacement.isValid())
    {
        setProperty("zt.heightWithFrame", theMainDlg->messagesHeightWithFrame);
        PlaceWindowFrame(this, theMainDlg->messagesPlacement, theMainDlg->messagesBounds);
    }
}

// The window owns its records and frees them here, while the controls go with their parent. The
// global pointer is cleared only if it still names this window, not a later one.
MessagesDlg::~MessagesDlg()
{
    if (theMessagesDlg == this)
        theMessagesDlg = nullptr;
    qDeleteAll(m_records);
}

// Unknown ids give null, which setButtonShown relies on to ignore them.
QPushButton *MessagesDlg::button(int id) const
{
    switch (id) {
    case IDC_CALL: return m_call;
    case IDC_END: return m_end;
    case IDC_VIDEO_CALL: return m_video;
    case IDC_HOLD: return m_hold;
    case IDC_TRANSFER: return m_transfer;
    case IDC_CONFERENCE: return m_conference;
    case IDC_LAST_CALL: return m_lastCall;
    case IDC_CLOSE_ALL: return m_closeAll;
    default: return nullptr;
    }
}

QIcon MessagesDlg::tabImage(int index) const
{
    return m_tabs->tabIcon(index);
}

// Counts the records rather than the strip's tabs. The two agree except for a moment inside AddTab
// and CloseTab.
int MessagesDlg::TabCount() const
{
    return m_records.size();
}

// An index of -1 stands for the current tab. Anything out of range gives null, and so does -1
// while the strip is empty, because its current index is then -1 too.
MessagesTab *MessagesDlg::GetTabRecord(int index) const
{
    if (index == -1)
        index = m_tabs->currentIndex();
    return index >= 0 && index < m_records.size() ? m_records[index] : nullptr;
}

// The cast only lets the pointer be compared with the list's non-const entries. A record no longer
// in the list gives -1.
int MessagesDlg::TabIndexOf(const MessagesTab *record) const
{
    return m_records.indexOf(const_cast<MessagesTab *>(record));
}

// Finds the name to show, taking the first source that has one: the hook, the call's own record,
// the contacts, the name in the address, the dialled text, then the user or domain. A hook, once
// set, decides alone, even if it returns nothing.
QString MessagesDlg::callerName(const SipUriParts &parts, CallContext *ctx, const QString &text)
{
    if (hooks().resolveCallerName)
        return hooks().resolveCallerName(parts, ctx, text);
    const QString name = ReadCallRecord(ctx).callerName;
    if (!name.isEmpty())
        return name;
    // Built in the same form as the record key in AddTab, so contacts are looked up by the address
    // that identifies the tab.
    const QString key = parts.user.isEmpty() ? parts.domain : parts.user + u'@' + parts.domain;
    if (theMainDlg && theMainDlg->contacts()) {
        const QString contact = theMainDlg->contacts()->LookupName(key);
        if (!contact.isEmpty())
            return contact;
    }
    if (!parts.name.isEmpty())
        return parts.name;
    // Only the part before the first comma is a name: "Anna,123" gives "Anna".
    if (!text.isEmpty())
        return text.section(u',', 0, 0);
    return parts.user.isEmpty() ? parts.domain : parts.user;
}

void MessagesDlg::setButtonShown(int id, bool shown)
{
    if (QPushButton *b = button(id))
        b->setVisible(shown);
}

// Finds or makes the tab for an address and applies the call's state to it. Returns null if the
// address is busy with another call, or if noCreate is set and no tab exists, so callers must test
// the result. The record stays owned by the window. Passing no call leaves the icon and the call
// buttons of an existing background tab alone.
MessagesTab *MessagesDlg::AddTab(const QString &number, bool activate, const CallSnapshot *call, CallContext *ctx,
                                 bool noShow, bool noCreate, const QString &text, const QString &name)
{
    SipUriParts parts = ParseCallerUri(number, ReadCallRecord(ctx).assertedIdentity);
    // One party can appear under several spellings of its host. An incoming caller with a user
    // part at a bare IPv4 host gets the account's domain, and a domain with the same host part is
    // replaced by the account's exact text. Without this the same party would get two tabs.
    if (theSettings.accountId != 0) {
        const QString accountDomain = CurrentAccountDomain();
        if (call && call->role == ROLE_RECEIVED && !parts.user.isEmpty() && IsIPv4Address(HostPart(parts.domain)))
            parts.domain = accountDomain;
        if (HostPart(parts.domain) == HostPart(accountDomain))
            parts.domain = accountDomain;
    }
    const QString key = parts.user.isEmpty() ? parts.domain : parts.user + u'@' + parts.domain;

    int index = -1;
    // At most one record can match, since a new one is made only when this search finds none.
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records[i]->number == key) {
            index = i;
            break;
        }
    }
    MessagesTab *record = index >= 0 ? m_records[index] : nullptr;
    bool reusedChat = false;
    if (record && call) {
        // A tab left over from a chat or an ended call is taken over by the new call, and its name
        // is looked up afresh below.
        if (record->callId == -1) {
            reusedChat = true;
        } else if (record->callId != call->callId) {
            // The tab is already in another call with this party, and a tab holds one call at a
            // time. A ringing second call is answered with 486, SIP's Busy Here, passed as a
            // negative value; the existing tab is left as it is.
            if (call->role == ROLE_RECEIVED && (call->state == CALL_INCOMING || call->state == CALL_EARLY))
                PostMessageToMainWindow(UWM_ANSWER_CALL, call->callId, -486);
            return nullptr;
        }
    }
    QString newName = name;
    // An existing tab that is not being taken over keeps its name, so the lookup is skipped and
    // newName may stay empty.
    if (newName.isEmpty() && (!record || reusedChat))
        newName = callerName(parts, ctx, text);
    bool created = false;
    if (!record) {
        if (noCreate) {
            // An incoming call that ended as busy has no tab to report through, so it is entered
            // in the call list from here.
            if (call && call->role == ROLE_RECEIVED && call->state == CALL_DISCONNECTED && call->lastStatus == 486
                && theMainDlg && theMainDlg->calls())
                theMainDlg->calls()->Add(key, newName, 2, QString::fromUtf8(call->sipCallId));
            return nullptr;
        }
        record = new MessagesTab;
        record->number = key;
        created = true;
    }
    // The first test matters when newName was left empty above: without it, each further state of
    // a call would wipe the tab's name.
    if ((created || reusedChat || !name.isEmpty()) && newName != record->name) {
        record->name = newName;
        if (!created && index == m_tabs->currentIndex())
            setWindowTitle(newName);
    }
    // An ended call must not attach its id, or the check above would turn away the party's next
    // call as a second one.
    if (call && call->state != CALL_DISCONNECTED)
        record->callId = call->callId;
    // The id is already set for a live call, so the dialled text and address parameters are
    // replaced only while the tab has no call.
    if (record->callId == -1) {
        record->dialText = text;
        record->uriParams = parts.parameters;
    }
    QString label = record->name;
    // A call diverted from 200 to a tab named Anna is labelled "200 -> Anna". Only the label
    // changes; the record and the window title keep the plain name.
    const QString diverted = ctx ? WindowCallFlags(-1, ctx).divertedFrom : QString();
    if (!diverted.isEmpty())
        label = QStringLiteral("%1 -> %2").arg(diverted, record->name);
    label = QStringLiteral("   %1  ").arg(label);

    if (created) {
        // The first tab brings the strip and its controls to life; CloseTab undoes this when the
        // last one goes.
        if (m_records.isEmpty()) {
            m_tabs->show();
            m_lastCall->setEnabled(true);
            m_closeAll->setEnabled(true);
            m_input->setEnabled(!theSettings.disableMessaging);
        }
        m_records.append(record);
        index = m_records.size() - 1;
        {
            // The strip makes its first tab current by itself. Its signal is held back so that the
            // view is refreshed once, below, with the call and context at hand.
            QSignalBlocker block(m_tabs);
            m_tabs->addTab(label);
            if (m_tabs->count() == 1)
                m_tabs->setCurrentIndex(0);
        }
        // This holds for the first tab only. Later ones open in the background unless activate is
        // set.
        if (m_tabs->currentIndex() == index)
            UpdateTabView(call, ctx);
    } else {
        // A new text lays the tab row out again (and takes its shortcut anew):
        // every state of a call comes here with the same one.
        if (m_tabs->tabText(index) != label)
            m_tabs->setTabText(index, label);
        // The call's new state may change the buttons, but not the conversation or the typed text,
        // so the full refresh is not needed.
        if (index == m_tabs->currentIndex() && call)
            UpdateCallButtons(record->callId != -1, call, ctx);
    }
    if (call)
        UpdateTabIcon(record, index, call, ctx);
    // The signal is blocked because its handler would refresh without the call and context given
    // here, and would go through OnSelChange, which can also act on the hold button.
    if (activate && m_tabs->currentIndex() != index) {
        saveInput();
        QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(index);
        UpdateTabView(call, ctx);
    }
    if (isHidden() && !noShow) {
        show();
        m_input->setFocus();
    }
    return record;
}

// Keeps a half-typed message with its own tab. Nothing is stored while no conversation is on
// display, as after the displayed tab was closed.
void MessagesDlg::saveInput()
{
    // The tab whose text the box shows (a click on a tab has already made
    // another one current when the strip tells of the change).
    if (m_shown && m_records.contains(m_shown))
        m_shown->inputText = m_input->text();
}

// Whatever the field's name suggests, the stored text is read as HTML. The font is set first so
// that text without one of its own takes the conversation's.
void MessagesDlg::loadDocument(QTextDocument &doc, const MessagesTab &record) const
{
    doc.setDefaultFont(m_chat->font());
    if (record.rtf.isEmpty())
        doc.clear();
    else
        doc.setHtml(record.rtf);
}

void MessagesDlg::closeTransferDialog()
{
    if (transferDialog)
        transferDialog->close();
}

// Brings title, buttons, dialer and conversation in line with the current tab. It may be called
// for every state of a call, since the conversation is reloaded only when another record comes
// into view.
void MessagesDlg::UpdateTabView(const CallSnapshot *call, CallContext *ctx)
{
    MessagesTab *record = GetTabRecord(-1);
    if (!record)
        return;
    // Declared out here because call may point to it until the end of the method.
    CallSnapshot fetched;
    // A caller that has no snapshot gets a current one, but only once SIP is running. If none is
    // valid, call stays null and the buttons are set without it.
    if (record->callId != -1 && !call && engineState().sipStarted.load()) {
        fetched = CurrentCallSnapshot(record->callId);
        if (fetched.valid)
            call = &fetched;
    }
    // The flag must fall before the icon is chosen, since TabImage puts unread above every call
    // state.
    if (record->unread) {
        record->unread = false;
        UpdateTabIcon(record, m_tabs->currentIndex(), call, ctx);
    }
    setWindowTitle(record->name);
    UpdateCallButtons(record->callId != -1, call, ctx);
    if (record->callId != -1) {
        // A call that is still ringing in is left out, so it does not overwrite a number being
        // typed in the dialer.
        if (theSettings.singleMode && call
            && (call->role == ROLE_PLACED || call->state == CALL_CONNECTING || call->state == CALL_CONFIRMED)
            && hooks().dialerSetNumber) {
            // The box must dial the same party again, not the user part at the account's domain.
            hooks().dialerSetNumber(RedialNumber(*record));
        }
    } else if (theSettings.singleMode && hooks().dialerClear) {
        hooks().dialerClear();
    }
    // The conversation and the input box change with the tab only: a call's
    // state changes come here too, and the conversation in view is kept up
    // to date line by line.
    if (m_shown != record) {
        // The stored conversation holds the held lines already.
        m_heldLines.clear();
        loadDocument(*m_chat->document(), *record);
        m_shown = record;
        // Loading leaves the view at the top, while the latest lines are at the end.
        m_chat->verticalScrollBar()->setValue(m_chat->verticalScrollBar()->maximum());
        m_input->setText(record->inputText);
        m_input->setCursorPosition(record->inputText.size());
    }
}

// The view is refreshed first, so that the hold button belongs to the newly selected tab. If it is
// then shown as pressed, OnHold runs just as for a click on it.
void MessagesDlg::OnSelChange()
{
    UpdateTabView();
    if (m_hold->isVisible() && m_hold->isChecked())
        OnHold();
}

// Takes -1 for the next tab, any other negative number for the previous one and the rest as a
// position. Returns false if there is no such tab or it is already current.
bool MessagesDlg::SelectTab(int n, QTabBar *)
{
    const int count = m_tabs->count();
    if (count == 0)
        return false;
    // Both directions wrap round. With three tabs, -1 from tab 2 gives (2 + 1) % 3 = 0, and -2
    // from tab 0 gives (0 - 1 + 3) % 3 = 2.
    const int current = m_tabs->currentIndex();
    if (n == -1)
        n = (current + 1) % count;
    else if (n < 0)
        n = (current - 1 + count) % count;
    if (n == current || n >= count)
        return false;
    saveInput();
    {
        QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(n);
    }
    OnSelChange();
    return true;
}

// Removes a tab and frees its record. False means only that keepCalls protected a tab with a call;
// a tab that does not exist counts as closed.
bool MessagesDlg::CloseTab(int index, bool keepCalls)
{
    MessagesTab *record = GetTabRecord(index);
    // The negative index is tested separately because GetTabRecord would take -1 for the current
    // tab.
    if (index < 0 || !record)
        return true;
    if (record->callId != -1) {
        if (keepCalls)
            return false;
        HangUpWindowCall(record->callId);
    }
    // The hang-up may have ended the call's tab already (its end handling).
    index = m_records.indexOf(record);
    // The record may have been freed during the hang-up, so up to here its pointer is only
    // compared with the list, not read.
    if (index < 0)
        return true;
    // Both remembered pointers must let go of the record before it is freed. A cleared m_shown
    // also makes the next refresh load a conversation.
    if (lastEndedTab == record)
        lastEndedTab = nullptr;
    if (m_shown == record)
        m_shown = nullptr;
    m_records.removeAt(index);
    {
        QSignalBlocker block(m_tabs);
        m_tabs->removeTab(index);
        // Closing the first tab moves to the last, closing any other moves to the first: of A, B
        // and C, closing A shows C and closing B shows A. The strip's own choice and its signal
        // are suppressed.
        if (!m_records.isEmpty())
            m_tabs->setCurrentIndex(index == 0 ? m_records.size() - 1 : 0);
    }
    delete record;
    if (m_records.isEmpty()) {
        m_heldLines.clear();
        m_chat->clear();
        m_input->clear();
        m_call->hide();
        m_video->hide();
        m_tabs->hide();
        m_lastCall->setEnabled(false);
        m_closeAll->setEnabled(false);
        m_input->setEnabled(false);
        HangUpAllWindowCalls();
        hideAndShowMain();
    } else {
        // OnSelChange is not used here, so a held call that comes into view is not touched by
        // closing a neighbour.
        UpdateTabView();
    }
    return true;
}

void MessagesDlg::hideAndShowMain()
{
    hide();
    // As the icon's click, but one that brings a shown main window forward
    // instead of hiding it.
    PostMessageToMainWindow(UWM_TRAY_NOTIFY, 0, kWmLButtonUp);
}

// Closes the tabs without a call and keeps the others. Each closing shifts the later indexes, so
// the search starts again from 0 until a pass finds nothing.
void MessagesDlg::OnCloseAll()
{
    bool closed = true;
    while (closed) {
        closed = false;
        for (int i = 0; i < m_records.size(); ++i) {
            if (m_records[i]->callId == -1) {
                CloseTab(i, true);
                closed = true;
                break;
            }
        }
    }
}

// Goes to the first other tab with a call. Only when no tab has a call does it go to the one whose
// call ended last. With calls in tabs 1 and 3 it swaps between them; with a single call in the
// current tab it does nothing.
void MessagesDlg::OnLastCall()
{
    const int current = m_tabs->currentIndex();
    int target = -1;
    bool anyCall = false;
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records[i]->callId == -1)
            continue;
        anyCall = true;
        if (i != current) {
            target = i;
            break;
        }
    }
    if (!anyCall && lastEndedTab) {
        const int i = m_records.indexOf(lastEndedTab);
        if (i >= 0 && i != current)
            target = i;
    }
    if (target < 0)
        return;
    saveInput();
    {
        QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(target);
    }
    UpdateTabView();
}

// Returns a position in the image table, or -1 for no icon. Flags may be null, which counts as
// neither in a conference nor secure.
int MessagesDlg::TabImage(bool unread, const CallSnapshot *call, const CallFlags *flags)
{
    if (unread)
        return 7;
    if (!call)
        return -1;
    // An incoming call that ended without ever being connected was missed. Other ended calls show
    // no icon.
    if (call->state == CALL_NULL || call->state == CALL_DISCONNECTED)
        return call->role == ROLE_RECEIVED && call->connectMs == 0 ? 2 : -1;
    if (call->state == CALL_CONFIRMED) {
        const bool conf = flags && flags->inConference;
        const bool secure = flags && flags->secureMedia == 1;
        // Tested before the conference, so a conference held on this side shows 8; image 10 is for
        // one held by the other party.
        if (call->mediaStatus == MEDIA_LOCAL_HOLD || call->mediaStatus == MEDIA_NONE)
            return 8;
        if (call->mediaStatus == MEDIA_REMOTE_HOLD)
            return conf ? 10 : 9;
        if (conf)
            return secure ? 6 : 5;
        return secure ? 4 : 3;
    }
    // Before the call is confirmed only its direction is shown.
    return call->role == ROLE_RECEIVED ? 1 : 0;
}

// Shows the record's state on its tab. An index of -1 is looked up from the record, and a tab not
// yet or no longer in the strip is ignored.
void MessagesDlg::UpdateTabIcon(MessagesTab *record, int index, const CallSnapshot *call, CallContext *ctx)
{
    if (index == -1)
        index = m_records.indexOf(record);
    if (index < 0 || index >= m_tabs->count())
        return;
    CallFlags flags;
    if (call)
        flags = WindowCallFlags(call->callId, ctx);
    const int image = TabImage(record->unread, call, call ? &flags : nullptr);
    // A new icon lays the whole tab row out again: only when it changes.
    if (const QVariant shown = m_tabs->tabData(index); shown.isValid() && shown.toInt() == image)
        return;
    // One icon put in place of another finds the tab's rectangle, which lays
    // the row out at once even while the strip is hidden; going by no icon
    // leaves that to the showing of the strip.
    if (image >= 0 && !m_tabs->isVisible())
        m_tabs->setTabIcon(index, QIcon());
    m_tabs->setTabIcon(index, image < 0 ? QIcon() : m_images[image]);
    // The number shown is kept for the comparison above, -1 included, so icon and data must be set
    // together. A new tab has no valid data, so its first update always goes through.
    m_tabs->setTabData(index, image);
}

// Counts either by the media status stored in the records or by asking for each call's present
// state. With one call talking, one on hold and one ringing in, the first way gives 1 and the
// second 2.
int MessagesDlg::CountActiveCalls(bool byMediaStatus) const
{
    int count = 0;
    for (const MessagesTab *r : m_records) {
        if (r->callId == -1)
            continue;
        if (byMediaStatus) {
            count += r->mediaStatus == MEDIA_ACTIVE ? 1 : 0;
            continue;
        }
        const CallSnapshot c = CurrentCallSnapshot(r->callId);
        if (c.valid && !ringing(c))
            ++count;
    }
    return count;
}

// The result has two meanings, told apart by callId. With one confirmed call it is that call's
// length in seconds; with several it is their number and callId becomes -1. With none it returns
// -1 and leaves callId alone.
int MessagesDlg::GetActiveCallDuration(int &callId) const
{
    int confirmed = 0;
    CallSnapshot one;
    for (const MessagesTab *r : m_records) {
        if (r->callId == -1)
            continue;
        const CallSnapshot c = CurrentCallSnapshot(r->callId);
        if (c.valid && c.state == CALL_CONFIRMED) {
            ++confirmed;
            one = c;
        }
    }
    if (confirmed == 0)
        return -1;
    if (confirmed > 1) {
        callId = -1;
        return confirmed;
    }
    callId = one.callId;
    // Rounded to the nearest second: 61499 ms gives 61 and 61500 ms gives 62.
    return static_cast<int>(one.connectMs / 1000 + (one.connectMs % 1000 >= 500 ? 1 : 0));
}

// ---- closing, moving ----

void MessagesDlg::reject()
{
    MessagesTab *record = GetTabRecord(-1);
    if (record && record->callId != -1) {
        OnEnd();
        return;
    }
    if (record) {
        // OnLastCall reports nothing, so a changed current record is the sign that it found
        // somewhere to go.
        const MessagesTab *before = record;
        OnLastCall();
        if (GetTabRecord(-1) != before)
            return;
    }
    HangUpAllWindowCalls();
    hideAndShowMain();
}

// Lines held back are written into the conversation before the base class handles the showing.
void MessagesDlg::showEvent(QShowEvent *e)
{
    writeHeldLines();
    CBaseDialog::showEvent(e);
}

// The event is refused because Qt would otherwise hide the window even when reject only ended a
// call or changed tabs.
void MessagesDlg::closeEvent(QCloseEvent *e)
{
    e->ignore();
    reject();
}

// Starting the timer afresh puts the saving 5 seconds after the last change, so a long drag leads
// to one save rather than one for every step.
void MessagesDlg::restartSaveTimer()
{
    if (theMainDlg) {
        theMainDlg->KillTimer(IDT_SAVE_SETTINGS);
        theMainDlg->SetTimer(IDT_SAVE_SETTINGS, 5000);
    }
}

void MessagesDlg::moveEvent(QMoveEvent *e)
{
    CBaseDialog::moveEvent(e);
    // A maximised or minimised position would replace the normal one in the settings. Moves while
    // hidden, such as the placing in the constructor, are not the user's choice either.
    if (isVisible() && !isMaximized() && !isMinimized()) {
        theSettings.messagesX = frameGeometry().x();
        theSettings.messagesY = frameGeometry().y();
        restartSaveTimer();
    }
}

void MessagesDlg::resizeEvent(QResizeEvent *e)
{
    CBaseDialog::resizeEvent(e);
    if (isVisible() && !isMaximized() && !isMinimized()) {
        // The outer size, as the placement takes it.
        theSettings.messagesW = OuterSize(this).width();
        theSettings.messagesH = OuterSize(this).height();
        restartSaveTimer();
    }
}

void MessagesDlg::contextMenuEvent(QContextMenuEvent *e)
{
    QMenu menu(this);
    menu.addAction(UiText(QStringLiteral("Last Call")), this, [this] { OnLastCall(); })
        ->setEnabled(m_lastCall->isEnabled());
    menu.addAction(UiText(QStringLiteral("Close All")), this, [this] { OnCloseAll(); })
        ->setEnabled(m_closeAll->isEnabled());
    // A menu called up by key has no useful pointer position, so it opens at a fixed point near
    // the window's corner.
    const QPoint at = e->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(QPoint(10, 10)) : e->globalPos();
    menu.exec(at);
}

// Creates the window as a child of the main window, which thus owns it. The hooks can outlive both
// windows, so they hold QPointers and test them on every call.
void InstallMessagesWindow(CmainDlg &mainDlg)
{
    auto *dlg = new MessagesDlg(&mainDlg);
    dlg->setWindowFlag(Qt::Window, true);
    ConnectCallControl(dlg);
    QPointer<MessagesDlg> window(dlg);
    CmainDlg::Hooks &h = mainDlg.hooks();
    h.countActiveCalls = [window] { return window ? window->CountActiveCalls(false) : 0; };
    // False means no confirmed call. Otherwise value is a duration, or a number of calls if callId
    // comes back as -1.
    h.activeCallDuration = [window](int &value, int &callId) {
        if (!window)
            return false;
        value = window->GetActiveCallDuration(callId);
        return value != -1;
    };
    // Without tabs the window would come up empty, so it stays hidden.
    h.showCallWindow = [window] {
        if (window && window->TabCount() > 0)
            window->show();
    };
    h.hideCallWindow = [window] {
        if (window)
            window->hide();
    };
    // If the call is already gone its snapshot is invalid, and the tab's icon is then chosen as
    // for no call.
    h.updateCallTab = [window](int callId) {
        if (!window)
            return;
        const CallSnapshot call = CurrentCallSnapshot(callId);
        for (int i = 0; i < window->TabCount(); ++i)
            if (window->GetTabRecord(i)->callId == callId)
                window->UpdateTabIcon(window->GetTabRecord(i), i, call.valid ? &call : nullptr, nullptr);
    };
    MessagesDlg::Hooks &w = MessagesDlg::hooks();
    QPointer<CmainDlg> main(&mainDlg);
    // Instant messages: the sender's tab (opened hidden while the main
    // window is), an incoming line and its sound; a failed delivery as a
    // system line.
    mainDlg.setMessageHandler(UWM_PAGER, [window, main](WindowMessageEvent &e) {
        auto *m = dynamic_cast<TextMessageEvent *>(&e);
        if (!m || !window || !main)
            return;
        // The tab is added without showing the window, and this flag notes that it is due when the
        // main window comes back.
        if (!main->isVisible())
            main->showMessagesOnRestore = true;
        if (MessagesTab *tab = window->AddTab(m->first, false, nullptr, nullptr, !main->isVisible())) {
            window->AddMessage(tab, m->second, MSG_REMOTE);
            if (MessagesDlg::hooks().playSound)
                MessagesDlg::hooks().playSound(2);
        }
    });
    // A failed delivery makes no sound and does not set the flag for showing the window later.
    mainDlg.setMessageHandler(UWM_PAGER_STATUS, [window, main](WindowMessageEvent &e) {
        auto *m = dynamic_cast<TextMessageEvent *>(&e);
        if (!m || !window || !main)
            return;
        if (MessagesTab *tab = window->AddTab(m->first, false, nullptr, nullptr, !main->isVisible()))
            window->AddMessage(tab, m->second, MSG_SYSTEM);
    });
    // From here on only empty hooks are filled, so one that was set earlier stays in force.
    if (!w.setStatus)
        w.setStatus = [main](const QString &text) {
            if (main)
                main->SetStatus(text, -1);
        };
    if (!w.trayBalloon)
        w.trayBalloon = [main](const QString &title, const QString &text) {
            if (main)
                main->TrayBalloon(title, text, 1);
        };
    // The page is looked up at each use rather than kept. A first page that is not a dialer gives
    // null, and the hooks then do nothing.
    auto dialer = [main]() { return main ? qobject_cast<Dialer *>(main->page(0)) : nullptr; };
    if (!w.dialerSetNumber)
        w.dialerSetNumber = [dialer, window](const QString &number) {
            if (Dialer *d = dialer())
                d->SetNumber(number, window ? window->CountActiveCalls(false) : 0);
        };
    if (!w.dialerClear)
        w.dialerClear = [dialer] {
            if (Dialer *d = dialer())
                d->OnCommand(Dialer::IDC_CLEAR);
        };
    if (!w.dialerUpdateCallButton)
        w.dialerUpdateCallButton = [dialer, window](bool) {
            if (Dialer *d = dialer()) {
                // Deselecting without a selection still runs the box's whole change handling.
                if (auto *box = d->numberBox(); box && box->lineEdit() && box->lineEdit()->hasSelectedText())
                    box->lineEdit()->deselect();
                d->UpdateCallButton(false, window ? window->CountActiveCalls(false) : 0);
            }
        };
    if (!w.dialerHoldButtons)
        w.dialerHoldButtons = [dialer](bool active, bool confirmed, bool held) {
            Dialer *d = dialer();
            if (!d)
                return;
            if (QAbstractButton *b = d->button(Dialer::IDC_TRANSFER))
                b->setEnabled(active);
            if (QAbstractButton *b = d->button(Dialer::IDC_CONF))
                b->setEnabled(active);
            d->SetHoldButton(confirmed, held);
        };
    if (!w.dialerRecordButton)
        w.dialerRecordButton = [dialer](bool recording) {
            if (Dialer *d = dialer())
                if (QAbstractButton *b = d->button(Dialer::IDC_REC))
                    b->setChecked(recording);
        };
    if (!w.sendDtmf)
        w.sendDtmf = [dialer](const QString &digits) {
            if (Dialer *d = dialer())
                d->DTMF(digits, true);
        };
    // The dialer's hook is read when the call is placed, so it may be set after this installation.
    if (!w.placeCall)
        w.placeCall = [](const QString &number) {
            if (dialerHooks().placeCall)
                dialerHooks().placeCall(number, false, false);
        };
    // Without a dialer hook the answer is false, as for a tab that could not be opened.
    if (!w.openMessagesTab)
        w.openMessagesTab = [](const QString &number) {
            return dialerHooks().openMessagesTab && dialerHooks().openMessagesTab(number);
        };
    if (!w.showVideoPreview)
        w.showVideoPreview = [] { ShowVideoPreview(ConfiguredCaptureDevice()); };

    // The other direction: the dialer's questions and commands are answered by the call window.
    DialerHooks &d = dialerHooks();
    if (!d.currentCallId)
        d.currentCallId = [window] {
            const MessagesTab *r = window ? window->GetTabRecord(-1) : nullptr;
            // The result is -1 both without a tab and for a tab that has no call.
            return r ? r->callId : -1;
        };
    if (!d.countActiveCalls)
        d.countActiveCalls = [window] { return window ? window->CountActiveCalls(false) : 0; };
    if (!d.holdCall)
        d.holdCall = [window] {
            if (window)
                window->OnHold();
        };
    if (!d.updateRecordButton)
        d.updateRecordButton = [window](int) {
            if (window)
                window->UpdateRecordButton(nullptr);
        };
    if (!d.showCallMenu)
        d.showCallMenu = [window](int menu) {
            if (window)
                window->ShowCallMenu(menu != 0);
        };
    if (!d.showTransferDialog)
        d.showTransferDialog = [window](int action) {
            const MessagesTab *r = window ? window->GetTabRecord(-1) : nullptr;
            // A transfer needs a call to act on, so a tab with only a chat opens no dialog.
            if (r && r->callId != -1)
                ShowTransferDialog(window, action, -1, nullptr);
        };
    if (!w.openCommandLink)
        w.openCommandLink = [main](const QString &link) {
            if (main && main->hooks().runCommandLine)
                main->hooks().runCommandLine(link);
        };
}
