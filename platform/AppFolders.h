#pragma once

#include <QString>

#include <optional>

// Where the program keeps its files on this desktop, and the install record
// that tells an installed copy from a portable one.
namespace zt::platform {

// $XDG_CONFIG_HOME (default ~/.config), the roaming application-data folder.
QString RoamingAppDataFolder();
// $XDG_STATE_HOME (default ~/.local/state), the local application-data folder.
QString LocalAppDataFolder();
// $XDG_DATA_HOME (default ~/.local/share).
QString UserDataFolder();
// The user's desktop folder (XDG user dirs), "~/Desktop" when unset.
QString DesktopFolder();

// The install record: a key file "install.conf" written by the installer,
//   [Install]
//   Folder=/opt/zunta-teb
//   RunAtSystemStartup=0
// per user in $XDG_DATA_HOME/<product>/, system-wide in /etc/zunta-teb/.
struct InstallRecord
{
    QString folder;                         // empty when missing
    std::optional<int> runAtSystemStartup;  // missing or unreadable: none
};
QString UserInstallRecordPath(const QString &productName);
QString SystemInstallRecordPath();
// For tests: another system-wide record (empty restores the default).
void SetSystemInstallRecordPathForTesting(const QString &path);
InstallRecord ReadInstallRecord(const QString &path);

// Makes `path` and its missing parents; the folders it creates are readable
// and writable by the owner only (0700). True when the folder exists.
bool MakePrivateFolder(const QString &path);

} // namespace zt::platform
