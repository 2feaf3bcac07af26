/*
 * Reads USB HID report descriptors and uses the result to find or set buttons in raw reports.
 * ParseReportDescriptor walks the descriptor item by item and turns each Input, Output or Feature
 * item into a Field with its bit position, report id and top-level collection. The lookups then
 * scan that field list: GetUsages reads which buttons are on, SetUsage switches one on, and the
 * reportLength overloads give buffer sizes. Field positions count from the first data byte, so
 * code that touches a report adds 8 bits for the id in byte 0. Nothing is kept between calls; the
 * parsed descriptor carries all the state.
 */
#include "core/HidReportDescriptor.h"

#include <algorithm>

#include <QHash>

namespace Hid {

namespace {

// One byte is held back for the report id, which leaves (8192 - 1) * 8 = 65528 data bits.
constexpr quint64 kMaxReportBits = quint64(kMaxReportBytes - 1) * 8;

// Item state that stays in force from one main item to the next until an item changes it. Push and
// Pop save and restore it as a whole.
struct Globals
{
    quint32 usagePage = 0;
    qint64 logicalMin = 0;
    qint64 logicalMax = 0;
    quint32 reportSize = 0;
    quint32 reportCount = 0;
    quint32 reportId = 0;
};

// A local usage as written: short ones take the usage page in force at the
// main item that uses them.
struct LocalUsage
{
    quint32 value = 0;
    bool extended = false;
};

// Usages gathered for the next main item only. A Usage Minimum waits in min until its Usage
// Maximum completes the range.
struct Locals
{
    QList<std::pair<LocalUsage, LocalUsage>> ranges; // single usages have first == last
    bool haveMin = false;
    LocalUsage min;
    void clear() { *this = Locals(); }
};

// Item data is little-endian: the bytes 34 12 give 0x1234. An item without data reads as 0.
quint32 unsignedData(const unsigned char *p, int size)
{
    quint32 v = 0;
    for (int i = 0; i < size; ++i)
        v |= quint32(p[i]) << (8 * i);
    return v;
}

// The sign comes from the item's own width: the single byte FF is -1, while the two bytes FF 00
// are 255.
qint64 signedData(const unsigned char *p, int size)
{
    switch (size) {
    case 1: return static_cast<qint8>(p[0]);
    case 2: return static_cast<qint16>(unsignedData(p, 2));
    case 4: return static_cast<qint32>(unsignedData(p, 4));
    default: return 0;
    }
}

// With page 0x0B a short usage 0x20 becomes 0x000B0020. A four-byte usage already holds its page
// in the high half and ignores the current one.
quint32 extend(const LocalUsage &u, quint32 page)
{
    return u.extended ? u.value : ((page & 0xFFFFu) << 16) | (u.value & 0xFFFFu);
}

// Empties out so that a refused descriptor leaves no half-built fields behind, and returns false
// so that the parser can return the call directly.
bool fail(ReportDescriptor &out, QString *error, const char *why)
{
    out = ReportDescriptor();
    if (error)
        *error = QString::fromLatin1(why);
    return false;
}

// Bits are numbered from the lowest bit of each byte upwards, and the first one read becomes bit 0
// of the result. Reading 3 bits from bit 10 with byte 1 at 0x14 takes its bits 2 to 4 and gives 5.
// There is no bounds check here: callers must have passed fits() and keep size within 64.
quint64 readBits(const QByteArray &report, quint64 bit, quint32 size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(report.constData());
    quint64 v = 0;
    for (quint32 i = 0; i < size; ++i) {
        const quint64 b = bit + i;
        if (p[b / 8] & (1u << (b % 8)))
            v |= quint64(1) << i;
    }
    return v;
}

// Clears bits as well as setting them, so an old value in the element is fully replaced while
// neighbouring bits stay. Value bits above size are dropped, which stores a negative value in
// two's complement. The same preconditions as for readBits hold.
void writeBits(QByteArray &report, quint64 bit, quint32 size, quint64 value)
{
    for (quint32 i = 0; i < size; ++i) {
        const quint64 b = bit + i;
        char &byte = report[static_cast<qsizetype>(b / 8)];
        if (value & (quint64(1) << i))
            byte = static_cast<char>(byte | (1 << (b % 8)));
        else
            byte = static_cast<char>(byte & ~(1 << (b % 8)));
    }
}

// The field's elements lie inside the report (byte 0 is the id).
bool fits(const Field &f, const QByteArray &report)
{
    // Computed in 64 bits, so that size times count cannot wrap and make an oversized field look
    // short.
    const quint64 end = 8 + quint64(f.bitOffset) + quint64(f.size) * f.count;
    return end <= quint64(report.size()) * 8;
}

// A signed array element as its logical range reads it.
qint64 elementValue(const Field &f, quint64 raw)
{
    // Only a negative logical minimum makes the element signed. An 8-bit 0xFF is then extended to
    // -1; with a minimum of 0 it stays 255.
    if (f.logicalMin < 0 && f.size < 64 && (raw & (quint64(1) << (f.size - 1))))
        return static_cast<qint64>(raw | (~quint64(0) << f.size));
    return static_cast<qint64>(raw);
}

} // namespace

quint64 Field::usageCount() const
{
    quint64 n = 0;
    for (const UsageRange &r : usages)
        n += quint64(r.last - r.first) + 1;
    return n;
}

// Treats the ranges as one long list in descriptor order. With the ids 0x20, 0x2F and the range
// 0x01 to 0x03, index 3 passes the first two single usages, is left as 1 and gives 0x02.
quint32 Field::usageAt(quint64 index) const
{
    if (usages.isEmpty())
        return 0;
    for (const UsageRange &r : usages) {
        const quint64 span = quint64(r.last - r.first) + 1;
        if (index < span)
            return r.first + static_cast<quint32>(index);
        index -= span;
    }
    // A variable with more elements than usages repeats the last one; an
    // array value beyond the list selects nothing.
    return variable() ? usages.last().last : 0;
}

// The length follows from the highest bit any matching field reaches, rounded up to bytes, plus
// the id byte: fields ending at bit 9 give 1 + (9 + 7) / 8 = 3.
int ReportDescriptor::reportLength(ReportKind kind, int collection) const
{
    QHash<quint8, quint64> bits;
    for (const Field &f : fields)
        if (f.kind == kind && f.collection == collection)
            bits[f.reportId] = std::max(bits.value(f.reportId), quint64(f.bitOffset) + quint64(f.size) * f.count);
    if (bits.isEmpty())
        return 0;
    quint64 longest = 0;
    for (quint64 b : std::as_const(bits))
        longest = std::max(longest, b);
    return static_cast<int>(1 + (longest + 7) / 8);
}

// Unlike the overload by collection, this one counts fields of the report wherever they stand,
// since only id and kind are compared.
int ReportDescriptor::reportLength(ReportKind kind, quint8 reportId) const
{
    quint64 bits = 0;
    bool any = false;
    for (const Field &f : fields)
        if (f.kind == kind && f.reportId == reportId) {
            any = true;
            bits = std::max(bits, quint64(f.bitOffset) + quint64(f.size) * f.count);
        }
    return any ? static_cast<int>(1 + (bits + 7) / 8) : 0;
}

// The index returned is the collection number that the fields carry and the other lookups expect.
int ReportDescriptor::findCollection(quint16 usagePage, quint16 usage) const
{
    for (int i = 0; i < collections.size(); ++i)
        if (collections[i].usagePage == usagePage && collections[i].usage == usage)
            return i;
    return -1;
}

// Fields of a descriptor without Report ID items have id 0, so such reports are asked for with 0.
bool ReportDescriptor::hasReport(ReportKind kind, int collection, quint8 reportId) const
{
    for (const Field &f : fields)
        if (f.kind == kind && f.collection == collection && f.reportId == reportId)
            return true;
    return false;
}

// One pass over the items: global and local ones only update state, and main ones consume it. Any
// broken limit or structure ends the parse through fail(), so callers see either a complete result
// or an empty one.
bool ParseReportDescriptor(const QByteArray &bytes, ReportDescriptor &out, QString *error)
{
    out = ReportDescriptor();
    if (bytes.size() > kMaxDescriptorBytes)
        return fail(out, error, "descriptor too long");
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();

    Globals globals;
    QList<Globals> stack;
    Locals locals;
    int depth = 0;
    // Fields in nested collections are credited to the outermost one, so only its index is
    // tracked. It is not reset when the collection ends; depth tells whether it still applies.
    int topCollection = -1;
    // Bits laid out so far per kind and report id.
    QHash<quint32, quint64> offsets;

    qsizetype i = 0;
    while (i < n) {
        const unsigned char prefix = p[i];
        if (prefix == 0xFE) { // long item: size, tag, data; nothing we use
            if (n - i < 3)
                return fail(out, error, "truncated long item");
            const qsizetype size = p[i + 1];
            if (n - i - 3 < size)
                return fail(out, error, "truncated long item");
            i += 3 + size;
            continue;
        }
        // The prefix packs size, type and tag. 0x95 gives size 1, type 1 (global) and tag 9, a
        // report count. Size code 3 stands for four bytes, not three.
        const int size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        // Must come before the data is read, as unsignedData trusts the size it is given.
        if (n - i - 1 < size)
            return fail(out, error, "truncated item");
        const unsigned char *data = p + i + 1;
        const quint32 u = unsignedData(data, size);
        i += 1 + size;

        if (type == 0) { // main
            switch (tag) {
            case 0x8:   // Input
            case 0x9:   // Output
            case 0xB: { // Feature
                const ReportKind kind = tag == 0x8 ? ReportKind::Input
                                        : tag == 0x9 ? ReportKind::Output
                                                     : ReportKind::Feature;
                Field f;
                f.kind = kind;
                f.reportId = static_cast<quint8>(globals.reportId);
                f.size = globals.reportSize;
                f.count = globals.reportCount;
                f.flags = u;
                f.logicalMin = globals.logicalMin;
                f.logicalMax = globals.logicalMax;
                f.collection = depth > 0 ? topCollection : -1;
                // Each kind and report id has its own bit counter, so an input and an output
                // report sharing an id both start at bit 0. Output report 3 has the key 0x103.
                const quint32 key = (quint32(kind) << 8) | f.reportId;
                const quint64 at = offsets.value(key);
                const quint64 bits = quint64(f.size) * f.count;
                if (at + bits > kMaxReportBits)
                    return fail(out, error, "report too long");
                f.bitOffset = static_cast<quint32>(at);
                offsets[key] = at + bits;
                // Short usages get their page here rather than when they are read, because a Usage
                // Page item may follow them and still apply.
                for (const auto &[lo, hi] : std::as_const(locals.ranges)) {
                    const UsageRange r{extend(lo, globals.usagePage), extend(hi, globals.usagePage)};
                    // Both ends on one page, the first not above the last.
                    if ((r.first >> 16) != (r.last >> 16) || r.first > r.last)
                        return fail(out, error, "bad usage range");
                    f.usages.append(r);
                }
                // An item without bits adds no field, though its usages were still checked.
                // Constant padding does become a field: it moves the offsets of what follows and
                // counts towards the report length.
                if (bits > 0)
                    out.fields.append(std::move(f));
                break;
            }
            case 0xA: // Collection
                if (depth >= kMaxCollectionDepth)
                    return fail(out, error, "collections nested too deep");
                if (depth == 0) {
                    TopCollection c;
                    // The first usage ahead of the collection names it; without one, page and
                    // usage both stay 0.
                    if (!locals.ranges.isEmpty()) {
                        const quint32 usage = extend(locals.ranges.first().first, globals.usagePage);
                        c.usagePage = static_cast<quint16>(usage >> 16);
                        c.usage = static_cast<quint16>(usage);
                    }
                    out.collections.append(c);
                    topCollection = static_cast<int>(out.collections.size()) - 1;
                }
                ++depth;
                break;
            case 0xC: // End Collection
                if (depth == 0)
                    return fail(out, error, "end of a collection never opened");
                --depth;
                break;
            default: break; // reserved
            }
            // Every main item, Collection and End Collection included, uses up the local state,
            // even a Usage Minimum still waiting for its maximum.
            locals.clear();
            continue;
        }

        if (type == 1) { // global
            switch (tag) {
            case 0x0: globals.usagePage = u; break;
            case 0x1: globals.logicalMin = signedData(data, size); break;
            // The byte FF means 255 after a minimum of 0 but -1 after a minimum of -127. The
            // minimum in force when this item is read decides.
            case 0x2: globals.logicalMax = globals.logicalMin < 0 ? signedData(data, size) : qint64(u); break;
            case 0x7:
                if (u > 256)
                    return fail(out, error, "report size beyond 256 bits");
                globals.reportSize = u;
                break;
            case 0x8:
                // Id 0 is refused because it marks reports that carry no id.
                if (u == 0 || u > 255)
                    return fail(out, error, "report id out of range");
                globals.reportId = u;
                out.numbered = true;
                break;
            case 0x9:
                if (u > kMaxReportBits)
                    return fail(out, error, "report count too large");
                globals.reportCount = u;
                break;
            case 0xA: // Push
                if (stack.size() >= kMaxStackDepth)
                    return fail(out, error, "push stack overflow");
                stack.append(globals);
                break;
            case 0xB: // Pop
                if (stack.isEmpty())
                    return fail(out, error, "pop of an empty stack");
                globals = stack.takeLast();
                break;
            default: break; // physical range, unit, reserved: not needed
            }
            continue;
        }

        if (type == 2) { // local
            // Four data bytes mark an extended usage, even when its high half is zero.
            const LocalUsage usage{u, size == 4};
            switch (tag) {
            case 0x0: // Usage
                if (locals.ranges.size() >= kMaxUsagesPerItem)
                    return fail(out, error, "too many usages");
                locals.ranges.append({usage, usage});
                break;
            case 0x1: // Usage Minimum
                locals.min = usage;
                locals.haveMin = true;
                break;
            case 0x2: { // Usage Maximum
                if (!locals.haveMin)
                    return fail(out, error, "usage maximum without minimum");
                if (locals.ranges.size() >= kMaxUsagesPerItem)
                    return fail(out, error, "too many usages");
                locals.ranges.append({locals.min, usage});
                // A minimum serves one maximum only, so the next range has to bring its own.
                locals.haveMin = false;
                break;
            }
            default: break; // designators, strings, delimiters
            }
            continue;
        }
        // type 3: reserved short item, skipped with its data
    }
    if (depth != 0)
        return fail(out, error, "collection left open");
    if (error)
        error->clear();
    return true;
}

// Yields one entry per usage range, not per field: an item listing three single usages gives three
// entries. The parser has ensured that both ends of a range share a page, so taking the page from
// the first end is enough.
QList<ButtonCap> ButtonCaps(const ReportDescriptor &d, ReportKind kind, int collection, int maxCaps)
{
    QList<ButtonCap> caps;
    for (const Field &f : d.fields) {
        if (f.kind != kind || f.collection != collection || !f.button())
            continue;
        for (const UsageRange &r : f.usages) {
            if (caps.size() >= maxCaps)
                return caps;
            ButtonCap c;
            c.reportId = f.reportId;
            c.usagePage = static_cast<quint16>(r.first >> 16);
            c.usageFirst = static_cast<quint16>(r.first);
            c.usageLast = static_cast<quint16>(r.last);
            c.absolute = f.absolute();
            caps.append(c);
        }
    }
    return caps;
}

// Byte 0 picks the report, so the caller passes it with the id in front even when the device sends
// none. After false the list may hold usages from fields read before the one that did not fit.
bool GetUsages(const ReportDescriptor &d, ReportKind kind, int collection, quint16 usagePage,
               const QByteArray &report, QList<quint16> &usages, int maxUsages)
{
    usages.clear();
    if (report.isEmpty())
        return false;
    const quint8 id = static_cast<quint8>(report[0]);
    if (!d.hasReport(kind, collection, id))
        return false;
    // Drops usages of other pages, the empty usage 0, duplicates and anything beyond maxUsages
    // without reporting it.
    const auto add = [&](quint32 usage) {
        if ((usage >> 16) != usagePage || (usage & 0xFFFF) == 0 || usages.size() >= maxUsages)
            return;
        if (!usages.contains(static_cast<quint16>(usage)))
            usages.append(static_cast<quint16>(usage));
    };
    for (const Field &f : d.fields) {
        if (f.kind != kind || f.collection != collection || f.reportId != id || !f.button())
            continue;
        if (!fits(f, report))
            return false;
        const quint64 start = 8 + quint64(f.bitOffset);
        for (quint32 e = 0; e < f.count; ++e) {
            if (f.variable()) {
                // A variable field that counts as a button has one-bit elements, so the element
                // number is also the bit distance.
                if (readBits(report, start + e, 1))
                    add(f.usageAt(e));
            } else if (f.size <= 32) {
                const qint64 v = elementValue(f, readBits(report, start + quint64(e) * f.size, f.size));
                // Array elements hold a selector, and one outside the logical range means that no
                // button is selected. With a minimum of 1, the value 2 has index 1 and picks the
                // second usage.
                if (v >= f.logicalMin && v <= f.logicalMax)
                    add(f.usageAt(static_cast<quint64>(v - f.logicalMin)));
            }
        }
    }
    return true;
}

// Adds one usage to a report the caller has prepared with its id in byte 0. Usages already on stay
// on, so repeated calls build up a report with several of them.
bool SetUsage(const ReportDescriptor &d, ReportKind kind, int collection, quint16 usagePage, quint16 usage,
              QByteArray &report)
{
    if (report.isEmpty() || usage == 0)
        return false;
    const quint8 id = static_cast<quint8>(report[0]);
    const quint32 wanted = (quint32(usagePage) << 16) | usage;
    for (const Field &f : d.fields) {
        // A field that does not fit is passed over here, whereas GetUsages gives up on the whole
        // report.
        if (f.kind != kind || f.collection != collection || f.reportId != id || !f.button() || !fits(f, report))
            continue;
        const quint64 start = 8 + quint64(f.bitOffset);
        if (f.variable()) {
            for (quint32 e = 0; e < f.count; ++e)
                if (f.usageAt(e) == wanted) {
                    writeBits(report, start + e, 1, 1);
                    return true;
                }
            continue;
        }
        if (f.size > 32)
            continue;
        // An array: the usage's index from the logical minimum, in the
        // first element that selects nothing yet.
        quint64 index = 0;
        bool found = false;
        // Counts the usages ahead of the wanted one. In a list of 0x09 and 0x17 to 0x18, the usage
        // 0x18 gets index 1 + 1 = 2, which a logical minimum of 1 turns into the value 3.
        for (const UsageRange &r : f.usages) {
            if (wanted >= r.first && wanted <= r.last) {
                index += wanted - r.first;
                found = true;
                break;
            }
            index += quint64(r.last - r.first) + 1;
        }
        if (!found || f.logicalMin + qint64(index) > f.logicalMax)
            continue;
        const qint64 value = f.logicalMin + qint64(index);
        for (quint32 e = 0; e < f.count; ++e) {
            const quint64 at = start + quint64(e) * f.size;
            const qint64 now = elementValue(f, readBits(report, at, f.size));
            // The usage is already selected, so a second slot is not spent on it.
            if (now == value)
                return true;
            // A zeroed report has set nothing yet, whatever the logical minimum.
            if (now == 0 || now < f.logicalMin || now > f.logicalMax || f.usageAt(quint64(now - f.logicalMin)) == 0) {
                writeBits(report, at, f.size, static_cast<quint64>(value));
                return true;
            }
        }
        // The array knows the usage but every element is taken; later fields are not tried.
        return false;
    }
    return false;
}

} // namespace Hid
