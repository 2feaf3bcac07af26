#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include "core/CallEventCommand.h"
#include "core/Contact.h"

// The users directory apart from any window: the request URL, the answer's
// three forms (JSON, XML in three layouts, CSV) turned into contact records
// and presence entries, and the refresh and retry periods. Pure functions:
// any thread (the answer is parsed on a worker thread).

// One presence entry of an answer. status is the presence image: 1 unknown,
// 2 offline, 3 away, 4 online, 5 on the phone or ringing, 6 busy.
struct Prensence
{
    QString number;
    int status = 1;
    bool ringing = false;
    QString note;

    bool operator==(const Prensence &) const = default;
};

// What one answer gave.
struct DirectoryAnswer
{
    bool found = false;                 // a list of entries was given (it may be empty)
    QList<ContactWithFields> records;   // completed, each with a number
    QList<Prensence> presence;          // in answer order
    std::optional<int> refresh;         // seconds, as the answer's own "refresh" gave it
    std::optional<int> silent;
    QString refused;                    // why the answer was refused as a whole (then nothing is found)
};

// Bounds on one answer: a body above maxBytes, one that is not UTF-8, JSON
// nested deeper than maxDepth or more than maxEntries entries is refused
// whole, so the phone book is never touched by it.
struct DirectoryLimits
{
    qint64 maxBytes = 16 * 1024 * 1024;
    int maxEntries = 100000;
    int maxDepth = 64;
};

// The answer of status 200: CSV when the headers say "text/csv", else JSON,
// else XML. headers are the raw response headers.
DirectoryAnswer ParseDirectoryAnswer(const QByteArray &body, const QString &headers,
                                     const DirectoryLimits &limits = {});

// The three forms on their own; false when the body is not of that form.
bool ParseDirectoryJson(const QByteArray &body, DirectoryAnswer &out, const DirectoryLimits &limits = {});
bool ParseDirectoryXml(const QByteArray &body, DirectoryAnswer &out);
// CSV records carry no directory flag. False (nothing found) when the body
// has no column that gives a number.
bool ParseDirectoryCsv(const QByteArray &body, DirectoryAnswer &out);

// A presence status text ("online", "ring", ...) as an image number.
int DirectoryPresenceStatus(const QString &status, bool *ringing);

// Whether a response header "Content-Type" (any case) names text/csv.
bool IsCsvAnswer(const QString &headers);
// "max-age=" of the "Cache-Control" header in seconds, raised to 60 and cut
// to 86400 when above 0; nothing when the header or its max-age is absent.
std::optional<int> CacheControlRefresh(const QString &headers);

// The request URL: the setting's "%s" filled in order with user, password and
// server (a fourth and later one with nothing), then the named placeholders,
// then "sequence=" with the number after "?" or "&".
QString DirectoryRequestUrl(const QString &setting, const TemplateAccount &account, const QString &legacyServer,
                            int sequence);

// The wait before the next request: failures³ × 10 s after failed
// connections, else the refresh period; 0 for no further request. Never
// above the longest timer (about 24 days) and never overflowing.
qint64 DirectoryNextRequestMs(int failures, int refreshSecs);
