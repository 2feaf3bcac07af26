// The program's HTTP replies arrive as the main window's own message type.
#include <gtest/gtest.h>

#include "../core/LocalHttpServer.h"
#include "app/HttpReplies.h"
#include "core/HttpRequest.h"
#include "engine/WindowMessages.h"
#include "support/TestSupport.h"

using namespace zt::test;

namespace {
class Window final : public QObject
{
public:
    OwnedPayload<HttpRequest> got = NoPayload<HttpRequest>();
    int message = 0;
    bool event(QEvent *e) override
    {
        if (auto *m = dynamic_cast<RequestMessageEvent *>(e)) {
            message = m->message();
            // Moving the payload out of the event keeps the request alive after Qt deletes the
            // event.
            got = std::move(m->request);
            return true;
        }
        return QObject::event(e);
    }
};
} // namespace

TEST(HttpReplies, ComeAsRequestMessages)
{
    LocalHttpServer server([](const HttpSeen &) { return HttpAnswer{HttpAnswer::Normal, 200, "OK", {}, "{}"}; });
    // Has to come before the request starts, so that its reply is made as a RequestMessageEvent.
    // Another event type would fall through to QObject::event and the wait below would time out.
    UseWindowMessagesForHttpReplies();
    Window window;
    StartHttpRequest(&window, UWM_USERS_DIRECTORY, QString::fromUtf8(server.base() + "/dir"), false, {}, {}, {}, {}, 5);
    ASSERT_TRUE(waitFor([&] { return window.got != nullptr; }, 15000));
    EXPECT_EQ(window.message, UWM_USERS_DIRECTORY);
    EXPECT_EQ(window.got->statusCode, 200u);
    EXPECT_EQ(window.got->response, QByteArray("{}"));
    EXPECT_EQ(window.got->tag, 5);
    // The reset must free exactly one request, which shows that the window was its last owner.
    const int alive = HttpRequest::alive();
    window.got.reset();
    EXPECT_EQ(HttpRequest::alive(), alive - 1);
    SetHttpReplyEventMaker(nullptr);
}
