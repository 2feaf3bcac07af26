#include <cstring>

#include <QApplication>
#include <QStringList>

#include "app/CrashHelper.h"
#include "app/CvelmorixApp.h"

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], kCrashHelperSwitch) == 0)
        return RunCrashHelper(argc, argv);

    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZUNTA Teb"));
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList args = QApplication::arguments();
    args.removeFirst();
    CvelmorixApp app;
    if (!app.InitInstance(QApplication::applicationFilePath(), args.join(QLatin1Char(' '))))
        return 0;
    const int code = QApplication::exec();
    app.ExitInstance();
    return code;
}
