#pragma once

#include <vector>

#include <QByteArray>
#include <QString>

// The language pack: translations of the program's English texts, read from
// the first "langpack_*.txt" beside the executable.
//
// Thread safety: the pack is loaded and freed on the user-interface thread
// while nothing else translates (before the SIP engine starts, after it
// stops); in between it is only read, so LookupTranslation may be called from
// any thread.

struct LangPackEntry
{
    int order = 0;        // number of the key in the file, from 1
    quint32 hash = 0;     // MurmurHash2 of the key's bytes
    QByteArray text;      // the translation as read, lines joined by line feeds
    QString wtext;        // the translation in UTF-16
    QByteArray key;       // the key's bytes, so that two keys of one hash never mix
};

// The descriptive header values, kept but shown nowhere.
struct LangPackInfo
{
    QByteArray language;          // up to 63 bytes
    QByteArray lastModifiedUsing; // up to 63 bytes
    QByteArray authors;           // up to 255 bytes
    QByteArray authorEmail;       // up to 127 bytes
};

// Sorted by hash, then by order.
extern std::vector<LangPackEntry> langPackEntries;
extern LangPackInfo langPackInfo;
// Right-to-left layout asked for by the pack ("RTL: 1").
extern bool rtlLayout;

// The published 32-bit MurmurHash2 (multiplier 0x5bd1e995, shift 24).
quint32 MurmurHash2(const void *data, int length, quint32 seed = 0);

// Clears rtlLayout and loads the first "langpack_*.txt" that the listing of
// folder returns (the executable's folder when folder is empty).
void FindLanguagePack(const QString &folder = QString());

// Loads a pack in place of the current one. Returns 0 when loaded, 1 when the
// file cannot be opened, 2 when its first line is not "Language Pack", 3 when
// a header line has no ":" (2 and 3 leave no translations).
int LoadLanguagePack(const QString &path);

// The translation of an English text, or the very same object when there is
// none, so that &LookupTranslation(t) == &t tells "no translation". Copy the
// result: a reference to the argument lives only as long as the argument.
const QString &LookupTranslation(const QString &text);

// A menu item's text: the label before the first tab translated, the tab and
// the shortcut text after it unchanged, at most 2047 characters in all.
QString TranslateMenuText(const QString &itemText);

// Frees every entry and clears rtlLayout.
void FreeLanguagePack();
