#include "app/CvelmorixApp.h"

#include <cstdio>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include "app/AskUser.h"
#include "app/CrashHandler.h"
#include "app/HttpReplies.h"
#include "app/MainWindowSeam.h"
#include "core/LangPack.h"
#include "core/Log.h"
#include "engine/DtlsKey.h"
#include "engine/EngineSettings.h"
#include "engine/EngineState.h"
#include "engine/SrtpCrypto.h"
#include "platform/FolderTree.h"
#include "platform/InstanceChannel.h"
#include "settings/SettingsStore.h"

#ifndef ZT_CRASH_COLLECTOR
#define ZT_CRASH_COLLECTOR ""
#endif

CvelmorixApp *theApp = nullptr;

namespace {

const QString kSender = QStringLiteral("app");

bool askYes(const QString &text, QMessageBox::StandardButton defaultButton)
{
    return AskUser(QStringLiteral("ZUNTA Teb"), LookupTranslation(text), QMessageBox::Question,
                   QMessageBox::Yes | QMessageBox::No, defaultButton)
           == QMessageBox::Yes;
}

} // namespace

void DeleteUserData(const QString &roamingFolder, const QString &localAppFolder)
{
    DeleteFolderTree(roamingFolder);
    if (!QFileInfo::exists(localAppFolder + QStringLiteral("Uninstall.exe")))
        DeleteFolderTree(localAppFolder);
}

CvelmorixApp::CvelmorixApp(MainWindowFactory factory, QObject *parent)
    : QObject(parent), m_factory(std::move(factory))
{
    if (!m_factory)
        m_factory = CreateMainWindow;
    theApp = this;
}

CvelmorixApp::~CvelmorixApp()
{
    if (theApp == this)
        theApp = nullptr;
}

bool CvelmorixApp::InitInstance(const QString &exePath, const QString &commandLine)
{
    // 1. Settings first: they fix the paths everything below uses.
    theSettings.Load(exePath, commandLine);

    // 2. The crash filter.
    CrashSetup crash;
    crash.localFolder = theSettings.localFolder;
    crash.logFile = theSettings.logFile;
    crash.collectorHost = QStringLiteral(ZT_CRASH_COLLECTOR);
    crash.enableLog = &theSettings.enableLog;
    crash.sipStarted = &engineState().sipStarted;
    crash.startTime = startTime;
    InstallCrashFilter(crash);
    if (m_crashTestCollector) {
        crash.collectorHost = *m_crashTestCollector;
        InstallCrashFilter(crash);
        CrashOnPurpose();
    }

    // 3. A running instance of this executable?
    m_channel = std::make_unique<InstanceChannel>(theSettings.exeFile);
    connect(m_channel.get(), &InstanceChannel::logLine, this,
            [](int level, const QString &text) { LogLine(kSender, level, text); });
    const bool running = !m_channel->becomeFirst();

    // 4. Reset: close the running instance (it answers only after its last
    // save), ask, delete the product's folders.
    if (commandLine == u"/reset" || commandLine == u"/resetnoask") {
        // The folders stay while the instance that writes them still runs.
        if (running && !closeRunningInstance())
            return false;
        if (commandLine == u"/reset") {
            // The questions speak the user's language; nothing else runs.
            FindLanguagePack(theSettings.exeFolder);
            const bool yes = askYes(QStringLiteral("Do you want to delete user data and program settings? This "
                                                   "action cannot be undone."),
                                    QMessageBox::No)
                             && askYes(QStringLiteral("Are you sure you want to delete?"), QMessageBox::Yes);
            FreeLanguagePack();
            if (!yes)
                return false;
        }
        DeleteUserData(theSettings.roamingFolder, theSettings.localAppFolder);
        return false;
    }
    // 5.
    if (commandLine == u"/exit") {
        if (running)
            closeRunningInstance();
        return false;
    }
    // 6. Hand over to the running instance. When it ended meanwhile (it was
    // on its way out), this start becomes the running instance instead.
    if (running) {
        if (commandLine == u"/minimized")
            return false;
        if (commandLine.isEmpty()) {
            if (m_channel->sendShow() || !m_channel->becomeFirst())
                return false;
        } else {
            const std::optional<quint32> answer = m_channel->sendCopyData(1, commandLine);
            if (answer) {
                if (*answer != 0)
                    m_channel->sendShow();
                return false;
            }
            if (!m_channel->becomeFirst())
                return false;
        }
        LogLine(kSender, 3, QStringLiteral("the running instance ended; starting in its place"));
    }
    // 7. These act only on a running instance.
    if (commandLine == u"/answer" || commandLine == u"/hangupall")
        return false;

    // 8. Until the main window takes over, close ends the event loop.
    m_channel->closeHandler = [] { QCoreApplication::quit(); };

    // 9, 10. The main window and its post-create step. The engine's DTLS key
    // is read (or made) and its SRTP crypto opened meanwhile.
    PrepareDtlsKey(EngineConfigFromSettings().dtlsKeyFile);
    KeepSrtpCryptoOpen();
    UseWindowMessagesForHttpReplies();
    return m_factory(*this, commandLine);
}

bool CvelmorixApp::closeRunningInstance()
{
    if (m_channel->sendClose())
        return true;
    const QString text = QStringLiteral("The running instance of ZUNTA Teb did not end.");
    LogLine(kSender, 1, text);
    std::fprintf(stderr, "%s\n", qPrintable(text));
    m_exitCode = 1;
    return false;
}

void CvelmorixApp::EndEventLoop()
{
    m_loopEnded = true;
    QCoreApplication::exit(0);
}

void CvelmorixApp::ExitInstance()
{
    if (m_channel)
        m_channel->finishClose();
    if (m_restart && !theSettings.exeFile.isEmpty())
        QProcess::startDetached(theSettings.exeFile, {});
}
