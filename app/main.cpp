#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include <QApplication>
#include <QStringList>

#include "app/CommandLinePassword.h"
#include "app/CrashHelper.h"
#include "app/CvelmorixApp.h"
#include "platform/TerminationSignals.h"

int main(int argc, char **argv)
{
    // Other users can read /proc/<pid>/cmdline: the program works on a copy of
    // its arguments and the password goes from the originals before anything
    // else runs.
    std::vector<std::string> argText(argv, argv + argc);
    std::vector<char *> argCopy;
    for (std::string &a : argText)
        argCopy.push_back(a.data());
    argCopy.push_back(nullptr);
    WipeCommandLinePassword(argc, argv);
    argv = argCopy.data();

    if (argc > 1 && std::strcmp(argv[1], kCrashHelperSwitch) == 0)
        return RunCrashHelper(argc, argv);
    // Without a desktop session Qt would abort with a core dump.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fputs("zunta-teb: no desktop session to show its windows in (neither DISPLAY nor WAYLAND_DISPLAY is "
                   "set): start it from a desktop session, or under xvfb-run.\n",
                   stderr);
        return 1;
    }

    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZUNTA Teb"));
    QApplication::setQuitOnLastWindowClosed(false);
    zt::platform::WatchTerminationSignals();

    QStringList args = QApplication::arguments();
    args.removeFirst();
    CvelmorixApp app;
#ifdef ZT_CRASH_TEST_PROGRAM
    if (args.size() >= 2 && args.first() == u"--zt-crash-test") {
        app.CrashAfterInstallingTheHandler(args.at(1));
        args.remove(0, 2);
    }
#endif
    if (!app.InitInstance(QApplication::applicationFilePath(), args.join(QLatin1Char(' '))))
        return app.exitCode();
    // The window may have ended already, under a box of its start-up.
    const int code = app.eventLoopEnded() ? 0 : QApplication::exec();
    app.ExitInstance();
    return code;
}
