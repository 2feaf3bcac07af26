/*
 * Checks which texts of a dialog are replaced when a language pack is loaded. The fixture writes a
 * small German pack to a temporary home and loads it before the test, then frees it afterwards so
 * that no translation outlives the test. The test builds a dialog with one widget of each kind,
 * translates the window title and the children in two separate calls, and compares the texts.
 * Labels, buttons, group titles and read-only fields change, while editable fields, combo box
 * items and texts absent from the pack keep their wording.
 */
#include "ui/LangPackUi.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/LangPack.h"
#include "support/TestSupport.h"

using zt::test::TempHome;

namespace {

class LangPackUiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pack is UTF-8 with a byte order mark, a title line, and then pairs of lines: the
        // source text in brackets and its translation. The literal is split before "ffnen" because
        // the letter f would otherwise be read as part of the hex escape. A result other than 0
        // fails the setup, and the test body is then skipped.
        ASSERT_EQ(LoadLanguagePack(m_home.write(QStringLiteral("langpack_de.txt"),
                                                "\xef\xbb\xbf" "Language Pack\n"
                                                "[Settings]\nEinstellungen\n[Cancel]\nAbbrechen\n"
                                                "[Number]\nNummer\n[Open]\n\xc3\x96" "ffnen\n"
                                                "[Enabled]\nAktiv\n[Options]\nOptionen\n")),
                  0);
    }
    void TearDown() override { FreeLanguagePack(); }
    TempHome m_home;
};

} // namespace

TEST_F(LangPackUiTest, DialogChildrenAreTranslatedByKind)
{
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Settings"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *label = new QLabel(QStringLiteral("Number"));
    auto *button = new QPushButton(QStringLiteral("Cancel"));
    auto *check = new QCheckBox(QStringLiteral("Enabled"));
    // This text has no entry in the pack and must come through unchanged.
    auto *radio = new QRadioButton(QStringLiteral("Unknown text"));
    auto *group = new QGroupBox(QStringLiteral("Options"));
    // A child of the group, not of the dialog itself, so it shows that the translation goes down
    // more than one level.
    auto *inGroup = new QLabel(QStringLiteral("Number"), group);
    auto *editable = new QLineEdit(QStringLiteral("Number"));
    auto *readOnly = new QLineEdit(QStringLiteral("Number"));
    readOnly->setReadOnly(true);
    auto *combo = new QComboBox;
    combo->addItem(QStringLiteral("Cancel"));
    // Adding a widget to the layout makes it a child of the dialog, which is how TranslateChildren
    // can reach it.
    for (QWidget *w : {static_cast<QWidget *>(label), static_cast<QWidget *>(button), static_cast<QWidget *>(check),
                       static_cast<QWidget *>(radio), static_cast<QWidget *>(group),
                       static_cast<QWidget *>(editable), static_cast<QWidget *>(readOnly),
                       static_cast<QWidget *>(combo)})
        layout->addWidget(w);

    TranslateWindowText(&dialog);
    TranslateChildren(&dialog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Einstellungen"));
    EXPECT_EQ(label->text(), QStringLiteral("Nummer"));
    EXPECT_EQ(button->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(check->text(), QStringLiteral("Aktiv"));
    EXPECT_EQ(radio->text(), QStringLiteral("Unknown text"));
    EXPECT_EQ(group->title(), QStringLiteral("Optionen"));
    EXPECT_EQ(inGroup->text(), QStringLiteral("Nummer"));
    EXPECT_EQ(editable->text(), QStringLiteral("Number")) << "an editable field is never translated";
    EXPECT_EQ(readOnly->text(), QStringLiteral("Nummer"));
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Cancel"));
}
