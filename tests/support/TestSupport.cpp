#include "TestSupport.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QThread>
#include <QUdpSocket>

namespace zt::test {

namespace {
const char *const kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME",
                             "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
}

TempHome::TempHome()
{
    const QString base = m_dir.path();
    const QString sub[] = {QString(), QStringLiteral("/.config"), QStringLiteral("/.local/state"),
                           QStringLiteral("/.local/share"), QStringLiteral("/.cache"),
                           QStringLiteral("/runtime")};
    for (size_t i = 0; i < std::size(kVars); ++i) {
        m_saved.insert(kVars[i], qEnvironmentVariableIsSet(kVars[i])
                                     ? std::optional<QByteArray>(qgetenv(kVars[i]))
                                     : std::nullopt);
        const QString dir = base + sub[i];
        QDir().mkpath(dir);
        qputenv(kVars[i], QFile::encodeName(dir));
    }
    QFile::setPermissions(base + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TempHome::~TempHome()
{
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
}

QString TempHome::file(const QString &relative) const
{
    return m_dir.filePath(relative);
}

QString TempHome::write(const QString &relative, const QByteArray &bytes) const
{
    const QString path = file(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

quint16 freeUdpPort()
{
    QUdpSocket s;
    if (!s.bind(QHostAddress::LocalHost, 0))
        return 0;
    return s.localPort();
}

quint16 freeTcpPort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

bool waitFor(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

int fileMode(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

QString sippProgram() { return QStringLiteral(ZT_SIPP); }
QString pjsuaPeerProgram() { return QStringLiteral(ZT_PJSUA_PEER); }
QString kamailioProgram() { return QStringLiteral(ZT_KAMAILIO); }
QString sippScenario(const QString &name) { return QStringLiteral(ZT_SIPP_SCENARIOS "/") + name; }
QString testDataFile(const QString &name) { return QStringLiteral(ZT_TEST_DATA_DIR "/") + name; }

} // namespace zt::test
