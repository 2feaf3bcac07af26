#pragma once

// The private window messages of the main window, as typed Qt events.
//
// Library callbacks run on the SIP library's threads and never touch a window:
// they copy what the windows need into an event and post it with
// PostToMainWindow. Every event owns its payload: the handler on the
// user-interface thread takes what it needs, and whatever is left (or a whole
// event that is never delivered, because the main window went away first) is
// freed by the event's destructor.

#include <functional>
#include <memory>
#include <vector>

#include <QEvent>
#include <QString>

struct pjsua_call_info;
class QObject;

// Message numbers (WM_USER + 258 to WM_USER + 308); each is also the Qt event type.
enum : int {
    UWM_REG_STARTED = 1282,
    UWM_TRAY_NOTIFY = 1283,
    UWM_SETTINGS_APPLY = 1284,
    UWM_SHOW_RINGIN = 1285,
    UWM_ANSWER_CALL = 1286,
    UWM_UPDATE_CALL_TAB = 1288,
    UWM_EDIT_ACCOUNT = 1289,
    UWM_REG_STATE = 1290,
    UWM_CALL_STATE = 1291,
    UWM_INCOMING_CALL = 1292,
    UWM_TRANSFER_STATUS = 1293,
    UWM_MWI = 1294,
    UWM_CALL_MEDIA_STATE = 1295,
    UWM_PAGER = 1296,
    UWM_PAGER_STATUS = 1297,
    UWM_BUDDY_STATE = 1298,
    UWM_PLAYER_EOF = 1299,
    UWM_TONES_DONE = 1301,
    UWM_USERS_DIRECTORY = 1302,
    UWM_RUN_COMMAND_LINE = 1306,
    UWM_ADDR_CHANGED = 1307,
    UWM_RESTART = 1308,
    UWM_TAB_CLOSE = 1329,
    UWM_TAB_DBLCLK = 1330,
    UWM_TAB_QUERY_CLOSE_BOX = 1331,
    UWM_UPDATE_CHECK = 1332,
};

// Timer identifiers of the main window and its pages. The per-call post-dial
// timer IDT_CALL_DTMF has the call's identifier as its number (0 and up).
enum : int {
    IDT_IDLE_WATCH = 1309,
    IDT_RINGBACK = 1310,
    IDT_CALL_STATUS = 1313,
    IDT_CONTACTS_BLINK = 1314,
    IDT_DIALER_BLINK = 1315,
    IDT_DIRECTORY_REFRESH = 1316,
    IDT_CALLS_DAY_CHANGE = 1318,
    IDT_SAVE_SETTINGS = 1319,
    IDT_IP_CHANGE = 1320,
    IDT_REFRESH_DEVICES = 1321,
    IDT_HEADSET_POLL = 1322,
    IDT_LEVEL_METER = 1323,
    IDT_AUTO_ANSWER = 1324,
    IDT_FORWARD = 1325,
};

// A payload owned by an event, freed by the function given with it. Used for
// records whose type the event does not know (CallContext, HttpRequest).
template <typename T>
using OwnedPayload = std::unique_ptr<T, void (*)(T *)>;

template <typename T>
OwnedPayload<T> NoPayload()
{
    return OwnedPayload<T>(nullptr, nullptr);
}

// Base of every private message: two plain numbers, as the message tables give
// them (wParam and lParam when they are numbers).
class WindowMessageEvent : public QEvent
{
public:
    WindowMessageEvent(int message, long long wParam = 0, long long lParam = 0)
        : QEvent(static_cast<QEvent::Type>(message)), wParam(wParam), lParam(lParam) {}
    ~WindowMessageEvent() override;

    int message() const { return static_cast<int>(type()); }

    long long wParam;
    long long lParam;
};

// A message that carries one or two texts (text holders): UWM_REG_STATE
// (wParam = status code, first = "P-Registrar-Error" value), UWM_PAGER,
// UWM_PAGER_STATUS (first = address, second = text), UWM_RUN_COMMAND_LINE
// (first = the command line).
class TextMessageEvent final : public WindowMessageEvent
{
public:
    TextMessageEvent(int message, long long wParam, QString first, QString second = {})
        : WindowMessageEvent(message, wParam), first(std::move(first)), second(std::move(second)) {}

    QString first;
    QString second;
};

class CallContext;

// A message about a call: UWM_CALL_STATE, UWM_INCOMING_CALL,
// UWM_CALL_MEDIA_STATE, UWM_TRANSFER_STATUS (text = the status line).
// callInfo is the copy taken at the event (always owned). context is the
// call's record; it is owned (ownedContext) only where the tables say the
// handler frees it (UWM_CALL_STATE at DISCONNECTED), else it is only pointed at.
class CallMessageEvent final : public WindowMessageEvent
{
public:
    CallMessageEvent(int message, std::unique_ptr<pjsua_call_info, void (*)(pjsua_call_info *)> callInfo,
                     CallContext *context, OwnedPayload<CallContext> ownedContext = NoPayload<CallContext>(),
                     QString text = {});
    ~CallMessageEvent() override;

    std::unique_ptr<pjsua_call_info, void (*)(pjsua_call_info *)> callInfo;
    CallContext *context;
    OwnedPayload<CallContext> ownedContext;
    QString text;
};

// Heap copy of a call's information; its deleter lives where pjsua.h is known.
std::unique_ptr<pjsua_call_info, void (*)(pjsua_call_info *)> NewCallInfoCopy();

struct HttpRequest;

// A finished HTTP request: UWM_USERS_DIRECTORY, UWM_UPDATE_CHECK.
class RequestMessageEvent final : public WindowMessageEvent
{
public:
    RequestMessageEvent(int message, OwnedPayload<HttpRequest> request)
        : WindowMessageEvent(message), request(std::move(request)) {}

    OwnedPayload<HttpRequest> request;
};

// Internal: a timer of the main window asked for by a library thread
// (IDT_AUTO_ANSWER and IDT_FORWARD from the incoming-call callback). A zero or
// negative period stops the timer.
class TimerRequestEvent final : public QEvent
{
public:
    static QEvent::Type eventType();
    TimerRequestEvent(int timerId, int periodMs) : QEvent(eventType()), timerId(timerId), periodMs(periodMs) {}

    int timerId;
    int periodMs;
};

// Internal: a call recording that could not be started, as a TextMessageEvent
// (wParam = the library's status, first = the file, second = the reason).
int RecordingFailedMessage();

// The seam between the library's threads and the main window.
//
// SetMainWindowTarget: user-interface thread only. The main window sets itself
// when it is constructed and clears itself (nullptr) first thing when it is
// destroyed; events already queued for it are then freed by Qt.
void SetMainWindowTarget(QObject *target);

// Any thread. True while the main window exists (the callbacks' window test).
bool MainWindowExists();

// Any thread. Posts the event to the main window; false when there is none, in
// which case the event (and with it its payload) has been freed here.
bool PostToMainWindow(std::unique_ptr<QEvent> event);

// Any thread. While one lives on a thread, what that thread posts to the main
// window waits in it, in order, and goes out with Release, after the event
// given there. Lets the incoming-call callback answer a call at once (the
// state callbacks inside the answer post as they go) and still have its own
// UWM_INCOMING_CALL handled first. Posts of other threads are not held.
class HeldPosts final
{
public:
    HeldPosts();
    ~HeldPosts();
    HeldPosts(const HeldPosts &) = delete;
    HeldPosts &operator=(const HeldPosts &) = delete;

    // Posts first (may be null), then everything held; holds nothing after.
    void Release(std::unique_ptr<QEvent> first = {});

private:
    std::vector<std::unique_ptr<QEvent>> m_events;
    std::vector<std::unique_ptr<QEvent>> *m_outer = nullptr;
    bool m_released = false;
};

// Any thread. Convenience for a message without payload.
bool PostMessageToMainWindow(int message, long long wParam = 0, long long lParam = 0);

// Any thread. Starts (or, with periodMs <= 0, stops) a timer of the main window.
bool SetMainWindowTimer(int timerId, int periodMs);
