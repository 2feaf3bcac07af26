#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "core/SipUri.h"
#include "platform/HiddenProcess.h"

// Call-event commands and URL templates: placeholders in braces filled in from
// the active account and the call, and the hidden start of the command.

// How long RunCommand waits for a started command.
inline constexpr int kCommandWaitMs = 10000;

// "%" and two lower-case hex digits.
QString PercentEscapeByte(unsigned char byte);

// ASCII letters, digits and "!'()*~" stay; every other byte is escaped.
QString PercentEncode(const QByteArray &bytes);

// The account values templates read; `active` false when no account is active.
struct TemplateAccount
{
    bool active = false;
    QString label;
    QString server;
    QString domain;
    QString username;
    QString password;
};

// What a call-event command is filled in from, beside the account. Each value
// is absent when its source (the call's record, its call information, the
// remote party's parts) is not given.
struct CallEventValues
{
    std::optional<int> finalDuration; // from the call's record
    std::optional<QByteArray> sipCallId; // from the call information
    bool incoming = false;                // role UAS, with the call information
    std::optional<SipUriParts> remote;
};

// The active account of theSettings (`accountId` not 0) as templates read it.
// Thread: any.
TemplateAccount ActiveTemplateAccount();

QString ExpandCallEventCommand(const QString &command, const TemplateAccount &account, const CallEventValues &call);

// The users-directory URL filled in from the active account.
QString ExpandDirectoryUrl(const QString &url);
QString ExpandDirectoryUrl(const QString &url, const TemplateAccount &account);

// The program and its parameters (joined by one space, their quotes not put
// back) of a command line split by the Windows rules. False when there is no
// program.
bool SplitCommandLine(const QString &commandLine, QString &program, QString &parameters);

// The argument as the started program receives it: as it is when it holds
// only letters, digits and "+-._@*#", else with every double quote and percent
// sign removed; leading '-' characters go, so that it never reads as an
// option. It is always exactly one argument.
QString CommandArgument(const QString &argument);

// Starts the command hidden with `argument` (as a rule a number from the
// network) appended as one separate argument, and waits for it at most
// `timeoutMs`; the command keeps running when it takes longer. A document or
// URL is opened with the desktop's opener instead (without the argument).
HiddenProcessResult RunCommand(const QString &commandLine, const QString &argument, int timeoutMs = kCommandWaitMs);
