/*
 * Fills in call-event commands and directory URLs from the account and the call, and starts a
 * finished command. Expansion is a chain of text replacements on a copy of the template, with
 * values such as the password percent-encoded on the way in. Starting is a separate step: the
 * command line is split into program and parameters, a URL or document goes to the desktop's
 * opener, and anything else starts as a hidden process with the caller's cleaned argument added
 * last. Failures to split, open or start are logged.
 */
#include "core/CallEventCommand.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include "core/Log.h"
#include "core/TextUtil.h"
#include "platform/CommandLine.h"
#include "settings/SettingsStore.h"

namespace {

// The version the directory URL's "{version}" stands for.
const QString kTemplateVersion = QStringLiteral("3.22.3");

// Goes through UTF-8, so one character can give several escapes: "ü" becomes "%c3%bc". Braces are
// escaped too, so a value put in this way cannot be taken for a later placeholder.
QString encoded(const QString &text)
{
    return PercentEncode(text.toUtf8());
}

QString now()
{
    return QString::number(QDateTime::currentSecsSinceEpoch());
}

// Letters here are ASCII only. Empty text counts as plain.
bool isPlainArgument(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')
            || u == u'+' || u == u'-' || u == u'.' || u == u'_' || u == u'@' || u == u'*' || u == u'#';
        if (!plain)
            return false;
    }
    return true;
}

// A URL with a scheme of two or more letters ("C:" would be a drive, not a scheme).
bool looksLikeUrl(const QString &target)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(target).hasMatch();
}

} // namespace

QString PercentEscapeByte(unsigned char byte)
{
    static const char hex[] = "0123456789abcdef";
    QString out(3, u'%');
    out[1] = QLatin1Char(hex[byte >> 4]);
    out[2] = QLatin1Char(hex[byte & 0xf]);
    return out;
}

QString PercentEncode(const QByteArray &bytes)
{
    QString out;
    // Room for the worst case, three characters for each byte.
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // "-", "." and "_" are not in this set, so "a.b" becomes "a%2eb".
        const bool plain = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '!'
            || b == '\'' || b == '(' || b == ')' || b == '*' || b == '~';
        if (plain)
            out += QLatin1Char(ch);
        else
            out += PercentEscapeByte(b);
    }
    return out;
}

// Without an active account {server} becomes "localhost" and the other account placeholders become
// empty.
QString ExpandCallEventCommand(const QString &command, const TemplateAccount &account, const CallEventValues &call)
{
    QString text = command;
    const QString server = account.active && !account.server.isEmpty() ? account.server : QStringLiteral("localhost");
    text.replace(QStringLiteral("{server}"), server);
    text.replace(QStringLiteral("{extension}"), account.active ? account.username : QString());
    text.replace(QStringLiteral("{password}"), account.active ? encoded(account.password) : QString());
    text.replace(QStringLiteral("{md5_password}"), account.active ? Md5HexUtf8(account.password) : QString());
    text.replace(QStringLiteral("{duration}"), QString::number(call.finalDuration.value_or(0)));
    text.replace(QStringLiteral("{time}"), now());
    // The presence of the SIP call ID also decides {direction}: without it both become empty,
    // whatever `incoming` says.
    text.replace(QStringLiteral("{callid}"), call.sipCallId ? PercentEncode(*call.sipCallId) : QString());
    text.replace(QStringLiteral("{direction}"),
                 call.sipCallId ? (call.incoming ? QStringLiteral("in") : QStringLiteral("out")) : QString());
    // Without a remote party these five placeholders stay in the text as written, unlike the ones
    // above, which are then emptied.
    if (call.remote) {
        const SipUriParts &r = *call.remote;
        text.replace(QStringLiteral("{callerid}"), encoded(r.name.isEmpty() ? r.user : r.name));
        text.replace(QStringLiteral("{user}"), encoded(r.user));
        text.replace(QStringLiteral("{number}"), encoded(r.user));
        text.replace(QStringLiteral("{domain}"), encoded(r.domain));
        text.replace(QStringLiteral("{name}"), encoded(r.name));
    }
    return text;
}

// With accountId 0 the strings stay empty and only `active` tells the caller so.
TemplateAccount ActiveTemplateAccount()
{
    TemplateAccount account;
    account.active = theSettings.accountId != 0;
    if (account.active) {
        const SipAccount &a = theSettings.account;
        account.label = a.label;
        account.server = a.server;
        account.domain = a.domain;
        account.username = a.username;
        account.password = a.password;
    }
    return account;
}

QString ExpandDirectoryUrl(const QString &url)
{
    return ExpandDirectoryUrl(url, ActiveTemplateAccount());
}

// The placeholder names differ from those of a call-event command: the user name is {username}
// here and {extension} there, and {server} is reduced by HostPart.
QString ExpandDirectoryUrl(const QString &url, const TemplateAccount &account)
{
    QString text = url;
    text.replace(QStringLiteral("{time}"), now());
    text.replace(QStringLiteral("{version}"), kTemplateVersion);
    const bool a = account.active;
    text.replace(QStringLiteral("{label}"), a ? encoded(account.label) : QString());
    text.replace(QStringLiteral("{server}"), a ? HostPart(account.server) : QStringLiteral("localhost"));
    text.replace(QStringLiteral("{domain}"), a ? encoded(account.domain) : QString());
    text.replace(QStringLiteral("{username}"), a ? encoded(account.username) : QString());
    text.replace(QStringLiteral("{password}"), a ? encoded(account.password) : QString());
    text.replace(QStringLiteral("{md5_password}"), a ? Md5HexUtf8(account.password) : QString());
    return text;
}

// Both outputs are cleared first, so they are empty when this returns false. A quoted empty
// program name counts as none. For example, `"/opt/my app/run" -a b` gives the program `/opt/my
// app/run` and the parameters `-a b`.
bool SplitCommandLine(const QString &commandLine, QString &program, QString &parameters)
{
    program.clear();
    parameters.clear();
    QStringList args = SplitWindowsCommandLine(commandLine.trimmed());
    if (args.isEmpty() || args.first().isEmpty())
        return false;
    program = args.takeFirst();
    parameters = args.join(u' ');
    return true;
}

QString CommandArgument(const QString &argument)
{
    QString cleaned = argument;
    if (!isPlainArgument(argument)) {
        cleaned.remove(u'"');
        cleaned.remove(u'%');
    }
    // A number from the network is never an option of the started program.
    qsizetype dashes = 0;
    // Counted after the quotes and percent signs are gone: `"-x` first becomes `-x` and then `x`.
    // Stripping dashes first would stop at the quote and leave `-x`.
    while (dashes < cleaned.size() && cleaned.at(dashes) == u'-')
        ++dashes;
    return cleaned.mid(dashes);
}

HiddenProcessResult RunCommand(const QString &commandLine, const QString &argument, int timeoutMs)
{
    QString program;
    QString parameters;
    if (!SplitCommandLine(commandLine, program, parameters)) {
        LogLine(QStringLiteral("global"), 2, QStringLiteral("Wrong command: (no program)"));
        return {};
    }

    // A document or URL opens with its application, as the desktop would open it.
    const QFileInfo file(program);
    // A file counts as a document only when the command names it with a "/", so a bare program
    // name is never matched against the current directory. A directory, or a file without execute
    // permission, is opened; a path that does not exist falls through to the normal start and
    // fails there.
    const bool document = looksLikeUrl(program)
        || (program.contains(u'/') && file.exists() && !(file.isFile() && file.isExecutable()));
    if (document) {
        // The parameters are dropped here as well as the argument.
        const HiddenProcessResult r = OpenWithDesktopOpener(program, timeoutMs);
        // The target is not logged: a filled-in URL may hold the password.
        if (!r.started)
            LogLine(QStringLiteral("global"), 2, QStringLiteral("the command's document or URL could not be opened"));
        return r;
    }

    // The parameters reach the program as it would read them from its command
    // line; the caller's argument is always exactly one more argument.
    QStringList arguments = SplitWindowsArguments(parameters);
    const QString extra = CommandArgument(argument);
    // An argument with nothing left after cleaning, such as "--", is not added.
    if (!extra.isEmpty())
        arguments.append(extra);
    const HiddenProcessResult r = StartHiddenProcess(program, arguments, timeoutMs);
    if (!r.started)
        LogLine(QStringLiteral("global"), 2, QStringLiteral("cannot start ") + program);
    return r;
}
