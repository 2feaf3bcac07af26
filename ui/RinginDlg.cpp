/*
 * Shows a popup for an incoming call and turns the user's choice into an answer, a decline, a
 * transfer or a plain dismissal. OpenRinginDialog reads the call, fills the popup, adds it to
 * theMainDlg->ringinDialogs and then has it placed and shown; CloseRinginDialog finds it again by
 * callId. That list is the shared state: a new popup can be placed a step from the newest one on
 * it, and the ring sound stops when the last one leaves. Declining and closing both end in
 * Dismiss, which sets callId to -1 and leaves the deletion to the event loop.
 */
#include "ui/RinginDlg.h"

#include <algorithm>
#include <cstdlib>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>

#include "core/LangPack.h"
#include "engine/CallSnapshot.h"
#include "engine/CallWindowCalls.h"
#include "engine/WindowMessages.h"
#include "settings/SettingsStore.h"
#include "ui/DialogTemplate.h"
#include "ui/FramePlacement.h"
#include "ui/MainDlg.h"
#include "ui/MessagesDlg.h"
#include "ui/StatusIcons.h"
#include "ui/Transfer.h"
#include "ui/UiText.h"

namespace {

// Without a user part the domain stands alone, with no @ before it.
QString joined(const SipUriParts &p)
{
    return p.user.isEmpty() ? p.domain : p.user + u'@' + p.domain;
}

// The Transfer button's icon: an arrow turning away.
QIcon transferIcon()
{
    // The drawing uses fractions of the size, so it scales with the icon: at 16 pixels the pen is
    // 2 wide.
    const int size = Scaled(16);
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(21, 101, 206), size / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double s = size;
    p.drawLine(QPointF(s * 0.15, s * 0.5), QPointF(s * 0.8, s * 0.5));
    p.drawLine(QPointF(s * 0.6, s * 0.3), QPointF(s * 0.82, s * 0.5));
    p.drawLine(QPointF(s * 0.6, s * 0.7), QPointF(s * 0.82, s * 0.5));
    return QIcon(pm);
}

// Returns a list of its own, oldest popup first, so a caller may dismiss popups while it walks
// through it.
QList<RinginDlg *> popups()
{
    QList<RinginDlg *> list;
    if (theMainDlg)
        for (QWidget *w : theMainDlg->ringinDialogs)
            if (auto *r = qobject_cast<RinginDlg *>(w))
                list.append(r);
    return list;
}

} // namespace

RinginDlg::RinginDlg(QWidget *parent)
    : CBaseDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    // Closing must not delete the popup: closeEvent refuses the close, and Dismiss hides and
    // deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (rtlLayout)
        setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(UiText(QStringLiteral("Incoming Call")));
    m_name = new QPlainTextEdit(this);
    m_details = new QPlainTextEdit(this);
    m_nameStatic = new QLabel(this);
    m_answerVideo = new QPushButton(UiText(QStringLiteral("Answer with Video")), this);
    m_answer = new QPushButton(UiText(QStringLiteral("Answer")), this);
    m_decline = new QPushButton(UiText(QStringLiteral("Decline")), this);
    m_hint = new QLabel(UiText(QStringLiteral("close window to ignore call")), this);
    m_transfer = new QPushButton(this);
    m_transfer->setToolTip(UiText(QStringLiteral("Transfer")));
    m_transfer->setIcon(transferIcon());
    m_transfer->setIconSize(QSize(Scaled(16), Scaled(16)));

    DialogTemplate t(180, 157);
    t.Control(m_name, IDC_NAME, 7, 8, 166, 30)
        .Control(m_details, IDC_DETAILS, 7, 40, 166, 52)
        .Control(m_nameStatic, IDC_NAME_STATIC, 0, 0, 0, 0)
        .Control(m_answerVideo, IDC_ANSWER_VIDEO, 7, 96, 146, 16)
        .Control(m_transfer, IDC_TRANSFER, 155, 96, 18, 16)
        .Control(m_answer, IDC_ANSWER, 7, 116, 82, 22)
        .Control(m_decline, IDC_DECLINE, 91, 116, 82, 22)
        .Control(m_hint, IDC_HINT, 7, 142, 166, 10);
    t.Apply(this);

    // Read-only and without focus, the two edits act as labels that can wrap and scroll a long
    // text.
    for (QPlainTextEdit *e : {m_name, m_details}) {
        e->setReadOnly(true);
        e->setFrameShape(QFrame::NoFrame);
        e->viewport()->setAutoFillBackground(false);
        e->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        e->setFocusPolicy(Qt::NoFocus);
    }
    QFont nameFont = font();
    nameFont.setPixelSize(Scaled(20));
    nameFont.setBold(true);
    m_name->setFont(nameFont);
    QFont hintFont = font();
    hintFont.setPixelSize(Scaled(10));
    m_hint->setFont(hintFont);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setEnabled(false);
    // The hint holds only while closing ignores the call; with noIgnoreCall set, closeEvent
    // declines it instead.
    m_hint->setVisible(!theSettings.noIgnoreCall);
    // Stays disabled until OpenRinginDialog finds that the call offers video.
    m_answerVideo->setEnabled(false);
    m_answerVideo->setVisible(!theSettings.disableVideo);
    AnchorWindow(m_answer, 0, 100, 0, 0);
    AnchorWindow(m_decline, 0, 100, 0, 0);
    AnchorWindow(m_hint, 0, 100, 0, 0);

    connect(m_answer, &QPushButton::clicked, this, [this] { OnAnswer(); });
    connect(m_answerVideo, &QPushButton::clicked, this, [this] { OnAnswerVideo(); });
    connect(m_decline, &QPushButton::clicked, this, [this] { OnDecline(); });
    connect(m_transfer, &QPushButton::clicked, this, [this] { OnTransfer(); });
    CBaseDialog::OnInitDialog();
}

// Also covers a popup destroyed without Dismiss, for instance together with its parent, so the
// list keeps no pointer to it. After Dismiss there is nothing left to remove.
RinginDlg::~RinginDlg()
{
    if (theMainDlg)
        theMainDlg->ringinDialogs.removeAll(this);
}

QPushButton *RinginDlg::button(int id) const
{
    switch (id) {
    case IDC_ANSWER: return m_answer;
    case IDC_ANSWER_VIDEO: return m_answerVideo;
    case IDC_DECLINE: return m_decline;
    case IDC_TRANSFER: return m_transfer;
    default: return nullptr;
    }
}

QString RinginDlg::DetailsText(const QString &resolvedName, const QString &callerName, const QString &callerNumber,
                               const QString &userAgent, const QString &calledNumber, const QString &divertedFrom)
{
    QString caller = callerNumber;
    // The caller's own name is added only if it differs from the resolved name, which already
    // stands above the details. Caller "Bob" with the resolved name "Bob Smith" is shown, with the
    // number in angle brackets after it.
    if (!callerName.isEmpty() && callerName != resolvedName)
        caller = callerName + QStringLiteral(" <") + caller + u'>';
    QString text = caller + QStringLiteral("\r\n");
    if (!userAgent.isEmpty())
        text += userAgent + QStringLiteral("\r\n");
    // A blank line between the caller's part and the called number; it is there with or without a
    // user agent.
    text += QStringLiteral("\r\n");
    text += QStringLiteral("%1: %2\r\n").arg(LookupTranslation(QStringLiteral("To")), calledNumber);
    if (!divertedFrom.isEmpty())
        text += QStringLiteral("%1: %2\r\n").arg(LookupTranslation(QStringLiteral("Diversion")), divertedFrom);
    return text == resolvedName ? QString() : text;
}

void RinginDlg::SetCaller(const QString &name, const QString &details)
{
    m_name->setPlainText(name);
    m_name->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
    m_name->setPlainText(name);
    m_nameStatic->setText(name);
    QString shown = details;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // DetailsText ends each of its lines with a break, so the last one would show as an empty
    // line.
    if (shown.endsWith(u'\n'))
        shown.chop(1);
    m_details->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
    m_details->setPlainText(shown);
    m_details->setEnabled(!details.isEmpty());
}

namespace {

// The work area of the screen a window there belongs to: the one it overlaps
// most once pulled onto the whole desktop, else the nearest.
QRect workAreaFor(QRect rect)
{
    QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return QRect(0, 0, 1024, 768);
    const QRect all = primary->virtualGeometry();
    // QRect::right is the last column inside, hence the 1. On a desktop 1920 wide, a window 300
    // wide at 1800 moves to 1620. The outer max wins when the window is wider than the desktop,
    // which keeps its left edge visible.
    rect.moveLeft(std::max(std::min(rect.left(), all.right() + 1 - rect.width()), all.left()));
    rect.moveTop(std::max(std::min(rect.top(), all.bottom() + 1 - rect.height()), all.top()));
    QScreen *best = primary;
    qint64 bestOverlap = 0;
    qint64 bestDistance = -1;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        const QRect common = g.intersected(rect);
        const qint64 overlap = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        const QPoint d = g.center() - rect.center();
        const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        // The largest overlap wins. Distance between centres decides only while no screen overlaps
        // at all, and -1 means that no screen has been measured yet.
        if (overlap > bestOverlap || (bestOverlap == 0 && overlap == 0 && (bestDistance < 0 || distance < bestDistance))) {
            best = screen;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    return best->availableGeometry();
}

} // namespace

// Picks the first that applies: a random place, a step from the newest other popup, the stored
// place, the centre of the primary screen. The result also carries the area the window has to stay
// in.
RinginDlg::Place RinginDlg::placement() const
{
    QScreen *primary = QGuiApplication::primaryScreen();
    const QRect work = primary ? primary->availableGeometry() : QRect(0, 0, 1024, 768);
    // The whole window as the user will see it: the frame is not there yet,
    // so the one last seen on a window of the program stands in for it.
    const QSize outer = size() + KnownFrameExtra();
    const int w = outer.width();
    const int h = outer.height();
    if (theSettings.randomAnswerBox) {
        QRect area = work;
        if (theSettings.multiMonitor) {
            const QList<QScreen *> screens = QGuiApplication::screens();
            if (!screens.isEmpty())
                area = screens[QRandomGenerator::global()->bounded(int(screens.size()))]->availableGeometry();
        }
        const int r1 = std::rand() % 32768;
        const int r2 = std::rand() % 32768;
        // The random values run from 0 to 32767, so both edges can be reached: in an area 1920
        // wide, a window 300 wide gets an offset from 0 to 1620. The max keeps a window larger
        // than the area at its top left corner.
        return {{area.left() + r1 * std::max(area.width() - w, 0) / 32767,
                 area.top() + r2 * std::max(area.height() - h, 0) / 32767},
                area};
    }
    // Each next popup one step down and right of the newest one, kept on its
    // screen: a long row of them would otherwise walk off its edge.
    const QList<RinginDlg *> open = popups();
    // This popup is already on the list by now, as OpenRinginDialog adds it first, so it has to
    // skip itself.
    for (int i = open.size() - 1; i >= 0; --i) {
        if (open[i] == this)
            continue;
        // A popup the user has moved counts where it is now, any other at its recorded place. From
        // (100, 100) the next one goes to (122, 122).
        const QPoint last = MovedSincePlaced(open[i]) ? open[i]->frameGeometry().topLeft()
                                                      : open[i]->property("zt.placedAt").toPoint();
        return {last + QPoint(22, 22), workAreaFor(QRect(last, outer))};
    }
    // Both values at 0 mean that no place is stored; one of them may well be 0.
    if (theSettings.ringinX || theSettings.ringinY) {
        // Pulled back into the work area of the screen it was left on (all
        // screens count with multiMonitor on), so no part of it lies off
        // the screen or under a panel.
        const QPoint stored(theSettings.ringinX, theSettings.ringinY);
        return {stored, theSettings.multiMonitor ? workAreaFor(QRect(stored, outer)) : work};
    }
    // The last value marks the place as centred, which lets OnInitDialog work it out again from
    // the real frame size.
    return {{work.left() + (work.width() - w) / 2, work.top() + (work.height() - h) / 2}, work, true};
}

bool RinginDlg::OnInitDialog()
{
    // Done before the window is shown, because Qt hides a visible window when its flags change.
    if (theSettings.bringToFrontOnIncoming || theSettings.alwaysOnTop)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    ensurePolished();
    const Place place = placement();
    // The callback captures the size and the place by value, since it can run again after this
    // method has returned.
    const QSize client = size();
    // Centred again on the popup's own frame once it has one.
    PlaceWindowFrame(
        this,
        [place, client](const QSize &frame) {
            const QSize outer = client + frame;
            if (!place.centred)
                return QRect(place.at, outer);
            const QRect &work = place.bounds;
            return QRect(QPoint(work.left() + (work.width() - outer.width()) / 2,
                                work.top() + (work.height() - outer.height()) / 2),
                         outer);
        },
        place.bounds, true);
    // Set only after the placement, so that moveEvent ignores the moves made before it.
    m_placed = true;
    const bool mainVisible = theMainDlg && theMainDlg->isVisible();
    // With bringToFrontOnIncoming the popup is shown even if the main window is hidden. Otherwise
    // it appears only beside a visible main window; if that is hidden, the popup stays hidden too,
    // and OpenRinginDialog may raise a tray balloon.
    if (theSettings.bringToFrontOnIncoming) {
        if (mainVisible) {
            theMainDlg->showNormal();
            theMainDlg->raise();
        }
        show();
        raise();
        activateWindow();
    } else if (mainVisible) {
        show();
    }
    return true;
}

// Without the hook the answer goes to the main window as a message, whose last value is 0 here and
// 1 for video. The popup is not dismissed here.
void RinginDlg::OnAnswer()
{
    if (MessagesDlg::hooks().answerCall)
        MessagesDlg::hooks().answerCall(callId, false);
    else
        PostMessageToMainWindow(UWM_ANSWER_CALL, callId, 0);
}

void RinginDlg::OnAnswerVideo()
{
    if (MessagesDlg::hooks().answerCall)
        MessagesDlg::hooks().answerCall(callId, true);
    else
        PostMessageToMainWindow(UWM_ANSWER_CALL, callId, 1);
}

void RinginDlg::OnDecline()
{
    // Declined before Dismiss, which resets callId to -1.
    const QByteArray sipCallId = DeclineWindowCall(callId);
    if (MessagesDlg::hooks().rememberAnswered)
        MessagesDlg::hooks().rememberAnswered(sipCallId);
    Dismiss();
}

void RinginDlg::OnTransfer()
{
    ShowTransferDialog(this, 3, callId, nullptr);
}

// Takes the popup off the list, then hides and deletes it. A second call finds callId at -1
// already and only repeats the hide and the deleteLater, which does no harm.
void RinginDlg::Dismiss()
{
    if (theMainDlg && theMainDlg->ringinDialogs.contains(this)) {
        if (MessagesDlg::hooks().setStatus)
            MessagesDlg::hooks().setStatus(QStringLiteral("-"));
        // Counted before the removal, so 1 means that this is the last popup; while others are
        // open, the ringing goes on.
        if (theMainDlg->ringinDialogs.size() == 1 && MessagesDlg::hooks().stopRingSound)
            MessagesDlg::hooks().stopRingSound();
        theMainDlg->ringinDialogs.removeAll(this);
        callId = -1;
    } else if (!theMainDlg) {
        callId = -1;
    }
    if (callId == -1) {
        hide();
        // Not deleted at once, because a button's handler or closeEvent of this same object may
        // still be running.
        deleteLater();
    }
}

void RinginDlg::closeEvent(QCloseEvent *e)
{
    e->ignore();
    if (theSettings.noIgnoreCall)
        OnDecline();
    else
        Dismiss();
}

// Replaces the dialog's own reject, so the popup also leaves the list and the ring sound can stop.
void RinginDlg::reject()
{
    Dismiss();
}

void RinginDlg::moveEvent(QMoveEvent *e)
{
    CBaseDialog::moveEvent(e);
    // Only the user's moves are remembered: the placement's own, also the
    // one made again once the frame is known, leave the stored place alone.
    if (m_placed && isVisible() && !isMaximized() && !isMinimized() && theMainDlg && MovedSincePlaced(this)) {
        theSettings.ringinX = frameGeometry().x();
        theSettings.ringinY = frameGeometry().y();
        // Each move starts the 5000 ms wait again, so a drag with its many move events leads to
        // one save after the last of them.
        theMainDlg->KillTimer(IDT_SAVE_SETTINGS);
        theMainDlg->SetTimer(IDT_SAVE_SETTINGS, 5000);
    }
}

RinginDlg *OpenRinginDialog(int callId)
{
    const CallSnapshot call = CurrentCallSnapshot(callId);
    if (!call.valid) {
        // The call is already gone. The ring sound stops only if no other popup still needs it.
        if (popups().isEmpty() && MessagesDlg::hooks().stopRingSound)
            MessagesDlg::hooks().stopRingSound();
        return nullptr;
    }
    CallContext *record = CallRecordOf(callId);
    if (!record)
        return nullptr;
    const CallRecordFields f = ReadCallRecord(record);
    auto *dlg = new RinginDlg(theMainDlg);
    dlg->callId = callId;
    if (call.remoteVideoCount != 0) {
        dlg->videoOffered = true;
        dlg->button(RinginDlg::IDC_ANSWER_VIDEO)->setEnabled(true);
    }
    const SipUriParts caller = CallerOf(call, record);
    const SipUriParts called = SplitSipUri(call.localInfo);
    dlg->SetCaller(f.callerName, RinginDlg::DetailsText(f.callerName, caller.name, joined(caller), f.userAgent,
                                                        joined(called), f.divertedFrom));
    // On the list before it is shown, because with a main window Dismiss lets go only of a popup
    // it finds there.
    if (theMainDlg)
        theMainDlg->ringinDialogs.append(dlg);
    dlg->OnInitDialog();
    // The balloon is for a user who may not see the popup: it was not brought to the front and the
    // main window is not active.
    if (!theSettings.bringToFrontOnIncoming && theMainDlg && !theMainDlg->isActiveWindow()
        && MessagesDlg::hooks().trayBalloon)
        MessagesDlg::hooks().trayBalloon(LookupTranslation(QStringLiteral("Incoming Call")), f.callerName);
    return dlg;
}

void CloseRinginDialog(int callId)
{
    // Dismiss changes the main window's list but not the copy walked here, and the deferred
    // deletion keeps the pointers valid until the loop is done.
    for (RinginDlg *r : popups())
        if (r->callId == callId)
            r->Dismiss();
}
