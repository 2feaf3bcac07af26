// The report-descriptor reader on any bytes: no crash, no read or write
// outside a report, and what it accepts stays within its limits. The first
// bytes of the input also serve as an input report and pick the usages set.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "core/HidReportDescriptor.h"

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Hid;
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    ReportDescriptor d;
    QString why;
    if (!ParseReportDescriptor(bytes, d, &why)) {
        require(!why.isEmpty() && d.fields.isEmpty() && d.collections.isEmpty());
        return 0;
    }
    for (const Field &f : d.fields) {
        require(quint64(f.bitOffset) + quint64(f.size) * f.count <= quint64(kMaxReportBytes - 1) * 8);
        require(f.collection >= -1 && f.collection < d.collections.size());
        for (const UsageRange &r : f.usages)
            require(r.first <= r.last && (r.first >> 16) == (r.last >> 16));
    }
    const int collections = static_cast<int>(d.collections.size());
    for (int c = -1; c < collections && c < 4; ++c) {
        for (ReportKind kind : {ReportKind::Input, ReportKind::Output, ReportKind::Feature}) {
            const int length = d.reportLength(kind, c);
            require(length >= 0 && length <= kMaxReportBytes);
            const QList<ButtonCap> caps = ButtonCaps(d, kind, c, 8);
            require(caps.size() <= 8);
            // Reports of every length up to the longest, from the input's bytes.
            for (int n = 0; n <= length && n <= 64; n += 7) {
                QByteArray report = bytes.left(n);
                report.resize(n, '\0');
                QList<quint16> usages;
                if (GetUsages(d, kind, c, 0x0B, report, usages))
                    require(usages.size() <= 32);
                for (const ButtonCap &cap : caps) {
                    if (report.isEmpty())
                        break;
                    report[0] = static_cast<char>(cap.reportId);
                    (void)SetUsage(d, kind, c, cap.usagePage, cap.usageLast, report);
                    require(report.size() == n);
                }
            }
        }
    }
    return 0;
}
