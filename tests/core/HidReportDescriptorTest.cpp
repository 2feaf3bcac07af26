// Our report-descriptor reader on hand-written descriptors: headsets,
// handsets, a keyboard, and truncated and hostile ones.
#include <gtest/gtest.h>

#include "core/HidReportDescriptor.h"
#include "support/ScriptedHid.h"

using namespace Hid;
using namespace zt::test::descriptors;

namespace {

ReportDescriptor parsed(const QByteArray &bytes)
{
    ReportDescriptor d;
    QString why;
    EXPECT_TRUE(ParseReportDescriptor(bytes, d, &why)) << why.toStdString();
    return d;
}

QList<quint16> usagesIn(const ReportDescriptor &d, int collection, quint16 page, const QByteArray &report,
                        bool *ok = nullptr)
{
    QList<quint16> usages;
    const bool got = GetUsages(d, ReportKind::Input, collection, page, report, usages);
    if (ok)
        *ok = got;
    return usages;
}

} // namespace

TEST(HidReportDescriptor, HeadsetCollectionsCapsAndLengths)
{
    const ReportDescriptor d = parsed(comboHeadset());
    ASSERT_EQ(d.collections.size(), 2);
    EXPECT_EQ(d.collections[0].usagePage, 0x0C);
    EXPECT_EQ(d.findCollection(0x0B, 0x05), 1);
    EXPECT_EQ(d.findCollection(0x0B, 0x04), -1);
    EXPECT_TRUE(d.numbered);
    // Lengths count the id byte; the consumer collection has no output.
    EXPECT_EQ(d.reportLength(ReportKind::Input, 1), 2);
    EXPECT_EQ(d.reportLength(ReportKind::Output, 1), 2);
    EXPECT_EQ(d.reportLength(ReportKind::Output, 0), 0);
    EXPECT_EQ(d.reportLength(ReportKind::Output, quint8(2)), 2);
    EXPECT_EQ(d.reportLength(ReportKind::Output, quint8(9)), 0);

    const QList<ButtonCap> in = ButtonCaps(d, ReportKind::Input, 1);
    ASSERT_EQ(in.size(), 3);
    EXPECT_TRUE(in[0].covers(0x0B, 0x20));
    EXPECT_TRUE(in[0].absolute);
    EXPECT_TRUE(in[1].covers(0x0B, 0x2F));
    EXPECT_FALSE(in[1].absolute);
    EXPECT_TRUE(in[2].covers(0x0B, 0x24));
    EXPECT_EQ(in[0].reportId, 1);
    const QList<ButtonCap> out = ButtonCaps(d, ReportKind::Output, 1);
    ASSERT_EQ(out.size(), 4);
    for (const ButtonCap &c : out) {
        EXPECT_EQ(c.usagePage, 0x08);
        EXPECT_EQ(c.reportId, 2);
    }
    // Padding is no button.
    EXPECT_EQ(ButtonCaps(d, ReportKind::Input, 0).size(), 2);
}

TEST(HidReportDescriptor, UsagesOnInInputReports)
{
    const ReportDescriptor d = parsed(comboHeadset());
    struct Case
    {
        const char *name;
        QByteArray report;
        bool ok;
        QList<quint16> usages;
    };
    const Case cases[] = {
        {"nothing on", bytes({1, 0x00}), true, {}},
        {"hook", bytes({1, 0x01}), true, {0x20}},
        {"hook, mute and redial", bytes({1, 0x07}), true, {0x20, 0x2F, 0x24}},
        {"padding bits are no usage", bytes({1, 0xF8}), true, {}},
        {"a longer report reads its fields", bytes({1, 0x02, 0x55}), true, {0x2F}},
        {"too short", bytes({1}), false, {}},
        {"report of the other collection", bytes({3, 0x01}), false, {}},
        {"unknown report", bytes({7, 0x01}), false, {}},
        {"output report is no input", bytes({2, 0x01}), false, {}},
        {"empty", QByteArray(), false, {}},
    };
    for (const Case &c : cases) {
        bool ok = false;
        EXPECT_EQ(usagesIn(d, 1, 0x0B, c.report, &ok), c.usages) << c.name;
        EXPECT_EQ(ok, c.ok) << c.name;
    }
    // Another page's usages are not reported.
    EXPECT_EQ(usagesIn(d, 1, 0x08, bytes({1, 0x07})), QList<quint16>{});
    EXPECT_EQ(usagesIn(d, 0, 0x0C, bytes({3, 0x03})), (QList<quint16>{0xE9, 0xEA}));
}

TEST(HidReportDescriptor, ArraysOfSelectorsWithoutReportIds)
{
    const ReportDescriptor d = parsed(handset());
    EXPECT_FALSE(d.numbered);
    ASSERT_EQ(d.collections.size(), 1);
    EXPECT_EQ(d.reportLength(ReportKind::Input, 0), 2);
    // Two-bit lampSlots: 1 hook switch, 2 redial, 3 phone mute; 0 selects nothing.
    EXPECT_EQ(usagesIn(d, 0, 0x0B, bytes({0, 0x00})), QList<quint16>{});
    EXPECT_EQ(usagesIn(d, 0, 0x0B, bytes({0, 0x01})), QList<quint16>{0x20});
    EXPECT_EQ(usagesIn(d, 0, 0x0B, bytes({0, 0x0E})), (QList<quint16>{0x24, 0x2F}));
    const QList<ButtonCap> in = ButtonCaps(d, ReportKind::Input, 0);
    ASSERT_EQ(in.size(), 3);
    EXPECT_FALSE(in[0].absolute);

    QByteArray out(d.reportLength(ReportKind::Output, 0), '\0');
    ASSERT_EQ(out.size(), 2);
    EXPECT_TRUE(SetUsage(d, ReportKind::Output, 0, 0x08, 0x18, out));
    EXPECT_EQ(out, bytes({0, 0x01}));
    EXPECT_FALSE(SetUsage(d, ReportKind::Output, 0, 0x08, 0x09, out));
    EXPECT_FALSE(SetUsage(d, ReportKind::Output, 0, 0x0B, 0x18, out));
}

TEST(HidReportDescriptor, SetUsagesInOutputReports)
{
    const ReportDescriptor d = parsed(headset());
    QByteArray out = bytes({2, 0});
    EXPECT_TRUE(SetUsage(d, ReportKind::Output, 0, 0x08, 0x18, out));
    EXPECT_TRUE(SetUsage(d, ReportKind::Output, 0, 0x08, 0x2A, out));
    EXPECT_EQ(out, bytes({2, 0x0A}));
    // Wrong report, a usage it lacks, a report too short for its fields.
    QByteArray other = bytes({1, 0});
    EXPECT_FALSE(SetUsage(d, ReportKind::Output, 0, 0x08, 0x18, other));
    EXPECT_FALSE(SetUsage(d, ReportKind::Output, 0, 0x08, 0x01, out));
    QByteArray shortReport = bytes({2});
    EXPECT_FALSE(SetUsage(d, ReportKind::Output, 0, 0x08, 0x18, shortReport));

    // An array of lamps fills its free lampSlots, then refuses.
    const ReportDescriptor a = parsed(bytes({0x05, 0x08, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x01, 0x25, 0x04, 0x75, 0x04,
                                              0x95, 0x02, 0x09, 0x09, 0x09, 0x17, 0x09, 0x18, 0x09, 0x2A, 0x91, 0x00,
                                              0xC0}));
    QByteArray lampSlots(a.reportLength(ReportKind::Output, 0), '\0');
    ASSERT_EQ(lampSlots.size(), 2);
    EXPECT_TRUE(SetUsage(a, ReportKind::Output, 0, 0x08, 0x18, lampSlots));
    EXPECT_TRUE(SetUsage(a, ReportKind::Output, 0, 0x08, 0x18, lampSlots)); // already there
    EXPECT_TRUE(SetUsage(a, ReportKind::Output, 0, 0x08, 0x09, lampSlots));
    EXPECT_EQ(lampSlots, bytes({0, 0x13}));
    EXPECT_FALSE(SetUsage(a, ReportKind::Output, 0, 0x08, 0x2A, lampSlots));
}

TEST(HidReportDescriptor, KeyboardHasNoTelephony)
{
    const ReportDescriptor d = parsed(keyboard());
    ASSERT_EQ(d.collections.size(), 1);
    EXPECT_EQ(d.collections[0].usagePage, 0x01);
    EXPECT_EQ(d.collections[0].usage, 0x06);
    EXPECT_EQ(d.reportLength(ReportKind::Input, 0), 9);
    EXPECT_EQ(d.reportLength(ReportKind::Output, 0), 2);
    // The key array: 0x04 is "a"; modifiers are variables.
    EXPECT_EQ(usagesIn(d, 0, 0x07, bytes({0, 0x02, 0, 0x04, 0, 0, 0, 0, 0})), (QList<quint16>{0xE1, 0x04}));
    EXPECT_EQ(usagesIn(d, 0, 0x0B, bytes({0, 0xFF, 0, 0x04, 0, 0, 0, 0, 0})), QList<quint16>{});
    // Its lamps are on the LED page, but none of a telephone's.
    for (const ButtonCap &c : ButtonCaps(d, ReportKind::Output, 0))
        for (quint16 lamp : {0x09, 0x17, 0x18, 0x2A})
            EXPECT_FALSE(c.covers(0x08, lamp));
}

TEST(HidReportDescriptor, ItemsTheParserMustGetRight)
{
    // A four-byte usage names its own page; Push and Pop keep the globals;
    // long items are skipped.
    const ReportDescriptor d = parsed(bytes({0x05, 0x01, 0x0B, 0x05, 0x00, 0x0B, 0x00, 0xA1, 0x01,
                                             0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01,
                                             0xA4, 0x75, 0x07, 0xB4,
                                             0x0B, 0x20, 0x00, 0x0B, 0x00, 0x81, 0x02,
                                             0xFE, 0x02, 0x10, 0xAA, 0xBB,
                                             0x75, 0x07, 0x81, 0x03, 0xC0}));
    ASSERT_EQ(d.collections.size(), 1);
    EXPECT_EQ(d.collections[0].usagePage, 0x0B);
    EXPECT_EQ(d.collections[0].usage, 0x05);
    EXPECT_EQ(usagesIn(d, 0, 0x0B, bytes({0, 0x01})), QList<quint16>{0x20});
    EXPECT_EQ(d.reportLength(ReportKind::Input, 0), 2);

    // A short usage takes the page in force at its main item; a field with
    // more elements than usages repeats the last one; a logical maximum of
    // 0xFF with a minimum of 0 is 255, not -1.
    const ReportDescriptor e = parsed(bytes({0x09, 0x05, 0x05, 0x0B, 0xA1, 0x01, 0x15, 0x00, 0x25, 0xFF, 0x75, 0x08,
                                             0x95, 0x01, 0x81, 0x02, 0x09, 0x20, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02,
                                             0x95, 0x05, 0x81, 0x03, 0xC0}));
    ASSERT_EQ(e.fields.size(), 3);
    EXPECT_EQ(e.fields[0].logicalMax, 255);
    EXPECT_EQ(e.collections[0].usagePage, 0x0B);
    EXPECT_EQ(e.fields[1].usageAt(2), 0x000B0020u);
    EXPECT_EQ(usagesIn(e, 0, 0x0B, bytes({0, 0xFF, 0x04})), QList<quint16>{0x20});
}

TEST(HidReportDescriptor, TruncatedAndHostileDescriptorsAreRefused)
{
    const QByteArray good = headset();
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    QByteArray deep;
    for (int i = 0; i <= kMaxCollectionDepth; ++i)
        deep += bytes({0xA1, 0x00});
    QByteArray pushes;
    for (int i = 0; i <= kMaxStackDepth; ++i)
        pushes += bytes({0xA4});
    QByteArray usages = bytes({0x05, 0x0B, 0xA1, 0x01});
    for (int i = 0; i <= kMaxUsagesPerItem; ++i)
        usages += bytes({0x09, 0x20});
    usages += bytes({0x75, 0x01, 0x95, 0x01, 0x81, 0x02, 0xC0});
    const Case cases[] = {
        {"cut inside an item", good.left(good.size() - 2)},
        {"cut inside a two-byte item", bytes({0x05, 0x0B, 0xA1, 0x01, 0x26, 0xFF})},
        {"four-byte item cut short", bytes({0x07, 0x0B, 0x00})},
        {"long item cut short", bytes({0xFE, 0x05, 0x10, 0x00})},
        {"long item without its header", bytes({0xFE, 0x05})},
        {"collection left open", good.left(good.size() - 1)},
        {"end of a collection never opened", bytes({0xC0})},
        {"collections nested too deep", deep},
        {"pop of an empty stack", bytes({0xB4})},
        {"push overflow", pushes},
        {"report id 0", bytes({0x85, 0x00})},
        {"report id above 255", bytes({0x86, 0x00, 0x01})},
        {"report size above 256 bits", bytes({0x75, 0xFF, 0x76, 0x01, 0x01})},
        {"report count too large", bytes({0x97, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"report beyond its limit", bytes({0xA1, 0x01, 0x75, 0x20, 0x96, 0x00, 0x08, 0x81, 0x02, 0xC0})},
        {"reports add up beyond the limit",
         bytes({0xA1, 0x01, 0x75, 0x20, 0x96, 0x00, 0x04, 0x81, 0x02, 0x81, 0x02, 0xC0})},
        {"usage maximum without minimum", bytes({0x29, 0x05})},
        {"reversed usage range", bytes({0xA1, 0x01, 0x19, 0x09, 0x29, 0x01, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02, 0xC0})},
        {"usage range across pages",
         bytes({0xA1, 0x01, 0x1B, 0x01, 0x00, 0x0B, 0x00, 0x2B, 0x05, 0x00, 0x0C, 0x00, 0x75, 0x01, 0x95, 0x01, 0x81,
                0x02, 0xC0})},
        {"too many usages", usages},
        {"longer than any device's", QByteArray(kMaxDescriptorBytes + 1, '\0')},
    };
    for (const Case &c : cases) {
        ReportDescriptor d;
        d.collections.append({1, 2});
        QString why;
        EXPECT_FALSE(ParseReportDescriptor(c.bytes, d, &why)) << c.name;
        EXPECT_FALSE(why.isEmpty()) << c.name;
        EXPECT_TRUE(d.fields.isEmpty() && d.collections.isEmpty()) << c.name;
    }
    // What is harmless passes: nothing at all, reserved items, a field of no bits.
    for (const QByteArray &ok : {QByteArray(), bytes({0xF0, 0x0C, 0xD4}), bytes({0x75, 0x00, 0x95, 0x08, 0x81, 0x02}),
                                 QByteArray(kMaxDescriptorBytes, '\0')}) {
        ReportDescriptor d;
        EXPECT_TRUE(ParseReportDescriptor(ok, d));
    }
}
