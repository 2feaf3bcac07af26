#pragma once

#include <QString>

// The record behind one tab of the call/chat window: the remote party, the
// conversation and, while there is one, the call with it. Created by
// MessagesDlg::AddTab and deleted by MessagesDlg::CloseTab.
struct MessagesTab
{
    QString name;           // display name: the tab's label and the window title
    QString number;         // user@domain, or the domain alone: the key a tab is found by
    QString dialText;       // the text the tab was opened with while it had no call
    QString postDialDigits; // from the dial string's ',' on
    QString uriParams;      // from the address's first ';' or '?' on, taken while the tab has no call
    // The conversation. The chat box is a QTextDocument; its HTML stands in
    // for the rich text a Windows rich-edit control would stream out.
    QString rtf;
    QString inputText;      // unsent text of the input box
    bool unread = false;
    QString lastSystemLine;
    long long lastSystemTime = 0; // seconds since 1970
    int callId = -1;        // -1: a chat tab
    int mediaStatus = 4;    // the library's media status of the call; 4 (error) until reported
};

// Kind of a line in a tab's conversation.
enum MessageKind : int { MSG_OWN = 0, MSG_REMOTE = 1, MSG_SYSTEM = 2 };
