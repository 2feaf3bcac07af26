/*
 * Moves dial shortcuts between shortcutList and the ini file, one text per record under keys
 * counted from 0. Loading parses what saving formats, so ParseShortcut and FormatShortcut must
 * agree on field order. Saving rebuilds the section from the list alone, so records not loaded
 * beforehand are lost.
 */
#include "Shortcut.h"

#include "settings/IniFile.h"
#include "settings/SettingsStore.h"

QList<Shortcut> shortcutList;

namespace {
const QString kShortcuts = QStringLiteral("Shortcuts");
constexpr int kShortcutBuffer = 1024;
constexpr int kMaxStoredShortcuts = 8;
} // namespace

QString FormatShortcut(const Shortcut &s)
{
    return s.label + u';' + s.number + u';' + s.type + u';' + s.number2 + u';' +
           (s.presence ? u'1' : u'0');
}

void ParseShortcut(const QString &text, Shortcut &s)
{
    // The early returns below leave later fields at these values: a text that stops after its
    // label keeps type dtmf.
    s.label.clear();
    s.number.clear();
    s.number2.clear();
    s.type = QStringLiteral("dtmf");
    s.presence = false;

    const qsizetype first = text.indexOf(u';');
    if (text.isEmpty() || first < 0)
        return;
    s.label = text.first(first);
    if (first + 1 >= text.size())
        return;
    const qsizetype second = text.indexOf(u';', first + 1);
    if (second < 0)
        return;
    s.number = text.sliced(first + 1, second - first - 1);
    qsizetype third = -1;
    // "Bob;12;" ends at the second semicolon, so its type becomes empty instead of dtmf.
    if (second + 1 >= text.size()) {
        s.type.clear();
    } else {
        third = text.indexOf(u';', second + 1);
        s.type = third < 0 ? text.sliced(second + 1) : text.sliced(second + 1, third - second - 1);
    }
    qsizetype fourth = -1;
    if (third >= 0 && third + 1 < text.size()) {
        fourth = text.indexOf(u';', third + 1);
        s.number2 = fourth < 0 ? text.sliced(third + 1) : text.sliced(third + 1, fourth - third - 1);
    }
    // In "Ann;12;call;;1" the fourth semicolon is at index 12: number2 is empty and presence true.
    // Text behind a fifth semicolon is ignored.
    if (fourth >= 0) {
        const qsizetype fifth = text.indexOf(u';', fourth + 1);
        const QStringView flag = fifth < 0 ? QStringView(text).sliced(fourth + 1)
                                           : QStringView(text).sliced(fourth + 1, fifth - fourth - 1);
        s.presence = flag == u"1";
    }
    // Types of older versions were stored as numbers.
    static const QStringView oldTypes[] = {u"call", u"video", u"message", u"dtmf", u"transfer"};
    // A lone digit is an index, so "3" becomes dtmf; the range test keeps it inside the table.
    if (s.type.size() == 1 && s.type[0] >= u'0' && s.type[0] <= u'4')
        s.type = oldTypes[s.type[0].unicode() - u'0'].toString();
}

void LoadShortcuts()
{
    const IniFile &file = theSettings.ini();
    for (int i = 0; i < kMaxStoredShortcuts; ++i) {
        const QString text = file.readString(kShortcuts, QString::number(i), {}, kShortcutBuffer);
        if (text.isEmpty())
            break;
        Shortcut s;
        ParseShortcut(text, s);
        shortcutList.append(s);
    }
}

void SaveShortcuts()
{
    IniFile &file = theSettings.ini();
    // Without this, going from five records to three would leave keys 3 and 4 to be loaded again.
    file.deleteSection(kShortcuts);
    for (qsizetype i = 0; i < shortcutList.size(); ++i)
        file.writeString(kShortcuts, QString::number(i), FormatShortcut(shortcutList[i]));
    file.flush();
}
