/*
 * Runs helper programs as child processes and turns what they print into text a test can wait for.
 * Printed text reaches m_output only through output(), which the waiting methods call themselves,
 * and start() clears it for the next run. Both run() methods build a loopback command line and
 * hand it to start(), so a true result from SippPeer::run() means only that sipp was launched,
 * while PjsuaPeer::run() also waits for the menu.
 */
#include "PeerProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "TestSupport.h"

namespace zt::test {

PeerProcess::PeerProcess()
{
    m_proc.setProcessChannelMode(QProcess::MergedChannels);
}

PeerProcess::~PeerProcess()
{
    kill();
}

bool PeerProcess::start(const QString &program, const QStringList &args)
{
    m_output.clear();
    m_proc.start(program, args);
    return m_proc.waitForStarted(5000);
}

void PeerProcess::send(const QString &line)
{
    m_proc.write(line.toUtf8() + '\n');
    // Pushes the line out here, since the caller may not be running an event loop.
    m_proc.waitForBytesWritten(1000);
}

QString PeerProcess::output()
{
    m_output += QString::fromUtf8(m_proc.readAll());
    return m_output;
}

bool PeerProcess::waitForOutput(const QString &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!output().contains(text)) {
        // The peer may print and exit between the two checks, so the text is collected once more
        // before giving up.
        if (deadline.hasExpired() || m_proc.state() == QProcess::NotRunning)
            return output().contains(text);
        // Short slices let the deadline and the process state be looked at again about every 20
        // ms.
        m_proc.waitForReadyRead(20);
    }
    return true;
}

bool PeerProcess::waitForExit(int timeoutMs)
{
    if (m_proc.state() == QProcess::NotRunning)
        return true;
    const bool ok = m_proc.waitForFinished(timeoutMs);
    // Keeps the peer's last words in m_output, also after a time-out.
    output();
    return ok;
}

void PeerProcess::kill()
{
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.terminate();
        // A peer that ignores the polite request for 2 s is killed outright, so this can block for
        // about 4 s.
        if (!m_proc.waitForFinished(2000)) {
            m_proc.kill();
            m_proc.waitForFinished(2000);
        }
    }
}

bool SippPeer::run(const QString &scenario, quint16 localPort, quint16 remotePort,
                   const QStringList &extraArgs, int calls)
{
    const QString file = QFileInfo(scenario).isAbsolute() ? scenario : sippScenario(scenario);
    m_localPort = localPort;
    // Process id and port keep parallel runs apart: process 4211 on port 5070 gives
    // zt-sipp-4211-5070.log.
    m_messageFile = QFile::decodeName(qgetenv("TMPDIR").isEmpty() ? "/tmp" : qgetenv("TMPDIR"))
                    + QStringLiteral("/zt-sipp-%1-%2.log").arg(QCoreApplication::applicationPid()).arg(localPort);
    // An earlier run on the same port would otherwise show up in messages().
    QFile::remove(m_messageFile);
    QStringList args{QStringLiteral("-sf"), file,
                     QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("-p"), QString::number(localPort),
                     QStringLiteral("-m"), QString::number(calls),
                     QStringLiteral("-timeout"), QStringLiteral("30s"),
                     QStringLiteral("-timeout_error"),
                     QStringLiteral("-nostdin"),
                     QStringLiteral("-trace_msg"), QStringLiteral("-message_file"), m_messageFile};
    args += extraArgs;
    if (remotePort != 0)
        args << QStringLiteral("127.0.0.1:%1").arg(remotePort);
    return start(sippProgram(), args);
}

QString SippPeer::messages() const
{
    return QString::fromUtf8(readFile(m_messageFile));
}

bool PjsuaPeer::run(quint16 port, const QStringList &extraArgs)
{
    m_port = port;
    QStringList args{QStringLiteral("--null-audio"),
                     QStringLiteral("--local-port=%1").arg(port),
                     QStringLiteral("--ip-addr=127.0.0.1"),
                     QStringLiteral("--bound-addr=127.0.0.1"),
                     QStringLiteral("--no-tcp"),
                     QStringLiteral("--no-stderr"),
                     QStringLiteral("--log-level=3"),
                     QStringLiteral("--app-log-level=3"),
                     QStringLiteral("--rtp-port=%1").arg(freeRtpPorts())};
    args += extraArgs;
    // False after a missing menu leaves the peer running until kill() or the destructor.
    if (!start(pjsuaPeerProgram(), args))
        return false;
    // The sample UA prints its menu once it is ready for commands.
    return waitForOutput(QStringLiteral("You have 0 active call"), 10000);
}

QString PjsuaPeer::uri(const QString &user) const
{
    return QStringLiteral("sip:%1@127.0.0.1:%2").arg(user).arg(m_port);
}

} // namespace zt::test
