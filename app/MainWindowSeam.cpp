#include "app/MainWindowSeam.h"

#include <cerrno>

#include <QCoreApplication>
#include <QPointer>

#include "app/AskUser.h"
#include "app/CvelmorixApp.h"
#include "platform/InstanceChannel.h"
#include "platform/TerminationSignals.h"
#include "ui/MainCommands.h"
#include "ui/MainDlg.h"

namespace {
constexpr int kWmLButtonUp = 514;
}

bool CreateMainWindow(CvelmorixApp &app, const QString &commandLine)
{
    auto *dlg = new CmainDlg(commandLine);
    if (!dlg->tabControl()) {
        const int error = errno;
        AskUser(QStringLiteral("ZUNTA Teb"), QStringLiteral("Window creation failed. Error %1").arg(error),
                QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok);
        delete dlg;
        return false;
    }

    // The running instance's side of the channel is the main window's.
    const QPointer<CmainDlg> window(dlg);
    InstanceChannel *channel = app.channel();
    channel->copyDataHandler = [window](quint32 id, const QString &text, bool hasData) -> quint32 {
        return window ? quint32(window->OnCopyData(int(id), text, hasData)) : 1u;
    };
    // A second start brings the window back as its notification-area icon
    // does, with the call/chat window and ringing popups that belong to it.
    channel->showHandler = [window] {
        if (window)
            window->OnTrayNotify(0, kWmLButtonUp);
    };
    // Close ends the program as "Exit" does; the sender hears back from
    // ExitInstance, after the window has stopped the engine and saved.
    channel->closeHandler = [window] {
        if (window)
            window->OnCommand(ID_EXIT);
        else
            QCoreApplication::quit();
    };
    zt::platform::SetTerminationHandler([window] {
        if (window)
            window->OnCommand(ID_EXIT);
        else
            QCoreApplication::quit();
    });
    // exit, not quit: quit first asks every window to close and gives up when
    // one refuses, as the call/chat window does (its close ends a call).
    QObject::connect(dlg, &CmainDlg::destroyedWindow, qApp, [] {
        if (theApp)
            theApp->EndEventLoop();
        else
            QCoreApplication::exit(0);
    });
    // A restart starts the program only once this instance has let go of the
    // instance lock, or the new start would hand over to this one.
    CmainDlg::restartProgram = [](const QString &) {
        if (theApp)
            theApp->RestartAfterExit();
    };

    dlg->AfterCreate();
    return true;
}
