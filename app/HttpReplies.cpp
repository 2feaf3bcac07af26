/*
 * Registers the function that wraps an HttpRequest in a RequestMessageEvent; release() hands
 * ownership to the payload, which carries its own deleter.
 */
#include "app/HttpReplies.h"

#include "core/HttpRequest.h"
#include "engine/WindowMessages.h"

namespace {
QEvent *makeRequestMessage(int message, std::unique_ptr<HttpRequest> request)
{
    return new RequestMessageEvent(message,
                                   OwnedPayload<HttpRequest>(request.release(), [](HttpRequest *r) { delete r; }));
}
} // namespace

void UseWindowMessagesForHttpReplies()
{
    SetHttpReplyEventMaker(makeRequestMessage);
}
