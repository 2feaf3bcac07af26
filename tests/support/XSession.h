#pragma once

#include <functional>
#include <optional>

#include <QImage>
#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QStringList>

struct xcb_connection_t;

namespace zt::test {

// A private X display for one test: Xvfb on a display number it picks itself
// (-displayfd), the openbox window manager and a trayer notification area
// along the bottom edge (or another one). Everything it started is stopped by the destructor
// and dies with the test process if that ends first. The window state is read
// back from the X server itself (the window manager's EWMH properties), the way
// a user's desktop sees it.
class XSession final
{
public:
    struct Options
    {
        int dpi = 96;
        bool windowManager = true;
        bool tray = true;
        QString trayEdge = QStringLiteral("bottom"); // or top, left, right
        int width = 1280;
        int height = 800;
        // Two or more: the screen is split into these monitors (the first is
        // the primary one) and spans them all; width and height are then theirs.
        QList<QRect> monitors;
    };

    // A top-level window as the window manager holds it.
    struct Window
    {
        quint32 id = 0;
        QString title;
        qint64 pid = 0;
        bool viewable = false; // mapped and shown
        bool iconic = false;   // minimised
        QRect client;          // the window's own area, root coordinates
        QMargins frame;        // the window manager's frame around it
        QRect outer() const { return client.marginsAdded(frame); }
    };

    XSession();
    explicit XSession(const Options &options);
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    bool ok() const { return m_connection != nullptr && m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString display() const { return m_display; }
    int dpi() const { return m_options.dpi; }
    // What a program started on this display needs in its environment.
    QStringList environment() const;

    // Managed top-level windows (the window manager's client list), of one
    // process when pid is not 0; read anew on every call.
    QList<Window> windows(qint64 pid = 0) const;
    // The first managed window with exactly this title.
    std::optional<Window> window(const QString &title, qint64 pid = 0) const;
    // Waits (events of this thread keep running) until a managed window with
    // this title exists and fulfils the condition.
    std::optional<Window> waitForWindow(const QString &title, qint64 pid,
                                        const std::function<bool(const Window &)> &condition, int timeoutMs);
    // The window the window manager holds as the active one (0 for none).
    quint32 activeWindow() const;
    // The managed windows from the bottom of the stack to its top.
    QList<quint32> stacking() const;
    // The work area the window manager leaves free of panels.
    QRect workArea() const;
    QRect screen() const { return QRect(0, 0, m_options.width, m_options.height); }
    // A notification area is running (the tray selection has an owner).
    bool trayAvailable() const;
    // The screen's pixels in that rectangle, as the user sees them.
    QImage grab(const QRect &rect) const;
    bool saveScreenshot(const QString &file) const;

    // Input as from a keyboard and mouse (XTEST, through xdotool).
    // wait: until the window is the active one.
    bool activate(quint32 window, bool wait = true);
    bool key(const QString &keys);
    // The keys to a window once it has become and stayed the active one.
    bool keyTo(quint32 window, const QString &keys);
    bool click(const QPoint &rootPoint);
    bool mouseMove(const QPoint &rootPoint);
    // Minimised as by the frame's minimise button.
    bool minimize(quint32 window);
    // The icon a process shows in the notification area, root coordinates.
    std::optional<QRect> trayIcon(qint64 pid) const;
    // The pointer's cursor as the X server draws it now (XFixes), its hot
    // spot as the image's offset; null when it cannot be read.
    QImage cursorImage() const;

private:
    bool startServer();
    bool splitMonitors();
    bool startClient(const QStringList &argv, qint64 &pid);
    bool runTool(const QStringList &argv) const;
    void setXftDpi();
    bool settleKeyboard();
    quint32 atom(const char *name) const;
    QByteArray property(quint32 window, quint32 property, quint32 type) const;
    std::optional<Window> describe(quint32 id) const;

    Options m_options;
    QString m_display;
    QString m_error;
    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    qint64 m_serverPid = 0;
    qint64 m_wmPid = 0;
    qint64 m_trayPid = 0;
};

} // namespace zt::test
