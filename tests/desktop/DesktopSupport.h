#pragma once

// The desktop tests' helpers: the test's own X display with its window
// manager and notification area, and the real program started on it.

#include <cstdlib>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/AppTestSupport.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"
#include "support/XSession.h"

namespace zt::test {

// The display this test process runs on (made by the desktop tests' main).
XSession &desktop();

// A widget's area in screen pixels (the display's, not Qt's scaled ones).
inline QRect screenRect(const QWidget *w)
{
    const qreal ratio = w->devicePixelRatioF();
    const QPoint topLeft = w->mapToGlobal(QPoint(0, 0));
    return QRect(QPoint(qRound(topLeft.x() * ratio), qRound(topLeft.y() * ratio)),
                 QSize(qRound(w->width() * ratio), qRound(w->height() * ratio)));
}

// How many pixels of two equally sized images differ; -1 when the sizes do.
inline int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// Waits until a window of this process with this title is shown and placed
// where the window manager keeps it (a program may move its window once the
// frame is known), and Qt knows the place.
inline bool settled(const QWidget *window, const QString &title)
{
    QPoint last(-1, -1);
    QElapsedTimer since;
    since.start();
    return waitFor(
        [&] {
            const auto w = desktop().window(title, QCoreApplication::applicationPid());
            const QPoint at = w && w->viewable ? w->client.topLeft() : QPoint(-1, -1);
            const bool known = w && (at - screenRect(window).topLeft()).manhattanLength() <= 2;
            if (!known || at != last)
                since.restart();
            last = at;
            return since.elapsed() >= 300;
        },
        10000);
}

// Sum of the channel differences of two colours.
inline int colourDistance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Screenshots go where ZT_TEST_SCREENSHOTS names, for a person to look at.
inline void keepScreenshot(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("ZT_TEST_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    image.save(QStringLiteral("%1/%2-%3dpi.png").arg(dir, name).arg(desktop().dpi()));
}

// The built program in a private home, on the test's display, as a real process.
class Program final
{
public:
    // On the test's display, or on another one the test made.
    explicit Program(const TempHome &home, XSession *session = nullptr)
        : m_session(session ? session : &desktop()), m_path(copyProgram(QStringLiteral(ZT_PROGRAM_PATH), home.file(QStringLiteral("bin")))),
          m_ini(home.file(QStringLiteral("bin/zunta-teb.ini")))
    {
    }
    ~Program()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    QString path() const { return m_path; }
    QString iniPath() const { return m_ini; }

    // The ini file as the program reads it: lines of "key=value" under [Settings].
    void writeSettings(const QStringList &lines) const
    {
        const QString text = QStringLiteral("[Settings]\r\n") + lines.join(QStringLiteral("\r\n"))
                             + QStringLiteral("\r\n");
        QFile f(m_ini);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(QByteArray("\xFF\xFE")
                    + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
    }
    // One value of the [Settings] section as the program saved it; empty when missing.
    QString setting(const QString &key) const
    {
        const QByteArray raw = readFile(m_ini);
        if (raw.size() < 2)
            return {};
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.constData() + 2),
                                                (raw.size() - 2) / 2);
        bool inSettings = false;
        for (const QString &line : text.split(QStringLiteral("\r\n"))) {
            if (line.startsWith(QLatin1Char('[')))
                inSettings = line == QStringLiteral("[Settings]");
            else if (inSettings && line.startsWith(key + QLatin1Char('=')))
                return line.mid(key.size() + 1);
        }
        return {};
    }

    // Starts the program and waits until its main window is shown.
    std::optional<XSession::Window> start(const QStringList &args = {}, bool expectWindow = true)
    {
        m_process = startProcess(m_path, args, (*m_session).environment());
        if (!m_process->waitForStarted(10000))
            return std::nullopt;
        if (!expectWindow)
            return XSession::Window{};
        return mainWindow();
    }
    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    QProcess &process() { return *m_process; }

    // The main window once the window manager shows it (framed and mapped).
    std::optional<XSession::Window> mainWindow(int timeoutMs = 20000) const
    {
        return window(QStringLiteral("ZUNTA Teb"), timeoutMs);
    }
    std::optional<XSession::Window> window(const QString &title, int timeoutMs = 20000) const
    {
        return (*m_session).waitForWindow(title, pid(), [](const XSession::Window &w) { return w.viewable; },
                                       timeoutMs);
    }
    // Every shown window of the program, this moment.
    QList<XSession::Window> shownWindows() const
    {
        QList<XSession::Window> out;
        for (const XSession::Window &w : (*m_session).windows(pid()))
            if (w.viewable)
                out.append(w);
        return out;
    }

    // A second start with these arguments, waited for: its exit code, or
    // -1 when it did not end within the time.
    int second(const QStringList &args, int timeoutMs = 30000) const
    {
        auto p = startProcess(m_path, args, (*m_session).environment());
        if (!zt::test::ended(*p, timeoutMs)) {
            p->kill();
            p->waitForFinished(5000);
            return -1;
        }
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }

    bool ended(int timeoutMs = 20000) { return m_process && zt::test::ended(*m_process, timeoutMs); }

private:
    XSession *m_session;
    QString m_path;
    QString m_ini;
    std::unique_ptr<QProcess> m_process;
};

// A call from sip:200@127.0.0.1 to the program on its port, which waits for
// the answer and then for the program's BYE.
inline bool startCallFrom200(SippPeer &caller, quint16 programPort)
{
    return caller.run(QStringLiteral("uac_answered_until_bye.xml"), freeUdpPort(), programPort,
                      {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("200"),
                       QStringLiteral("-key"), QStringLiteral("extra"), QStringLiteral("X-Test: 1")});
}

} // namespace zt::test
