#pragma once

// The phone book's records come from core/Contact.h; until that header exists
// the same records are declared here so the lists can be built against them.
#if __has_include("core/Contact.h")
#include "core/Contact.h"
#else
#include <QString>
#include <QStringList>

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
    QString id;
    bool presence = false;
    bool starred = false;
    bool directory = false;
    QString info;
    int ringing = 0;
    int image = 0;
};

struct ContactWithFields : Contact
{
    QStringList fields;
    bool matched = false;
};
#endif
