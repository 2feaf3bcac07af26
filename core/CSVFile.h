#pragma once

#include <QString>
#include <QStringList>

#include "core/StdioFileEx.h"

// Rows of comma-separated fields in a CStdioFileEx. A field holding a comma,
// a double quote, a carriage return or a line feed is written between double
// quotes (each quote inside doubled); on reading, a quoted field goes on over
// line breaks until its closing quote, so what was written reads back the same;
// a quote that never closes takes the rest of its own line only.
class CCSVFile : public CStdioFileEx
{
public:
    CCSVFile() = default;
    CCSVFile(const QString &path, unsigned openFlags) : CStdioFileEx(path, openFlags) {}
    ~CCSVFile() override = default;

    // False at the end of the file; otherwise row holds exactly the fields of
    // the next row (an empty line gives no fields; a comma that ends the line
    // gives no empty last field).
    bool ReadRow(QStringList &row);
    // Writes one row and a line feed.
    bool WriteRow(const QStringList &row);
};

// One field as WriteRow writes it.
QString CsvQuoteField(const QString &field);
