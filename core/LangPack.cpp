/*
 * Reads a text file of bracketed English keys and their translations into a table sorted by hash,
 * then answers lookups from it by binary search. Loading has two stages: the header lines settle
 * the code page, which the body needs before its bytes can be decoded. The table, the header
 * values and the right-to-left flag are globals without a lock, and lookups hand out references
 * into the table, so loading or freeing must not overlap with a lookup or with the use of its
 * result.
 */
#include "core/LangPack.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "core/CodePage.h"

std::vector<LangPackEntry> langPackEntries;
LangPackInfo langPackInfo;
bool rtlLayout = false;

namespace {

// The casts keep bytes of 0x80 and above, negative where char is signed, from counting as blanks.
QByteArray trimmedBytes(QByteArray line)
{
    qsizetype b = 0;
    qsizetype e = line.size();
    while (b < e && quint8(line.at(b)) <= 32)
        ++b;
    while (e > b && quint8(line.at(e - 1)) <= 32)
        --e;
    return line.mid(b, e - b);
}

// Splits at line feeds, each line keeping its own; lines of any length.
QList<QByteArray> splitLines(const QByteArray &bytes)
{
    // The pieces joined again give the input exactly: "a\nb" becomes "a\n" and "b", and empty
    // input gives an empty list.
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype lf = bytes.indexOf('\n', start);
        const qsizetype end = lf < 0 ? bytes.size() : lf + 1;
        lines.append(bytes.mid(start, end - start));
        start = end;
    }
    return lines;
}

// A tab does not count here, so a line holding just a tab passes as translation text.
bool onlySpacesAndLineEnds(const QByteArray &line)
{
    return std::all_of(line.cbegin(), line.cend(), [](char c) { return c == ' ' || c == '\r' || c == '\n'; });
}

// Backslash-n, -r and -t become the control characters, a backslash before
// any other character that character, a backslash at the very end nothing.
// Works on decoded text, so a backslash byte inside a multi-byte character is
// never taken for an escape.
QString unescape(const QString &line)
{
    QString out;
    out.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (++i >= line.size())
            break;
        const QChar n = line.at(i);
        if (n == u'n')
            out += u'\n';
        else if (n == u'r')
            out += u'\r';
        else if (n == u't')
            out += u'\t';
        else
            out += n;
    }
    return out;
}

void clearEntries()
{
    langPackEntries.clear();
    langPackEntries.shrink_to_fit();
}

} // namespace

quint32 MurmurHash2(const void *data, int length, quint32 seed)
{
    const quint32 m = 0x5bd1e995;
    const int r = 24;
    quint32 h = seed ^ quint32(length);
    const auto *p = static_cast<const unsigned char *>(data);
    while (length >= 4) {
        // Built byte by byte, so the hash is the same on any byte order and the data needs no
        // alignment.
        quint32 k = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        p += 4;
        length -= 4;
    }
    // Mixes in the up to three bytes left over: of 7 bytes the loop takes 4, then the cases for 3,
    // 2 and 1 run in turn, and the multiplication happens once at their end.
    switch (length) {
    case 3:
        h ^= quint32(p[2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= quint32(p[1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= quint32(p[0]);
        h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

void FindLanguagePack(const QString &folder)
{
    // LoadLanguagePack changes the flag only on an RTL line, so a value from an earlier pack has
    // to go here.
    rtlLayout = false;
    clearEntries();
    const QDir dir(folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder);
    // Unsorted: the folder's own listing order; the pattern matches in any case.
    const QStringList found = dir.entryList({QStringLiteral("langpack_*.txt")}, QDir::Files, QDir::Unsorted);
    if (!found.isEmpty())
        LoadLanguagePack(dir.filePath(found.first()));
}

int LoadLanguagePack(const QString &path)
{
    clearEntries();
    langPackInfo = LangPackInfo();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    QByteArray bytes = file.readAll();
    file.close();

    int codePage = CP_SYSTEM_ANSI;
    // A UTF-8 byte order mark settles the encoding, and a Locale line is then ignored. The mark
    // must go before the first line is compared.
    if (bytes.startsWith("\xef\xbb\xbf")) {
        bytes.remove(0, 3);
        codePage = CP_UTF8_CODEPAGE;
    }
    const QList<QByteArray> lines = splitLines(bytes);
    if (lines.isEmpty() || trimmedBytes(lines.first()) != "Language Pack")
        return 2;

    // Without a line that starts with a bracket the body stays empty, and the pack loads with no
    // entries.
    qsizetype bodyStart = lines.size();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = trimmedBytes(lines.at(i));
        if (line.startsWith('[')) {
            bodyStart = i;
            break;
        }
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            return 3;
        // The name is compared untrimmed and case-sensitively; a line with an unknown name is
        // skipped.
        const QByteArray key = line.left(colon);
        const QByteArray value = trimmedBytes(line.mid(colon + 1));
        if (key == "Language")
            langPackInfo.language = value.left(63);
        else if (key == "Last-Modified-Using")
            langPackInfo.lastModifiedUsing = value.left(63);
        else if (key == "Authors")
            langPackInfo.authors = value.left(255);
        else if (key == "Author-email")
            langPackInfo.authorEmail = value.left(127);
        else if (key == "RTL")
            rtlLayout = value == "1";
        else if (key == "Locale" && codePage != CP_UTF8_CODEPAGE) {
            bool ok = false;
            // Read as hexadecimal: "0407" gives 0x407. An unreadable or zero value falls back to
            // the system's code page.
            const unsigned lcid = value.toUInt(&ok, 16);
            codePage = ok && lcid != 0 ? AnsiCodePageOfLocale(lcid) : CP_SYSTEM_ANSI;
        }
    }

    std::vector<LangPackEntry> entries;
    int order = 0;
    bool haveKey = false;
    LangPackEntry current;
    QStringList translation;
    // Stores the key collected so far. It runs at each new key and once after the loop, or the
    // last key would be lost; a key with no lines under it leaves no entry.
    auto finish = [&]() {
        if (haveKey && !translation.isEmpty()) {
            current.wtext = translation.join(u'\n');
            current.text = WideToMultiByte(current.wtext, codePage);
            // push_back grows the table geometrically: a fixed step would
            // copy it once per step and make a large pack load in quadratic time.
            entries.push_back(current);
        }
        translation.clear();
        haveKey = false;
    };
    for (qsizetype i = bodyStart; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.isEmpty() || onlySpacesAndLineEnds(line) || line.startsWith(';'))
            continue;
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        const QString text = unescape(MultiByteToWide(line, codePage));
        if (text.startsWith(u'[') && text.endsWith(u']') && text.size() >= 2) {
            finish();
            current = LangPackEntry();
            current.order = ++order;
            // From "[Call]" the key is "Call", encoded back to bytes because hashing and comparing
            // both work on bytes.
            current.key = WideToMultiByte(QStringView(text).mid(1, text.size() - 2), codePage);
            current.hash = MurmurHash2(current.key.constData(), int(current.key.size()));
            haveKey = true;
        } else if (haveKey) {
            translation.append(text);
        }
    }
    finish();

    std::sort(entries.begin(), entries.end(), [](const LangPackEntry &a, const LangPackEntry &b) {
        // The hash order serves the binary search; the file order within a hash makes the first of
        // two equal keys win.
        return a.hash != b.hash ? a.hash < b.hash : a.order < b.order;
    });
    langPackEntries = std::move(entries);
    return 0;
}

const QString &LookupTranslation(const QString &text)
{
    if (langPackEntries.empty() || text.isNull())
        return text;
    // The program's English texts are ASCII: the low byte of each character
    // is the key's byte in the file.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = char(text.at(i).unicode() & 0xff);
    const quint32 hash = MurmurHash2(bytes.constData(), int(bytes.size()));
    auto it = std::lower_bound(langPackEntries.cbegin(), langPackEntries.cend(), hash,
                               [](const LangPackEntry &e, quint32 h) { return e.hash < h; });
    // The first entry of that hash is the first of the file; another key that
    // only shares the hash is passed over.
    for (; it != langPackEntries.cend() && it->hash == hash; ++it) {
        if (it->key == bytes)
            return it->wtext;
    }
    return text;
}

QString TranslateMenuText(const QString &itemText)
{
    const qsizetype tab = itemText.indexOf(u'\t');
    const QString label = tab < 0 ? itemText : itemText.left(tab);
    // The tab stays with the shortcut: "Call\tF5" splits into "Call" and "\tF5". The limit applies
    // after joining, so a very long translation cuts into the shortcut.
    const QString shortcut = tab < 0 ? QString() : itemText.mid(tab);
    return (LookupTranslation(label) + shortcut).left(2047);
}

void FreeLanguagePack()
{
    clearEntries();
    rtlLayout = false;
}
