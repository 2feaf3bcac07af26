#include "dialogs/AAOptionsDlg.h"

#include <QComboBox>
#include <QCloseEvent>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "core/LangPack.h"
#include "dialogs/OptionsPlacement.h"
#include "dialogs/SettingsDlg.h"
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"
#include "ui/DialogTemplate.h"
#include "ui/LangPackUi.h"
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
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_mouse(QCursor::pos())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    if (rtlLayout)
        setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(u"Options"_s);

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
    auto *ok = new QPushButton(u"OK"_s, this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &AAOptionsDlg::OnOK);
    t.Control(ok, IDC_OK, 67, 58, 55, 16);
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &AAOptionsDlg::reject);
    t.Control(cancel, IDC_CANCEL, 124, 58, 55, 16);
    t.Apply(this);
    setFixedSize(size());

    TranslateWindowText(this);
    TranslateChildren(this);
    delay->setText(QString::number(theSettings.autoAnswerDelay));
    number->setText(theSettings.autoAnswerNumber);
    for (const QString &label : AutoAnswerCallsLabels())
        calls->addItem(UiText(label));
    calls->setCurrentIndex(std::max(0, int(AutoAnswerCallsValues().indexOf(theSettings.autoAnswerCalls.value()))));
    PlaceOptionsDialog(this, m_mouse);
}

QWidget *AAOptionsDlg::GetDlgItem(int id) const
{
    return DialogTemplate::FindControl(this, id);
}

void AAOptionsDlg::OnOK()
{
    theSettings.autoAnswerDelay = IniFile::parseInt(qobject_cast<QLineEdit *>(GetDlgItem(IDC_DELAY))->text());
    theSettings.autoAnswerNumber = qobject_cast<QLineEdit *>(GetDlgItem(IDC_NUMBER))->text().trimmed();
    const int index = qobject_cast<QComboBox *>(GetDlgItem(IDC_CALLS))->currentIndex();
    theSettings.autoAnswerCalls = AutoAnswerCallsValues().value(index);
    theSettings.Save();
    close();
}

void AAOptionsDlg::accept()
{
    OnOK();
}

void AAOptionsDlg::reject()
{
    close();
}

void AAOptionsDlg::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (m_placed)
        return;
    m_placed = true;
    // Once the window manager has framed it, its whole frame is kept on the screen.
    QTimer::singleShot(0, this, [this] { PlaceOptionsDialog(this, m_mouse); });
}

void AAOptionsDlg::closeEvent(QCloseEvent *e)
{
    // The settings dialog opens a new one from now on.
    if (auto *settings = qobject_cast<SettingsDlg *>(parentWidget()); settings && settings->m_autoAnswerOptions == this)
        settings->m_autoAnswerOptions = nullptr;
    e->accept();
}
