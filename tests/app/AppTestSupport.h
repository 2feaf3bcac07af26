/*
 * Lets a test run a private copy of a program, hand it changed environment variables and wait for
 * it to end, with small helpers to append to a log and read it back as lines. The order is copy,
 * start, wait: the path from copyProgram goes to startProcess, and the test owns the process it
 * gets back, so dropping that pointer while the program still runs kills it.
 */
#pragma once

// Helpers for the start-up tests: copies of a program in a temporary folder,
// started as real processes, and their line logs.

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include "support/TestSupport.h"

namespace zt::test {

inline void appendLine(const QString &path, const QString &line)
{
    QFile f(path);
    if (f.open(QIODevice::Append))
        f.write(line.toUtf8() + '\n');
}

inline QStringList logLines(const QString &path)
{
    return QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Copies a program into folder (made if missing) and returns the copy's path.
inline QString copyProgram(const QString &program, const QString &folder, const QString &name = {})
{
    QDir().mkpath(folder);
    const QString target = folder + QLatin1Char('/') + (name.isEmpty() ? QFileInfo(program).fileName() : name);
    // QFile::copy refuses to overwrite, so an earlier copy has to go first.
    QFile::remove(target);
    QFile::copy(program, target);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return target;
}

inline std::unique_ptr<QProcess> startProcess(const QString &program, const QStringList &args,
                                              const QStringList &vars = {}, const QString &stderrFile = {})
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString &v : vars) {
        // Only the first '=' splits: "A=b=c" sets A to "b=c".
        const qsizetype eq = v.indexOf(QLatin1Char('='));
        e.insert(v.left(eq), v.mid(eq + 1));
    }
    p->setProcessEnvironment(e);
    if (stderrFile.isEmpty())
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        p->setStandardErrorFile(stderrFile);
    // start() does not wait for success. A program that cannot be started is also NotRunning, so
    // ended() alone does not prove that it ran.
    p->start(program, args);
    return p;
}

inline bool ended(QProcess &p, int ms = 15000)
{
    return waitFor([&] { return p.state() == QProcess::NotRunning; }, ms);
}

} // namespace zt::test
