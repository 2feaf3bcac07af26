/*
 * Maps the call log onto numbered slots of the ini file and back. A new call asks NextKey(true)
 * for its slot, hands its entry to SaveEntry and then lets SaveLastKey store that slot; Load walks
 * the slots and rebuilds the order by time.
 */
#include "lists/CallLogRing.h"

#include "lists/ListsIni.h"

namespace {

const QString kCalls = QStringLiteral("Calls");
const QString kSettings = QStringLiteral("Settings");
const QString kLastKey = QStringLiteral("callsLastKey");

} // namespace

int CallLogRing::NextKey(bool advance)
{
    const QString stored = m_ini.Read(kSettings, kLastKey).value_or(QStringLiteral("-1"));
    bool ok = false;
    int last = stored.trimmed().toInt(&ok);
    if (!ok) {
        // As a C conversion reads it: the leading digits, 0 without any.
        qsizetype i = 0;
        const QString t = stored.trimmed();
        bool negative = false;
        if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
            negative = t[i++] == u'-';
        // "12abc" gives 12, "-7x" gives -7 and "abc" gives 0. The bound in the loop keeps the
        // result below 1000000000, inside an int.
        last = 0;
        for (; i < t.size() && t[i].isDigit() && last < 100000000; ++i)
            last = last * 10 + t[i].digitValue();
        if (negative)
            last = -last;
    }
    // A stored or missing -1 keeps the key that Load took from the newest entry.
    if (last != -1)
        m_currentKey = last;
    if (advance) {
        ++m_currentKey;
        if (m_currentKey > kSlots - 1 || m_currentKey < 0)
            m_currentKey = 0;
    }
    return m_currentKey;
}

void CallLogRing::SaveLastKey()
{
    m_ini.Write(kSettings, kLastKey, QString::number(m_currentKey));
}

bool CallLogRing::SaveEntry(const CallLogEntry &entry)
{
    if (entry.key < 0)
        return false;
    // "null" keeps the slot filled, so Load steps over it instead of taking it for the end of the
    // log.
    return m_ini.Write(kCalls, QString::number(entry.key),
                       entry.number.isEmpty() ? QStringLiteral("null") : FormatCallEntry(entry));
}

std::vector<std::unique_ptr<CallLogEntry>>
CallLogRing::Load(const std::function<bool(const CallLogEntry &)> &filteredOut)
{
    m_currentKey = -1;
    const int lastKey = NextKey(false);
    qint32 newest = 0;
    qint32 topTime = 0;
    qsizetype wrapAt = -1;
    std::vector<std::unique_ptr<CallLogEntry>> shown;
    // The ring has kSlots slots; a hand-edited "callsLastKey" far past it
    // must not make the walk run on.
    for (int i = 0; i < kSlots; ++i) {
        const std::optional<QString> value = m_ini.Read(kCalls, QString::number(i));
        if (!value || value->isEmpty()) {
            if (i < lastKey)
                continue;
            break;
        }
        if (*value == u"null")
            continue;
        auto entry = std::make_unique<CallLogEntry>();
        ParseCallEntry(*value, *entry);
        // Looked at before the filter, so that a hidden entry can still be the newest.
        if (entry->time > newest) {
            newest = entry->time;
            m_currentKey = i;
        }
        if (filteredOut && filteredOut(*entry))
            continue;
        entry->key = i;
        // With times 50, 60, 30, 40 in slots 0 to 3, 50 and then 60 go to the front; 30 is older
        // than 60 and sets wrapAt to 2; 40 goes in at 2 as well, giving 60, 50, 40, 30.
        if (wrapAt >= 0) {
            shown.insert(shown.begin() + wrapAt, std::move(entry));
        } else if (topTime > entry->time) {
            wrapAt = static_cast<qsizetype>(shown.size());
            shown.insert(shown.begin() + wrapAt, std::move(entry));
        } else {
            topTime = entry->time;
            shown.insert(shown.begin(), std::move(entry));
        }
    }
    return shown;
}
