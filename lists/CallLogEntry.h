#pragma once

#include <QString>

// One call of the call log. callId lives in memory only: entries read back
// from the ini file have none.
struct CallLogEntry
{
    enum Type { Outgoing = 0, Incoming = 1, Missed = 2, Other = 3 };

    int key = -1; // ring slot 0..999; -1 once a newer call has taken the slot
    QString callId;
    QString name;
    QString number;
    int type = Outgoing;
    qint32 time = 0;
    int duration = 0;
    QString info;
};

// The stored value "%s;%s;%d;%d;%d;%s" of number, name, type, time, duration, info.
QString FormatCallEntry(const CallLogEntry &entry);
// Parses a stored value as far as it goes; fields without a closing ';' stop it.
void ParseCallEntry(const QString &value, CallLogEntry &entry);
// The number shown for a call, from the parts of its SIP address (parameters
// and trailer with their leading delimiter), the active account's domain and
// its dialling prefix.
QString CallNumberFromParts(const QString &user, const QString &domain, const QString &parameters,
                            const QString &trailer, const QString &accountDomain,
                            const QString &dialingPrefix);
// "out", "in", "miss" or "else", as the exports write the type.
QString CallTypeWord(int type);
