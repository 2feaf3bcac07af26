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

// The posts held on this thread (HeldPosts), null while none are.
thread_local std::vector<std::unique_ptr<QEvent>> *heldEvents = nullptr;

bool post(std::unique_ptr<QEvent> event)
{
    std::lock_guard lock(targetMutex);
    if (!target)
        return false;
    // postEvent takes ownership at once, whatever becomes of the receiver.
    QCoreApplication::postEvent(target, event.release());
    return true;
}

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

int RecordingFailedMessage()
{
    static const int type = QEvent::registerEventType();
    return type;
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
    if (heldEvents) {
        // Goes out shortly; without a main window by then it is freed as
        // any post without a receiver.
        if (!MainWindowExists())
            return false;
        heldEvents->push_back(std::move(event));
        return true;
    }
    return post(std::move(event));
}

HeldPosts::HeldPosts()
    : m_outer(heldEvents)
{
    heldEvents = &m_events;
}

HeldPosts::~HeldPosts()
{
    Release();
}

void HeldPosts::Release(std::unique_ptr<QEvent> first)
{
    if (m_released)
        return;
    m_released = true;
    heldEvents = m_outer;
    if (first)
        PostToMainWindow(std::move(first));
    for (std::unique_ptr<QEvent> &event : m_events)
        PostToMainWindow(std::move(event));
    m_events.clear();
}

bool PostMessageToMainWindow(int message, long long wParam, long long lParam)
{
    return PostToMainWindow(std::make_unique<WindowMessageEvent>(message, wParam, lParam));
}

bool SetMainWindowTimer(int timerId, int periodMs)
{
    return PostToMainWindow(std::make_unique<TimerRequestEvent>(timerId, periodMs));
}
