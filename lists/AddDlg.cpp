/*
 * Edits one contact in a modeless window that is hidden rather than closed, so the same object
 * serves again. Load fills the edits and remembers the number, name parts and phone; while the
 * user types, the change slots compare against these to keep name and number in step until they
 * are changed by hand. OnOK gathers the edits into a Contact and hands it to the page together
 * with the number that was loaded.
 */
#include "lists/AddDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "lists/Contacts.h"
#include "lists/ListsHost.h"

namespace {

QString Tr(const char *text)
{
    return listsHost().Translate(QString::fromLatin1(text));
}

// Index i means the same field in kLabels, kFields, m_edits, the values in Load and the targets in
// OnOK. Moving a field means changing all of them, and the fixed indexes 0 to 4 used below.
const char *const kLabels[12] = {"Name",           "Number",  "First Name", "Last Name",
                                 "Phone Number",   "Mobile Number", "E-mail Address", "Address",
                                 "City",           "State",   "Postal Code", "Comment"};
const char *const kFields[12] = {"name",  "number",  "firstname", "lastname", "phone", "mobile",
                                 "email", "address", "city",      "state",    "zip",   "comment"};

} // namespace

AddDlg::AddDlg(Contacts *page) : QDialog(page, Qt::Dialog), m_page(page)
{
    setWindowTitle(Tr("Contact"));
    setModal(false);
    m_starred = new QCheckBox(Tr("Starred"), this);
    m_presence = new QCheckBox(Tr("Presence Subscription"), this);
    auto *form = new QFormLayout;
    for (int i = 0; i < 12; ++i) {
        m_edits[i] = new QLineEdit(this);
        m_edits[i]->setObjectName(QString::fromLatin1(kFields[i]));
        form->addRow(Tr(kLabels[i]), m_edits[i]);
        if (i == 1)
            form->addRow(QString(), m_presence);
    }
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(Tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(Tr("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &AddDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &AddDlg::OnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_starred);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // textChanged also fires for setText, so Load reaches these slots too.
    connect(m_edits[2], &QLineEdit::textChanged, this, &AddDlg::OnNamePartChange);
    connect(m_edits[3], &QLineEdit::textChanged, this, &AddDlg::OnNamePartChange);
    connect(m_edits[4], &QLineEdit::textChanged, this, &AddDlg::OnPhoneChange);
    hide();
}

void AddDlg::Load(const Contact &contact)
{
    // Without this flag OnNamePartChange would run between two setText calls and join the new
    // first name to the previous contact's last name.
    m_filling = true;
    m_number = contact.number;
    m_firstname = contact.firstname;
    m_lastname = contact.lastname;
    // Must be set before the edits are filled: OnPhoneChange does not test m_filling, and with the
    // new phone already remembered it can at most set the number to the text it has.
    m_phone = contact.phone;
    const QString values[12] = {contact.name,  contact.number,  contact.firstname, contact.lastname,
                                contact.phone, contact.mobile,  contact.email,     contact.address,
                                contact.city,  contact.state,   contact.zip,       contact.comment};
    for (int i = 0; i < 12; ++i)
        m_edits[i]->setText(values[i]);
    m_presence->setChecked(contact.presence);
    m_starred->setChecked(contact.starred);
    m_edits[0]->setFocus();
    m_filling = false;
}

// Splits the name by the remembered parts and rebuilds it only if it still matches them. With
// "Ann" and "Lee" remembered and the name "Ann Lee", changing the first name to "Anna" gives "Anna
// Lee"; a name "Boss" matches neither part and stays.
void AddDlg::OnNamePartChange()
{
    if (m_filling)
        return;
    const QString name = m_edits[0]->text().trimmed();
    QString first;
    QString rest;
    // Tried before the split at a blank, so that a first name like "Mary Ann" stays in one piece.
    if (!m_firstname.isEmpty() && name.startsWith(m_firstname)) {
        first = m_firstname;
        rest = name.mid(m_firstname.size());
    } else if (m_firstname.isEmpty() && !m_lastname.isEmpty() && name.startsWith(m_lastname)) {
        // Without a first name the whole text is compared with the last name, so "van Dam" is not
        // split.
        rest = name;
    } else {
        const qsizetype blank = name.indexOf(u' ');
        first = blank < 0 ? name : name.left(blank);
        rest = blank < 0 ? QString() : name.mid(blank);
    }
    rest = rest.trimmed();
    const QString newFirst = m_edits[2]->text().trimmed();
    const QString newLast = m_edits[3]->text().trimmed();
    // The second test accepts a name that is just the last name. Empty parts match an empty name,
    // so a new contact's name builds up during typing; trimmed() drops the blank beside an empty
    // part.
    if ((first == m_firstname && rest == m_lastname) || (rest.isEmpty() && first == m_lastname))
        m_edits[0]->setText(QStringLiteral("%1 %2").arg(newFirst, newLast).trimmed());
    // Stored even when the name was left alone, because the next change is compared with this
    // state.
    m_firstname = newFirst;
    m_lastname = newLast;
}

// The number follows the phone while both are equal: from two empty edits, typing "5" and then
// "55" sets the number to each in turn. A number that differs from m_phone is left alone.
void AddDlg::OnPhoneChange()
{
    if (m_edits[1]->text() == m_phone)
        m_edits[1]->setText(m_edits[4]->text());
    m_phone = m_edits[4]->text();
}

void AddDlg::OnOK()
{
    Contact contact;
    QStringList fields;
    QString Contact::*const targets[12] = {&Contact::name,  &Contact::number, &Contact::firstname,
                                           &Contact::lastname, &Contact::phone, &Contact::mobile,
                                           &Contact::email, &Contact::address, &Contact::city,
                                           &Contact::state, &Contact::zip,    &Contact::comment};
    for (int i = 0; i < 12; ++i) {
        fields.append(QString::fromLatin1(kFields[i]));
        contact.*targets[i] = m_edits[i]->text().trimmed();
    }
    fields.append(QStringLiteral("presence"));
    fields.append(QStringLiteral("starred"));
    contact.presence = m_presence->isChecked();
    contact.starred = m_starred->isChecked();
    if (contact.number.isEmpty()) {
        m_edits[1]->setFocus();
        return;
    }
    // An unchanged number skips the lookup, which could find the very contact being edited.
    // m_number is empty when none was loaded, so a new number is looked up; answering no leaves
    // the window open with its input.
    if ((m_number.isEmpty() || m_number != contact.number) && m_page->FindByNumber(contact.number, false)
        && !listsHost().AskYesNo(Tr("Contact with the same number already exists. Do you want to overwrite?"),
                                 Tr("Contact already exists"))) {
        return;
    }
    // The window stays open, input intact, unless the page reports success.
    if (m_page->AddOrUpdate(contact, true, false, &fields, m_number, true))
        hide();
}

void AddDlg::OnCancel()
{
    hide();
}

void AddDlg::closeEvent(QCloseEvent *event)
{
    // OnCancel has already hidden the window; ignoring the event keeps Qt from closing it as well.
    OnCancel();
    event->ignore();
}

void AddDlg::reject()
{
    // QDialog routes Escape here. The base version is not called, so no result is set and
    // rejected() is not emitted.
    OnCancel();
}

void AddDlg::accept()
{
    // The base accept() would hide the window even when OnOK turns the input down.
    OnOK();
}
