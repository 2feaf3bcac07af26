#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QStringList>
#include <vector>

#include "app/CommandLinePassword.h"
#include "app/CrashHelper.h"
#include "app/CvelmorixApp.h"
#include "platform/TerminationSignals.h"

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], kCrashHelperSwitch) == 0)
        return RunCrashHelper(argc, argv);
    // Without a desktop session Qt would abort with a core dump.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fputs("zunta-teb: no desktop session to show its windows in (neither DISPLAY nor WAYLAND_DISPLAY is "
                   "set): start it from a desktop session, or under xvfb-run.\n",
                   stderr);
        return 1;
    }

    // Qt takes its own options out of argv; the wipe below needs every argument.
    const int originalArgc = argc;
    const std::vector<char *> originalArgv(argv, argv + argc);
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZUNTA Teb"));
    QApplication::setQuitOnLastWindowClosed(false);
    zt::platform::WatchTerminationSignals();

    QStringList args = QApplication::arguments();
    args.removeFirst();
    WipeCommandLinePassword(originalArgc, const_cast<char **>(originalArgv.data()));
    CvelmorixApp app;
#ifdef ZT_CRASH_TEST_PROGRAM
    if (args.size() >= 2 && args.first() == u"--zt-crash-test") {
        app.CrashAfterInstallingTheHandler(args.at(1));
        args.remove(0, 2);
    }
#endif
    if (!app.InitInstance(QApplication::applicationFilePath(), args.join(QLatin1Char(' '))))
        return 0;
    const int code = QApplication::exec();
    app.ExitInstance();
    return code;
}
