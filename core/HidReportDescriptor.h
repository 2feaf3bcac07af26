#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Our own reader of USB HID report descriptors: the usage-level view of a
// device's reports (its buttons, the usages on in an input report, the usages
// set in an output report, the report lengths), as the headset needs it.
// Every item, size and count is checked against the descriptor's and the
// report's bounds; a descriptor that breaks them is refused as a whole.
// Pure functions; any thread.

namespace Hid {

enum class ReportKind : unsigned char { Input, Output, Feature };

// Extended usages: usage page in the high 16 bits, usage id in the low ones.
struct UsageRange
{
    quint32 first = 0;
    quint32 last = 0;
};

// One main item (Input, Output or Feature): count elements of size bits.
struct Field
{
    ReportKind kind = ReportKind::Input;
    quint8 reportId = 0;
    quint32 bitOffset = 0; // from the first data byte, after the report id
    quint32 size = 0;
    quint32 count = 0;
    quint32 flags = 0; // the item's data: bit 0 constant, 1 variable, 2 relative
    qint64 logicalMin = 0;
    qint64 logicalMax = 0;
    QList<UsageRange> usages;
    int collection = -1; // top-level collection, -1 outside any

    bool constant() const { return flags & 1u; }
    bool variable() const { return flags & 2u; }
    bool absolute() const { return !(flags & 4u); }
    // An on/off usage per element: a one-bit variable or an array of selectors.
    bool button() const { return !constant() && size > 0 && (!variable() || size == 1); }
    // The usage of a variable's element, or the usage an array value selects
    // (its index from the logical minimum); 0 when there is none.
    quint32 usageAt(quint64 index) const;
    quint64 usageCount() const;
};

struct TopCollection
{
    quint16 usagePage = 0;
    quint16 usage = 0;
};

struct ReportDescriptor
{
    QList<Field> fields;
    QList<TopCollection> collections;
    // Some Report ID item was seen: reports on the wire start with their id.
    bool numbered = false;

    // Bytes of the longest report of the kind in the collection, with one
    // byte for the report id (also when reports carry none); 0 when the
    // collection has no report of the kind.
    int reportLength(ReportKind kind, int collection) const;
    // Bytes of the report with that id and kind, with the id byte; 0 when there is none.
    int reportLength(ReportKind kind, quint8 reportId) const;
    // The first top-level collection of the usage, -1 when none.
    int findCollection(quint16 usagePage, quint16 usage) const;
    // A report with this id carries a field of the kind in the collection.
    bool hasReport(ReportKind kind, int collection, quint8 reportId) const;
};

// The limits the parser holds a descriptor to.
constexpr int kMaxDescriptorBytes = 4096;
constexpr int kMaxReportBytes = 8192;
constexpr int kMaxStackDepth = 16;
constexpr int kMaxCollectionDepth = 64;
constexpr int kMaxUsagesPerItem = 1024;

// Parses bytes into out. False (out emptied, error set when given) for a
// descriptor that is truncated, too long, nests wrongly or declares reports
// beyond the limits.
bool ParseReportDescriptor(const QByteArray &bytes, ReportDescriptor &out, QString *error = nullptr);

// A button capability: buttons of one usage range in one report.
struct ButtonCap
{
    quint8 reportId = 0;
    quint16 usagePage = 0;
    quint16 usageFirst = 0;
    quint16 usageLast = 0;
    bool absolute = true;

    bool covers(quint16 page, quint16 usage) const
    {
        return page == usagePage && usage >= usageFirst && usage <= usageLast;
    }
};
// The collection's button capabilities of the kind, at most maxCaps.
QList<ButtonCap> ButtonCaps(const ReportDescriptor &d, ReportKind kind, int collection, int maxCaps = 256);

// The button usages of the page that are on in the report (byte 0 the report
// id, 0 when reports carry none), at most maxUsages. False when the
// collection has no report of this id and kind, or the report is shorter than
// its fields.
bool GetUsages(const ReportDescriptor &d, ReportKind kind, int collection, quint16 usagePage,
               const QByteArray &report, QList<quint16> &usages, int maxUsages = 32);

// Switches the button usage on in the report (byte 0 its id). False when the
// report has no such button or no free array slot for it.
bool SetUsage(const ReportDescriptor &d, ReportKind kind, int collection, quint16 usagePage, quint16 usage,
              QByteArray &report);

} // namespace Hid
