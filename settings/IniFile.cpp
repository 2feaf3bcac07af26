/*
 * Keeps an ini file in memory as lines grouped into blocks, answers lookups from them, edits them
 * in place and writes the whole image back. Bytes pass through setBytes, makeLine and setLines
 * into m_blocks, where every block after the first starts with its header line. Reads and writes
 * locate a line through findSection and findKey, whose positions hold only until the blocks or
 * lines change. Values are not stored apart: they are cut out of the line text at each read. Edits
 * set m_dirty, and flush writes only when it is set.
 */
#include "IniFile.h"

#include "settings/SettingsLog.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The result is a view into the caller's characters, so it must not outlive them. For a text of
// blanks only, the first loop runs to the end and the view is empty.
QStringView trimBlanks(QStringView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A hash key on which names that sameName() calls equal agree: what Qt's
// case-insensitive compare compares, position by position (the folded unit,
// or the folded code point at the low half of a surrogate pair).
QString foldedName(QStringView s)
{
    QString out;
    out.reserve(s.size());
    char32_t last = 0;
    for (const QChar c : s) {
        // The high half of a pair was already appended alone in the round before, so a pair adds
        // three units to the key. That is fine for a hash key, which is compared but never shown.
        char32_t u = c.unicode();
        if (QChar::isLowSurrogate(u) && QChar::isHighSurrogate(last))
            u = QChar::surrogateToUcs4(char16_t(last), char16_t(u));
        last = c.unicode();
        u = QChar::toCaseFolded(u);
        if (QChar::requiresSurrogates(u)) {
            out.append(QChar(QChar::highSurrogate(u)));
            out.append(QChar(QChar::lowSurrogate(u)));
        } else {
            out.append(QChar(char16_t(u)));
        }
    }
    return out;
}

// CR and LF never reach the file raw: a value from outside (a display name, a
// number) could otherwise start a new line, that is a new key or section.
QString oneLine(QStringView s)
{
    QString out = s.toString();
    for (QChar &c : out) {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    return out;
}

const QString kCrLf = QStringLiteral("\r\n");

// write() may take fewer bytes than asked, so the loop goes on from where it stopped and repeats
// interrupted calls. After false, part of the data may already be in the file.
bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}
} // namespace

IniFile &IniFile::shared(const QString &path)
{
    static QHash<QString, std::shared_ptr<IniFile>> files;
    // The exact path text is the key, so two spellings of one path give two separate copies. The
    // shared_ptr keeps each object in place when the hash grows, so references handed out earlier
    // stay valid.
    auto &slot = files[path];
    if (!slot) {
        slot = std::make_shared<IniFile>(path);
        slot->reload();
    }
    return *slot;
}

IniFile::Line IniFile::makeLine(QString text, QString eol)
{
    Line line{std::move(text), std::move(eol), Kind::Other, {}};
    // A leading "[" is tested before "=", so "[a=b]" is a header named "a=b"; without a "]" the
    // name runs to the end of the line. Otherwise the first "=" ends the key name: "a=b=c" is key
    // "a", and ";x=1" counts as a key named ";x".
    const QStringView t = trimBlanks(line.text);
    if (t.startsWith(u'[')) {
        line.kind = Kind::Section;
        QStringView inner = t.sliced(1);
        const qsizetype close = inner.indexOf(u']');
        if (close >= 0)
            inner = inner.first(close);
        line.name = trimBlanks(inner).toString();
    } else {
        const qsizetype eq = line.text.indexOf(u'=');
        if (eq >= 0) {
            line.kind = Kind::Key;
            line.name = trimBlanks(QStringView(line.text).first(eq)).toString();
        }
    }
    return line;
}

bool IniFile::reload()
{
    // Memory is emptied before the file is opened, and m_dirty is cleared with it, so a flush
    // right after a failed open has nothing to write.
    setLines({});
    m_dirty = false;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    setBytes(f.readAll(), false);
    return true;
}

void IniFile::setBytes(const QByteArray &bytes, bool changed)
{
    setLines({});
    m_dirty = changed;
    if (bytes.size() < 2 || uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xFE)
        return;
    // An odd trailing byte (a cut file) is dropped; lone surrogates are kept
    // as they are, so the text goes back to the file unchanged.
    const qsizetype units = (bytes.size() - 2) / 2;
    QString text(units, Qt::Uninitialized);
    const uchar *src = reinterpret_cast<const uchar *>(bytes.constData()) + 2;
    char16_t *dst = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < units; ++i)
        dst[i] = char16_t(src[2 * i] | (src[2 * i + 1] << 8));

    std::vector<Line> lines;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype nl = text.indexOf(u'\n', pos);
        if (nl < 0) {
            lines.push_back(makeLine(text.sliced(pos), QString()));
            break;
        }
        // A CR belongs to the line end only directly before the LF; elsewhere it stays in the
        // text. Testing nl > pos first keeps the index inside this line, also when the file starts
        // with an LF. For "a=1" with CR LF at pos 0, nl is 4, the text is 3 units long and the
        // next line starts at 5.
        const bool cr = nl > pos && text[nl - 1] == u'\r';
        lines.push_back(makeLine(text.sliced(pos, nl - pos - (cr ? 1 : 0)),
                                 cr ? kCrLf : QStringLiteral("\n")));
        pos = nl + 1;
    }
    setLines(std::move(lines));
}

void IniFile::setLines(std::vector<Line> lines)
{
    // The block added here is the headerless one, so m_blocks is never empty and front() of each
    // later block is a header. Fresh blocks have no index yet; each is built on its first lookup.
    m_blocks.clear();
    m_blocks.emplace_back();
    for (Line &l : lines) {
        if (l.kind == Kind::Section)
            m_blocks.emplace_back();
        m_blocks.back().lines.push_back(std::move(l));
    }
}

QByteArray IniFile::bytes() const
{
    // The first pass counts the units so that the buffer is allocated once. It must count exactly
    // what the second pass puts, since put checks no bounds: "a=1" with CR LF is 5 units, so 12
    // bytes with the mark.
    qsizetype units = 0;
    for (const Block &b : m_blocks) {
        for (const Line &l : b.lines)
            units += l.text.size() + l.eol.size();
    }
    QByteArray out(2 + units * 2, Qt::Uninitialized);
    uchar *p = reinterpret_cast<uchar *>(out.data());
    *p++ = 0xFF;
    *p++ = 0xFE;
    auto put = [&p](const QString &s) {
        for (const QChar c : s) {
            const char16_t u = c.unicode();
            *p++ = uchar(u & 0xFF);
            *p++ = uchar(u >> 8);
        }
    };
    for (const Block &b : m_blocks) {
        for (const Line &l : b.lines) {
            put(l.text);
            put(l.eol);
        }
    }
    return out;
}

int IniFile::findSection(QStringView section) const
{
    // Starts at 1 because block 0 has no header and may hold no lines at all, which front() would
    // not allow.
    for (size_t i = 1; i < m_blocks.size(); ++i) {
        if (sameName(m_blocks[i].lines.front().name, section))
            return int(i);
    }
    return -1;
}

void IniFile::indexKeys(const Block &block)
{
    block.keyLines.clear();
    block.lastKey = 0;
    for (size_t i = 1; i < block.lines.size(); ++i) {
        const Line &l = block.lines[i];
        if (l.kind != Kind::Key)
            continue;
        const QString folded = foldedName(l.name);
        // QHash::insert replaces an existing entry, so without this test the last duplicate would
        // win instead of the first.
        if (!block.keyLines.contains(folded))
            block.keyLines.insert(folded, int(i));
        block.lastKey = int(i);
    }
    block.indexed = true;
}

int IniFile::findKey(const Block &block, QStringView key) const
{
    if (!block.indexed)
        indexKeys(block);
    const auto it = block.keyLines.constFind(foldedName(key));
    // A miss here is final, because names that compare equal have the same folded key. Only a hit
    // needs the check by sameName below.
    if (it == block.keyLines.cend())
        return -1;
    if (sameName(block.lines[size_t(*it)].name, key))
        return *it;
    // Two names that fold alike without comparing equal: look line by line.
    for (size_t i = 1; i < block.lines.size(); ++i) {
        const Line &l = block.lines[i];
        if (l.kind == Kind::Key && sameName(l.name, key))
            return int(i);
    }
    return -1;
}

QString IniFile::cleanValue(QStringView raw, int bufferChars)
{
    // The order matters: blanks go first, then the quotes, then the cut, so blanks inside quotes
    // survive and quotes do not use up the limit. The size test keeps a single quote mark from
    // pairing with itself. A limit of 256 keeps 255 characters; 0 or less means no cut.
    QStringView v = trimBlanks(raw);
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.sliced(1, v.size() - 2);
    if (bufferChars > 0 && v.size() > bufferChars - 1)
        v = v.first(bufferChars - 1);
    return v.toString();
}

int IniFile::parseInt(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (isBlank(text[i]) || text[i] == u'\r' || text[i] == u'\n'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // The cap is one above INT_MAX so that a negated value can still reach INT_MIN. One more
        // digit gives at most 21474836489, far within qint64, so a digit string of any length
        // cannot overflow.
        if (value > qint64(INT_MAX) + 1)
            value = qint64(INT_MAX) + 1; // saturate; clamped below
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int(value);
}

std::optional<QString> IniFile::readValue(QStringView section, QStringView key, int bufferChars) const
{
    const int header = findSection(section);
    if (header < 0)
        return std::nullopt;
    const Block &block = m_blocks[size_t(header)];
    const int line = findKey(block, key);
    if (line < 0)
        return std::nullopt;
    const QString &text = block.lines[size_t(line)].text;
    // findKey returns only lines of Kind::Key, which contain "=", so the slice starts right after
    // the first one.
    return cleanValue(QStringView(text).sliced(text.indexOf(u'=') + 1), bufferChars);
}

QString IniFile::readString(QStringView section, QStringView key, const QString &defaultText,
                            int bufferChars) const
{
    // A key with an empty value counts as present and gives an empty text, not the default. The
    // default is cut to the same limit but keeps its blanks and quotes.
    if (std::optional<QString> value = readValue(section, key, bufferChars))
        return *std::move(value);
    if (bufferChars > 0 && defaultText.size() > bufferChars - 1)
        return defaultText.first(bufferChars - 1);
    return defaultText;
}

int IniFile::readInt(QStringView section, QStringView key, int defaultValue) const
{
    const std::optional<QString> value = readValue(section, key);
    // The default is for a missing key only: a key whose value has no digits gives 0.
    return value ? parseInt(*value) : defaultValue;
}

bool IniFile::hasKey(QStringView section, QStringView key) const
{
    const int header = findSection(section);
    return header >= 0 && findKey(m_blocks[size_t(header)], key) >= 0;
}

bool IniFile::sectionExists(QStringView section) const
{
    const int header = findSection(section);
    if (header < 0)
        return false;
    const Block &block = m_blocks[size_t(header)];
    // lastKey means nothing until the index is built, so it must not be read before this check.
    if (!block.indexed)
        indexKeys(block);
    return block.lastKey > 0;
}

QStringList IniFile::keys(QStringView section) const
{
    QStringList out;
    for (const auto &entry : entries(section, 0))
        out.append(entry.first);
    return out;
}

QList<QPair<QString, QString>> IniFile::entries(QStringView section, int bufferChars) const
{
    QList<QPair<QString, QString>> out;
    const int header = findSection(section);
    if (header < 0)
        return out;
    QSet<QString> seen;
    // Walks the lines instead of the index, because a hash does not keep the file order.
    for (const Line &l : m_blocks[size_t(header)].lines) {
        if (l.kind != Kind::Key)
            continue;
        const QString folded = l.name.toCaseFolded();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        out.append({l.name, cleanValue(QStringView(l.text).sliced(l.text.indexOf(u'=') + 1), bufferChars)});
    }
    return out;
}

QStringList IniFile::sectionNames() const
{
    QStringList out;
    for (size_t i = 1; i < m_blocks.size(); ++i) {
        const Line &l = m_blocks[i].lines.front();
        // A repeated header is listed once, in its first spelling, in line with findSection, which
        // stops at the first match.
        if (!out.contains(l.name, Qt::CaseInsensitive))
            out.append(l.name);
    }
    return out;
}

void IniFile::writeString(QStringView section, QStringView key, QStringView value)
{
    const QString keyText = oneLine(key);
    QString text = keyText + u'=' + oneLine(value);
    const int header = findSection(section);
    if (header >= 0) {
        Block &block = m_blocks[size_t(header)];
        const int existing = findKey(block, keyText);
        if (existing >= 0) {
            Line &l = block.lines[size_t(existing)];
            // The key keeps the spelling it has in the file, so the line stays
            // a key of the same name and the index stays as it is.
            text = l.name + u'=' + oneLine(value);
            // The whole line is compared, so writing an equal value leaves the copy clean and
            // costs no disk write. A line "a = 1" still counts as changed, since it becomes "a=1".
            if (l.text != text) {
                l = makeLine(std::move(text), l.eol);
                m_dirty = true;
            }
            return;
        }
        // After the last key of the section, else right after its header:
        // no key moves, the lines after the new one are not keys.
        const int at = block.lastKey;
        // The line before the new one may be the last of the file and have no end; without one
        // added here, both would run together on disk. The same goes for the header when the
        // section has no key.
        if (block.lines[size_t(at)].eol.isEmpty())
            block.lines[size_t(at)].eol = kCrLf;
        Line line = makeLine(std::move(text), kCrLf);
        const Kind kind = line.kind;
        // The folded name is taken now because the line is moved into the vector next.
        const QString folded = kind == Kind::Key ? foldedName(line.name) : QString();
        block.lines.insert(block.lines.begin() + at + 1, std::move(line));
        m_dirty = true;
        if (kind == Kind::Key) {
            // The parsed name can differ from the key passed in: "a=b" is stored as key "a", which
            // may already have an earlier line. That line then stays the indexed one.
            if (!block.keyLines.contains(folded))
                block.keyLines.insert(folded, at + 1);
            block.lastKey = at + 1;
        } else if (kind == Kind::Section) {
            // A key name that starts with "[" made a header: split there.
            regroup();
        }
        return;
    }
    // Finds the last line of the file, passing over an empty headerless block, and gives it an end
    // so that the new header starts on a line of its own.
    for (auto b = m_blocks.rbegin(); b != m_blocks.rend(); ++b) {
        if (b->lines.empty())
            continue;
        if (b->lines.back().eol.isEmpty())
            b->lines.back().eol = kCrLf;
        break;
    }
    Block &block = m_blocks.emplace_back();
    block.lines.push_back(makeLine(u'[' + oneLine(section) + u']', kCrLf));
    block.lines.push_back(makeLine(std::move(text), kCrLf));
    m_dirty = true;
    if (block.lines.back().kind == Kind::Section)
        regroup();
}

void IniFile::writeInt(QStringView section, QStringView key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::deleteKey(QStringView section, QStringView key)
{
    const int header = findSection(section);
    if (header < 0)
        return;
    Block &block = m_blocks[size_t(header)];
    const int line = findKey(block, key);
    if (line < 0)
        return;
    block.lines.erase(block.lines.begin() + line);
    // The lines after the erased one have moved up, and a later duplicate may now be the first of
    // its name, so the index is rebuilt at the next lookup.
    block.indexed = false;
    m_dirty = true;
}

void IniFile::deleteSection(QStringView section)
{
    const int header = findSection(section);
    if (header < 0)
        return;
    // findSection never returns 0, so the headerless block stays and m_blocks cannot become empty.
    m_blocks.erase(m_blocks.begin() + header);
    m_dirty = true;
}

void IniFile::regroup()
{
    std::vector<Line> lines;
    for (Block &b : m_blocks) {
        for (Line &l : b.lines)
            lines.push_back(std::move(l));
    }
    // setLines replaces all blocks, so any Block or Line reference held by the caller is dangling
    // afterwards; writeString does not use its own again.
    setLines(std::move(lines));
}

bool IniFile::flush()
{
    // This comes before the path checks, so an unchanged copy succeeds even without a path or when
    // kept off disk.
    if (!m_dirty)
        return true;
    if (m_path.isEmpty() || m_keptOffDisk) {
        m_lastError = m_keptOffDisk ? QStringLiteral("the file could not be read") : QStringLiteral("no file");
        return false;
    }
    const QByteArray data = bytes();
    const QByteArray target = QFile::encodeName(m_path);
    // The temporary file is placed beside the target because rename works only within one file
    // system. mkstemp overwrites the six X in this buffer with the name it chose.
    QByteArray temp = target + ".XXXXXX";
    // mkstemp creates the file readable and writable by its owner only.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        m_lastError = QString::fromLocal8Bit(std::strerror(errno));
        SettingsLog(QStringLiteral("cannot write %1: %2").arg(m_path, m_lastError));
        return false;
    }
    // The file that is replaced keeps its owner and mode: a start by another
    // user (through sudo) must not leave the owner a file he cannot read.
    struct stat old {};
    // On a first write there is no old file, and the mode set by mkstemp stays. The owner is
    // changed before the mode because a change of owner may clear the set-user and set-group bits.
    if (::stat(target.constData(), &old) == 0) {
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)!::fchown(fd, old.st_uid, old.st_gid);
        ::fchmod(fd, old.st_mode & 07777);
    }
    // The data is synced before the rename, so the target's name does not come to point at
    // contents that have not reached the disk.
    bool ok = writeAll(fd, data.constData(), data.size()) && ::fdatasync(fd) == 0;
    const int savedErrno = errno;
    // close stands first in the expression so that it runs even after a failed write; the other
    // way round, the descriptor would leak.
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(temp.constData(), target.constData()) == 0;
    // m_dirty stays set on this path, so a later flush tries again with the same changes.
    if (!ok) {
        m_lastError = QString::fromLocal8Bit(std::strerror(savedErrno ? savedErrno : errno));
        SettingsLog(QStringLiteral("cannot write %1: %2").arg(m_path, m_lastError));
        ::unlink(temp.constData());
        return false;
    }
    m_lastError.clear();
    m_dirty = false;
    ++m_writeCount;
    return true;
}

bool IniSectionExists(const QString &section, const QString &iniFile)
{
    return IniFile::shared(iniFile).sectionExists(section);
}
