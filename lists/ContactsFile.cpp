/*
 * Turns contacts and call log entries into XML and CSV bytes, reads contacts back from XML, CSV
 * rows or a semicolon-separated value, and replaces a file on disk with finished bytes. The
 * writers build the whole text in memory; saving it is a separate step. CSV import goes from the
 * header row to a column position per field, then through CsvImportText and SetField into a
 * record, which PrepareContactRecord completes or rejects. The column table, SetField,
 * ContactCsvHeader and ContactCsvRow share one field order and must change together.
 */
#include "lists/ContactsFile.h"

#include <array>

#include <sys/stat.h>

#include <pugixml.hpp>

#include <QFileInfo>
#include <QSaveFile>

#include "core/CSVFile.h"

namespace {

// ReadContactsXml and SetField compare a flag with exactly "1", so another word for true would be
// read back as false.
QString Flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Attribute text escaped so that it reads back the same: the five entities,
// and tabs and line breaks as character references (a raw one would read back
// as a blank). Other control characters cannot stand in XML 1.0 at all and
// would make the whole file unreadable, so they are left out.
void AppendEscaped(QString &out, const QString &text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&apos;"); break;
        case u'\t': out += QLatin1String("&#9;"); break;
        case u'\n': out += QLatin1String("&#10;"); break;
        case u'\r': out += QLatin1String("&#13;"); break;
        default:
            // Tab, line feed and carriage return have their own cases above, so only the other
            // control characters and the two noncharacters are dropped here.
            if (c.unicode() < 0x20 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
                break;
            out += c;
        }
    }
}

void AppendAttribute(QString &out, QLatin1String name, const QString &value)
{
    out += u' ';
    out += name;
    out += QLatin1String("=\"");
    AppendEscaped(out, value);
    out += u'"';
}

// No encoding is declared, which XML readers take as UTF-8, so Document has to go on converting
// with toUtf8.
const QLatin1String kDeclaration("<?xml version=\"1.0\"?>\r\n");

// Wraps element lines in the root element, or writes the root alone when empty.
QByteArray Document(QLatin1String root, const QString &lines)
{
    QString text = kDeclaration;
    // An empty list still gets its root element, so ReadContactsXml accepts the result as an empty
    // phone book instead of failing on it.
    if (lines.isEmpty()) {
        text += u'<' + root + QLatin1String("/>\r\n");
    } else {
        text += u'<' + root + QLatin1String(">\r\n");
        text += lines;
        text += QLatin1String("</") + root + QLatin1String(">\r\n");
    }
    return text.toUtf8();
}

// One importable field: the name reported in ContactWithFields::fields and up to four header texts
// that select it. Unused places are null and have to be skipped.
struct CsvColumn
{
    const char *field;
    std::array<const char *, 4> headers;
};

// The import's header names per field, in the order the fields are listed.
const std::array<CsvColumn, 17> kCsvColumns{{
    {"name", {"Name"}},
    {"number", {"Number", "Primary Phone", "phone"}},
    {"firstname", {"First Name", "Given Name", "first_name"}},
    {"lastname", {"Last Name", "Family Name", "last_name"}},
    {"phone", {"Phone Number", "Home Phone", "Phone 2 - Value", "home_number"}},
    {"mobile", {"Mobile Number", "Mobile Phone", "Phone 1 - Value", "mobile_number"}},
    {"email", {"E-mail Address", "E-mail 1 - Value", "email"}},
    {"address", {"Address", "Home Address"}},
    {"city", {"City", "Home City"}},
    {"state", {"State", "Home State"}},
    {"zip", {"Postal Code", "Home Postal Code"}},
    {"comment", {"Comment", "Notes"}},
    {"id", {"Id"}},
    {"info", {"Info"}},
    {"presence", {"Presence"}},
    {"directory", {"Directory"}},
    {"starred", {"Starred"}},
}};

// The index is the position in kCsvColumns, not in ContactFieldNames, where starred comes before
// directory. A column inserted into the table shifts these cases and the fixed positions 1, 4 and
// 5 in ContactsFromCsvRows.
void SetField(Contact &c, int index, const QString &value)
{
    switch (index) {
    case 0: c.name = value; break;
    case 1: c.number = value; break;
    case 2: c.firstname = value; break;
    case 3: c.lastname = value; break;
    case 4: c.phone = value; break;
    case 5: c.mobile = value; break;
    case 6: c.email = value; break;
    case 7: c.address = value; break;
    case 8: c.city = value; break;
    case 9: c.state = value; break;
    case 10: c.zip = value; break;
    case 11: c.comment = value; break;
    case 12: c.id = value; break;
    case 13: c.info = value; break;
    case 14: c.presence = value == u"1"; break;
    case 15: c.directory = value == u"1"; break;
    case 16: c.starred = value == u"1"; break;
    }
}

// Export and import both decide by this test, so the mark one adds is the mark the other removes.
// front() needs a text that is not empty, hence the check before it.
bool StartsAsFormula(QStringView text)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    return c == u'=' || c == u'+' || c == u'-' || c == u'@';
}

} // namespace

const QStringList &ContactFieldNames()
{
    static const QStringList names{
        QStringLiteral("name"),    QStringLiteral("number"),   QStringLiteral("firstname"),
        QStringLiteral("lastname"), QStringLiteral("phone"),   QStringLiteral("mobile"),
        QStringLiteral("email"),   QStringLiteral("address"),  QStringLiteral("city"),
        QStringLiteral("state"),   QStringLiteral("zip"),      QStringLiteral("comment"),
        QStringLiteral("id"),      QStringLiteral("info"),     QStringLiteral("presence"),
        QStringLiteral("starred"), QStringLiteral("directory")};
    return names;
}

// Each contact becomes one line with all seventeen attributes, empty ones included. The pointers
// are followed without a check and must not be null.
QByteArray ContactsXmlBytes(const QList<const Contact *> &contacts)
{
    QString lines;
    lines.reserve(contacts.size() * 200);
    for (const Contact *c : contacts) {
        lines += QLatin1String("<contact");
        AppendAttribute(lines, QLatin1String("name"), c->name);
        AppendAttribute(lines, QLatin1String("number"), c->number);
        AppendAttribute(lines, QLatin1String("firstname"), c->firstname);
        AppendAttribute(lines, QLatin1String("lastname"), c->lastname);
        AppendAttribute(lines, QLatin1String("phone"), c->phone);
        AppendAttribute(lines, QLatin1String("mobile"), c->mobile);
        AppendAttribute(lines, QLatin1String("email"), c->email);
        AppendAttribute(lines, QLatin1String("address"), c->address);
        AppendAttribute(lines, QLatin1String("city"), c->city);
        AppendAttribute(lines, QLatin1String("state"), c->state);
        AppendAttribute(lines, QLatin1String("zip"), c->zip);
        AppendAttribute(lines, QLatin1String("comment"), c->comment);
        AppendAttribute(lines, QLatin1String("id"), c->id);
        AppendAttribute(lines, QLatin1String("info"), c->info);
        AppendAttribute(lines, QLatin1String("presence"), Flag(c->presence));
        AppendAttribute(lines, QLatin1String("starred"), Flag(c->starred));
        AppendAttribute(lines, QLatin1String("directory"), Flag(c->directory));
        lines += QLatin1String("/>\r\n");
    }
    return Document(QLatin1String("contacts"), lines);
}

// Contacts are appended only after the whole buffer has parsed, so a false return leaves out
// untouched. Unknown attributes are skipped, and a missing one leaves the field as a new Contact
// has it. PrepareContactRecord is not applied here.
bool ReadContactsXml(const QByteArray &bytes, QList<Contact> &out)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result result =
        doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()), pugi::parse_default,
                        pugi::encoding_utf8);
    if (!result)
        return false;
    const pugi::xml_node root = doc.child("contacts");
    if (!root)
        return false;
    // Each element's attributes are walked once (a lookup by name per field
    // would compare every name again for every field).
    static const std::array<std::pair<std::string_view, QString Contact::*>, 14> texts{{
        {"name", &Contact::name},       {"number", &Contact::number},   {"firstname", &Contact::firstname},
        {"lastname", &Contact::lastname}, {"phone", &Contact::phone},   {"mobile", &Contact::mobile},
        {"email", &Contact::email},     {"address", &Contact::address}, {"city", &Contact::city},
        {"state", &Contact::state},     {"zip", &Contact::zip},         {"comment", &Contact::comment},
        {"id", &Contact::id},           {"info", &Contact::info},
    }};
    static const std::array<std::pair<std::string_view, bool Contact::*>, 3> flags{{
        {"presence", &Contact::presence}, {"starred", &Contact::starred}, {"directory", &Contact::directory},
    }};
    for (pugi::xml_node node = root.child("contact"); node; node = node.next_sibling("contact")) {
        Contact c;
        std::array<bool, 14> seenText{};
        std::array<bool, 3> seenFlag{};
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view name = a.name();
            // Set at the first match, it ends both searches, so a name found among the texts is
            // not looked up among the flags.
            bool done = false;
            for (size_t i = 0; i < texts.size() && !done; ++i) {
                if (texts[i].first == name) {
                    // The first of duplicate attributes counts, as a lookup by name finds it.
                    if (!seenText[i])
                        c.*texts[i].second = QString::fromUtf8(a.value());
                    seenText[i] = done = true;
                }
            }
            for (size_t i = 0; i < flags.size() && !done; ++i) {
                if (flags[i].first == name) {
                    if (!seenFlag[i])
                        c.*flags[i].second = std::string_view(a.value()) == "1";
                    seenFlag[i] = done = true;
                }
            }
        }
        out.append(c);
    }
    return true;
}

// Takes one field per semicolon and returns where the value ends, leaving later fields as the
// caller set them. "100;Ann;1;0" has semicolons at 3, 7 and 9 and gives number "100", name "Ann",
// presence true and directory false; "100;Ann" sets number and name only. A length of -1 makes
// mid() run to the end.
void ParseLegacyContactEntry(const QString &value, Contact &contact)
{
    qsizetype end = value.indexOf(u';');
    if (end < 0) {
        contact.number = value;
        contact.name = value;
        return;
    }
    contact.number = value.left(end);
    qsizetype start = end + 1;
    end = value.indexOf(u';', start);
    contact.name = value.mid(start, end < 0 ? -1 : end - start);
    if (end < 0)
        return;
    start = end + 1;
    end = value.indexOf(u';', start);
    contact.presence = QStringView(value).mid(start, end < 0 ? -1 : end - start) == u"1";
    if (end < 0)
        return;
    start = end + 1;
    end = value.indexOf(u';', start);
    contact.directory = QStringView(value).mid(start, end < 0 ? -1 : end - start) == u"1";
}

// The number is taken from number, then phone, then mobile. It has to be settled before the name,
// because it is the name's last resort. A record without any of the three is refused with its name
// untouched.
bool PrepareContactRecord(Contact &contact)
{
    if (contact.number.isEmpty())
        contact.number = contact.phone;
    if (contact.number.isEmpty())
        contact.number = contact.mobile;
    if (contact.number.isEmpty())
        return false;
    if (contact.name.isEmpty()) {
        // Equal names are used once, so "Ann" and "Ann" give "Ann". With a first name only, the
        // pattern yields "Ann " and trimmed() takes the blank off. The two-argument arg() fills
        // both places in one pass, so a "%2" inside a first name stays plain text.
        if (contact.firstname != contact.lastname)
            contact.name = QStringLiteral("%1 %2").arg(contact.firstname, contact.lastname);
        else
            contact.name = contact.firstname;
        contact.name = contact.name.trimmed();
    }
    // Also catches first and last names made of blanks alone; an accepted contact therefore has a
    // name.
    if (contact.name.isEmpty())
        contact.name = contact.number;
    return true;
}

// The header row fixes a column for each field, and the later rows are read through those
// positions, so the file's column order is free and unknown columns are ignored. Rows without a
// number are dropped silently, so the result can be shorter than the input.
QList<ContactWithFields> ContactsFromCsvRows(const QList<QStringList> &rows, bool directory,
                                             bool *recognized)
{
    QList<ContactWithFields> out;
    std::array<qsizetype, kCsvColumns.size()> column;
    column.fill(-1);
    const QStringList header = rows.isEmpty() ? QStringList() : rows.front();
    for (size_t f = 0; f < kCsvColumns.size(); ++f) {
        // The leftmost matching column wins, whichever of the field's header texts it carries:
        // with "Home Phone" ahead of "Phone Number", phone is read from "Home Phone".
        for (qsizetype i = 0; i < header.size() && column[f] < 0; ++i) {
            for (const char *name : kCsvColumns[f].headers) {
                if (name && header[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                    column[f] = i;
                    break;
                }
            }
        }
    }
    // Positions 1, 4 and 5 are number, phone and mobile, the fields PrepareContactRecord can take
    // a number from; without one of them it would refuse every row.
    const bool ok = column[1] >= 0 || column[4] >= 0 || column[5] >= 0;
    if (recognized)
        *recognized = ok;
    if (!ok)
        return out;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList &row = rows[r];
        ContactWithFields record;
        record.directory = directory;
        for (size_t f = 0; f < kCsvColumns.size(); ++f) {
            // A row may be shorter than the header; its missing cells count as not given.
            if (column[f] < 0 || column[f] >= row.size())
                continue;
            // Lists the fields this row supplied, blank cells included, so a blank cell can be
            // told from an absent one. A number or name derived later by PrepareContactRecord is
            // not added.
            record.fields.append(QLatin1String(kCsvColumns[f].field));
            SetField(record, static_cast<int>(f), CsvImportText(row[column[f]]));
        }
        if (PrepareContactRecord(record))
            out.append(record);
    }
    return out;
}

// True means only that the file could be opened: unsuitable headers are reported through
// recognized. New records go behind those already in out.
bool ReadContactsCsvFile(const QString &path, bool directory, QList<ContactWithFields> &out,
                         bool *recognized)
{
    CCSVFile file;
    if (!file.Open(path, CStdioFileEx::modeRead | CStdioFileEx::typeText))
        return false;
    QList<QStringList> rows;
    QStringList row;
    while (file.ReadRow(row))
        rows.append(row);
    file.Close();
    out.append(ContactsFromCsvRows(rows, directory, recognized));
    return true;
}

// Quoting happens here through CsvQuoteField, so the rows must hold plain text. The last row ends
// in a line feed too.
QByteArray CsvFileBytes(const QList<QStringList> &rows)
{
    QString text;
    for (const QStringList &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                text += u',';
            text += CsvQuoteField(row[i]);
        }
        text += u'\n';
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

// These are the first header texts of kCsvColumns, in the same order and untranslated, so the
// import finds each exported column again.
QStringList ContactCsvHeader()
{
    return {QStringLiteral("Name"),          QStringLiteral("Number"),        QStringLiteral("First Name"),
            QStringLiteral("Last Name"),     QStringLiteral("Phone Number"),  QStringLiteral("Mobile Number"),
            QStringLiteral("E-mail Address"), QStringLiteral("Address"),      QStringLiteral("City"),
            QStringLiteral("State"),         QStringLiteral("Postal Code"),   QStringLiteral("Comment"),
            QStringLiteral("Id"),            QStringLiteral("Info"),          QStringLiteral("Presence"),
            QStringLiteral("Directory"),     QStringLiteral("Starred")};
}

// The cells must follow ContactCsvHeader one for one. Texts may gain the formula mark, so "+100"
// is written as "'+100"; flags are "0" or "1" and need none.
QStringList ContactCsvRow(const Contact &c)
{
    return {CsvExportText(c.name),    CsvExportText(c.number),  CsvExportText(c.firstname),
            CsvExportText(c.lastname), CsvExportText(c.phone),  CsvExportText(c.mobile),
            CsvExportText(c.email),   CsvExportText(c.address), CsvExportText(c.city),
            CsvExportText(c.state),   CsvExportText(c.zip),     CsvExportText(c.comment),
            CsvExportText(c.id),      CsvExportText(c.info),    Flag(c.presence),
            Flag(c.directory),        Flag(c.starred)};
}

QStringList CallCsvHeader()
{
    return {QStringLiteral("Type"), QStringLiteral("Name"),     QStringLiteral("Number"),
            QStringLiteral("Time"), QStringLiteral("Duration"), QStringLiteral("Info")};
}

QStringList CallCsvRow(const CallLogEntry &e)
{
    return {CallTypeWord(e.type),       CsvExportText(e.name),        CsvExportText(e.number),
            QString::number(e.time),    QString::number(e.duration), CsvExportText(e.info)};
}

QByteArray CallsXmlBytes(const QList<const CallLogEntry *> &entries)
{
    QString lines;
    lines.reserve(entries.size() * 120);
    for (const CallLogEntry *e : entries) {
        lines += QLatin1String("<call");
        AppendAttribute(lines, QLatin1String("type"), CallTypeWord(e->type));
        AppendAttribute(lines, QLatin1String("name"), e->name);
        AppendAttribute(lines, QLatin1String("number"), e->number);
        AppendAttribute(lines, QLatin1String("time"), QString::number(e->time));
        AppendAttribute(lines, QLatin1String("duration"), QString::number(e->duration));
        AppendAttribute(lines, QLatin1String("info"), e->info);
        lines += QLatin1String("/>\r\n");
    }
    return Document(QLatin1String("calls"), lines);
}

QString CsvExportText(const QString &text)
{
    return StartsAsFormula(text) ? u'\'' + text : text;
}

// The apostrophe goes only when a formula character follows it: "'+100" becomes "+100", while
// "'tis" stays whole.
QString CsvImportText(const QString &text)
{
    if (text.size() >= 2 && text.front() == u'\'' && StartsAsFormula(QStringView(text).mid(1)))
        return text.mid(1);
    return text;
}

bool WriteFileReplacing(const QString &path, const QByteArray &bytes, QString *error, bool ownerOnly)
{
    // Unbuffered: a buffered write that the disk cuts short is not reported
    // by the commit, and the cut file would replace the old one.
    QSaveFile file(path);
    // Has to be asked before the commit, which creates the file.
    const bool exists = QFileInfo::exists(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // QSaveFile gives the new file the old one's permissions.
    if (ownerOnly && !exists)
        ::fchmod(file.handle(), 0600);
    // An owner-only mode is already set at this point, while the temporary file is still empty.
    // Both -1 and a short count differ from the size and are treated as failure.
    if (file.write(bytes) != bytes.size()) {
        // A short count can come without an error code, hence the substitute text. The reason is
        // read before cancelWriting(), which sets an error of its own.
        if (error)
            *error = file.error() == QFileDevice::NoError ? QStringLiteral("No space left on device")
                                                           : file.errorString();
        // After cancelWriting(), commit() discards the temporary file and keeps the old one; its
        // false result is expected.
        file.cancelWriting();
        file.commit();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
