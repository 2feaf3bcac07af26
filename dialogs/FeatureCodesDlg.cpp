/*
 * Edits three dial codes and their switches from one table, so that the constructor and OnOK()
 * handle the same rows in opposite directions. The constructor builds the rows, lets
 * FinishLayout() add the buttons, then copies the settings into the controls; nothing goes back to
 * the settings before OnOK().
 */
#include "dialogs/FeatureCodesDlg.h"

#include <QCheckBox>
#include <QLineEdit>

#include "dialogs/SettingsDlg.h"
#include "settings/SettingsStore.h"
#include "ui/DialogTemplate.h"

using namespace Qt::StringLiterals;

namespace {

using S = SettingsStore;
// The member pointers name the two settings of a row, so a new code needs a table row and room in
// the template.
struct Code
{
    int edit, check;
    const char16_t *caption;
    LockedString S::*code;
    bool S::*on;
};
const Code kCodes[] = {
    {FeatureCodesDlg::IDC_PICKUP, FeatureCodesDlg::IDC_PICKUP_ON, u"Call Pickup", &S::featureCodeCP,
     &S::enableFeatureCodeCP},
    {FeatureCodesDlg::IDC_BLIND, FeatureCodesDlg::IDC_BLIND_ON, u"Blind Transfer", &S::featureCodeBT,
     &S::enableFeatureCodeBT},
    {FeatureCodesDlg::IDC_ATTENDED, FeatureCodesDlg::IDC_ATTENDED_ON, u"Attended Transfer", &S::featureCodeAT,
     &S::enableFeatureCodeAT},
};

} // namespace

FeatureCodesDlg::FeatureCodesDlg(SettingsDlg *parent)
    : OptionsDialog(parent, u"Feature Codes"_s)
{
    DialogTemplate t(160, 74);
    int y = 7;
    // Steps of 15 put the rows at 7, 22 and 37; the last edit ends at 49, above the buttons at 53.
    for (const Code &c : kCodes) {
        t.Control(new QCheckBox(QString::fromUtf16(c.caption), this), c.check, 7, y + 1, 90, 10);
        t.Control(new QLineEdit(this), c.edit, 100, y, 53, 12);
        y += 15;
    }
    FinishLayout(t, 41, 98, 53);
    for (const Code &c : kCodes) {
        qobject_cast<QLineEdit *>(GetDlgItem(c.edit))->setText(theSettings.*c.code);
        qobject_cast<QCheckBox *>(GetDlgItem(c.check))->setChecked(theSettings.*c.on);
    }
}

void FeatureCodesDlg::OnOK()
{
    for (const Code &c : kCodes) {
        theSettings.*c.code = qobject_cast<QLineEdit *>(GetDlgItem(c.edit))->text();
        theSettings.*c.on = qobject_cast<QCheckBox *>(GetDlgItem(c.check))->isChecked();
    }
    theSettings.Save();
    close();
}
