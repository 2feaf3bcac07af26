#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

// The program's ini file format, kept byte for byte: UTF-16LE text starting
// with FF FE, lines ended by CR LF. Reads follow the rules of the platform's
// profile functions that the stored files were written with; writes change the
// one in-memory copy and flush() replaces the file whole (temporary file,
// data sync, rename), so a crash or a full disk never leaves half a file.
//
// Reading: a missing key gives the default; blanks around the value are
// dropped; one pair of enclosing double (or single) quotes is removed; the
// value is cut to bufferChars - 1 characters. Section and key names match
// without regard to case and the first of duplicates wins.
//
// Writing: the key's line is replaced where it stands, or added after the
// last key of its section; a missing section is added at the end of the file.
// CR and LF in names and values are written as blanks, so no value can break
// a line. Lines the writer does not touch (unknown keys and sections, blank
// lines, other line ends) stay exactly as they were.
//
// Not thread-safe, not even for reads (a first lookup in a section builds
// its index): the user-interface thread owns every IniFile.
class IniFile final
{
public:
    static constexpr int kDefaultBuffer = 256;

    IniFile() = default;
    explicit IniFile(const QString &path) : m_path(path) {}

    // The one in-memory copy of the file at `path` for this process.
    static IniFile &shared(const QString &path);

    const QString &path() const { return m_path; }
    void setPath(const QString &path) { m_path = path; }

    // Reads the file from disk into memory, dropping unsaved changes. A
    // missing or unreadable file gives an empty copy; a file that does not
    // start with FF FE gives an empty copy too (it is not in this format).
    bool reload();
    // Takes a UTF-16LE byte image (FF FE first) as the content; `changed`
    // tells whether it differs from the file on disk.
    void setBytes(const QByteArray &bytes, bool changed = true);
    // The byte image the next flush writes.
    QByteArray bytes() const;

    QString readString(QStringView section, QStringView key, const QString &defaultText = {},
                       int bufferChars = kDefaultBuffer) const;
    // The value read by the rules above, or nothing when the key is missing.
    std::optional<QString> readValue(QStringView section, QStringView key, int bufferChars = kDefaultBuffer) const;
    // The platform's integer rule: leading decimal number after blanks and
    // sign, 0 without digits, clamped to 32 bits; `defaultValue` when missing.
    int readInt(QStringView section, QStringView key, int defaultValue = 0) const;
    bool hasKey(QStringView section, QStringView key) const;
    // True when the section holds at least one key.
    bool sectionExists(QStringView section) const;
    // Key names of the section in file order (first duplicates only).
    QStringList keys(QStringView section) const;
    // Key/value pairs of the section in file order, values read by the rules.
    QList<QPair<QString, QString>> entries(QStringView section, int bufferChars = kDefaultBuffer) const;
    QStringList sectionNames() const;

    void writeString(QStringView section, QStringView key, QStringView value);
    void writeInt(QStringView section, QStringView key, int value);
    void deleteKey(QStringView section, QStringView key);
    void deleteSection(QStringView section);

    bool isDirty() const { return m_dirty; }
    // Writes the file when the copy changed since the last reload or flush.
    // False when the write failed (the file on disk is then unchanged).
    bool flush();
    // Number of times this copy replaced the file on disk.
    int writeCount() const { return m_writeCount; }
    // The reason the last flush failed (empty after a successful one).
    const QString &lastError() const { return m_lastError; }
    // A copy kept off disk never writes its file (flush fails, the changes
    // stay): for a file that exists but could not be read, which a write
    // would replace with what little this copy holds.
    void setKeptOffDisk(bool on) { m_keptOffDisk = on; }
    bool keptOffDisk() const { return m_keptOffDisk; }

    // The read rules on a raw value text (after the "="), exposed for tests
    // and for the few readers that parse values themselves.
    static QString cleanValue(QStringView raw, int bufferChars);
    static int parseInt(QStringView text);

private:
    enum class Kind : unsigned char { Other, Section, Key };
    struct Line
    {
        QString text; // without its line end
        QString eol;  // "\r\n", "\n" or "" (last line without an end)
        Kind kind = Kind::Other;
        QString name; // section or key name, trimmed
    };
    // A section header and its lines up to the next header. The first block
    // holds the lines before any header and has no header of its own.
    struct Block
    {
        std::vector<Line> lines;
        // The lookups' index, built on the first lookup and kept in step with
        // the lines: folded key name to its first line, and the last key line
        // (0, the header, when the section has no key).
        mutable QHash<QString, int> keyLines;
        mutable int lastKey = 0;
        mutable bool indexed = false;
    };
    static Line makeLine(QString text, QString eol);
    // Splits the lines into blocks at their section headers.
    void setLines(std::vector<Line> lines);
    // Splits again after a header line appeared inside a block.
    void regroup();
    // Block of the first header of `section`, or -1.
    int findSection(QStringView section) const;
    // Line of the first key of that name in the block, or -1.
    int findKey(const Block &block, QStringView key) const;
    static void indexKeys(const Block &block);

    QString m_path;
    std::vector<Block> m_blocks = std::vector<Block>(1); // never empty
    bool m_dirty = false;
    bool m_keptOffDisk = false;
    int m_writeCount = 0;
    QString m_lastError;
};

// True when the ini file at `iniFile` has the section with at least one key.
bool IniSectionExists(const QString &section, const QString &iniFile);
