#include "engine/WindowMessages.h"

#include <mutex>

#include <QCoreApplication>
#include <QObject>

#include <pjsua-lib/pjsua.h>

namespace {

// Guards the target against a post racing the main window's destruction: the
// window clears the target under this lock before its QObject part goes away,
// so a post either reaches a live object (and Qt frees the event if it is
// never delivered) or sees no target and frees the event itself.
std::mutex targetMutex;
QObject *target = nullptr;

void DeleteCallInfo(pjsua_call_info *info)
{
    delete info;
}

} // namespace

WindowMessageEvent::~WindowMessageEvent() = default;

CallMessageEvent::CallMessageEvent(int message,
                                   std::unique_ptr<pjsua_call_info, void (*)(pjsua_call_info *)> callInfo,
                                   CallContext *context, OwnedPayload<CallContext> ownedContext, QString text)
    : WindowMessageEvent(message), callInfo(std::move(callInfo)), context(context),
      ownedContext(std::move(ownedContext)), text(std::move(text))
{
}

CallMessageEvent::~CallMessageEvent() = default;

std::unique_ptr<pjsua_call_info, void (*)(pjsua_call_info *)> NewCallInfoCopy()
{
    auto *info = new pjsua_call_info;
    pj_bzero(info, sizeof *info);
    return {info, &DeleteCallInfo};
}

QEvent::Type TimerRequestEvent::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void SetMainWindowTarget(QObject *window)
{
    std::lock_guard lock(targetMutex);
    target = window;
}

bool MainWindowExists()
{
    std::lock_guard lock(targetMutex);
    return target != nullptr;
}

bool PostToMainWindow(std::unique_ptr<QEvent> event)
{
    if (!event)
        return false;
    std::lock_guard lock(targetMutex);
    if (!target)
        return false;
    // postEvent takes ownership at once, whatever becomes of the receiver.
    QCoreApplication::postEvent(target, event.release());
    return true;
}

bool PostMessageToMainWindow(int message, long long wParam, long long lParam)
{
    return PostToMainWindow(std::make_unique<WindowMessageEvent>(message, wParam, lParam));
}

bool SetMainWindowTimer(int timerId, int periodMs)
{
    return PostToMainWindow(std::make_unique<TimerRequestEvent>(timerId, periodMs));
}
