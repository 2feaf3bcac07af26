/*
 * Turns the body of a directory answer into contact records and presence entries.
 * ParseDirectoryAnswer checks size and encoding, then picks one parser: CSV by the Content-Type
 * header, otherwise JSON, and XML when the body is not JSON. The JSON and XML walkers fill one
 * record per entry and pass it to keep(), while CSV goes through a temporary file to the contacts
 * reader. Nothing is shared between calls: results travel in the DirectoryAnswer, and a refusal
 * replaces it with an empty one that holds just the reason.
 */
#include "lists/UsersDirectory.h"

#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <json/json.h>
#include <pugixml.hpp>

#include <QDir>
#include <QTemporaryFile>

#include "lists/ContactsFile.h"

namespace {

int clampToInt(long long v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// Leading blanks, an optional sign and decimal digits, as a C reader takes a
// number from text; saturates instead of overflowing. 0 without digits.
int decimalPrefix(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Pinning at INT_MAX + 1 keeps the next multiplication by ten within long long, however
        // many digits follow. It also reaches both ends: "99999999999" gives INT_MAX, and with a
        // minus sign INT_MIN.
        if (value > INT_MAX)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    return clampToInt(negative ? -value : value);
}

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// Only integer members count: a boolean, a real or a string never does.
bool isInteger(const Json::Value &v)
{
    return v.type() == Json::intValue || v.type() == Json::uintValue;
}

long long integerOf(const Json::Value &v)
{
    // An unsigned value above LLONG_MAX has no signed counterpart, so it is held at LLONG_MAX;
    // clampToInt() later brings it down to INT_MAX.
    if (v.type() == Json::uintValue)
        return v.asLargestUInt() > static_cast<Json::LargestUInt>(LLONG_MAX) ? LLONG_MAX
                                                                             : static_cast<long long>(v.asLargestUInt());
    return v.asLargestInt();
}

// The text fields a JSON item or a "contacts" element gives by their own name.
struct TextField
{
    const char *name;
    QString Contact::*field;
};
// Shared by the JSON items and the "contacts" layout, so a row added here is read from both.
// "name", "number" and the two flags are handled outside the table.
const TextField kTextFields[] = {
    {"firstname", &Contact::firstname}, {"lastname", &Contact::lastname}, {"phone", &Contact::phone},
    {"mobile", &Contact::mobile},       {"email", &Contact::email},       {"address", &Contact::address},
    {"city", &Contact::city},           {"state", &Contact::state},       {"zip", &Contact::zip},
    {"comment", &Contact::comment},     {"id", &Contact::id},             {"info", &Contact::info},
};

// Adds the record unless PrepareContactRecord turns it down. An accepted record is moved from, so
// callers must be done with it.
void keep(DirectoryAnswer &out, ContactWithFields &record)
{
    if (PrepareContactRecord(record))
        out.records.append(std::move(record));
}

// One JSON item. Throws (as the library does) when the item is not an object.
void jsonItem(const Json::Value &item, DirectoryAnswer &out)
{
    // fields lists what the item really gave, so a member that is absent can be told from one
    // given as an empty string.
    ContactWithFields r;
    r.directory = true;
    auto text = [&item](const char *name, QString &to) {
        const Json::Value &v = item[name];
        // A missing member reads as null on a const value, so it fails this test just like a
        // number or a boolean does.
        if (!v.isString())
            return false;
        to = utf8(v.asCString());
        return true;
    };
    if (text("name", r.name))
        r.fields << QStringLiteral("name");
    // The first of the three that is a string wins, even an empty one. "phone" is read again by
    // the table below: {"phone": "200"} sets both number and phone to 200.
    if (text("number", r.number) || text("phone", r.number) || text("telephone", r.number))
        r.fields << QStringLiteral("number");
    for (const TextField &f : kTextFields) {
        if (text(f.name, r.*f.field))
            r.fields << QString::fromLatin1(f.name);
    }
    for (const auto &[name, flag] : {std::pair{"presence", &Contact::presence}, std::pair{"starred", &Contact::starred}}) {
        const Json::Value &v = item[name];
        if (isInteger(v)) {
            // Any integer other than 0 switches the flag on, whereas the XML layouts accept just
            // the text "1".
            r.*flag = integerOf(v) != 0;
            r.fields << QString::fromLatin1(name);
        }
    }
    keep(out, r);
}

// An element without a string number and a string status is skipped. One that is neither an object
// nor null makes the look-up throw, which ends the walk in ParseDirectoryJson.
void jsonPresence(const Json::Value &element, DirectoryAnswer &out)
{
    const Json::Value &number = element["number"];
    const Json::Value &status = element["status"];
    if (!number.isString() || !status.isString())
        return;
    Prensence p;
    p.number = utf8(number.asCString());
    p.status = DirectoryPresenceStatus(utf8(status.asCString()), &p.ringing);
    const Json::Value &info = element["info"];
    if (info.isString())
        p.note = utf8(info.asCString());
    out.presence.append(p);
}

void xmlText(const pugi::xml_node &node, const char *attribute, const char *field, QString &to,
             ContactWithFields &r)
{
    // Presence of the attribute decides, not its content: an empty attribute still lists the field
    // as given.
    if (const pugi::xml_attribute a = node.attribute(attribute)) {
        to = utf8(a.value());
        r.fields << QString::fromLatin1(field);
    }
}

void xmlContacts(const pugi::xml_node &root, DirectoryAnswer &out)
{
    // An attribute without leading digits yields 0 rather than nothing, so refresh="abc" counts as
    // a given period of 0.
    if (const pugi::xml_attribute a = root.attribute("refresh"))
        out.refresh = decimalPrefix(utf8(a.value()));
    if (const pugi::xml_attribute a = root.attribute("silent"))
        out.silent = decimalPrefix(utf8(a.value()));
    for (const pugi::xml_node &c : root.children("contact")) {
        ContactWithFields r;
        r.directory = true;
        // These two are missing from the table. Unlike in JSON, a "phone" attribute is not copied
        // to the number here.
        xmlText(c, "name", "name", r.name, r);
        xmlText(c, "number", "number", r.number, r);
        for (const TextField &f : kTextFields)
            xmlText(c, f.name, f.name, r.*f.field, r);
        for (const auto &[name, flag] : {std::pair{"presence", &Contact::presence}, std::pair{"starred", &Contact::starred}}) {
            if (const pugi::xml_attribute a = c.attribute(name)) {
                r.*flag = std::strcmp(a.value(), "1") == 0;
                r.fields << QString::fromLatin1(name);
            }
        }
        keep(out, r);
    }
}

// Maps the numbered phones by position: Phone1 becomes the number, Phone2 the phone, Phone3 the
// mobile. No refresh or silent value is taken from this layout.
void xmlPhoneBook(const pugi::xml_node &root, DirectoryAnswer &out)
{
    for (const pugi::xml_node &menu : root.children("Menu")) {
        for (const pugi::xml_node &unit : menu.children("Unit")) {
            ContactWithFields r;
            r.directory = true;
            xmlText(unit, "Name", "name", r.name, r);
            xmlText(unit, "Phone1", "number", r.number, r);
            xmlText(unit, "Phone2", "phone", r.phone, r);
            xmlText(unit, "Phone3", "mobile", r.mobile, r);
            keep(out, r);
        }
    }
}

// The next child element after `after` (or the first one when null) named name.
pugi::xml_node nextChild(const pugi::xml_node &parent, const pugi::xml_node &after, const char *name)
{
    // Starting behind the previous hit lets a caller step through equal names without a list.
    // Names are compared with case, hence the paired look-ups in xmlEntries.
    for (pugi::xml_node n = after ? after.next_sibling() : parent.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0)
            return n;
    }
    return {};
}

void xmlEntries(const pugi::xml_node &root, DirectoryAnswer &out)
{
    for (const pugi::xml_node &entry : root.children()) {
        if (entry.type() != pugi::node_element
            || (std::strcmp(entry.name(), "entry") != 0 && std::strcmp(entry.name(), "DirectoryEntry") != 0))
            continue;
        ContactWithFields r;
        r.directory = true;
        // Up to three numbers, in document order: "extension" elements first,
        // then "Telephone" ones once no further "extension" follows.
        QString *numbers[] = {&r.number, &r.phone, &r.mobile};
        const char *fieldNames[] = {"number", "phone", "mobile"};
        pugi::xml_node at;
        for (int i = 0; i < 3; ++i) {
            // Both searches continue from the same position, so a "Telephone" in front of an
            // "extension" already taken is passed over. With extension 10, Telephone 20, extension
            // 30, Telephone 40 the result is 10, 30, 40.
            pugi::xml_node n = nextChild(entry, at, "extension");
            if (!n)
                n = nextChild(entry, at, "Telephone");
            if (!n)
                break;
            at = n;
            *numbers[i] = utf8(n.text().get());
            r.fields << QString::fromLatin1(fieldNames[i]);
        }
        // The lower-case tag is preferred; "Name" is looked for when there is no "name" at all,
        // not when it is empty.
        pugi::xml_node name = nextChild(entry, {}, "name");
        if (!name)
            name = nextChild(entry, {}, "Name");
        if (name) {
            r.name = utf8(name.text().get());
            r.fields << QStringLiteral("name");
        }
        if (const pugi::xml_node info = nextChild(entry, {}, "info")) {
            r.info = utf8(info.text().get());
            r.fields << QStringLiteral("info");
        }
        for (const auto &[tag, flag] : {std::pair{"presence", &Contact::presence}, std::pair{"starred", &Contact::starred}}) {
            if (const pugi::xml_node n = nextChild(entry, {}, tag)) {
                r.*flag = std::strcmp(n.text().get(), "1") == 0;
                r.fields << QString::fromLatin1(tag);
            }
        }
        keep(out, r);
    }
}

// The value of the first response header of this name (any case), or nothing.
std::optional<QString> headerValue(const QString &headers, QLatin1StringView name)
{
    // Splitting at the line feed leaves a carriage return at the end of each line, which trimmed()
    // removes. Lines without a colon, such as a status line, are passed over.
    for (QStringView line : QStringView(headers).split(u'\n')) {
        line = line.trimmed();
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed().toString();
    }
    return std::nullopt;
}

bool isUtf16Text(const QByteArray &body)
{
    // Either the little-endian byte order mark, or a zero second byte, as when the text starts
    // with an ASCII character in little-endian UTF-16: "n" is 6E 00.
    return body.startsWith("\xFF\xFE") || (body.size() > 1 && body.at(1) == 0);
}

} // namespace

// Matches with case; any other text gives 1. "ring" and "phone" share image 5, so just the ringing
// flag tells them apart. It is written on every call and must not be null.
int DirectoryPresenceStatus(const QString &status, bool *ringing)
{
    *ringing = false;
    if (status == u"offline")
        return 2;
    if (status == u"online")
        return 4;
    if (status == u"away")
        return 3;
    if (status == u"busy")
        return 6;
    if (status == u"ring") {
        *ringing = true;
        return 5;
    }
    if (status == u"phone")
        return 5;
    return 1;
}

// False means the body did not parse as JSON, and out is then untouched, so the caller can try XML
// with it. Valid JSON of an unusable kind returns true with found left false.
bool ParseDirectoryJson(const QByteArray &body, DirectoryAnswer &out, const DirectoryLimits &limits)
{
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = limits.maxDepth;
    // Without this, a body such as "[] rest" would pass as an empty list instead of failing.
    builder["failIfExtra"] = true;
    builder["collectComments"] = false;
    Json::Value parsed;
    std::string errors;
    try {
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        if (!reader->parse(body.constData(), body.constData() + body.size(), &parsed, &errors))
            return false;
    } catch (const std::exception &) {
        // Nested beyond the limit.
        return false;
    }
    // Read only: a look-up on a mutable value would add the member.
    const Json::Value &root = parsed;
    if (!root.isObject() && !root.isArray() && !root.isNull())
        return true; // JSON, but no list of entries in it
    out.found = true;
    // A value of the wrong kind stops the walk; what came before it is kept.
    try {
        // An array is itself the list of entries. A null root has size 0 and therefore counts as a
        // list that was given but is empty.
        const Json::Value *items = &root;
        const Json::Value *presence = nullptr;
        if (root.isObject()) {
            if (const Json::Value &v = root["refresh"]; isInteger(v))
                out.refresh = clampToInt(integerOf(v));
            if (const Json::Value &v = root["silent"]; isInteger(v))
                out.silent = clampToInt(integerOf(v));
            // An object has to name its list, so the assumption made for arrays is taken back
            // until "items" turns up.
            items = nullptr;
            out.found = false;
            // Only a member that is there: an answer of presence alone leaves the entries as they are.
            if (const Json::Value &v = root["items"]; root.isMember("items") && (v.isArray() || v.isNull())) {
                items = &v;
                out.found = true;
            }
            if (const Json::Value &v = root["presence"]; root.isMember("presence") && (v.isArray() || v.isNull()))
                presence = &v;
        }
        if (items) {
            // Counted before any record is built. The length_error has its own handler ahead of
            // the general one, because it must discard everything, while a wrong kind of value
            // keeps the entries read so far.
            if (qsizetype(items->size()) > limits.maxEntries)
                throw std::length_error("too many entries");
            for (const Json::Value &item : *items)
                jsonItem(item, out);
        }
        if (presence) {
            if (qsizetype(presence->size()) > limits.maxEntries)
                throw std::length_error("too many presence entries");
            for (const Json::Value &element : *presence)
                jsonPresence(element, out);
        }
    } catch (const std::length_error &) {
        // Starting over also drops refresh, silent and any records added before the presence list
        // proved too long.
        out = {};
        out.refused = QStringLiteral("more than %1 entries").arg(limits.maxEntries);
        return true;
    } catch (const std::exception &) {
    }
    return true;
}

bool ParseDirectoryXml(const QByteArray &body, DirectoryAnswer &out)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result result =
        doc.load_buffer(body.constData(), static_cast<size_t>(body.size()), pugi::parse_default, pugi::encoding_utf8);
    const pugi::xml_node root = doc.document_element();
    if (!result || !root)
        return false;
    out.found = true;
    // Two layouts are known by their root name. Any other root is searched for entry elements, so
    // its name does not matter, and found stays true even when there are none.
    if (std::strcmp(root.name(), "contacts") == 0)
        xmlContacts(root, out);
    else if (std::strcmp(root.name(), "YealinkIPPhoneBook") == 0)
        xmlPhoneBook(root, out);
    else
        xmlEntries(root, out);
    return true;
}

bool ParseDirectoryCsv(const QByteArray &body, DirectoryAnswer &out)
{
    // The CSV reader reads files: a private one (random name, owner only),
    // gone when this returns.
    QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("csvXXXXXX")));
    // The reader opens the file by name, so the bytes must have left this object's buffer first. A
    // short write counts as failure.
    if (!file.open() || file.write(body) != body.size() || !file.flush())
        return false;
    bool recognized = false;
    QList<ContactWithFields> records;
    // Records are collected aside and moved over on success, so a failure leaves out as it was.
    if (!ReadContactsCsvFile(file.fileName(), false, records, &recognized) || !recognized)
        return false;
    out.found = true;
    out.records = std::move(records);
    return true;
}

DirectoryAnswer ParseDirectoryAnswer(const QByteArray &body, const QString &headers, const DirectoryLimits &limits)
{
    DirectoryAnswer out;
    // Size is tested first, so an oversized body is neither scanned for encoding nor parsed.
    if (body.size() > limits.maxBytes) {
        out.refused = QStringLiteral("larger than %1 bytes").arg(limits.maxBytes);
        return out;
    }
    const bool csv = IsCsvAnswer(headers);
    // UTF-16 is let through for CSV alone; JSON and XML must be valid UTF-8.
    if (!(csv && isUtf16Text(body)) && !QUtf8StringView(body).isValidUtf8()) {
        out.refused = QStringLiteral("not UTF-8 text");
        return out;
    }
    // A body announced as CSV is not tried in the other forms when it fails; the answer then
    // simply has found false.
    if (csv)
        ParseDirectoryCsv(body, out);
    else if (!ParseDirectoryJson(body, out, limits))
        ParseDirectoryXml(body, out);
    // The JSON parser limits each list separately and the others have no limit, so the sum is
    // tested here: 60000 records with 60000 presence entries exceed the default 100000.
    if (out.records.size() + out.presence.size() > limits.maxEntries) {
        out = {};
        out.refused = QStringLiteral("more than %1 entries").arg(limits.maxEntries);
    }
    return out;
}

bool IsCsvAnswer(const QString &headers)
{
    const std::optional<QString> type = headerValue(headers, QLatin1StringView("Content-Type"));
    // Parameters are cut off before comparing: "text/csv; charset=utf-8" leaves "text/csv".
    return type && type->section(u';', 0, 0).trimmed().compare(u"text/csv", Qt::CaseInsensitive) == 0;
}

std::optional<int> CacheControlRefresh(const QString &headers)
{
    const std::optional<QString> value = headerValue(headers, QLatin1StringView("Cache-Control"));
    if (!value)
        return std::nullopt;
    const QString lower = value->toLower();
    const qsizetype at = lower.indexOf(u"max-age=");
    if (at < 0)
        return std::nullopt;
    // Skips the 8 characters of "max-age=" and stops at the first non-digit. "max-age=30, public"
    // reads 30 and becomes 60, 100000 becomes 86400, and 0 stays 0.
    int secs = decimalPrefix(QStringView(lower).mid(at + 8));
    if (secs > 0)
        secs = qBound(60, secs, 86400);
    return secs;
}
