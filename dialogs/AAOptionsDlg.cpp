/*
 * Builds the auto-answer options, fills them from theSettings and writes them back on OK. The
 * lists of values and labels run in parallel and the index in the box links them, so a new entry
 * must go into both at the same place. OnOK finds the fields again by the ids they were laid out
 * with.
 */
#include "dialogs/AAOptionsDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "dialogs/SettingsDlg.h"
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"
#include "ui/DialogTemplate.h"
#include "ui/UiText.h"

using namespace Qt::StringLiterals;

const QStringList &AutoAnswerCallsValues()
{
    static const QStringList values{QString(), u"hold"_s, u"all"_s};
    return values;
}

const QStringList &AutoAnswerCallsLabels()
{
    static const QStringList labels{u"No"_s, u"Hold"_s, u"All Calls"_s};
    return labels;
}

AAOptionsDlg::AAOptionsDlg(SettingsDlg *parent)
    : OptionsDialog(parent, u"Options"_s)
{
    DialogTemplate t(186, 79);
    t.Control(new QLabel(u"Delay"_s, this), 0, 7, 9, 62, 8);
    auto *delay = new QLineEdit(this);
    t.Control(delay, IDC_DELAY, 72, 7, 30, 12);
    t.Control(new QLabel(u"sec"_s, this), 0, 106, 9, 30, 8);
    t.Control(new QLabel(u"Caller Number"_s, this), 0, 7, 25, 62, 8);
    auto *number = new QLineEdit(this);
    t.Control(number, IDC_NUMBER, 72, 23, 107, 12);
    t.Control(new QLabel(u"Active Calls"_s, this), 0, 7, 41, 62, 8);
    auto *calls = new QComboBox(this);
    t.Control(calls, IDC_CALLS, 72, 39, 107, 14);
    FinishLayout(t, 67, 124, 58);
    delay->setText(QString::number(theSettings.autoAnswerDelay));
    number->setText(theSettings.autoAnswerNumber);
    for (const QString &label : AutoAnswerCallsLabels())
        calls->addItem(UiText(label));
    // A stored value that is not in the list gives -1, which becomes 0, the "No" entry.
    calls->setCurrentIndex(std::max(0, int(AutoAnswerCallsValues().indexOf(theSettings.autoAnswerCalls.value()))));
}

void AAOptionsDlg::OnOK()
{
    theSettings.autoAnswerDelay = IniFile::parseInt(qobject_cast<QLineEdit *>(GetDlgItem(IDC_DELAY))->text());
    theSettings.autoAnswerNumber = qobject_cast<QLineEdit *>(GetDlgItem(IDC_NUMBER))->text().trimmed();
    const int index = qobject_cast<QComboBox *>(GetDlgItem(IDC_CALLS))->currentIndex();
    // An index outside the list, such as -1 for no selection, gives an empty text, which is the
    // value of "No".
    theSettings.autoAnswerCalls = AutoAnswerCallsValues().value(index);
    theSettings.Save();
    close();
}
