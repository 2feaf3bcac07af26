#include "platform/TerminationSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace zt::platform {

namespace {

int g_pipe[2] = {-1, -1};
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::function<void()> &handler()
{
    static std::function<void()> h;
    return h;
}

void onTerminationSignal(int signo)
{
    // Later signals of this kind end the program at once.
    std::signal(signo, SIG_DFL);
    const char byte = static_cast<char>(signo);
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void WatchTerminationSignals()
{
    // SDL, which the SIP library starts for video, installs SIGTERM and SIGINT
    // handlers of its own unless told not to.
    ::setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buffer[16];
        while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
        }
        if (handler())
            handler()();
        else
            QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int signo : kSignals)
        ::sigaction(signo, &sa, nullptr);
}

void SetTerminationHandler(std::function<void()> onSignal)
{
    handler() = std::move(onSignal);
}

} // namespace zt::platform
