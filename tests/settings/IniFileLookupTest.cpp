// The ini file finds keys through an index; what it stores and reads must be
// exactly what a plain walk over the lines gives. The walk below is the
// reference: each sequence of operations runs on both, and the file images
// and every read are compared after each step.
#include "settings/IniFile.h"

#include "SettingsTestUtil.h"

#include <QSet>

#include <random>
#include <vector>

#include <gtest/gtest.h>

using namespace zt::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The lines of the file, searched from the top at every call.
class LineWalkIni
{
public:
    // Cuts the text at each LF and keeps the line end apart from the text, so that files with
    // mixed ends can be put together again. "a\r\nb" becomes "a" with CRLF and "b" with an empty
    // end; a text that ends in LF gets no empty line after it.
    void setBytes(const QByteArray &bytes)
    {
        m_lines.clear();
        m_dirty = false;
        const QString text = utf16Text(bytes);
        qsizetype pos = 0;
        while (pos < text.size()) {
            const qsizetype nl = text.indexOf(u'\n', pos);
            if (nl < 0) {
                m_lines.push_back(makeLine(text.sliced(pos), QString()));
                break;
            }
            // An LF at the very start has no character before it to look at. A CR found here
            // belongs to the line end and is left out of the text.
            const bool cr = nl > pos && text[nl - 1] == u'\r';
            m_lines.push_back(makeLine(text.sliced(pos, nl - pos - (cr ? 1 : 0)), cr ? kCrLf : u"\n"_s));
            pos = nl + 1;
        }
    }

    // Joins the raw text and line ends, not the parsed names, so a line nobody wrote to comes out
    // exactly as it was read.
    QByteArray bytes() const
    {
        QString text;
        for (const Line &l : m_lines)
            text += l.text + l.eol;
        return utf16File(text);
    }

    bool isDirty() const { return m_dirty; }

    // Gives nothing if the section or key is missing, but an empty string for a key with an empty
    // value. The value starts after the first "=", which a Key line is sure to have: "a=b=c" reads
    // as "b=c".
    std::optional<QString> readValue(QStringView section, QStringView key, int bufferChars) const
    {
        const int header = findSection(section);
        const int line = header < 0 ? -1 : findKey(header, key);
        if (line < 0)
            return std::nullopt;
        const QString &text = m_lines[size_t(line)].text;
        return IniFile::cleanValue(QStringView(text).sliced(text.indexOf(u'=') + 1), bufferChars);
    }

    // A header alone is not enough: the section counts as existing only if a key line follows
    // before the next header.
    bool sectionExists(QStringView section) const
    {
        const int header = findSection(section);
        if (header < 0)
            return false;
        for (int i = header + 1; i < sectionEnd(header); ++i) {
            if (m_lines[size_t(i)].kind == Kind::Key)
                return true;
        }
        return false;
    }

    // Lists the keys of the first matching section in file order. Of names that differ only in
    // case, the first is listed with its own spelling and value, which is also the one readValue()
    // finds.
    QList<QPair<QString, QString>> entries(QStringView section) const
    {
        QList<QPair<QString, QString>> out;
        const int header = findSection(section);
        if (header < 0)
            return out;
        QSet<QString> seen;
        for (int i = header + 1; i < sectionEnd(header); ++i) {
            const Line &l = m_lines[size_t(i)];
            if (l.kind != Kind::Key || seen.contains(l.name.toCaseFolded()))
                continue;
            seen.insert(l.name.toCaseFolded());
            out.append({l.name, IniFile::cleanValue(QStringView(l.text).sliced(l.text.indexOf(u'=') + 1),
                                                    IniFile::kDefaultBuffer)});
        }
        return out;
    }

    // Each name is listed once, in the spelling of its first header.
    QStringList sectionNames() const
    {
        QStringList out;
        for (const Line &l : m_lines) {
            if (l.kind == Kind::Section && !out.contains(l.name, Qt::CaseInsensitive))
                out.append(l.name);
        }
        return out;
    }

    // Replaces the first matching key in place, or adds the key to an existing section, or appends
    // a new section with the key. Line breaks are taken out of the key before the search, so that
    // it looks for the name that would be written.
    void writeString(QStringView section, QStringView key, QStringView value)
    {
        const QString keyText = oneLine(key);
        QString text = keyText + u'=' + oneLine(value);
        const int header = findSection(section);
        if (header >= 0) {
            const int existing = findKey(header, keyText);
            if (existing >= 0) {
                Line &l = m_lines[size_t(existing)];
                // The name keeps the spelling of the file, but blanks around it and the value go:
                // "  a = 1 " written with A and 2 becomes "a=2". If the line already reads like
                // that, it stays and nothing is marked as changed.
                text = l.name + u'=' + oneLine(value);
                if (l.text != text) {
                    l = makeLine(std::move(text), l.eol);
                    m_dirty = true;
                }
                return;
            }
            // Starting at the header puts the first key of an empty section right below it.
            // Otherwise the new line follows the last key, ahead of comments and blank lines that
            // close the section.
            int at = header;
            for (int i = header + 1; i < sectionEnd(header); ++i) {
                if (m_lines[size_t(i)].kind == Kind::Key)
                    at = i;
            }
            // Only the last line of a file can lack an end. Without one, "x=y" and a new "z=w"
            // would run together into one line.
            if (m_lines[size_t(at)].eol.isEmpty())
                m_lines[size_t(at)].eol = kCrLf;
            m_lines.insert(m_lines.begin() + at + 1, makeLine(std::move(text), kCrLf));
            m_dirty = true;
            return;
        }
        if (!m_lines.empty() && m_lines.back().eol.isEmpty())
            m_lines.back().eol = kCrLf;
        // The header goes through makeLine() like a line from disk, so its name is what a reader
        // would see: "a]b" is written as "[a]b]" and is then named "a".
        m_lines.push_back(makeLine(u'[' + oneLine(section) + u']', kCrLf));
        m_lines.push_back(makeLine(std::move(text), kCrLf));
        m_dirty = true;
    }

    // Removes only the first match. With "Key=first" and "key=second", the next read finds
    // "second".
    void deleteKey(QStringView section, QStringView key)
    {
        const int header = findSection(section);
        const int line = header < 0 ? -1 : findKey(header, key);
        if (line < 0)
            return;
        m_lines.erase(m_lines.begin() + line);
        m_dirty = true;
    }

    // Takes the header and everything up to the next header, comments and blank lines included. A
    // later section of the same name then becomes the one that is found.
    void deleteSection(QStringView section)
    {
        const int header = findSection(section);
        if (header < 0)
            return;
        m_lines.erase(m_lines.begin() + header, m_lines.begin() + sectionEnd(header));
        m_dirty = true;
    }

private:
    // Other covers blank lines and whatever has neither a leading "[" nor a "=". Such lines are
    // kept but never looked up.
    enum class Kind { Other, Section, Key };
    // kind and name are derived from text by makeLine(), so a changed text needs a new Line; eol
    // may be set on its own.
    struct Line
    {
        QString text, eol;
        Kind kind = Kind::Other;
        QString name;
    };
    inline static const QString kCrLf = u"\r\n"_s;

    // Strips spaces and tabs only, at both ends; other white space stays part of the name.
    static QStringView trimBlanks(QStringView s)
    {
        while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t'))
            s = s.sliced(1);
        while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t'))
            s.chop(1);
        return s;
    }
    static bool sameName(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
    // Each CR and each LF becomes one blank, so "two\r\nlines" gets two blanks between its words.
    // This keeps a write to a single line of the file.
    static QString oneLine(QStringView s)
    {
        QString out = s.toString();
        out.replace(u'\r', u' ').replace(u'\n', u' ');
        return out;
    }
    // A leading "[" is tested before "=", so "[x=1" is a header named "x=1" and not a key; without
    // a "]" the rest of the line is the name. A semicolon has no rule of its own: ";note" is
    // Other, but ";k=v" is a key named ";k".
    static Line makeLine(QString text, QString eol)
    {
        Line line{std::move(text), std::move(eol), Kind::Other, {}};
        // A view into line.text, so it can only be taken once the text has been moved into its
        // final place.
        const QStringView t = trimBlanks(line.text);
        if (t.startsWith(u'[')) {
            line.kind = Kind::Section;
            QStringView inner = t.sliced(1);
            if (const qsizetype close = inner.indexOf(u']'); close >= 0)
                inner = inner.first(close);
            line.name = trimBlanks(inner).toString();
        } else if (const qsizetype eq = line.text.indexOf(u'='); eq >= 0) {
            line.kind = Kind::Key;
            line.name = trimBlanks(QStringView(line.text).first(eq)).toString();
        }
        return line;
    }
    // The first header of a name wins; later sections of the same name are out of reach until it
    // is deleted.
    int findSection(QStringView section) const
    {
        for (size_t i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].kind == Kind::Section && sameName(m_lines[i].name, section))
                return int(i);
        }
        return -1;
    }
    // Index one past the section's last line: the next header of whatever name, or the number of
    // lines for the last section.
    int sectionEnd(int header) const
    {
        size_t i = size_t(header) + 1;
        while (i < m_lines.size() && m_lines[i].kind != Kind::Section)
            ++i;
        return int(i);
    }
    // Expects the index of a header and stays within its section, so a key before the first header
    // is never found.
    int findKey(int header, QStringView key) const
    {
        for (int i = header + 1; i < sectionEnd(header); ++i) {
            const Line &l = m_lines[size_t(i)];
            if (l.kind == Kind::Key && sameName(l.name, key))
                return i;
        }
        return -1;
    }

    std::vector<Line> m_lines;
    // Set by writes and deletes that changed a line, cleared only by loading; bytes() leaves it
    // alone.
    bool m_dirty = false;
};

// Needed for code points beyond 16 bits: 0x10400 becomes two QChars, which one QChar constant
// cannot hold.
QString fromUcs4(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

// Names that only differ in case (also outside ASCII: Kelvin sign, final
// sigma, sharp s, dotted I, a letter beyond 16 bits), blanks, "=", "[" and
// line breaks that change what the written line becomes.
QStringList oddNames()
{
    // As keys, some of these are read back under another name: "a=b" with the value "v" is stored
    // as "a=b=v", a key named "a", and "[x" turns the line into a header.
    return {u"Settings"_s, u"SETTINGS"_s, u"Calls"_s, u"calls"_s, u"Other"_s, u"0"_s, u"1"_s, u"10"_s,
            u"999"_s, u"callsLastKey"_s, u"CALLSLASTKEY"_s, u"Key"_s, u"key"_s, u" a "_s, u"a"_s, u"a=b"_s,
            u"[x"_s, u" [y"_s, u"a]b"_s, QString(), u"k"_s, u"K"_s, QString(QChar(0x212A)), u"σ"_s, u"ς"_s,
            u"Σ"_s, u"ß"_s, u"ss"_s, QString(QChar(0x1E9E)), u"i"_s, u"I"_s, u"İ"_s, fromUcs4(0x10400),
            fromUcs4(0x10428), u"x\ny"_s, u"\r"_s, u"Calls\n"_s};
}

QStringList oddValues()
{
    return {u"v"_s, QString(), u"  spaced  "_s, u"\"quoted\""_s, u"two\r\nlines"_s, QString(300, u'w'),
            u"[Settings]"_s, u"=x"_s};
}

// Files as they come from disk: duplicate keys and sections, keys before the
// first header, comments and blank lines, bare LF ends, no end on the last
// line, headers with blanks or without "]", a lone surrogate.
QStringList startFiles()
{
    // 0xD801 stands here without its second half, while 0x10400 on the next line is the pair
    // 0xD801 0xDC00: the same unit once alone and once as part of a letter.
    QString lone = u"[S]\r\nk=a"_s;
    lone += QChar(char16_t(0xD801));
    lone += u"\r\n"_s + fromUcs4(0x10400) + u"=deseret\r\n"_s;
    return {
        QString(),
        u"[Settings]"_s,
        u"[Settings]\r\nKey=first\r\nkey=second\r\n[settings]\r\nkey=third\r\nother=x\r\n"_s,
        u"loose=before\r\n;comment\r\n\r\n[Settings]\r\n  a = 1 \r\n;note\r\nunknown=\"kept\"\r\n\r\n"
        u"[Calls]\n0=call line\r\n1=x\n0=dup\r\n[Other]\r\nx=y"_s,
        u"  [ Calls ]  \r\n=empty name\r\nK=kelvin\r\n\r\n[Calls\r\n5=unclosed\r\n[CALLS]\r\n1=second\r\n"_s,
        lone,
    };
}

// Both sides must be given the same calls in the same order; the comparison means nothing
// otherwise.
struct Pair
{
    IniFile index;
    LineWalkIni walk;
};

// Every read through both, for the names above.
void expectSameReads(const Pair &p, const QStringList &names, const std::string &where)
{
    // The images come first: once they differ, each read below could fail as a mere consequence.
    // ASSERT leaves only this function, so the caller has to check for the failure itself.
    ASSERT_EQ(p.index.bytes(), p.walk.bytes()) << where;
    ASSERT_EQ(p.index.isDirty(), p.walk.isDirty()) << where;
    EXPECT_EQ(p.index.sectionNames(), p.walk.sectionNames()) << where;
    for (const QString &section : names) {
        EXPECT_EQ(p.index.sectionExists(section), p.walk.sectionExists(section)) << where;
        EXPECT_EQ(p.index.entries(section), p.walk.entries(section)) << where;
        for (const QString &key : names) {
            const std::optional<QString> want = p.walk.readValue(section, key, IniFile::kDefaultBuffer);
            ASSERT_EQ(p.index.readValue(section, key), want) << where << " [" << section.toStdString() << "] "
                                                            << key.toStdString();
            EXPECT_EQ(p.index.hasKey(section, key), want.has_value()) << where;
            // A buffer of 3 leaves room for 2 characters, and the default is cut like a stored
            // value: "dflt" becomes "df".
            EXPECT_EQ(p.index.readString(section, key, u"dflt"_s, 3), want ? want->left(2) : u"df"_s) << where;
        }
    }
}

} // namespace

TEST(IniFileLookupTest, IndexedLookupsStoreAndReadWhatTheLineWalkDoes)
{
    const QStringList names = oddNames();
    const QStringList values = oddValues();
    const QStringList files = startFiles();
    // With six start files, seed % 6 begins four of the 24 runs with each of them.
    for (unsigned seed = 1; seed <= 24; ++seed) {
        // The generator's sequence is fixed by the standard, so the seed and step in a failure
        // message lead back to the same operations.
        std::mt19937 random(seed);
        auto pick = [&random](const QStringList &from) {
            return from[int(random() % unsigned(from.size()))];
        };
        Pair p;
        const QByteArray start = utf16File(files[int(seed % unsigned(files.size()))]);
        p.index.setBytes(start, false);
        p.walk.setBytes(start);
        expectSameReads(p, names, "seed " + std::to_string(seed) + " loaded");
        for (int step = 0; step < 120; ++step) {
            const QString section = pick(names);
            const QString key = pick(names);
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            // Seven of ten steps write. Deleting a section is held to one step in thirty, since it
            // can take many lines at once and would keep the files too small to test much.
            switch (random() % 10) {
            case 0:
                p.index.deleteKey(section, key);
                p.walk.deleteKey(section, key);
                break;
            case 1:
                if (random() % 3 == 0) {
                    p.index.deleteSection(section);
                    p.walk.deleteSection(section);
                }
                break;
            case 2: {
                // Read back what was written, as the next start does.
                const QByteArray image = p.index.bytes();
                p.index.setBytes(image, false);
                p.walk.setBytes(image);
                break;
            }
            default: {
                // Mostly the call log's pattern: numbered keys of one section.
                const bool ring = random() % 2 == 0;
                const QString s = ring ? u"Calls"_s : section;
                const QString k = ring ? QString::number(random() % 40) : key;
                const QString v = pick(values);
                p.index.writeString(s, k, v);
                p.walk.writeString(s, k, v);
                break;
            }
            }
            // The images are compared at every step, to name the one that went wrong. Reading all
            // pairs of names costs far more and is done at steps 14, 29 and so on up to 119.
            ASSERT_EQ(p.index.bytes(), p.walk.bytes()) << where;
            if (step % 15 == 14)
                expectSameReads(p, names, where);
        }
        expectSameReads(p, names, "seed " + std::to_string(seed) + " end");
        // A failed ASSERT in expectSameReads() returned only from there; this ends the test before
        // the other seeds add their noise.
        if (HasFatalFailure())
            return;
    }
}

TEST(IniFileLookupTest, FullCallLogRingKeepsItsLinesAndValues)
{
    // A full ring rewritten in place, as every call does once the log holds
    // a thousand entries: the keys keep their lines, the reads the values.
    Pair p;
    const QByteArray start = utf16File(u"[Settings]\r\ncallsLastKey=-1\r\n\r\n[Calls]\r\n"_s);
    p.index.setBytes(start, false);
    p.walk.setBytes(start);
    // 1500 calls on 1000 slots: the first 1000 add lines, the last 500 replace slots 0 to 499. So
    // slot 0 ends with call 1000, slot 999 keeps call 999, and the last slot is 1499 % 1000 = 499.
    for (int call = 0; call < 1500; ++call) {
        const QString slot = QString::number(call % 1000);
        const QString value = u"100;Anna;1;"_s + QString::number(1700000000 + call) + u";0;"_s;
        p.index.writeString(u"Calls", slot, value);
        p.walk.writeString(u"Calls", slot, value);
        p.index.writeString(u"Settings", u"callsLastKey", slot);
        p.walk.writeString(u"Settings", u"callsLastKey", slot);
        // The read right after the write, under another case of the section name, shows that
        // lookups follow a line that was just added or replaced.
        ASSERT_EQ(p.index.readValue(u"calls", slot), value);
    }
    EXPECT_EQ(p.index.bytes(), p.walk.bytes());
    EXPECT_EQ(p.index.readValue(u"Calls", u"0"), u"100;Anna;1;1700001000;0;"_s);
    EXPECT_EQ(p.index.readValue(u"Calls", u"999"), u"100;Anna;1;1700000999;0;"_s);
    EXPECT_EQ(p.index.readValue(u"Calls", u"1000"), std::nullopt);
    EXPECT_EQ(p.index.readString(u"SETTINGS", u"callslastkey"), u"499"_s);
}
