/*
 * Works out where the program's per-user folders lie, reads install records and creates folders
 * with owner-only rights. The three XDG lookups share one helper that takes an absolute path from
 * the environment or falls back to a folder below home. The system record's path can be replaced
 * through one static string, which the getter consults on each call.
 */
#include "AppFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

namespace zt::platform {

namespace {
// The result has no trailing slash unless it is the root, so callers append "/name" directly.
// XDG_CONFIG_HOME="conf" is relative and gives ~/.config, just as an unset or empty variable does.
QString xdgFolder(const char *variable, const QString &fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
    // The XDG rules ignore relative paths.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + u'/' + fallbackBelowHome);
}

// Returning a reference to the static lets the setter and the getter work on the same string.
// Nothing locks it.
QString &systemRecordOverride()
{
    static QString path;
    return path;
}
} // namespace

QString RoamingAppDataFolder()
{
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString LocalAppDataFolder()
{
    return xdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state"));
}

QString UserDataFolder()
{
    return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString DesktopFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty())
        return QDir::cleanPath(desktop);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/Desktop"));
}

QString UserInstallRecordPath(const QString &productName)
{
    return UserDataFolder() + u'/' + productName + QStringLiteral("/install.conf");
}

QString SystemInstallRecordPath()
{
    if (!systemRecordOverride().isEmpty())
        return systemRecordOverride();
    return QStringLiteral("/etc/zunta-teb/install.conf");
}

void SetSystemInstallRecordPathForTesting(const QString &path)
{
    systemRecordOverride() = path;
}

InstallRecord ReadInstallRecord(const QString &path)
{
    InstallRecord record;
    // A missing path or a folder leaves the record at its defaults: empty folder, no startup
    // value.
    if (!QFileInfo(path).isFile())
        return record;
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return record;
    record.folder = file.value(QStringLiteral("Install/Folder")).toString().trimmed();
    // "/opt/zunta-teb//" becomes "/opt/zunta-teb"; the size check keeps a bare "/" from becoming
    // empty.
    while (record.folder.size() > 1 && record.folder.endsWith(u'/'))
        record.folder.chop(1);
    const QVariant run = file.value(QStringLiteral("Install/RunAtSystemStartup"));
    bool ok = false;
    // A missing key reads as empty text, which fails the conversion and leaves the optional unset,
    // so a stored 0 stays distinct from no entry.
    const int value = run.toString().trimmed().toInt(&ok);
    if (ok)
        record.runAtSystemStartup = value;
    return record;
}

bool MakePrivateFolder(const QString &path)
{
    // An absolute, clean path makes the recursion end: each parent is shorter until the root,
    // which is its own parent.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).path();
    if (parent != clean && !MakePrivateFolder(parent))
        return false;
    // EEXIST is no failure, since another process may have made the folder after the check above.
    // The last isDir() then rejects a plain file of that name.
    if (::mkdir(QFile::encodeName(clean).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return QFileInfo(clean).isDir();
}

} // namespace zt::platform
