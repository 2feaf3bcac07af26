#include "core/CSVFile.h"

namespace {

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\r' || u == u'\n' || u == u'\v' || u == u'\f';
}

qsizetype rightTrimmedLength(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && isBlank(s.at(n - 1)))
        --n;
    return n;
}

} // namespace

QString CsvQuoteField(const QString &field)
{
    bool plain = true;
    for (const QChar c : field) {
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') {
            plain = false;
            break;
        }
    }
    if (plain)
        return field;
    QString quoted = field;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

bool CCSVFile::WriteRow(const QStringList &row)
{
    QString line;
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (i > 0)
            line += u',';
        line += CsvQuoteField(row.at(i));
    }
    line += u'\n';
    return WriteString(line);
}

bool CCSVFile::ReadRow(QStringList &row)
{
    QString physical;
    QString lineEnd;
    if (!ReadLine(physical, &lineEnd))
        return false;

    // The line without blanks at either end. What the right trim took off is
    // kept: when the line ends inside a quoted field it belongs to the field.
    qsizetype start = 0;
    while (start < physical.size() && isBlank(physical.at(start)))
        ++start;
    QString text = physical.mid(start, rightTrimmedLength(physical) - start);
    QString cutTail = physical.mid(start + text.size());

    QStringList fields;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) != u'"') {
            const qsizetype comma = text.indexOf(u',', i);
            if (comma < 0) {
                fields.append(text.mid(i));
                break;
            }
            fields.append(text.mid(i, comma - i));
            i = comma + 1;
            continue;
        }

        QString field;
        bool closed = false;
        // Where the row's first line ends, and the field as that line left
        // it: a quote that never closes gets the rest of its own line only,
        // and reading goes on with the next line as rows of their own.
        qint64 afterFirstLine = -1;
        QString fieldOnFirstLine;
        ++i;
        for (;;) {
            if (i >= text.size()) {
                // The line ended inside the quotes: the field goes on with the
                // line break and the next line, taken as it is.
                if (afterFirstLine < 0) {
                    afterFirstLine = GetPosition();
                    fieldOnFirstLine = field;
                }
                QString next;
                QString nextEnd;
                // The search to the end runs at most once per file: any line
                // after it with an open quote would have closed this one.
                if (!ReadLine(next, &nextEnd)) {
                    Seek(afterFirstLine, begin);
                    field = fieldOnFirstLine;
                    break;
                }
                field += cutTail + lineEnd;
                lineEnd = nextEnd;
                text = next.left(rightTrimmedLength(next));
                cutTail = next.mid(text.size());
                i = 0;
                continue;
            }
            const QChar c = text.at(i);
            if (c == u'"') {
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    field += u'"';
                    i += 2;
                    continue;
                }
                closed = true;
                ++i;
                break;
            }
            field += c;
            ++i;
        }
        fields.append(field);
        if (!closed)
            break;
        ++i; // the separator after the closing quote
    }
    row = fields;
    return true;
}
