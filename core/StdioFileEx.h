#pragma once

#include <cstdio>

#include <QString>

// A buffered text file (always opened in binary mode) that is either UTF-16LE
// or 8-bit text in a chosen code page, with byte-order-mark handling on both
// sides and lines of any length. Used by the call-log and contact import and
// export. Not thread-safe: one instance serves one import or export.
class CStdioFileEx
{
public:
    // The open flags of the class library's file classes, and modeUnicodeText.
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
        // Ask for UTF-16LE text: written with the byte-order mark FF FE.
        modeUnicodeText = 0x200000,
    };
    enum SeekPosition { begin = SEEK_SET, current = SEEK_CUR, end = SEEK_END };

    CStdioFileEx();
    // Opens at once; check IsOpen().
    CStdioFileEx(const QString &path, unsigned openFlags);
    virtual ~CStdioFileEx();
    CStdioFileEx(const CStdioFileEx &) = delete;
    CStdioFileEx &operator=(const CStdioFileEx &) = delete;

    // Opens the file. Reading detects UTF-16LE by the byte-order mark FF FE or
    // by a zero second byte. On failure returns false and, when error is given,
    // fills it with the system's reason.
    virtual bool Open(const QString &path, unsigned openFlags, QString *error = nullptr);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }

    // Moves to offset from origin and returns the new position (-1 on
    // failure); the next read checks again for a byte-order mark at 0.
    virtual qint64 Seek(qint64 offset, SeekPosition origin);
    qint64 GetPosition() const;

    // Writes text in the file's encoding; no line end is added. Returns false
    // when the write failed.
    virtual bool WriteString(const QString &text);
    // Reads one line in the file's encoding without its line feed and a
    // carriage return just before it. False at the end of the file.
    virtual bool ReadString(QString &line);
    // The plain buffered line read without any conversion: up to size - 1
    // bytes, stopping after a line feed, zero-terminated; nullptr at the end.
    virtual char *ReadString(char *buffer, int size);

    bool IsFileUnicodeText() const { return m_unicode; }
    int GetCodePage() const { return m_codePage; }
    void SetCodePage(int codePage) { m_codePage = codePage; }
    char GetReplacementChar() const { return m_replacement; }
    void SetReplacementChar(char c) { m_replacement = c; }
    bool GetWriteBom() const { return m_writeBom; }
    void SetWriteBom(bool on) { m_writeBom = on; }
    unsigned GetOpenFlags() const { return m_openFlags; }

protected:
    // ReadString that also hands back the line end it removed ("\n", "\r\n" or
    // nothing at the end of the file), for readers that must put it back.
    bool ReadLine(QString &line, QString *lineEnd);

private:
    void skipByteOrderMark();

    std::FILE *m_file = nullptr;
    bool m_unicode = false;
    unsigned m_openFlags = 0;
    int m_codePage = 65001;
    char m_replacement = '#';
    bool m_writeBom = true;
    bool m_firstRead = true;
};
