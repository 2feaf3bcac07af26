// The CSV reader on any file: it ends, and every row it reads is written and
// read back as the same fields, except where the format itself cannot say it
// (blanks at either end of a row, an empty last field).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/CSVFile.h"

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

char tempDir[] = "/tmp/zt-csvfuzz-XXXXXX";

// The fuzzer's two files and their folder go when the run ends.
void removeTempFiles()
{
    for (const char *tag : {"/input.csv", "/output.csv"})
        unlink((QByteArray(tempDir) + tag).constData());
    rmdir(tempDir);
}

QString tempPath(const char *tag)
{
    static const bool made = [] {
        require(mkdtemp(tempDir) != nullptr);
        std::atexit(&removeTempFiles);
        return true;
    }();
    (void)made;
    return QString::fromLocal8Bit(QByteArray(tempDir) + '/' + tag);
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

bool survivesRoundTrip(const QStringList &row)
{
    if (row.isEmpty() || row.last().isEmpty() || isBlank(row.last().back()))
        return false;
    return row.first().isEmpty() || !isBlank(row.first().front());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const int codePages[] = {65001, 1251, 932, -1};
    const int codePage = codePages[data[0] % 4];
    const QString input = tempPath("input.csv");
    {
        std::FILE *f = std::fopen(input.toLocal8Bit().constData(), "wb");
        require(f != nullptr);
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }

    QList<QStringList> rows;
    {
        CCSVFile reader;
        reader.SetCodePage(codePage);
        require(reader.Open(input, CStdioFileEx::modeRead));
        QStringList row;
        while (reader.ReadRow(row)) {
            rows.append(row);
            require(rows.size() <= qsizetype(size));
        }
    }

    // UTF-16 holds every unit the reader can produce, lone surrogates too.
    QList<QStringList> kept;
    for (const QStringList &row : rows) {
        if (survivesRoundTrip(row))
            kept.append(row);
    }
    const QString output = tempPath("output.csv");
    {
        CCSVFile writer;
        require(writer.Open(output, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite |
                                        CStdioFileEx::modeUnicodeText));
        for (const QStringList &row : kept)
            require(writer.WriteRow(row));
    }
    CCSVFile reader;
    require(reader.Open(output, CStdioFileEx::modeRead));
    require(kept.isEmpty() || reader.IsFileUnicodeText());
    QStringList back;
    for (const QStringList &row : kept) {
        require(reader.ReadRow(back));
        require(back == row);
    }
    require(!reader.ReadRow(back));
    return 0;
}
