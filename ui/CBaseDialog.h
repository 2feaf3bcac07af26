#pragma once

#include <functional>

#include <QDialog>
#include <QList>
#include <QPointer>

class QKeyEvent;
class QTabBar;

// One child that follows the dialog's size changes: its first rectangle (in
// the dialog's client coordinates, mirrored in a right-to-left dialog) and the
// fractions of the width and height change by which it moves and grows.
struct AnchorItem
{
    QPointer<QWidget> window;
    double xMove = 0;
    double yMove = 0;
    double xSize = 0;
    double ySize = 0;
    int left = 0;
    int top = 0;
    int right = 0; // exclusive
    int bottom = 0; // exclusive
};

// Base of the program's resizable windows: anchored layout computed from the
// first rectangles, a minimum size equal to the size at first initialisation,
// and the program-wide keyboard shortcuts, which act on the main window.
class CBaseDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CBaseDialog)

public:
    // What the shortcuts and the help key do outside any window. Whoever owns
    // the calls (the main window) fills these in; an empty one does nothing.
    struct GlobalActions
    {
        std::function<void()> answerRingingCall; // F2
        std::function<void()> hangUpAllCalls; // F4 without Alt
        std::function<void()> openHelp; // F1; when empty, the help page in the browser
    };
    static GlobalActions &Actions();

    // The main window, which the shortcuts act on (kept until it is destroyed).
    static void SetMainDialog(CBaseDialog *mainDialog);
    static CBaseDialog *MainDialog();

    // Identifiers of the commands the shortcuts post to the main window.
    enum Command : int {
        ID_EDIT_ACCOUNT = 40100, // Ctrl+M
        ID_EDIT_LOCAL_ACCOUNT = 32808, // Ctrl+L
        ID_SETTINGS = 32789, // Ctrl+P
        ID_SHORTCUTS = 32798, // Ctrl+S
        ID_EXIT = 32784, // Ctrl+Q
        ID_MUTE_MICROPHONE = 32802, // Ctrl+I and Ctrl with the key left of 1
        ID_MUTE_SPEAKER = 32803, // Ctrl+O
        ID_WEBSITE = 32791, // Ctrl+W
    };
    // The main window's Menu button.
    static constexpr int IDC_MENU_BUTTON = 1001;

    // Qt::Widget makes a child window without a frame (a page of another
    // window); anything else a window of its own.
    explicit CBaseDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::Dialog);
    ~CBaseDialog() override;

    // Hooks: move the keyboard focus to the window's main content; select tab
    // n (n >= 0), the next (-1) or the previous (-2) one, wrapping around, and
    // tell whether the selection changed.
    virtual void FocusPage() = 0;
    virtual bool SelectTab(int n, QTabBar *tabs = nullptr) = 0;

    // Registers a child (by identifier or directly) with the percentages of
    // the width and height changes by which it moves and grows.
    void AnchorControl(int id, int xMove, int yMove, int xSize, int ySize);
    void AnchorWindow(QWidget *window, int xMove, int yMove, int xSize, int ySize);
    // Forgets a child's anchor (a control that is destroyed and made again).
    void RemoveAnchor(QWidget *window);
    const QList<AnchorItem> &Anchors() const { return m_anchors; }

    // Takes the initial client size (each time) and the minimum size (the
    // first time). A derived window calls it once its controls are placed.
    virtual bool OnInitDialog();

    // Opens the help page (F1): the build's help address in the browser.
    virtual void WinHelp();

    // A command posted by a shortcut (or the menu); true when handled.
    virtual bool OnCommand(int id);
    // Queues a command for this window, as a posted command message.
    void PostCommand(int id);

    // Key presses and releases for this window and its controls, before the
    // control with the focus sees them; true consumes the key. Called for each
    // widget the key travels through, so an override acts only when it
    // consumes.
    virtual bool PreTranslateMessage(QWidget *target, QKeyEvent *event);

    QWidget *GetDlgItem(int id) const;
    QSize InitialClientSize() const { return m_initialClient; }

    // Ends a dialog window; does nothing for a page (a child window), which
    // Esc or Enter would otherwise hide from its tab.
    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool IsMainOrOfMain(const CBaseDialog *mainDialog) const;

    QList<AnchorItem> m_anchors;
    QSize m_initialClient;
    QSize m_minimum;
    bool m_initialised = false;
};
