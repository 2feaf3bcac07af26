// The desktop entry installed with the program: link schemes and the "Exit"
// action that stands for the jump list's task.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include "support/TestSupport.h"

using namespace zt::test;

namespace {
using Groups = QMap<QString, QMap<QString, QString>>;

// Turns the file into group, key and value. The current group name carries over from line to line,
// so the "Exec" of "Desktop Entry" and that of "Desktop Action Exit" stay apart. A repeated key
// keeps its last value.
Groups parse(const QByteArray &bytes)
{
    Groups groups;
    QString group;
    for (const QString &raw : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        // Only the first '=' divides: "Exec=zunta-teb %u" gives "Exec" and "zunta-teb %u". Without
        // one, indexOf returns -1 and the whole line becomes both key and value.
        const qsizetype eq = line.indexOf(u'=');
        groups[group][line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
    }
    return groups;
}

// The path is joined from adjacent string literals at build time, so the macro must expand to a
// literal.
const QString kDesktopFile = QStringLiteral(ZT_SIPP_SCENARIOS "/../../res/zunta-teb.desktop");
} // namespace

TEST(DesktopFile, LinkSchemesAndExitAction)
{
    const QByteArray bytes = readFile(kDesktopFile);
    ASSERT_FALSE(bytes.isEmpty());
    const Groups g = parse(bytes);
    // value() gives an empty map for a missing group, which then shows up as failed comparisons
    // below.
    const auto entry = g.value(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(entry.value(QStringLiteral("Name")), QStringLiteral("ZUNTA Teb"));
    EXPECT_EQ(entry.value(QStringLiteral("Exec")), QStringLiteral("zunta-teb %u"));
    // SkipEmptyParts drops the empty piece after a closing ';'. Both lists are sorted, so the
    // order in the file does not matter, but a missing, extra or repeated scheme fails.
    QStringList mime = entry.value(QStringLiteral("MimeType")).split(u';', Qt::SkipEmptyParts);
    mime.sort();
    QStringList want;
    for (const char *scheme : {"tel", "sip", "callto", "dialpad", "dial", "velx"})
        want << QStringLiteral("x-scheme-handler/") + QLatin1String(scheme);
    want.sort();
    EXPECT_EQ(mime, want);
    EXPECT_EQ(entry.value(QStringLiteral("Actions")), QStringLiteral("Exit;"));

    const auto exitAction = g.value(QStringLiteral("Desktop Action Exit"));
    EXPECT_EQ(exitAction.value(QStringLiteral("Name")), QStringLiteral("Exit"));
    EXPECT_EQ(exitAction.value(QStringLiteral("Exec")), QStringLiteral("zunta-teb /exit"));
}

TEST(DesktopFile, Validates)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    QProcess p;
    p.start(validator, {kDesktopFile});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
}
