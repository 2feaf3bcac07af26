#pragma once

#include <QDialog>
#include <QString>

#include "core/Contact.h"

class Contacts;
class QCheckBox;
class QLineEdit;

// The contact editor "Contact": one window owned by the contacts page, shown,
// filled and hidden again for every add or edit.
class AddDlg final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddDlg)

public:
    explicit AddDlg(Contacts *page);

    void Load(const Contact &contact);

    // The edits in their order: name, number, first name, last name, phone,
    // mobile, e-mail, address, city, state, postal code, comment.
    QLineEdit *edit(int index) const { return m_edits[index]; }
    QCheckBox *presenceBox() const { return m_presence; }
    QCheckBox *starredBox() const { return m_starred; }

    void OnOK();
    void OnCancel();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    void accept() override;

private:
    void OnNamePartChange();
    void OnPhoneChange();

    Contacts *m_page;
    QLineEdit *m_edits[12] = {};
    QCheckBox *m_presence = nullptr;
    QCheckBox *m_starred = nullptr;
    QString m_number;
    QString m_firstname;
    QString m_lastname;
    QString m_phone;
    bool m_filling = false;
};
