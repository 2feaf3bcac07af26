#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

class InstanceChannel;
class CvelmorixApp;

// Creates the main window, plugs it into the instance channel and runs its
// post-create step; false when it could not be created (the process ends).
using MainWindowFactory = std::function<bool(CvelmorixApp &app, const QString &commandLine)>;

// The application object: loads the settings, installs the crash filter,
// looks for a running instance, acts on the switches that concern the process
// and hands any other command line to the running instance; otherwise it
// creates the main window. Lives on the user-interface thread, created after
// the QApplication and before the event loop.
class CvelmorixApp final : public QObject
{
    Q_OBJECT

public:
    // The main window comes from CreateMainWindow unless a factory is given.
    explicit CvelmorixApp(MainWindowFactory factory = {}, QObject *parent = nullptr);
    ~CvelmorixApp() override;
    CvelmorixApp(const CvelmorixApp &) = delete;
    CvelmorixApp &operator=(const CvelmorixApp &) = delete;

    // commandLine: the arguments after the program name, joined by blanks,
    // compared with the switches as a whole. exePath: the running executable.
    // True when the main window was created and the event loop is to run.
    bool InitInstance(const QString &exePath, const QString &commandLine);
    // After the event loop (the main window has saved and gone): answers an
    // instance that asked this one to close, and lets the next one start.
    void ExitInstance();
    // Starts the program again from ExitInstance, once this instance has let
    // go, so that the new one becomes the running instance (UWM_RESTART).
    void RestartAfterExit() { m_restart = true; }
    // Ends the event loop with every nested one, also when the main window
    // ends before the loop has started (a box open during the start-up).
    void EndEventLoop();
    bool eventLoopEnded() const { return m_loopEnded; }
    // The crash tests' own build of the program crashes on purpose once the
    // crash handler is in place, reporting to this collector host.
    void CrashAfterInstallingTheHandler(const QString &collectorHost) { m_crashTestCollector = collectorHost; }

    // The channel the running instance serves (valid after InitInstance).
    // The main window sets its handlers; until then copy-data is answered 1
    // and close ends the event loop.
    InstanceChannel *channel() const { return m_channel.get(); }
    // The process's exit code when InitInstance returned false: not 0 when
    // the running instance was asked to end and did not.
    int exitCode() const { return m_exitCode; }

private:
    // Asks the running instance to end and waits for it; false, said on
    // standard error and in the log, when it was still running at the limit.
    bool closeRunningInstance();

    MainWindowFactory m_factory;
    std::unique_ptr<InstanceChannel> m_channel;
    bool m_restart = false;
    int m_exitCode = 0;
    bool m_loopEnded = false;
    std::optional<QString> m_crashTestCollector;
};

extern CvelmorixApp *theApp;

// Deletes the product's roaming folder and, unless it holds "Uninstall.exe",
// its local application-data folder ("/reset", "/resetnoask").
void DeleteUserData(const QString &roamingFolder, const QString &localAppFolder);
