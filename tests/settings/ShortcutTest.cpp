/*
 * Checks how one line of shortcut text is split into a Shortcut and joined again, and how the
 * whole list travels to and from the [Shortcuts] section of the ini file. The first two tests need
 * only strings. The third works on the globals theSettings and shortcutList, so theSettings.Load
 * has to come first to point the store at an ini file in a temporary home. From there each step
 * builds on the list and file left by the one before.
 */
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"
#include "settings/Shortcut.h"

#include "SettingsTestUtil.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace zt::test;

TEST(ShortcutTest, ParseTable)
{
    // Label and number count only when a semicolon follows them: "Label;123" loses the number and
    // falls back to type dtmf, while "Label;123;" keeps it and gets an empty type. The digits 0 to
    // 4 turn into call, video, message, dtmf and transfer; other text, such as "5", stays as it
    // is. Presence needs a fifth field of exactly "1", so "11" and " 1" give false.
    struct Case
    {
        const char16_t *text;
        const char16_t *label, *number, *type, *number2;
        bool presence;
    } cases[] = {
        {u"", u"", u"", u"dtmf", u"", false},
        {u"no semicolon", u"", u"", u"dtmf", u"", false},
        {u"Label;", u"Label", u"", u"dtmf", u"", false},
        {u"Label;123", u"Label", u"", u"dtmf", u"", false},
        {u"Label;123;", u"Label", u"123", u"", u"", false},
        {u"Label;123;video", u"Label", u"123", u"video", u"", false},
        {u"Label;123;2;", u"Label", u"123", u"message", u"", false},
        {u"Label;123;transfer;456;x", u"Label", u"123", u"transfer", u"456", false},
        {u"Label;123;transfer;456 789", u"Label", u"123", u"transfer", u"456 789", false},
        {u"Label;123;call;456", u"Label", u"123", u"call", u"456", false},
        {u"Label;123;call;;1", u"Label", u"123", u"call", u"", true},
        {u"Label;123;call;4;1;more", u"Label", u"123", u"call", u"4", true},
        {u"Label;123;call;4;11", u"Label", u"123", u"call", u"4", false},
        {u"Label;123;call;4; 1", u"Label", u"123", u"call", u"4", false},
        {u"L;1;0;;0", u"L", u"1", u"call", u"", false},
        {u"L;1;1;;0", u"L", u"1", u"video", u"", false},
        {u"L;1;3;;0", u"L", u"1", u"dtmf", u"", false},
        {u"L;1;4;;0", u"L", u"1", u"transfer", u"", false},
        {u"L;1;5;;0", u"L", u"1", u"5", u"", false},
        {u"L;1;popURL;;0", u"L", u"1", u"popURL", u"", false},
        {u"Semi;colon;1;call;;0", u"Semi", u"colon", u"video", u"call", false}, // a label with ";" shifts
    };
    for (const Case &c : cases) {
        // The record starts out filled, so a row that expects an empty label or no presence also
        // proves that the parser resets old values.
        Shortcut s;
        s.label = QStringLiteral("old");
        s.presence = true;
        s.ringing = true;
        s.image = 4;
        ParseShortcut(QString::fromUtf16(c.text), s);
        const std::string what = QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(s.label, QString::fromUtf16(c.label)) << what;
        EXPECT_EQ(s.number, QString::fromUtf16(c.number)) << what;
        EXPECT_EQ(s.type, QString::fromUtf16(c.type)) << what;
        EXPECT_EQ(s.number2, QString::fromUtf16(c.number2)) << what;
        EXPECT_EQ(s.presence, c.presence) << what;
        EXPECT_TRUE(s.ringing) << what; // run-time fields are not touched
    }
}

TEST(ShortcutTest, FormatRoundTrip)
{
    // The initialiser takes number2 before type, but the text has type before number2, hence the
    // empty field between "call" and "1". The last two values do not appear in the text.
    Shortcut s{QStringLiteral("Boss"), QStringLiteral("100"), QString(), QStringLiteral("call"), true, true, 3};
    EXPECT_EQ(FormatShortcut(s), QStringLiteral("Boss;100;call;;1"));
    Shortcut back;
    ParseShortcut(FormatShortcut(s), back);
    EXPECT_EQ(back.label, s.label);
    EXPECT_EQ(back.number, s.number);
    EXPECT_EQ(back.number2, s.number2);
    EXPECT_EQ(back.type, s.type);
    EXPECT_TRUE(back.presence);
    s.number2 = QStringLiteral("200");
    s.presence = false;
    EXPECT_EQ(FormatShortcut(s), QStringLiteral("Boss;100;call;200;0"));
}

TEST(ShortcutTest, LoadAndSave)
{
    TempHome home;
    const QString exe = home.write(QStringLiteral("app/zunta-teb"), "#!");
    home.write(QStringLiteral("app/zunta-teb.ini"),
               utf16File(QStringLiteral("[Settings]\r\n[Shortcuts]\r\n0=A;1;call;;0\r\n1=B;2;video;;1\r\n"
                                        "3=D;4;call;;0\r\n[Calls]\r\n0=x\r\n")));
    theSettings.Load(exe, {});
    LoadShortcuts();
    ASSERT_EQ(shortcutList.size(), 2); // the gap at "2" ends the load
    EXPECT_EQ(shortcutList[1].label, QStringLiteral("B"));
    EXPECT_TRUE(shortcutList[1].presence);

    SaveShortcuts();
    const QString text = utf16Text(readFile(theSettings.iniFile));
    EXPECT_TRUE(text.contains(QStringLiteral("[Calls]\r\n0=x\r\n")));
    // The saved section now stands after [Calls], although it came before it in the input, and the
    // unread entry 3=D is gone.
    EXPECT_TRUE(text.endsWith(QStringLiteral("[Shortcuts]\r\n0=A;1;call;;0\r\n1=B;2;video;;1\r\n")));

    // More than eight are saved; eight come back. The list is not emptied.
    for (int i = 0; i < 8; ++i)
        shortcutList.append(Shortcut{QStringLiteral("S%1").arg(i), QString::number(i), {}, QStringLiteral("dtmf")});
    SaveShortcuts();
    EXPECT_EQ(theSettings.ini().keys(u"Shortcuts").size(), 10);
    LoadShortcuts();
    // The load appends: 10 entries in memory plus 8 read make 18, so a caller who wants only the
    // file's entries must clear the list first.
    EXPECT_EQ(shortcutList.size(), 18);

    shortcutList.clear();
    SaveShortcuts();
    EXPECT_FALSE(theSettings.ini().sectionExists(u"Shortcuts"));
    LoadShortcuts();
    EXPECT_TRUE(shortcutList.isEmpty());
}
