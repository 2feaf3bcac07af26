#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/TestSupport.h"

namespace zt::test {

// A sound server of this test alone (PulseAudio with a null sink, no real
// device), reached through PULSE_SERVER by the code under test and by pactl.
// ok stays false when it could not be started.
struct PrivateSoundServer
{
    QTemporaryDir dir;
    QProcess server;
    QString socket;
    bool ok = false;

    PrivateSoundServer()
    {
        socket = dir.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Its state and runtime files stay in the temporary folder.
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        server.setProcessEnvironment(env);
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                      QStringLiteral("--disable-shm=yes"), QStringLiteral("--use-pid-file=no"),
                      QStringLiteral("--log-target=stderr"),
                      QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                      QStringLiteral("--load=module-null-sink sink_name=zt_base")});
        if (!server.waitForStarted(5000))
            return;
        qputenv("PULSE_SERVER", QStringLiteral("unix:%1").arg(socket).toUtf8());
        ok = waitFor([&] { return pactl({QStringLiteral("info")}); }, 10000);
    }
    ~PrivateSoundServer()
    {
        server.kill();
        server.waitForFinished(2000);
    }
    // Runs pactl against this server; true when it succeeded.
    bool pactl(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), args);
        return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // pactl's answer (standard output), empty on failure.
    QString pactlOutput(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), args);
        return p.waitForFinished(5000) && p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
    }
};

} // namespace zt::test
