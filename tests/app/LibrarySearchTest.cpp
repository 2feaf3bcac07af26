// The dynamic loader never looks for the program's libraries in the folder it
// is started from: a library planted there must not be loaded.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "support/TestSupport.h"

using namespace zt::test;

namespace {

// The loader's answer for each needed library of the program, as ldd gives it
// (the loader resolves everything and exits without running the program).
QMap<QString, QString> resolvedLibraries(const QString &workingFolder)
{
    QProcess loader;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    loader.setProcessEnvironment(env);
    loader.setWorkingDirectory(workingFolder);
    loader.start(QStringLiteral(ZT_PROGRAM_PATH), {});
    if (!loader.waitForFinished(20000))
        return {};
    QMap<QString, QString> out;
    // "name => /path (0x…)", or "name (0x…)" for one found by a relative
    // run-path entry (the working folder) and for the loader's own objects.
    static const QRegularExpression line(QStringLiteral(R"(^\s*(\S+)(?: => (\S+))? \(0x)"));
    for (const QString &text : QString::fromLocal8Bit(loader.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch() || m.captured(1).startsWith(u'/') || m.captured(1).startsWith(u"linux-vdso"))
            continue;
        out.insert(m.captured(1), m.captured(2).isEmpty() ? QStringLiteral("./") + m.captured(1) : m.captured(2));
    }
    return out;
}

} // namespace

TEST(LibrarySearch, APlantedLibraryInTheWorkingFolderIsNeverLoaded)
{
    TempHome home;
    const QMap<QString, QString> normal = resolvedLibraries(home.path());
    ASSERT_FALSE(normal.isEmpty()) << "the loader listed no library";
    // Plant a working copy of every needed library in the start folder.
    for (auto it = normal.cbegin(); it != normal.cend(); ++it) {
        if (it.value().startsWith(u'/'))
            QFile::copy(it.value(), home.file(it.key()));
    }
    const QMap<QString, QString> planted = resolvedLibraries(home.path());
    ASSERT_EQ(planted.size(), normal.size());
    for (auto it = planted.cbegin(); it != planted.cend(); ++it) {
        EXPECT_TRUE(it.value().startsWith(u'/')) << it.key().toStdString() << " => " << it.value().toStdString();
        EXPECT_FALSE(it.value().startsWith(home.path())) << it.key().toStdString() << " came from the start folder";
    }
}
