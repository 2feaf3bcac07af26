/*
 * Checks who frees a message posted to the main window: the window after handling it, the window's
 * destruction, or the post itself when no window exists. Each test resets the shared counter,
 * posts events whose payload has a counting deleter, and compares the count with the number
 * posted. The last test instead follows an HTTP request until its reply arrives as a window
 * message.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QCoreApplication>

#include "MainDlgFixture.h"
#include "core/HttpRequest.h"
#include "engine/WindowMessages.h"

using namespace zt::test;

namespace {

// A payload record the events do not know; counting its frees shows that
// every posted payload is freed exactly once, delivered or not.
std::atomic<int> freed{0};
// Only counts and never touches the pointer, which is really the address of an int. The counter is
// atomic because posts, and so frees, can happen on a second thread.
void CountingDelete(CallContext *)
{
    ++freed;
}
int dummy;

std::unique_ptr<QEvent> CallStateEvent()
{
    return std::make_unique<CallMessageEvent>(UWM_CALL_STATE, NewCallInfoCopy(), nullptr,
                                              OwnedPayload<CallContext>(reinterpret_cast<CallContext *>(&dummy),
                                                                        &CountingDelete));
}

} // namespace

TEST(WindowMessagesTest, PostWithoutWindowFreesThePayload)
{
    freed = 0;
    ASSERT_FALSE(MainWindowExists());
    // A refused post still takes ownership: it returns false and the payload is already freed.
    EXPECT_FALSE(PostToMainWindow(CallStateEvent()));
    EXPECT_EQ(freed.load(), 1);
    EXPECT_FALSE(PostToMainWindow(std::make_unique<TextMessageEvent>(UWM_PAGER, 0, QStringLiteral("sip:a@b"),
                                                                     QStringLiteral("hello"))));
}

TEST(WindowMessagesTest, DeliveredMessageReachesItsHandlerAndIsFreedAfterIt)
{
    MainDlgFixture f;
    auto window = f.makeWindow();
    freed = 0;
    int handled = 0;
    window->setMessageHandler(UWM_CALL_STATE, [&](WindowMessageEvent &e) {
        auto &call = static_cast<CallMessageEvent &>(e);
        EXPECT_NE(call.callInfo, nullptr);
        // Freeing before or during the call would make this 1.
        EXPECT_EQ(freed.load(), 0); // still owned while the handler runs
        ++handled;
    });
    EXPECT_TRUE(PostToMainWindow(CallStateEvent()));
    EXPECT_TRUE(waitFor([&] { return handled == 1; }, 2000));
    EXPECT_EQ(freed.load(), 1);

    // A message nobody serves is freed all the same.
    window->setMessageHandler(UWM_CALL_STATE, {});
    // With an empty handler the count must still go from 1 to 2.
    EXPECT_TRUE(PostToMainWindow(CallStateEvent()));
    EXPECT_TRUE(waitFor([&] { return freed.load() == 2; }, 2000));
}

TEST(WindowMessagesTest, MessagePostedBeforeTheWindowGoesIsFreed)
{
    MainDlgFixture f;
    auto window = f.makeWindow();
    freed = 0;
    EXPECT_TRUE(PostToMainWindow(CallStateEvent()));
    // No event loop has run since the post, so the event is still queued when the window is
    // destroyed.
    window.reset(); // never delivered
    EXPECT_EQ(freed.load(), 1);
    EXPECT_FALSE(MainWindowExists());
    EXPECT_FALSE(PostToMainWindow(CallStateEvent()));
    EXPECT_EQ(freed.load(), 2);
}

TEST(WindowMessagesTest, PostsFromAnotherThreadRacingTheWindowsEndAreAllFreed)
{
    MainDlgFixture f;
    auto window = f.makeWindow();
    freed = 0;
    std::atomic<int> posted{0};
    std::atomic<bool> go{false};
    std::thread poster([&] {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < 2000; ++i) {
            PostToMainWindow(CallStateEvent());
            ++posted;
        }
    });
    go = true;
    // This thread handles no events while it spins, so at least 500 are queued when the window
    // goes; up to 1500 more race its destruction or find no window.
    while (posted < 500)
        std::this_thread::yield();
    window.reset();
    poster.join();
    QCoreApplication::processEvents();
    // Fewer than 2000 would mean a leaked payload, more a double free.
    EXPECT_EQ(freed.load(), 2000);
}

TEST(WindowMessagesTest, HttpRepliesArriveAsRequestMessages)
{
    MainDlgFixture f;
    auto window = f.makeWindow();
    QString url;
    window->setMessageHandler(UWM_USERS_DIRECTORY, [&](WindowMessageEvent &e) {
        auto *reply = dynamic_cast<RequestMessageEvent *>(&e);
        if (reply && reply->request)
            url = reply->request->url;
    });
    // A request the worker cannot carry out is answered as failed, as a reply all the same.
    StartHttpRequest(window.get(), UWM_USERS_DIRECTORY, QStringLiteral("http://127.0.0.1:1/directory"));
    // The handler fills url only from a RequestMessageEvent that carries its request, so a
    // non-empty url also proves the message's type.
    EXPECT_TRUE(waitFor([&] { return !url.isEmpty(); }, 10000));
    EXPECT_EQ(url, QStringLiteral("http://127.0.0.1:1/directory"));
}
