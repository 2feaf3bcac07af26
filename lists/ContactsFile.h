#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "lists/CallLogEntry.h"
#include "core/Contact.h"

// The stored and exchanged forms of the phone book and the call log, apart
// from any window: "Contacts.xml", the legacy ini entries, the CSV columns of
// import and export, and the XML export of the call log.

// The seventeen attribute names of "Contacts.xml", in their order; they are
// also the field names of ContactWithFields::fields.
const QStringList &ContactFieldNames();

// The bytes of "Contacts.xml" for these contacts, in this order.
QByteArray ContactsXmlBytes(const QList<const Contact *> &contacts);
// Reads "Contacts.xml" (always as UTF-8). False when it is not well formed or
// has no "contacts" element; contacts are appended to out in file order.
bool ReadContactsXml(const QByteArray &bytes, QList<Contact> &out);

// A legacy ini value "number;name;presence;directory".
void ParseLegacyContactEntry(const QString &value, Contact &contact);
// Fills number and name from the other fields; false when there is no number at all.
bool PrepareContactRecord(Contact &contact);

// CSV import: rows[0] names the columns. recognized is false when no column
// gives a number (then nothing is returned).
QList<ContactWithFields> ContactsFromCsvRows(const QList<QStringList> &rows, bool directory,
                                             bool *recognized);
// Reads a CSV file (UTF-8, or UTF-16LE by its byte-order mark) into records;
// false when it cannot be opened.
bool ReadContactsCsvFile(const QString &path, bool directory, QList<ContactWithFields> &out,
                         bool *recognized);
QStringList ContactCsvHeader();
QStringList ContactCsvRow(const Contact &contact);

QStringList CallCsvHeader();
QStringList CallCsvRow(const CallLogEntry &entry);
QByteArray CallsXmlBytes(const QList<const CallLogEntry *> &entries);

// A spreadsheet runs a cell that starts with "=", "+", "-" or "@" as a
// formula: exported texts of that kind get a leading "'", which the import
// takes off again.
QString CsvExportText(const QString &text);
QString CsvImportText(const QString &text);

// The bytes of a CSV file: UTF-8 with a byte-order mark, one row per line.
QByteArray CsvFileBytes(const QList<QStringList> &rows);

// Replaces path by bytes through a temporary file in the same folder and a
// rename, so a full disk or a read-only folder leaves the old file whole.
// False (with a reason in error) when the file could not be written. A file
// that replaces another keeps its mode; a new one is created with the user's
// umask, or readable by its owner only when ownerOnly is set.
bool WriteFileReplacing(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                        bool ownerOnly = false);
