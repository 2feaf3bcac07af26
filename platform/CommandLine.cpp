/*
 * Splits command-line text in one pass from left to right, without changing the input. A whole
 * line first gives up its program name under simpler rules, then the rest goes through the same
 * argument splitter that handles bare argument text. Blank input gives an empty list.
 */
#include "platform/CommandLine.h"

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The argument rules, from `pos` to the end of `text`.
void splitArguments(const QString &text, qsizetype pos, QStringList &out)
{
    const qsizetype n = text.size();
    while (pos < n && isBlank(text.at(pos)))
        ++pos;
    if (pos >= n)
        return;

    QString arg;
    // Counts the backslashes directly before the current character. They are already in arg, so a
    // quote that follows has to chop some off again.
    int backslashes = 0;
    int quotes = 0; // odd while inside a quoted stretch
    while (pos < n) {
        const QChar c = text.at(pos);
        if (isBlank(c) && quotes == 0) {
            out.append(arg);
            arg.clear();
            backslashes = 0;
            while (pos < n && isBlank(text.at(pos)))
                ++pos;
            // Blanks at the end of the text add no empty argument.
            if (pos >= n)
                return;
            continue;
        }
        if (c == u'\\') {
            arg += c;
            ++backslashes;
            ++pos;
            continue;
        }
        if (c == u'"') {
            // Two backslashes and a quote: chop 1, one backslash stays and the quote groups. Three
            // and a quote: chop 3/2+1 = 2, one backslash stays and a literal quote follows.
            if (backslashes % 2 == 0) {
                arg.chop(backslashes / 2);
                ++quotes;
            } else {
                arg.chop(backslashes / 2 + 1);
                arg += u'"';
            }
            ++pos;
            backslashes = 0;
            // A run of quotes: every third one is a literal quote.
            while (pos < n && text.at(pos) == u'"') {
                if (++quotes == 3) {
                    arg += u'"';
                    quotes = 0;
                }
                ++pos;
            }
            // Two quotes mean a stretch opened and closed again, so blanks separate once more.
            // Inside a stretch the count starts at 1, so "a""b" reaches 3 at the doubled quote and
            // yields a"b.
            if (quotes == 2)
                quotes = 0;
            continue;
        }
        arg += c;
        backslashes = 0;
        ++pos;
    }
    // Reached when the text ends inside an argument. An unclosed quote takes everything up to the
    // end, and a final "" adds an empty argument.
    out.append(arg);
}

} // namespace

QStringList SplitWindowsCommandLine(const QString &line)
{
    QStringList out;
    const qsizetype n = line.size();
    qsizetype pos = 0;
    while (pos < n && isBlank(line.at(pos)))
        ++pos;
    if (pos >= n)
        return out;

    QString program;
    if (line.at(pos) == u'"') {
        ++pos;
        while (pos < n && line.at(pos) != u'"')
            program += line.at(pos++);
        if (pos < n)
            ++pos;
    } else {
        while (pos < n && !isBlank(line.at(pos)))
            program += line.at(pos++);
    }
    // Added even when empty, so the first entry is the program whenever the line is not blank.
    // Text right after the closing quote starts a new argument: "C:\a"b gives C:\a and b.
    out.append(program);
    splitArguments(line, pos, out);
    return out;
}

QStringList SplitWindowsArguments(const QString &text)
{
    QStringList out;
    splitArguments(text, 0, out);
    return out;
}
