/*
 * Brings up a private X server, an optional window manager and an optional tray panel as child
 * processes, then reads and drives that display for a test. The constructor runs the steps in a
 * fixed order, and the first one that fails leaves its text in m_error and ends the start. State
 * is read over one xcb connection: atom() and property() fetch raw values, describe() turns them
 * into a window record, and the list and wait methods build on that. Input goes through
 * short-lived xdotool runs that find the server by DISPLAY. The three pids are shared between
 * start, polling and the destructor, with 0 meaning no child to stop.
 */
#include "XSession.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "TestSupport.h"

// POSIX leaves the declaration of this variable to the program; spawn() filters it into the
// child's environment.
extern char **environ;

namespace zt::test {

namespace {

// The descriptor on which the server is told to report its display number. spawn() moves the
// pipe's write end here in the child, so the argument does not depend on the numbers pipe2() hands
// out.
constexpr int kDisplayFd = 9;

// fork + exec with the child tied to this process: it gets SIGTERM when the
// test process dies, so a crashed test leaves no X server behind. Everything
// the child touches is prepared before the fork.
qint64 spawn(const QStringList &argv, const QStringList &extraEnv, int keepFd = -1)
{
    // Owns the bytes that argp points at, so it has to stay alive and unchanged until the exec;
    // env below does the same for envp.
    std::vector<QByteArray> args;
    for (const QString &a : argv)
        args.push_back(a.toLocal8Bit());
    std::vector<char *> argp;
    for (QByteArray &a : args)
        argp.push_back(a.data());
    // execvpe() finds the end of both arrays by a null pointer, not by a count.
    argp.push_back(nullptr);

    // Inherited entries that extraEnv sets anew are left out, so no name occurs twice with two
    // values. The prefix keeps its equals sign: "DISPLAY=:5" gives "DISPLAY=", which does not
    // match an entry such as "DISPLAY_MODE=x".
    std::vector<QByteArray> env;
    QStringList overridden;
    for (const QString &e : extraEnv)
        overridden.append(e.section(QLatin1Char('='), 0, 0) + QLatin1Char('='));
    for (char **e = environ; *e; ++e) {
        // The decoded text serves the comparison alone. The original bytes are what the child
        // gets, so an entry that is not valid in the locale passes unchanged.
        const QString entry = QString::fromLocal8Bit(*e);
        bool skip = false;
        for (const QString &o : overridden)
            skip = skip || entry.startsWith(o);
        if (!skip)
            env.push_back(QByteArray(*e));
    }
    for (const QString &e : extraEnv)
        env.push_back(e.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // Taken before the fork, because the child needs it to find out whether its parent is still
    // the same.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    // The parent gets the pid, or 0 when the fork failed. A failed exec is not visible here: the
    // child then ends with 127, and a later alive() finds that out.
    if (pid != 0)
        return pid > 0 ? pid : 0;
    // The signal is armed from this call on. If the parent ended between fork and here, no signal
    // would follow, but the child would already have another parent, which the next check catches.
    // The kernel ties the signal to the thread that forked, so a session has to be made in a
    // thread that outlives it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(127);
    if (keepFd >= 0) {
        // dup2() gives a copy without close-on-exec, which the server needs to inherit it. When
        // the descriptor already has the right number, dup2() would change nothing, so the flag
        // set by pipe2() is cleared by hand.
        if (keepFd != kDisplayFd) {
            dup2(keepFd, kDisplayFd);
        } else {
            fcntl(kDisplayFd, F_SETFD, 0);
        }
    }
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
    }
    // Closes what the test process had open, so that a long-lived server does not hold its files
    // and sockets. With keepFd at -1 the second half of the condition holds for each number, and
    // kDisplayFd is closed too.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != kDisplayFd || keepFd < 0)
            close(fd);
    execvpe(argp[0], argp.data(), envp.data());
    // Reached when the exec failed. _exit() skips the exit handlers and stream buffers copied from
    // the test process, which would otherwise run or be written twice.
    _exit(127);
}

// Reaps the child when it has ended (its pid is then forgotten).
bool alive(qint64 &pid)
{
    int status = 0;
    // With WNOHANG, 0 means the child still runs. Its pid means it has just been reaped and -1
    // that there is nothing to wait for; both forget the pid, since the system may give that
    // number to another process.
    if (pid > 0 && waitpid(static_cast<pid_t>(pid), &status, WNOHANG) == 0)
        return true;
    pid = 0;
    return false;
}

// Returns once the child is reaped and sets pid to 0, so a second call does nothing.
void stop(qint64 &pid)
{
    // kill() takes 0 and negative numbers as process groups, so a child that never started must
    // not get that far.
    if (pid <= 0)
        return;
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    // A loaded machine can take seconds to let a server end cleanly (and
    // remove its socket); SIGKILL only when it never does.
    QDeadlineTimer deadline(15000);
    int status = 0;
    // Looks every 10 ms. An error from waitpid() ends the loop as well as a reaped child does, so
    // a pid that is already gone costs no wait.
    while (waitpid(static_cast<pid_t>(pid), &status, WNOHANG) == 0) {
        if (deadline.hasExpired()) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            // This wait may block, since SIGKILL cannot be caught or ignored; it keeps the child
            // from staying behind as a zombie.
            waitpid(static_cast<pid_t>(pid), &status, 0);
            break;
        }
        QThread::msleep(10);
    }
    pid = 0;
}

} // namespace

XSession::XSession() : XSession(Options{}) {}

// A failed step returns instead of throwing. The object is then complete, so its destructor still
// runs and stops whatever had been started; callers learn of the failure through ok() and error().
XSession::XSession(const Options &options) : m_options(options)
{
    QRect all;
    for (const QRect &m : m_options.monitors)
        all |= m;
    // QRect::right() is x + width - 1, hence the + 1. Monitors of 1280x800 at 0,0 and 1024x768 at
    // 1280,0 give right 2303 and bottom 799, so the screen is 2304x800. With fewer than two
    // monitors the given width and height stay.
    if (m_options.monitors.size() > 1) {
        m_options.width = all.right() + 1;
        m_options.height = all.bottom() + 1;
    }
    if (!startServer())
        return;
    // The density and the monitors are set before the first client starts, so the window manager
    // and the panel find the final values when they connect.
    setXftDpi();
    if (m_options.monitors.size() > 1 && !splitMonitors())
        return;
    if (m_options.windowManager) {
        if (!startClient({QStringLiteral("openbox"), QStringLiteral("--sm-disable")}, m_wmPid))
            return;
        // openbox announces itself early; the work area comes once it manages
        // windows (a panel mapped before that is never managed).
        const quint32 check = atom("_NET_SUPPORTING_WM_CHECK");
        const quint32 area = atom("_NET_WORKAREA");
        if (!waitFor(
                [&] {
                    // alive() also notices a window manager that has ended. Its pid is then 0, the
                    // condition stays false, and the timeout leads to the error below.
                    return alive(m_wmPid) && !property(m_root, check, XCB_ATOM_WINDOW).isEmpty()
                           && !property(m_root, area, XCB_ATOM_CARDINAL).isEmpty();
                },
                15000)) {
            m_error = QStringLiteral("openbox did not take over the display");
            return;
        }
    }
    if (m_options.windowManager && !settleKeyboard()) {
        m_error = QStringLiteral("the window manager did not take its keys back after the first key");
        return;
    }
    if (m_options.tray) {
        // A panel along one edge that reserves its strip of the screen,
        // as a desktop's panel does.
        if (!startClient({QStringLiteral("trayer"), QStringLiteral("--edge"), m_options.trayEdge,
                          QStringLiteral("--align"), QStringLiteral("right"), QStringLiteral("--widthtype"),
                          QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24"),
                          QStringLiteral("--SetDockType"), QStringLiteral("true"), QStringLiteral("--SetPartialStrut"),
                          QStringLiteral("true"), QStringLiteral("--expand"), QStringLiteral("true")},
                         m_trayPid))
            return;
        if (!waitFor([&] { return alive(m_trayPid) && trayAvailable(); }, 15000)) {
            m_error = QStringLiteral("trayer did not open a notification area");
            return;
        }
        // A panel at the top or bottom lowers the work area's height, one at the left or right its
        // width, so either counts: a strip of 24 pixels leaves 776 of 800. Without a window
        // manager workArea() gives the whole screen and this wait could not succeed.
        if (m_options.windowManager
            && !waitFor([&] { return workArea().height() < m_options.height || workArea().width() < m_options.width; },
                        15000)) {
            // The titles in the error text show whether the panel was managed at all or was
            // managed without its strip being kept free.
            QStringList seen;
            for (const Window &w : windows())
                seen.append(w.title);
            m_error = QStringLiteral("the window manager left no room for the panel (managed: %1)")
                          .arg(seen.join(QStringLiteral(", ")));
            return;
        }
    }
}

XSession::~XSession()
{
    // The clients and this connection go before the server; the other way round they would end on
    // a lost connection instead of on their own SIGTERM.
    stop(m_trayPid);
    stop(m_wmPid);
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
    stop(m_serverPid);
}

// On success m_display, m_connection and m_root are set together. On failure m_error is set, and a
// server that did start stays in m_serverPid for the destructor.
bool XSession::startServer()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("no pipe");
        return false;
    }
    // Gives for example "1280x800x24". The depth of 24 is what grab() builds its pixel layout on.
    const QString screen = QStringLiteral("%1x%2x24").arg(m_options.width).arg(m_options.height);
    m_serverPid = spawn({QStringLiteral("Xvfb"), QStringLiteral("-displayfd"), QString::number(kDisplayFd),
                         QStringLiteral("-screen"), QStringLiteral("0"), screen, QStringLiteral("-dpi"),
                         QString::number(m_options.dpi), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                         QStringLiteral("-noreset")},
                        {}, fds[1]);
    // The parent's copy of the write end has to go now: read() reports the end of the pipe when no
    // copy is left open, and that is how a server that dies early ends the loop below before the
    // deadline.
    close(fds[1]);
    if (m_serverPid == 0) {
        close(fds[0]);
        m_error = QStringLiteral("Xvfb could not be started");
        return false;
    }
    // Xvfb writes the display number it took once it accepts connections.
    QByteArray number;
    QDeadlineTimer deadline(20000);
    // The number may arrive in pieces, so the newline marks it as complete: "12" followed by "3\n"
    // must not be taken for display 12. Polling in steps of 100 ms lets the deadline be checked
    // while nothing arrives.
    while (!number.endsWith('\n') && !deadline.hasExpired()) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        number.append(buf, n);
    }
    close(fds[0]);
    if (!number.endsWith('\n')) {
        m_error = QStringLiteral("Xvfb gave no display number");
        return false;
    }
    // The newline is trimmed, so "7\n" becomes ":7".
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    m_connection = xcb_connect(m_display.toLatin1().constData(), nullptr);
    // xcb_connect() reports failure through an error state in the object it returns, and that
    // object still has to be released with xcb_disconnect(). Resetting the pointer then makes ok()
    // false and lets the reading methods return empty values.
    if (!m_connection || xcb_connection_has_error(m_connection)) {
        if (m_connection)
            xcb_disconnect(m_connection);
        m_connection = nullptr;
        m_error = QStringLiteral("cannot connect to %1").arg(m_display);
        return false;
    }
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    return true;
}

bool XSession::splitMonitors()
{
    // The monitors as RandR 1.5 lists them, the way a desktop with several
    // monitors on one screen shows them to its programs. The first takes the
    // screen's output and is the primary monitor.
    for (qsizetype i = 0; i < m_options.monitors.size(); ++i) {
        const QRect &m = m_options.monitors[i];
        // The form is width/mm x height/mm + x + y. The millimetres are pixels * 25.4 / dpi in
        // whole numbers: 1280x800 at 96 dpi gives 325120 / 960 = 338 and 203200 / 960 = 211, so
        // "1280/338x800/211+0+0".
        const QString geometry = QStringLiteral("%1/%2x%3/%4+%5+%6")
                                     .arg(m.width()).arg(m.width() * 254 / (m_options.dpi * 10))
                                     .arg(m.height()).arg(m.height() * 254 / (m_options.dpi * 10))
                                     .arg(m.x()).arg(m.y());
        // The star makes a monitor the primary one for xrandr, so the names passed are "*M0", "M1"
        // and so on.
        const QString name = (i == 0 ? QStringLiteral("*") : QString()) + QStringLiteral("M%1").arg(i);
        if (!runTool({QStringLiteral("xrandr"), QStringLiteral("--setmonitor"), name, geometry,
                      i == 0 ? QStringLiteral("screen") : QStringLiteral("none")})) {
            m_error = QStringLiteral("xrandr could not set monitor %1").arg(name);
            return false;
        }
    }
    return true;
}

bool XSession::startClient(const QStringList &argv, qint64 &pid)
{
    // A pid other than 0 means that the fork worked, not that the program was found. The callers
    // therefore wait for a sign of life from the client before they go on.
    pid = spawn(argv, environment());
    if (pid == 0)
        m_error = argv.first() + QStringLiteral(" could not be started");
    return pid != 0;
}

QStringList XSession::environment() const
{
    // The variables set to nothing have to be listed: naming them is what makes spawn() drop the
    // machine's own entries.
    return {QStringLiteral("DISPLAY=") + m_display, QStringLiteral("QT_QPA_PLATFORM=xcb"),
            // No desktop-specific Qt theme or scale from the machine.
            QStringLiteral("QT_QPA_PLATFORMTHEME="), QStringLiteral("QT_SCALE_FACTOR="),
            QStringLiteral("QT_SCREEN_SCALE_FACTORS="), QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR=")};
}

bool XSession::settleKeyboard()
{
    // The first synthetic key of a new server switches the core keyboard to
    // the XTEST device; the window manager then gives up its key grabs and
    // takes them again. A test's first key (Alt+F4) could fall in between and
    // reach the focused window instead: spend that switch on a key nobody
    // binds, before any test runs.
    if (!runTool({QStringLiteral("xdotool"), QStringLiteral("key"), QStringLiteral("shift")}))
        return false;
    // Then wait until the window manager has handled every event up to now:
    // it answers a frame-extents request in turn, after the switch.
    const quint32 window = xcb_generate_id(m_connection);
    // Stays unmapped and serves as the place where the answer is written; EWMH lets a client ask
    // for frame extents before its window is shown.
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    // The struct has exactly the 32 bytes that xcb_send_event() sends; the data part stays zero.
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window;
    request.type = atom("_NET_REQUEST_FRAME_EXTENTS");
    const quint32 extents = atom("_NET_FRAME_EXTENTS");
    // Asked again every half second: on a busy machine one request could go
    // before the window manager listens for it, and it answers each one.
    QElapsedTimer asked;
    const bool answered = waitFor(
        [&] {
            // The timer is invalid until its first start, so the first round sends at once and
            // later rounds send again after 500 ms.
            if (!asked.isValid() || asked.elapsed() >= 500) {
                // EWMH requests go to the root window with these two masks, which is how they
                // reach the client that manages windows.
                xcb_send_event(m_connection, 0, m_root,
                               XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                               reinterpret_cast<const char *>(&request));
                xcb_flush(m_connection);
                asked.start();
            }
            return alive(m_wmPid) && !property(window, extents, XCB_ATOM_CARDINAL).isEmpty();
        },
        30000);
    xcb_destroy_window(m_connection, window);
    xcb_flush(m_connection);
    return answered;
}

void XSession::setXftDpi()
{
    // What a desktop tells its programs about the screen's density.
    const QByteArray resources = "Xft.dpi:\t" + QByteArray::number(m_options.dpi) + '\n';
    // Replaces the whole resource string with one line such as "Xft.dpi:", a tab and "96". Format
    // 8 means the size is counted in bytes.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                        resources.size(), resources.constData());
    xcb_flush(m_connection);
}

quint32 XSession::atom(const char *name) const
{
    // 0 is no valid atom, and property() answers it with an empty value, so a lost connection
    // looks like a missing property to the callers.
    if (!m_connection)
        return 0;
    // The 0 asks the server to create an unknown name. An atom can thus be fetched once and polled
    // before the window manager has used it.
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const quint32 a = r ? r->atom : 0;
    // xcb replies are allocated with malloc() and belong to the caller; free() accepts the null of
    // a failed request.
    std::free(r);
    return a;
}

QByteArray XSession::property(quint32 window, quint32 prop, quint32 type) const
{
    if (!m_connection || !prop)
        return {};
    // The length is counted in units of four bytes, so 1 << 20 reads up to 4 MiB at once. When the
    // property exists with another type than the one asked for, the reply carries no value and the
    // result is empty.
    xcb_get_property_reply_t *r = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, prop, type, 0, 1 << 20), nullptr);
    QByteArray out;
    // The value's length comes in bytes, whatever the format.
    if (r && r->type != XCB_NONE)
        out = QByteArray(static_cast<const char *>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    std::free(r);
    return out;
}

// Takes several round trips, during which the window may disappear. Missing attributes or geometry
// therefore give nullopt, while a missing title, pid or frame leaves that field at its default.
std::optional<XSession::Window> XSession::describe(quint32 id) const
{
    Window w;
    w.id = id;
    QByteArray name = property(id, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
    if (name.isEmpty())
        name = property(id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    w.title = QString::fromUtf8(name);
    const QByteArray pid = property(id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    if (pid.size() >= 4)
        w.pid = *reinterpret_cast<const quint32 *>(pid.constData());

    xcb_get_window_attributes_reply_t *attrs =
        xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, id), nullptr);
    if (!attrs)
        return std::nullopt;
    // Viewable means that the window and all its ancestors are mapped; a mapped window inside an
    // unmapped frame does not count.
    w.viewable = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attrs);
    const QByteArray state = property(id, atom("WM_STATE"), atom("WM_STATE"));
    // The first item of WM_STATE is the state, where ICCCM gives 3 to the iconic one.
    w.iconic = state.size() >= 4 && *reinterpret_cast<const quint32 *>(state.constData()) == 3;

    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, id), nullptr);
    if (!g)
        return std::nullopt;
    // The position in the geometry reply is relative to the parent, which may be the window
    // manager's frame. The origin is therefore translated to the root, and only the size comes
    // from the geometry.
    xcb_translate_coordinates_reply_t *t = xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, id, m_root, 0, 0), nullptr);
    if (t)
        w.client = QRect(t->dst_x, t->dst_y, g->width, g->height);
    std::free(g);
    std::free(t);
    const QByteArray extents = property(id, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    if (extents.size() >= 16) {
        const auto *e = reinterpret_cast<const quint32 *>(extents.constData());
        // The property lists left, right, top, bottom, while QMargins takes left, top, right,
        // bottom. Values 1, 1, 20, 5 become left 1, top 20, right 1, bottom 5.
        w.frame = QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3]));
    }
    return w;
}

QList<XSession::Window> XSession::windows(qint64 pid) const
{
    QList<Window> out;
    const QByteArray list = property(m_root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    const auto *ids = reinterpret_cast<const quint32 *>(list.constData());
    // Ids take four bytes each, and a missing list gives no rounds. A window that has gone since
    // the list was read is skipped.
    for (qsizetype i = 0; i < list.size() / 4; ++i) {
        const std::optional<Window> w = describe(ids[i]);
        if (w && (pid == 0 || w->pid == pid))
            out.append(*w);
    }
    return out;
}

std::optional<XSession::Window> XSession::window(const QString &title, qint64 pid) const
{
    for (const Window &w : windows(pid))
        if (w.title == title)
            return w;
    return std::nullopt;
}

std::optional<XSession::Window> XSession::waitForWindow(const QString &title, qint64 pid,
                                                        const std::function<bool(const Window &)> &condition,
                                                        int timeoutMs)
{
    std::optional<Window> found;
    waitFor(
        [&] {
            found = window(title, pid);
            return found && (!condition || condition(*found));
        },
        timeoutMs);
    // After a timeout found may still hold a window that the condition refused. The condition is
    // called once more here, so it must bear repeated calls.
    if (found && condition && !condition(*found))
        return std::nullopt;
    return found;
}

quint32 XSession::activeWindow() const
{
    const QByteArray active = property(m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    return active.size() >= 4 ? *reinterpret_cast<const quint32 *>(active.constData()) : 0;
}

QList<quint32> XSession::stacking() const
{
    const QByteArray list = property(m_root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    const auto *ids = reinterpret_cast<const quint32 *>(list.constData());
    return QList<quint32>(ids, ids + list.size() / 4);
}

QRect XSession::workArea() const
{
    const QByteArray area = property(m_root, atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL);
    // Without a window manager nobody sets the property, and the whole screen counts as free.
    if (area.size() < 16)
        return screen();
    // The property holds four values for each desktop: x, y, width and height. These are the first
    // desktop's.
    const auto *a = reinterpret_cast<const quint32 *>(area.constData());
    return QRect(int(a[0]), int(a[1]), int(a[2]), int(a[3]));
}

bool XSession::trayAvailable() const
{
    if (!m_connection)
        return false;
    xcb_get_selection_owner_reply_t *r = xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, atom("_NET_SYSTEM_TRAY_S0")), nullptr);
    const bool owned = r && r->owner != XCB_NONE;
    std::free(r);
    return owned;
}

QImage XSession::grab(const QRect &rect) const
{
    // The server refuses an area that reaches outside the screen, so it is cut first. The image
    // can then be smaller than rect, with its origin at the corner of the cut area.
    const QRect r = rect.intersected(screen());
    if (!m_connection || r.isEmpty())
        return {};
    xcb_get_image_reply_t *img = xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(r.x()), int16_t(r.y()),
                      uint16_t(r.width()), uint16_t(r.height()), ~0u),
        nullptr);
    if (!img)
        return {};
    // Depth 24 in 32-bit pixels, as Xvfb keeps its screen.
    const QImage view(xcb_get_image_data(img), r.width(), r.height(), r.width() * 4, QImage::Format_RGB32);
    // The view borrows the reply's memory, so the pixels must be copied before the reply is freed.
    QImage copy = view.copy();
    std::free(img);
    return copy;
}

bool XSession::saveScreenshot(const QString &file) const
{
    return grab(screen()).save(file, "PNG");
}

bool XSession::runTool(const QStringList &argv) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    p.setProcessEnvironment(env);
    p.start(argv.first(), argv.mid(1));
    // A tool that cannot be started, crashes, returns an error or takes longer than 10 seconds
    // gives false. One still running is killed when the QProcess is destroyed.
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool XSession::activate(quint32 window, bool wait)
{
    QStringList argv{QStringLiteral("xdotool"), QStringLiteral("windowactivate")};
    if (wait)
        argv << QStringLiteral("--sync");
    return runTool(argv << QString::number(window));
}

bool XSession::key(const QString &keys)
{
    QStringList argv{QStringLiteral("xdotool"), QStringLiteral("key"), QStringLiteral("--delay"),
                     QStringLiteral("30")};
    // Spaces separate strokes that follow one another: "alt+F4 Return" becomes two arguments, sent
    // 30 ms apart.
    argv += keys.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return runTool(argv);
}

bool XSession::keyTo(quint32 window, const QString &keys)
{
    // A program may bring another of its windows forward while its state
    // still changes (the call window comes forward at each of a call's status
    // lines): the window is activated again until it stays the active one
    // for a moment, and the keys go to it then.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Does not wait inside the tool, because the next step watches the active window itself
        // with a shorter limit.
        if (!activate(window, false))
            return false;
        if (!waitFor([&] { return activeWindow() == window; }, 5000))
            continue;
        // Here a wait that fails is the good outcome: for 300 ms no other window became active. If
        // one did, the next of the five attempts activates the window again.
        if (!waitFor([&] { return activeWindow() != window; }, 300))
            return key(keys);
    }
    return false;
}

bool XSession::click(const QPoint &rootPoint)
{
    return runTool({QStringLiteral("xdotool"), QStringLiteral("mousemove"), QStringLiteral("--sync"),
                    QString::number(rootPoint.x()), QString::number(rootPoint.y()), QStringLiteral("click"),
                    QStringLiteral("1")});
}

bool XSession::mouseMove(const QPoint &rootPoint)
{
    return runTool({QStringLiteral("xdotool"), QStringLiteral("mousemove"), QStringLiteral("--sync"),
                    QString::number(rootPoint.x()), QString::number(rootPoint.y())});
}

bool XSession::minimize(quint32 window)
{
    return runTool({QStringLiteral("xdotool"), QStringLiteral("windowminimize"), QStringLiteral("--sync"),
                    QString::number(window)});
}

std::optional<QRect> XSession::trayIcon(qint64 pid) const
{
    if (!m_connection)
        return std::nullopt;
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, atom("_NET_SYSTEM_TRAY_S0")), nullptr);
    // The owner tells whether a tray runs at all. The search itself starts at the root and goes
    // down level by level, and the first match ends it.
    const quint32 tray = owner ? owner->owner : 0;
    std::free(owner);
    if (!tray)
        return std::nullopt;
    // The tray embeds each icon window somewhere below its own top-level.
    QList<quint32> pending{m_root};
    while (!pending.isEmpty()) {
        const quint32 id = pending.takeFirst();
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, id), nullptr);
        if (!tree)
            continue;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            pending.append(children[i]);
        std::free(tree);
        if (id == m_root)
            continue;
        // Having this property marks a window as an embeddable icon; its content is not looked at.
        const QByteArray embed = property(id, atom("_XEMBED_INFO"), atom("_XEMBED_INFO"));
        if (embed.isEmpty())
            continue;
        const std::optional<Window> w = describe(id);
        if (w && w->viewable && w->pid == pid && !w->client.isEmpty())
            return w->client;
    }
    return std::nullopt;
}

QImage XSession::cursorImage() const
{
    if (!m_connection)
        return {};
    // XFixes expects a client to announce its version before it sends other requests. The reply is
    // fetched to complete the exchange and then dropped.
    xcb_xfixes_query_version_reply_t *v = xcb_xfixes_query_version_reply(
        m_connection, xcb_xfixes_query_version(m_connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr);
    std::free(v);
    xcb_xfixes_get_cursor_image_reply_t *r =
        xcb_xfixes_get_cursor_image_reply(m_connection, xcb_xfixes_get_cursor_image(m_connection), nullptr);
    if (!r)
        return {};
    QImage image(r->width, r->height, QImage::Format_ARGB32);
    const uint32_t *pixels = xcb_xfixes_get_cursor_image_cursor_image(r);
    for (int y = 0; y < r->height; ++y)
        for (int x = 0; x < r->width; ++x)
            image.setPixel(x, y, pixels[y * r->width + x]);
    image.setOffset(QPoint(r->xhot, r->yhot)); // the hot spot
    std::free(r);
    return image;
}

} // namespace zt::test
