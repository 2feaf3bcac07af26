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
    if (!app.InitInstance(QApplication::applicationFilePath(), args.join(QLatin1Char(' '))))
        return 0;
    const int code = QApplication::exec();
    app.ExitInstance();
    return code;
}
