#include "dialogs/ShortcutsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "core/Browser.h"
#include "core/LangPack.h"
#include "dialogs/ShowOnce.h"
#include "engine/Presence.h"
#include "settings/SettingsStore.h"
#include "settings/Shortcut.h"
#include "ui/Dialer.h"
#include "ui/DialogTemplate.h"
#include "ui/LangPackUi.h"
#include "ui/MainDlg.h"
#include "ui/UiText.h"

using namespace Qt::StringLiterals;

namespace {

QPointer<ShortcutsDlg> dialog;

// The stored record separates its fields with ";" and has no escape: a field
// holding one would shift every later field when read back.
QString WithoutSeparator(QString text)
{
    return text.remove(u';');
}

} // namespace

QSize ShortcutsDlg::s_numberSize;

ShortcutsDlg::ShortcutsDlg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    if (rtlLayout)
        setLayoutDirection(Qt::RightToLeft);
    buildControls();
    OnInitDialog();
}

ShortcutsDlg::~ShortcutsDlg()
{
    if (dialog == this)
        dialog = nullptr;
}

void ShortcutsDlg::buildControls()
{
    setWindowTitle(u"Shortcuts"_s);
    DialogTemplate t(383, 179);
    auto header = [&](const QString &text, int id, int x, int cx) {
        t.Control(new QLabel(text, this), id, x, 7, cx, 10);
    };
    header(u"Label"_s, 0, 20, 85);
    header(u"Number"_s, 0, 110, 60);
    header(u"Number"_s, IDC_NUMBER2_HEADER, 177, 60);
    header(u"Type"_s, 0, 245, 70);
    header(u"Toggle"_s, IDC_TOGGLE_HEADER, 318, 28);
    header(u"BLF"_s, IDC_BLF_HEADER, 350, 20);
    auto help = [&](int id, const QString &anchor, int x) {
        auto *link = new QLabel(u"<a href=\"#\">?</a>"_s, this);
        connect(link, &QLabel::linkActivated, this, [anchor] { OpenHelpTopic(anchor); });
        t.Control(link, id, x, 7, 8, 10);
    };
    help(IDC_TOGGLE_HELP, u"toggle"_s, 342);
    help(IDC_BLF_HELP, u"BLF"_s, 366);

    const auto *noSeparator = new QRegularExpressionValidator(QRegularExpression(u"[^;]*"_s), this);
    for (int i = 0; i < kRows; ++i) {
        const int y = 20 + 16 * i;
        const int id = IDC_FIRST_ROW + 6 * i;
        t.Control(new QLabel(u"%1."_s.arg(i + 1), this), 0, 7, y + 2, 12, 10);
        for (int k = 0; k < 3; ++k) {
            auto *edit = new QLineEdit(this);
            edit->setValidator(noSeparator);
            static const int xs[] = {20, 110, 177};
            static const int cxs[] = {85, 130, 63};
            t.Control(edit, id + k, xs[k], y, cxs[k], 12);
        }
        auto *combo = new QComboBox(this);
        t.Control(combo, id + 3, 245, y, 70, 14);
        auto *toggleBox = new QCheckBox(this);
        connect(toggleBox, &QCheckBox::clicked, this, [this, i] { OnToggle(i); });
        t.Control(toggleBox, id + 4, 326, y + 1, 10, 10);
        t.Control(new QCheckBox(this), id + 5, 354, y + 1, 10, 10);
    }
    t.Control(new QCheckBox(u"Enable"_s, this), IDC_ENABLE, 20, 157, 60, 12);
    t.Control(new QCheckBox(u"Bottom Position"_s, this), IDC_BOTTOM, 85, 157, 100, 12);
    auto *save = new QPushButton(u"Save"_s, this);
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &ShortcutsDlg::OnSave);
    t.Control(save, IDC_SAVE, 265, 155, 55, 16);
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    connect(cancel, &QPushButton::clicked, this, &ShortcutsDlg::reject);
    t.Control(cancel, IDC_CANCEL, 323, 155, 55, 16);
    t.Apply(this);
}

QLineEdit *ShortcutsDlg::label(int row) const
{
    return qobject_cast<QLineEdit *>(GetDlgItem(IDC_FIRST_ROW + 6 * row));
}
QLineEdit *ShortcutsDlg::number(int row) const
{
    return qobject_cast<QLineEdit *>(GetDlgItem(IDC_FIRST_ROW + 6 * row + 1));
}
QLineEdit *ShortcutsDlg::number2(int row) const
{
    return qobject_cast<QLineEdit *>(GetDlgItem(IDC_FIRST_ROW + 6 * row + 2));
}
QComboBox *ShortcutsDlg::type(int row) const
{
    return qobject_cast<QComboBox *>(GetDlgItem(IDC_FIRST_ROW + 6 * row + 3));
}
QCheckBox *ShortcutsDlg::toggle(int row) const
{
    return qobject_cast<QCheckBox *>(GetDlgItem(IDC_FIRST_ROW + 6 * row + 4));
}
QCheckBox *ShortcutsDlg::blf(int row) const
{
    return qobject_cast<QCheckBox *>(GetDlgItem(IDC_FIRST_ROW + 6 * row + 5));
}

bool ShortcutsDlg::OnInitDialog()
{
    TranslateWindowText(this);
    TranslateChildren(this);
    QWidget *header2 = GetDlgItem(IDC_NUMBER2_HEADER);
    if (auto *l = qobject_cast<QLabel *>(header2))
        l->setText(u"%1 2"_s.arg(l->text()));
    header2->hide();
    s_numberSize = number(0)->size();

    qobject_cast<QCheckBox *>(GetDlgItem(IDC_ENABLE))->setChecked(theSettings.enableShortcuts);
    qobject_cast<QCheckBox *>(GetDlgItem(IDC_BOTTOM))->setChecked(theSettings.shortcutsBottom);

    for (int i = 0; i < kRows; ++i) {
        const Shortcut record = i < shortcutList.size() ? shortcutList.at(i) : Shortcut{};
        label(i)->setText(record.label);
        number(i)->setText(record.number);
        number2(i)->setText(record.number2);
        number2(i)->hide();
        QComboBox *combo = type(i);
        combo->clear();
        int selected = 0;
        for (int k = 0; k < int(std::size(shortcutTypeLabels)); ++k) {
            combo->addItem(UiText(shortcutTypeLabels[k].toString()));
            if (i < shortcutList.size() && record.type == shortcutTypes[k])
                selected = k;
        }
        combo->setCurrentIndex(selected);
        if (!record.number2.isEmpty()) {
            toggle(i)->setChecked(true);
            setToggle(i, true);
        }
        blf(i)->setChecked(record.presence);
    }
    return true;
}

void ShortcutsDlg::setToggle(int row, bool on)
{
    if (on) {
        number(row)->resize(s_numberSize.width() / 2, s_numberSize.height());
        number2(row)->show();
        GetDlgItem(IDC_NUMBER2_HEADER)->show();
    } else {
        number(row)->resize(s_numberSize);
        number2(row)->hide();
    }
}

void ShortcutsDlg::OnToggle(int row)
{
    setToggle(row, toggle(row)->isChecked());
    bool any = false;
    for (int i = 0; i < kRows; ++i)
        any = any || toggle(i)->isChecked();
    if (!any)
        GetDlgItem(IDC_NUMBER2_HEADER)->hide();
}

void ShortcutsDlg::OnSave()
{
    hide();
    ClearShortcutList();
    // Eight rows at most: no more than the loader reads back.
    for (int i = 0; i < kRows; ++i) {
        Shortcut s;
        s.label = WithoutSeparator(label(i)->text());
        s.number = WithoutSeparator(number(i)->text());
        s.number2 = toggle(i)->isChecked() ? WithoutSeparator(number2(i)->text()) : QString();
        s.presence = blf(i)->isChecked();
        const int index = type(i)->currentIndex();
        if (index < 0 || index >= int(std::size(shortcutTypes)) || s.label.isEmpty())
            continue;
        s.type = shortcutTypes[index].toString();
        if (s.number.isEmpty() && s.type != u"transfer" && s.type != u"attendedTransfer")
            continue;
        shortcutList.append(s);
    }
    SaveShortcuts();
    theSettings.enableShortcuts = qobject_cast<QCheckBox *>(GetDlgItem(IDC_ENABLE))->isChecked();
    theSettings.shortcutsBottom = qobject_cast<QCheckBox *>(GetDlgItem(IDC_BOTTOM))->isChecked();
    if (Dialer *dialer = theDialer())
        dialer->ApplyShortcutSettings();
    if (dialog == this)
        dialog = nullptr;
    hide();
    close();
}

void ShortcutsDlg::reject()
{
    if (dialog == this)
        dialog = nullptr;
    // The dialog's own reject hides and closes it; a close from here again
    // would be a nested one, which Qt refuses.
    QDialog::reject();
}

void ShortcutsDlg::accept()
{
    OnSave();
}

ShortcutsDlg *shortcutsDialog()
{
    return dialog;
}

void OpenShortcutsDialog()
{
    ShowOnce(dialog, theMainDlg);
}

void InstallShortcutsDialog(CmainDlg &window)
{
    window.hooks().openShortcuts = [] { OpenShortcutsDialog(); };
}
