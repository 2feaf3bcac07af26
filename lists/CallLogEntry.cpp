/*
 * Converts call log entries to and from their stored text, and derives the number and type word
 * for a call. ParseCallEntry reads the fields in the order FormatCallEntry writes them, with
 * LeadingNumber for the three numeric ones, so the two must change together. The functions share
 * no state.
 */
#include "lists/CallLogEntry.h"

namespace {

// Leading decimal digits as a number, 0 without any (as the stored form is read).
qint64 LeadingNumber(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Stops at the first value above 4294967295, so a long run of digits cannot overflow
        // qint64.
        if (value > 0xFFFFFFFFLL)
            break;
    }
    return negative ? -value : value;
}

} // namespace

QString FormatCallEntry(const CallLogEntry &entry)
{
    return QStringLiteral("%1;%2;%3;%4;%5;%6")
        .arg(entry.number, entry.name, QString::number(entry.type), QString::number(entry.time),
             QString::number(entry.duration), entry.info);
}

void ParseCallEntry(const QString &value, CallLogEntry &entry)
{
    // Defaults for a value that ends early: "555" has no ';', so number and name both stay "555".
    // The caller's info, key and callId are not reset here.
    entry.number = value;
    entry.name = value;
    entry.type = 0;
    entry.time = 0;
    entry.duration = 0;
    qsizetype start = 0;
    for (int field = 1; field <= 6; ++field) {
        const qsizetype end = value.indexOf(u';', start);
        // Only the sixth field may lack a closing ';'; it then runs to the end of the value.
        if (field < 6 && end < 0)
            break;
        const QStringView text = QStringView(value).mid(start, end < 0 ? -1 : end - start);
        switch (field) {
        case 1: entry.number = text.toString(); break;
        case 2: entry.name = text.toString(); break;
        case 3: entry.type = static_cast<int>(LeadingNumber(text)); break;
        case 4: entry.time = static_cast<qint32>(LeadingNumber(text)); break;
        case 5: entry.duration = static_cast<int>(LeadingNumber(text)); break;
        case 6: entry.info = text.toString(); break;
        }
        start = end + 1;
    }
    // Keeps the type inside the enum: a stored 7 or -1 becomes Outgoing.
    if (entry.type < 0 || entry.type > 3)
        entry.type = 0;
}

// With account domain "pbx", user "100" gives "100" at "pbx" and "100@other" at "other".
// Parameters keep even the account's own domain: ";x=1" gives "100@pbx;x=1".
QString CallNumberFromParts(const QString &user, const QString &domain, const QString &parameters,
                            const QString &trailer, const QString &accountDomain,
                            const QString &dialingPrefix)
{
    QString number;
    if (user.isEmpty()) {
        number = domain + parameters + trailer;
    } else {
        number = user;
        if (!parameters.isEmpty() || (!domain.isEmpty() && domain != accountDomain))
            number += u'@' + domain + parameters;
        number += trailer;
    }
    // Runs on the finished text and removes the prefix once: prefix "9" turns "99100" into "9100".
    if (!dialingPrefix.isEmpty() && number.startsWith(dialingPrefix))
        number.remove(0, dialingPrefix.size());
    return number;
}

QString CallTypeWord(int type)
{
    switch (type) {
    case CallLogEntry::Outgoing: return QStringLiteral("out");
    case CallLogEntry::Incoming: return QStringLiteral("in");
    case CallLogEntry::Missed: return QStringLiteral("miss");
    // Covers Other and values outside the enum.
    default: return QStringLiteral("else");
    }
}
