#include "dialogs/FeatureCodesDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "core/LangPack.h"
#include "dialogs/OptionsPlacement.h"
#include "dialogs/SettingsDlg.h"
#include "settings/SettingsStore.h"
#include "ui/DialogTemplate.h"
#include "ui/LangPackUi.h"

using namespace Qt::StringLiterals;

namespace {

using S = SettingsStore;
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
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_mouse(QCursor::pos())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    if (rtlLayout)
        setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(u"Feature Codes"_s);

    DialogTemplate t(160, 74);
    int y = 7;
    for (const Code &c : kCodes) {
        t.Control(new QCheckBox(QString::fromUtf16(c.caption), this), c.check, 7, y + 1, 90, 10);
        t.Control(new QLineEdit(this), c.edit, 100, y, 53, 12);
        y += 15;
    }
    auto *ok = new QPushButton(u"OK"_s, this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &FeatureCodesDlg::OnOK);
    t.Control(ok, IDC_OK, 41, 53, 55, 16);
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &FeatureCodesDlg::reject);
    t.Control(cancel, IDC_CANCEL, 98, 53, 55, 16);
    t.Apply(this);
    setFixedSize(size());

    TranslateWindowText(this);
    TranslateChildren(this);
    for (const Code &c : kCodes) {
        qobject_cast<QLineEdit *>(GetDlgItem(c.edit))->setText(theSettings.*c.code);
        qobject_cast<QCheckBox *>(GetDlgItem(c.check))->setChecked(theSettings.*c.on);
    }
    PlaceOptionsDialog(this, m_mouse);
}

QWidget *FeatureCodesDlg::GetDlgItem(int id) const
{
    return DialogTemplate::FindControl(this, id);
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

void FeatureCodesDlg::accept()
{
    OnOK();
}

void FeatureCodesDlg::reject()
{
    close();
}

void FeatureCodesDlg::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (m_placed)
        return;
    m_placed = true;
    QTimer::singleShot(0, this, [this] { PlaceOptionsDialog(this, m_mouse); });
}

void FeatureCodesDlg::closeEvent(QCloseEvent *e)
{
    // The settings dialog opens a new one from now on.
    if (auto *settings = qobject_cast<SettingsDlg *>(parentWidget()); settings && settings->m_featureCodes == this)
        settings->m_featureCodes = nullptr;
    e->accept();
}
