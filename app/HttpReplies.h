#pragma once

// HTTP replies reach the main window as its own message (RequestMessageEvent
// with the record as payload), the way every other private message does.
// Called once at start-up.
void UseWindowMessagesForHttpReplies();
