#pragma once

#include <QString>
#include <QStringList>

// One entry of the phone book. The field names are the attribute names of
// "Contacts.xml"; ringing and image are not stored.
struct Contact
{
    QString name;
    QString number;
    QString firstname;
    QString lastname;
    QString phone;
    QString mobile;
    QString email;
    QString address;
    QString city;
    QString state;
    QString zip;
    QString comment;
    QString id;          // given by the source that supplied the contact
    bool presence = false;
    bool starred = false;
    bool directory = false;
    QString info;        // the presence note last received
    int ringing = 0;     // set while the number's presence says it rings
    int image = 0;       // presence icon index (7 none; starred ones add 7)

    bool operator==(const Contact &) const = default;
};

// A contact with the names of the fields its source supplied ("name",
// "number", ...), so that a merge overwrites only those.
struct ContactWithFields : Contact
{
    QStringList fields;
    bool matched = false; // a merge found this row in the phone book

    bool operator==(const ContactWithFields &) const = default;
};
