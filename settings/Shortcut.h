#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// One speed-dial button of the dialer. The first five fields are stored in
// section "Shortcuts"; ringing and image change at run time only.
struct Shortcut
{
    QString label;
    QString number;
    QString number2;
    QString type;
    bool presence = false;
    bool ringing = false;
    int image = 0;
};

// The shortcut records in button order (user-interface thread only).
extern QList<Shortcut> shortcutList;

// Action types: stored values and the labels the editor shows, same order.
inline constexpr QStringView shortcutTypes[10] = {
    u"call", u"video", u"message", u"dtmf", u"transfer",
    u"attendedTransfer", u"conference", u"runBatch", u"callURL", u"popURL"};
inline constexpr QStringView shortcutTypeLabels[10] = {
    u"Call", u"Video Call", u"Message", u"DTMF", u"Call Transfer",
    u"Attended Transfer", u"Conference", u"Run Batch", u"Call URL", u"Pop URL"};

// "label;number;type;number2;presence" (semicolons in fields not escaped).
QString FormatShortcut(const Shortcut &shortcut);
// Fills the stored fields of `shortcut` from a stored text.
void ParseShortcut(const QString &text, Shortcut &shortcut);
// Appends the records of section Shortcuts (keys "0" to "7", up to the first
// missing or empty one) to shortcutList.
void LoadShortcuts();
// Replaces section Shortcuts by the records of shortcutList.
void SaveShortcuts();
