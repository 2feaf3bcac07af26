/*
 * Collects a target and hands it to theMessagesDlg->CallAction with the action and the call.
 * ShowTransferDialog closes an open dialog, creates the next, then calls SetAction for the buttons
 * and FillContacts for the list. A button runs Execute, and finish closes the dialog if there was
 * a target. Closing deletes the dialog later, from the event loop, so an old and a new one can
 * exist together for a moment.
 */
#include "ui/Transfer.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "core/Contact.h"
#include "core/LangPack.h"
#include "lists/Contacts.h"
#include "settings/SettingsStore.h"
#include "ui/DialogTemplate.h"
#include "ui/MainDlg.h"
#include "ui/MessagesDlg.h"
#include "ui/UiText.h"

namespace {

// The QPointer turns null by itself when the dialog is destroyed, so the destructor does not reset
// it.
QPointer<Transfer> &openDialog()
{
    static QPointer<Transfer> dialog;
    return dialog;
}

} // namespace

Transfer::Transfer(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::WindowCloseButtonHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    if (rtlLayout)
        setLayoutDirection(Qt::RightToLeft);
    m_combo = new QComboBox(this);
    m_combo->setEditable(true);
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    m_combo->setCurrentIndex(-1);
    DialogTemplate t(150, 148);
    t.Control(m_combo, IDC_NUMBER, 7, 7, 136, 80);
    QFont big = font();
    big.setPixelSize(Scaled(16));
    static const struct { const char *text; int id; } keys[] = {
        {"1", 1061}, {"2", 1062}, {"3", 1063}, {"4", 1064}, {"5", 1065}, {"6", 1066},
        {"7", 1067}, {"8", 1068}, {"9", 1069}, {"*", 1072}, {"0", 1060}, {"#", 1070},
    };
    QList<QPushButton *> keypad;
    for (int i = 0; i < 12; ++i) {
        auto *b = new QPushButton(QString::fromLatin1(keys[i].text), this);
        const QString ch = b->text();
        connect(b, &QPushButton::clicked, this, [this, ch] { TypeText(ch); });
        // Three keys to a row, 34 units apart across and 22 down: "#" has i = 11, so column 2 and
        // row 3, at 93, 92.
        t.Control(b, keys[i].id, 25 + (i % 3) * 34, 26 + (i / 3) * 22, 32, 20);
        keypad.append(b);
    }
    m_attended = new QPushButton(UiText(QStringLiteral("Attended Transfer")), this);
    m_blind = new QPushButton(UiText(QStringLiteral("Blind Transfer")), this);
    m_ok = new QPushButton(UiText(QStringLiteral("OK")), this);
    m_cancel = new QPushButton(UiText(QStringLiteral("Cancel")), this);
    // This pair and the OK and Cancel pair below have the same two places; SetAction decides which
    // buttons are seen.
    t.Control(m_attended, IDC_ATTENDED, 7, 120, 66, 14).Control(m_blind, IDC_BLIND, 77, 120, 66, 14);
    t.Control(m_ok, 1, 7, 120, 66, 14).Control(m_cancel, 2, 77, 120, 66, 14);
    t.Apply(this);
    m_combo->setFont(big);
    for (QPushButton *b : keypad)
        b->setFont(big);
    // The template's 80 units hold the drop-down list too; the box itself is
    // one line high and ends above the keypad, so its list opens under it.
    const int room = keypad.first()->y() - m_combo->y() - 2;
    // The big font has to be set before this, because sizeHint depends on it.
    m_combo->resize(m_combo->width(), std::min(m_combo->sizeHint().height(), room));
    m_attended->hide();
    m_blind->hide();
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, [this] { finish(Execute(action)); });
    connect(m_attended, &QPushButton::clicked, this, [this] { finish(Execute(1)); });
    connect(m_blind, &QPushButton::clicked, this, [this] { finish(Execute(0)); });
    connect(m_cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(this, &QDialog::rejected, this, &QWidget::close);
}

Transfer::~Transfer()
{
    // A closed dialog can be destroyed after its successor was registered here; the comparison
    // keeps it from clearing the successor's pointer.
    if (theMessagesDlg && theMessagesDlg->transferDialog == this)
        theMessagesDlg->transferDialog = nullptr;
}

// With false, the result for an empty target, the dialog stays open for another try.
void Transfer::finish(bool ok)
{
    if (ok)
        close();
}

void Transfer::SetAction(int a, int call)
{
    action = a;
    callId = call;
    // With split on, actions 0 and 1 show both transfer buttons and the one pressed decides:
    // opened with 0, Attended Transfer still runs Execute(1). With split off, OK runs the stored
    // action.
    const bool split = theSettings.enableFeatureCodeAT && !theSettings.featureCodeAT.isEmpty();
    QString caption;
    bool both = false;
    switch (a) {
    case 0: caption = split ? QStringLiteral("Call Transfer") : QStringLiteral("Blind Transfer"); both = split; break;
    case 1: caption = split ? QStringLiteral("Call Transfer") : QStringLiteral("Attended Transfer"); both = split; break;
    case 2: caption = QStringLiteral("Invite to Conference"); break;
    default: caption = QStringLiteral("Call Transfer"); break;
    }
    setWindowTitle(UiText(caption));
    m_attended->setVisible(both);
    m_blind->setVisible(both);
    m_ok->setVisible(!both);
    // With both transfer buttons in the row, Cancel goes below them.
    const QRect okPlace = m_ok->geometry();
    // Both branches place Cancel, so a later call with another action can put it back beside OK.
    if (both)
        m_cancel->move(m_blind->x(), okPlace.y() + okPlace.height() + okPlace.height() / 4);
    else
        m_cancel->move(m_blind->x(), okPlace.y());
}

void Transfer::ClearContacts()
{
    m_combo->clear();
    m_numbers.clear();
}

void Transfer::FillContacts(const Contact *contact)
{
    ClearContacts();
    if (!theMainDlg || !theMainDlg->contacts())
        return;
    const auto &list = theMainDlg->contacts()->contactList();
    // One starred contact is enough to limit the list to starred ones; with none, all are listed.
    bool anyStarred = false;
    for (const auto &c : list)
        anyStarred = anyStarred || c->starred;
    int select = -1;
    for (const auto &c : list) {
        if (anyStarred && !c->starred)
            continue;
        // Item and number are added together, so an index means the same contact in both lists;
        // Execute relies on this.
        m_combo->addItem(c->name);
        m_numbers.append(c->number);
        if (contact && c->number == contact->number && c->name == contact->name)
            select = m_combo->count() - 1;
    }
    // A combo box selects its first item when it is filled, so -1 must be set when contact is null
    // or not listed.
    m_combo->setCurrentIndex(select);
    if (select < 0)
        m_combo->setEditText(QString());
}

bool Transfer::Execute(int a)
{
    const int index = m_combo->currentIndex();
    // Editing a chosen item's text can leave the index as it was, so the text is compared too. If
    // "Desk" with number 201 is picked, the target is 201; changed to "Desk2", the target is the
    // typed text.
    const bool chosen = index >= 0 && m_combo->currentText() == m_combo->itemText(index);
    const QString target = chosen ? m_numbers.value(index) : m_combo->currentText().trimmed();
    if (target.isEmpty())
        return false;
    if (theMessagesDlg)
        theMessagesDlg->CallAction(a, target, callId);
    // True says that there was a target, not that the action succeeded.
    return true;
}

void Transfer::TypeText(const QString &text)
{
    if (QLineEdit *edit = m_combo->lineEdit()) {
        // Moves the cursor to the end and drops any selection, which insert would otherwise
        // replace.
        edit->end(false);
        edit->insert(text);
    }
}

void ShowTransferDialog(QWidget *parent, int action, int callId, const Contact *contact)
{
    if (Transfer *old = openDialog())
        old->close();
    auto *dialog = new Transfer(parent ? parent : theMainDlg);
    openDialog() = dialog;
    if (theMessagesDlg)
        theMessagesDlg->transferDialog = dialog;
    dialog->SetAction(action, callId);
    dialog->FillContacts(contact);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

Transfer *OpenTransferDialog()
{
    return openDialog();
}
