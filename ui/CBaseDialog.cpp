/*
 * Lays out a dialog's anchored children when it is resized and turns application-wide key events
 * into shortcuts. The first dialog built installs one event filter on the application and the last
 * one destroyed removes it. The filter finds the dialog above the receiving widget and calls its
 * PreTranslateMessage, which posts commands to the registered main dialog, runs a global action or
 * moves the focus. For layout, AnchorWindow stores where children start, OnInitDialog records the
 * dialog size those places belong to, and resizeEvent derives new rectangles from both. Until
 * OnInitDialog has run, a resize moves no child.
 */
#include "ui/CBaseDialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QResizeEvent>

#include "core/Browser.h"
#include "ui/DialogTemplate.h"

namespace {

// A QPointer, so it turns null by itself when the main dialog is destroyed; users of MainDialog()
// have to expect null.
QPointer<CBaseDialog> &mainDialogPointer()
{
    static QPointer<CBaseDialog> pointer;
    return pointer;
}

// The dialog a key belongs to: the nearest dialog base at or above the widget
// that received it, inside the same top-level window (a message box or menu
// of the program has its own keys).
CBaseDialog *owningDialog(QWidget *target)
{
    for (QWidget *w = target; w; w = w->parentWidget()) {
        if (auto *dialog = qobject_cast<CBaseDialog *>(w))
            return dialog;
        // Stops after testing the top-level widget itself, so a popup with its own window does not
        // pass its keys to the dialog that owns it.
        if (w->isWindow())
            break;
    }
    return nullptr;
}

// Sees every key press and release of the application before the widget
// with the focus does, and hands it to the dialog it belongs to.
class GlobalKeyFilter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
            return false;
        // The application filter also sees events for objects that are not widgets; the
        // static_cast below relies on this test.
        if (!watched->isWidgetType())
            return false;
        auto *target = static_cast<QWidget *>(watched);
        CBaseDialog *dialog = owningDialog(target);
        // True ends the delivery of the key. With false it goes on to the widget, and if the
        // widget ignores it, the filter may see it again for the parent.
        return dialog && dialog->PreTranslateMessage(target, static_cast<QKeyEvent *>(event));
    }
};

int &dialogCount()
{
    static int count = 0;
    return count;
}

// Owned by the application object, which may go first.
QPointer<GlobalKeyFilter> &keyFilter()
{
    static QPointer<GlobalKeyFilter> filter;
    return filter;
}

// The key left of 1 on the keyboard (its code on X11 and Wayland), whatever
// character the layout puts on it.
bool isKeyLeftOfOne(const QKeyEvent *event)
{
    if (event->key() == Qt::Key_QuoteLeft || event->key() == Qt::Key_AsciiTilde)
        return true;
    // Scan codes are numbered differently on other platforms, so the number counts only on these
    // two. It catches layouts such as the German one, where this key gives a circumflex and the
    // test above fails.
    const QString platform = QGuiApplication::platformName();
    return event->nativeScanCode() == 49
        && (platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")));
}

// Maps the key pressed with Ctrl to a command; 0 means that there is none. The letters are tested
// before the physical key.
int commandForKey(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_M:
        return CBaseDialog::ID_EDIT_ACCOUNT;
    case Qt::Key_L:
        return CBaseDialog::ID_EDIT_LOCAL_ACCOUNT;
    case Qt::Key_P:
        return CBaseDialog::ID_SETTINGS;
    case Qt::Key_S:
        return CBaseDialog::ID_SHORTCUTS;
    case Qt::Key_Q:
        return CBaseDialog::ID_EXIT;
    case Qt::Key_I:
        return CBaseDialog::ID_MUTE_MICROPHONE;
    case Qt::Key_O:
        return CBaseDialog::ID_MUTE_SPEAKER;
    case Qt::Key_W:
        return CBaseDialog::ID_WEBSITE;
    default:
        return isKeyLeftOfOne(event) ? CBaseDialog::ID_MUTE_MICROPHONE : 0;
    }
}

void runAction(const std::function<void()> &action)
{
    // Calling an empty std::function throws, so an action nobody has filled in is skipped here.
    if (action)
        action();
}

} // namespace

CBaseDialog::GlobalActions &CBaseDialog::Actions()
{
    static GlobalActions actions;
    return actions;
}

void CBaseDialog::SetMainDialog(CBaseDialog *mainDialog)
{
    mainDialogPointer() = mainDialog;
}

CBaseDialog *CBaseDialog::MainDialog()
{
    return mainDialogPointer().data();
}

CBaseDialog::CBaseDialog(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    // A dialog turns a plain Qt::Widget into Qt::Dialog; a page must stay a child.
    if ((flags & Qt::WindowType_Mask) == Qt::Widget)
        setWindowFlags(flags);
    // The count goes from 0 to 1 here for the first dialog, which installs the filter; later ones
    // share it. The application is the filter's parent and deletes it if it is still there at
    // exit.
    if (dialogCount()++ == 0 && qApp) {
        keyFilter() = new GlobalKeyFilter(qApp);
        qApp->installEventFilter(keyFilter());
    }
}

CBaseDialog::~CBaseDialog()
{
    // The QPointer is null if the application has already deleted the filter, which prevents a
    // second delete. Deleting a QObject also takes it off the application's filter list.
    if (--dialogCount() == 0 && keyFilter())
        delete keyFilter().data();
}

void CBaseDialog::done(int result)
{
    // Esc and Enter end a dialog window; a page inside another window stays.
    if (isWindow())
        QDialog::done(result);
}

void CBaseDialog::AnchorControl(int id, int xMove, int yMove, int xSize, int ySize)
{
    AnchorWindow(GetDlgItem(id), xMove, yMove, xSize, ySize);
}

// Call this while the dialog has the size that OnInitDialog records, since resizeEvent measures
// growth from that size. Percentages become fractions: 100 for xMove follows the right edge, 50
// moves by half the growth. A null window is stored too, and resizeEvent skips it.
void CBaseDialog::AnchorWindow(QWidget *window, int xMove, int yMove, int xSize, int ySize)
{
    AnchorItem item;
    item.window = window;
    item.xMove = xMove / 100.0;
    item.yMove = yMove / 100.0;
    item.xSize = xSize / 100.0;
    item.ySize = ySize / 100.0;
    if (window) {
        QRect r = window->geometry();
        // A child of a nested widget has coordinates relative to that widget. They are converted
        // to the dialog's, which requires the dialog to be an ancestor of the nested widget.
        if (window->parentWidget() && window->parentWidget() != this)
            r.moveTopLeft(window->parentWidget()->mapTo(this, r.topLeft()));
        item.left = r.left();
        item.right = r.left() + r.width();
        // Right-to-left places are stored as distances from the right edge, so the same fractions
        // work in both directions. In a dialog 400 wide, a child from 20 to 100 is stored as left
        // 300, right 380.
        if (layoutDirection() == Qt::RightToLeft) {
            item.left = width() - (r.left() + r.width());
            item.right = width() - r.left();
        }
        item.top = r.top();
        item.bottom = r.top() + r.height();
    }
    m_anchors.append(item);
}

void CBaseDialog::RemoveAnchor(QWidget *window)
{
    // Drops all entries for this window, including duplicates. A null argument drops the entries
    // whose window has been destroyed.
    m_anchors.removeIf([window](const AnchorItem &item) { return item.window == window; });
}

bool CBaseDialog::OnInitDialog()
{
    // The minimum is still empty on the first call only if no size was taken before. Later calls
    // leave it alone and just move the baseline for resizing, so children placed anew must be
    // anchored anew.
    if (m_minimum.isEmpty()) {
        m_minimum = size();
        setMinimumSize(m_minimum);
    }
    m_initialClient = size();
    m_initialised = true;
    return true;
}

void CBaseDialog::WinHelp()
{
    // The installed action takes precedence over the browser. Without it, and in a build that does
    // not define the address, the call does nothing.
    if (Actions().openHelp) {
        Actions().openHelp();
        return;
    }
#ifdef ZT_HELP_URL
    OpenInBrowser(QStringLiteral(ZT_HELP_URL));
#endif
}

bool CBaseDialog::OnCommand(int)
{
    return false;
}

void CBaseDialog::PostCommand(int id)
{
    // The queue lets the key handler return before the command runs. With this dialog as context,
    // the call is dropped if the dialog is destroyed first. The result of OnCommand is not used.
    QMetaObject::invokeMethod(
        this, [this, id] { OnCommand(id); }, Qt::QueuedConnection);
}

QWidget *CBaseDialog::GetDlgItem(int id) const
{
    return DialogTemplate::FindControl(this, id);
}

void CBaseDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Before OnInitDialog there is no baseline size to subtract, and the children may not be in
    // place yet.
    if (!m_initialised)
        return;
    const int cx = event->size().width();
    const int dx = cx - m_initialClient.width();
    const int dy = event->size().height() - m_initialClient.height();
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    for (const AnchorItem &item : std::as_const(m_anchors)) {
        // The QPointer is null for a child that was destroyed without RemoveAnchor.
        if (!item.window)
            continue;
        // Always from the first rectangle, so rounding never accumulates.
        const int moveX = int(dx * item.xMove);
        const int moveY = int(dy * item.yMove);
        int left = item.left + moveX;
        int right = item.right + moveX + int(dx * item.xSize);
        const int top = item.top + moveY;
        const int bottom = item.bottom + moveY + int(dy * item.ySize);
        // Turns the stored distances back into real positions. With left 300, right 380 and full
        // xMove, growth from 400 to 500 gives 400 and 480, hence a real left of 20 and right of
        // 100: the child keeps to the left edge.
        if (mirrored) {
            const int physicalLeft = cx - right;
            right = cx - left;
            left = physicalLeft;
        }
        QRect place(left, top, right - left, bottom - top);
        QWidget *parent = item.window->parentWidget();
        if (parent && parent != this)
            place.moveTopLeft(parent->mapFrom(this, place.topLeft()));
        item.window->setGeometry(place);
    }
}

// Three cases count: the main dialog itself, a popup whose direct parent it is, and a page at any
// depth inside its window. A null main dialog gives false, so callers may use the pointer after a
// true result.
bool CBaseDialog::IsMainOrOfMain(const CBaseDialog *mainDialog) const
{
    return mainDialog
        && (this == mainDialog || parentWidget() == mainDialog || window() == mainDialog);
}

bool CBaseDialog::PreTranslateMessage(QWidget *, QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const int key = event->key();
    CBaseDialog *mainDialog = MainDialog();

    if (event->type() == QEvent::KeyRelease) {
        // Alt pressed and released: the keyboard goes to the Menu button.
        if (key == Qt::Key_Alt && !ctrl && IsMainOrOfMain(mainDialog)) {
            if (QWidget *menu = mainDialog->GetDlgItem(IDC_MENU_BUTTON);
                menu && QApplication::focusWidget() != menu)
                menu->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
        return false;
    }
    // Alt alone acts on its release, so its press passes through.
    if (event->type() != QEvent::KeyPress || key == Qt::Key_Alt)
        return false;

    // Ctrl together with Alt goes to the other branch and triggers none of the letter commands.
    if (ctrl && !alt) {
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            if (!IsMainOrOfMain(mainDialog))
                return false;
            // Shift+Tab usually arrives as Key_Backtab, so both forms select the previous tab
            // (-2); plain Ctrl+Tab gives -1, the next one.
            const int n = shift || key == Qt::Key_Backtab ? -2 : -1;
            // A window with tabs of its own (the call window) switches those;
            // the others (pages, popups) switch the main window's.
            if (this == mainDialog || !SelectTab(n, nullptr))
                mainDialog->SelectTab(n, nullptr);
            return true;
        }
        // Works from any dialog of this base, not just those of the main window. A mapped key is
        // consumed even when there is no main dialog to receive the command.
        if (const int command = commandForKey(event)) {
            if (mainDialog)
                mainDialog->PostCommand(command);
            return true;
        }
    } else {
        switch (key) {
        case Qt::Key_F2:
            runAction(Actions().answerRingingCall);
            return true;
        case Qt::Key_F4:
            // Alt+F4 closes the window, as it does everywhere.
            if (alt)
                return false;
            runAction(Actions().hangUpAllCalls);
            return true;
        case Qt::Key_Escape:
            // Escape leaves the Menu button for the page. Consuming it here matters, because an
            // Escape that goes on would reach the normal dialog handling and could end the window.
            if (IsMainOrOfMain(mainDialog)) {
                QWidget *menu = mainDialog->GetDlgItem(IDC_MENU_BUTTON);
                if (menu && QApplication::focusWidget() == menu) {
                    mainDialog->FocusPage();
                    return true;
                }
            }
            return false;
        default:
            break;
        }
    }

    // F10 toggles: it moves the focus to the Menu button, or back to the page if the button
    // already has it.
    if (key == Qt::Key_F10 && !ctrl && IsMainOrOfMain(mainDialog)) {
        QWidget *menu = mainDialog->GetDlgItem(IDC_MENU_BUTTON);
        if (menu && QApplication::focusWidget() != menu)
            menu->setFocus(Qt::ShortcutFocusReason);
        else if (menu)
            mainDialog->FocusPage();
        return true;
    }
    if (key == Qt::Key_F1 && !ctrl && !alt && !shift) {
        WinHelp();
        return true;
    }
    return false;
}
