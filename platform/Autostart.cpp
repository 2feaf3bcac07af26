#include "Autostart.h"

#include "platform/AppFolders.h"

#include <QFile>
#include <QSaveFile>

namespace zt::platform {

namespace {
// A program path as one argument of a desktop entry's Exec key: inside double
// quotes, with the characters the entry format and its quoting treat specially
// escaped, so no path can add arguments or field codes.
QString quotedExecArgument(const QString &path)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : path) {
        switch (c.unicode()) {
        case u'"':
        case u'`':
        case u'$':
            // The quoting's backslash, itself escaped for the key file.
            out += QStringLiteral("\\\\");
            out += c;
            break;
        case u'\\':
            // Quoted-argument escape, then the key file's own escape.
            out += QStringLiteral("\\\\\\\\");
            break;
        case u'%':
            out += QStringLiteral("%%");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            out += c;
        }
    }
    out += u'"';
    return out;
}
} // namespace

QString AutostartEntryPath()
{
    return RoamingAppDataFolder() + QStringLiteral("/autostart/zunta-teb.desktop");
}

QByteArray AutostartEntry(const QString &exeFile)
{
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=ZUNTA Teb\n"
                                        "Exec=%1 /minimized\n"
                                        "Terminal=false\n")
                             .arg(quotedExecArgument(exeFile));
    return text.toUtf8();
}

bool SetAutostartEntry(bool on, const QString &exeFile)
{
    const QString path = AutostartEntryPath();
    if (!on)
        return !QFile::exists(path) || QFile::remove(path);
    if (!MakePrivateFolder(RoamingAppDataFolder() + QStringLiteral("/autostart")))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(AutostartEntry(exeFile));
    return file.commit();
}

bool AutostartEntryStartsProgram(const QString &exeFile)
{
    QFile file(AutostartEntryPath());
    if (exeFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray exec = "Exec=" + quotedExecArgument(exeFile).toUtf8() + ' ';
    return file.read(64 * 1024).contains(exec);
}

} // namespace zt::platform
