#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace zt::test {

// A real peer program run by a test: its output is collected, and it is killed
// when the object goes away, so no test leaves a process behind.
class PeerProcess
{
public:
    PeerProcess();
    virtual ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    bool start(const QString &program, const QStringList &args);
    // Sends a line to the peer's standard input.
    void send(const QString &line);
    // Waits until the collected output contains the text; true when it does.
    bool waitForOutput(const QString &text, int timeoutMs = 5000);
    // Waits for the peer to end by itself; false on time-out.
    bool waitForExit(int timeoutMs = 10000);
    void kill();

    bool running() const { return m_proc.state() != QProcess::NotRunning; }
    int exitCode() const { return m_proc.exitCode(); }
    bool crashed() const { return m_proc.exitStatus() == QProcess::CrashExit; }
    // Everything the peer printed so far (standard output and error).
    QString output();

protected:
    QProcess m_proc;
    QString m_output;
};

// sipp with a scenario file against 127.0.0.1. Exit code 0 means every call of
// the scenario passed. The SIP messages it sent and received are in messages().
class SippPeer final : public PeerProcess
{
public:
    // scenario: a file name in tests/sipp or an absolute path. remotePort 0
    // makes a server (UAS) scenario that waits on localPort.
    bool run(const QString &scenario, quint16 localPort, quint16 remotePort,
             const QStringList &extraArgs = {}, int calls = 1);
    QString messages() const;
    quint16 localPort() const { return m_localPort; }

private:
    QString m_messageFile;
    quint16 m_localPort = 0;
};

// pjproject's own sample UA on 127.0.0.1 with the null sound device.
class PjsuaPeer final : public PeerProcess
{
public:
    // Starts on the given UDP port; extraArgs go to pjsua as they are
    // (for example "--auto-answer=200").
    bool run(quint16 port, const QStringList &extraArgs = {});
    quint16 port() const { return m_port; }
    // "sip:peer@127.0.0.1:port"
    QString uri(const QString &user = QStringLiteral("peer")) const;

private:
    quint16 m_port = 0;
};

} // namespace zt::test
