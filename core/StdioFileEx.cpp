/*
 * Reads and writes text through a C stream and converts between QString and the file's bytes
 * itself. Open chooses the stream mode and, for reading, finds out whether the file is UTF-16LE;
 * ReadLine and WriteString follow that choice and use the object's code page for other files.
 * Open, Seek and ReadLine share m_firstRead, which lets a byte-order mark be skipped at position
 * 0. A code page must be set before the first read or write that is to use it.
 */
#include "core/StdioFileEx.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include <QFile>

#include "core/CodePage.h"

namespace {

bool isUtf8(int codePage)
{
    return codePage == CP_UTF8_CODEPAGE;
}

} // namespace

CStdioFileEx::CStdioFileEx() = default;

CStdioFileEx::CStdioFileEx(const QString &path, unsigned openFlags)
{
    Open(path, openFlags);
}

CStdioFileEx::~CStdioFileEx()
{
    Close();
}

bool CStdioFileEx::Open(const QString &path, unsigned openFlags, QString *error)
{
    // An object can be opened again; the former stream is closed first.
    Close();
    m_unicode = (openFlags & modeUnicodeText) != 0;
    m_openFlags = (openFlags & ~unsigned(typeText)) | typeBinary;

    // The class library's mapping of its flags to a stream mode.
    const char *mode = "rb";
    const bool readWrite = (openFlags & modeReadWrite) != 0;
    // modeCreate is tested first, then modeWrite: modeCreate with modeWrite gives "wb" and empties
    // the file, modeNoTruncate added to them gives "ab", and modeWrite alone also appends.
    if (openFlags & modeCreate)
        mode = (openFlags & modeNoTruncate) ? (readWrite ? "a+b" : "ab") : (readWrite ? "w+b" : "wb");
    else if (openFlags & modeWrite)
        mode = "ab";
    else if (readWrite)
        mode = "r+b";

    m_file = std::fopen(QFile::encodeName(path).constData(), mode);
    struct stat info;
    if (m_file && fstat(fileno(m_file), &info) == 0 && S_ISDIR(info.st_mode)) {
        // A folder opens for reading here, but holds no text.
        std::fclose(m_file);
        m_file = nullptr;
        // Set after fclose, which may change errno itself; the message below is made from this
        // value.
        errno = EISDIR;
    }
    if (!m_file) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Appending goes on at the end: a byte-order mark is only written into an
    // empty file.
    if (mode[0] == 'a')
        std::fseek(m_file, 0, SEEK_END);
    m_firstRead = true;
    // A file opened with one of these flags keeps the encoding that was asked for. One opened with
    // modeReadWrite alone is examined like a file for reading.
    if ((openFlags & modeCreate) || (openFlags & modeWrite))
        return true;

    unsigned char head[2];
    const size_t got = std::fread(head, 1, 2, m_file);
    std::rewind(m_file);
    // The finding replaces the caller's wish. The bytes 41 00 (an "A") count as UTF-16LE without a
    // mark; a file shorter than two bytes counts as 8-bit text.
    m_unicode = got == 2 && ((head[0] == 0xff && head[1] == 0xfe) || head[1] == 0);
    return true;
}

void CStdioFileEx::Close()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

qint64 CStdioFileEx::Seek(qint64 offset, SeekPosition origin)
{
    if (!m_file)
        return -1;
    // Only a permission to look: ReadLine also checks that the position is 0, so a seek into the
    // middle skips nothing.
    m_firstRead = true;
    if (fseeko(m_file, off_t(offset), int(origin)) != 0)
        return -1;
    return GetPosition();
}

qint64 CStdioFileEx::GetPosition() const
{
    return m_file ? qint64(ftello(m_file)) : -1;
}

bool CStdioFileEx::WriteString(const QString &text)
{
    if (!m_file)
        return false;
    bool ok = true;
    // Position 0 means that nothing stands before the text, so later calls add no second mark.
    // Code pages other than UTF-8 get none.
    if (m_writeBom && GetPosition() == 0) {
        if (m_unicode)
            ok = std::fwrite("\xff\xfe", 1, 2, m_file) == 2;
        else if (isUtf8(m_codePage))
            ok = std::fwrite("\xef\xbb\xbf", 1, 3, m_file) == 3;
    }
    if (m_unicode) {
        // The units in little-endian order, whatever the machine's order.
        QByteArray bytes(text.size() * 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text.at(i).unicode();
            bytes[2 * i] = char(u & 0xff);
            bytes[2 * i + 1] = char(u >> 8);
        }
        // The result of the mark is joined last, so the text is written even when the mark failed,
        // and either failure gives false.
        ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_file) == size_t(bytes.size()) && ok;
    } else {
        const QByteArray bytes = WideToMultiByte(text, m_codePage, m_replacement);
        ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_file) == size_t(bytes.size()) && ok;
    }
    return ok;
}

void CStdioFileEx::skipByteOrderMark()
{
    if (m_unicode) {
        unsigned char b[2];
        // Without a mark the bytes just read are text, so the stream goes back to the start, where
        // this call began.
        if (std::fread(b, 1, 2, m_file) != 2 || b[0] != 0xff || b[1] != 0xfe)
            std::rewind(m_file);
    } else if (isUtf8(m_codePage)) {
        unsigned char b[3];
        if (std::fread(b, 1, 3, m_file) != 3 || b[0] != 0xef || b[1] != 0xbb || b[2] != 0xbf)
            std::rewind(m_file);
    }
}

bool CStdioFileEx::ReadString(QString &line)
{
    return ReadLine(line, nullptr);
}

bool CStdioFileEx::ReadLine(QString &line, QString *lineEnd)
{
    line.clear();
    if (lineEnd)
        lineEnd->clear();
    if (!m_file)
        return false;
    if (m_firstRead && GetPosition() == 0)
        skipByteOrderMark();

    bool sawLineFeed = false;
    bool readAny = false;
    if (m_unicode) {
        // 16-bit units up to and including 0x000A; a lone last byte is no unit.
        int lo;
        // The text is read in pairs because a byte 0A alone proves no line end: U+0A05 is stored
        // as 05 0A and must not split the line.
        while ((lo = std::getc(m_file)) != EOF) {
            const int hi = std::getc(m_file);
            if (hi == EOF)
                break;
            readAny = true;
            const char16_t unit = char16_t(lo | (hi << 8));
            if (unit == u'\n') {
                sawLineFeed = true;
                break;
            }
            line.append(QChar(unit));
        }
    } else {
        char *buffer = nullptr;
        size_t capacity = 0;
        // getline allocates the buffer and enlarges it to the line's length. It has to be freed
        // even when nothing was read.
        const ssize_t n = getline(&buffer, &capacity, m_file);
        if (n > 0) {
            readAny = true;
            qsizetype len = qsizetype(n);
            if (buffer[len - 1] == '\n') {
                sawLineFeed = true;
                --len;
            }
            line = MultiByteToWide(QByteArrayView(buffer, len), m_codePage);
        }
        std::free(buffer);
    }
    // A blank line has set readAny by its line feed and returns true with an empty text; only the
    // end of the file gives false.
    if (!readAny)
        return false;

    QString removed;
    if (sawLineFeed) {
        removed = QStringLiteral("\n");
        // A carriage return goes only together with a line feed. On a last line without one it
        // stays in the text.
        if (line.endsWith(u'\r')) {
            line.chop(1);
            removed.prepend(u'\r');
        }
    }
    if (lineEnd)
        *lineEnd = removed;
    m_firstRead = false;
    return true;
}

char *CStdioFileEx::ReadString(char *buffer, int size)
{
    if (!m_file || !buffer || size <= 0)
        return nullptr;
    // Neither skips a byte-order mark nor changes m_firstRead.
    return std::fgets(buffer, size, m_file);
}
