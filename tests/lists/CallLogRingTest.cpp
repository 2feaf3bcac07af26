// The call log's stored form: the value format, the ring of slots with its
// last key, and the order in which a wrapped ring loads.
#include <gtest/gtest.h>

#include "lists/CallLogRing.h"
#include "lists/MemoryListsIni.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The slot keys in the order the entries come, so that one comparison checks both which slots were
// loaded and how they are ordered.
std::vector<int> Keys(const std::vector<std::unique_ptr<CallLogEntry>> &entries)
{
    std::vector<int> keys;
    for (const auto &e : entries)
        keys.push_back(e->key);
    return keys;
}

// Saves through a ring of its own, so the tests load exactly what SaveEntry writes. "callsLastKey"
// is left alone, and a test that needs it writes it separately. The name is built from the slot:
// slot 7 is stored as "n7".
void Store(MemoryListsIni &ini, int slot, qint32 time, const QString &number = u"100"_s)
{
    CallLogEntry e;
    e.key = slot;
    e.number = number;
    e.name = u"n"_s + QString::number(slot);
    e.time = time;
    CallLogRing(ini).SaveEntry(e);
}

} // namespace

TEST(CallEntry, ParsesStoredValuesAsFarAsTheyGo)
{
    struct Case
    {
        QString value;
        QString number, name;
        int type, time, duration;
        QString info;
    };
    // Numbers are read from their leading digits: "12abc" gives time 12, and the duration "x"
    // gives 0. Info ends at the next ';', so "info;more" gives "info". A value without any ';'
    // serves as both number and name.
    const Case cases[] = {
        {u"100;Anna;1;1700000000;65;Bye"_s, u"100"_s, u"Anna"_s, 1, 1700000000, 65, u"Bye"_s},
        {u"100;Anna;2;5;0;"_s, u"100"_s, u"Anna"_s, 2, 5, 0, QString()},
        {u"100;Anna;1;5;6;info;more"_s, u"100"_s, u"Anna"_s, 1, 5, 6, u"info"_s},
        {u"100;Anna"_s, u"100"_s, u"100;Anna"_s, 0, 0, 0, QString()},   // one ';': the name keeps the value
        {u"100;Anna;3"_s, u"100"_s, u"Anna"_s, 0, 0, 0, QString()},     // type without its ';' is not taken
        {u"100"_s, u"100"_s, u"100"_s, 0, 0, 0, QString()},
        {u"1;x;7;12abc;x;i"_s, u"1"_s, u"x"_s, 0, 12, 0, u"i"_s},       // type out of range shows as outgoing
        {u"1;x;-1;-5;3;"_s, u"1"_s, u"x"_s, 0, -5, 3, QString()},
        {u";;2;1;1;"_s, QString(), QString(), 2, 1, 1, QString()},
    };
    for (const Case &c : cases) {
        // A fresh entry for each case, so a field the parser leaves alone shows its initial value
        // and not one from the case before.
        CallLogEntry e;
        ParseCallEntry(c.value, e);
        const std::string what = c.value.toStdString();
        EXPECT_EQ(e.number, c.number) << what;
        EXPECT_EQ(e.name, c.name) << what;
        EXPECT_EQ(e.type, c.type) << what;
        EXPECT_EQ(e.time, c.time) << what;
        EXPECT_EQ(e.duration, c.duration) << what;
        EXPECT_EQ(e.info, c.info) << what;
    }
    // The initializer has the name before the number, while the stored value starts with the
    // number. The slot key 5 and the call id "id" do not appear in the stored text.
    CallLogEntry e{5, u"id"_s, u"Anna"_s, u"100"_s, 1, 1700000000, 65, u"Bye"_s};
    EXPECT_EQ(FormatCallEntry(e), u"100;Anna;1;1700000000;65;Bye"_s);
}

TEST(CallEntry, NumberFromAddressParts)
{
    struct Case
    {
        QString user, domain, params, trailer, accountDomain, prefix, want;
    };
    // The domain is left out when it equals the account's and there are no parameters;
    // ";transport=tcp" brings it back even for the same domain. A trailer is appended without that
    // effect. The prefix "0" is cut from "01234", while "1234", which lacks it, stays whole.
    // Without a user the domain stands alone, with no '@'.
    const Case cases[] = {
        {u"1234"_s, u"pbx.example"_s, {}, {}, u"pbx.example"_s, {}, u"1234"_s},
        {u"1234"_s, u"other.example"_s, {}, {}, u"pbx.example"_s, {}, u"1234@other.example"_s},
        {u"1234"_s, u"pbx.example"_s, u";transport=tcp"_s, {}, u"pbx.example"_s, {}, u"1234@pbx.example;transport=tcp"_s},
        {u"1234"_s, u"pbx.example"_s, {}, u">;tag=1"_s, u"pbx.example"_s, {}, u"1234>;tag=1"_s},
        {u"01234"_s, u"pbx.example"_s, {}, {}, u"pbx.example"_s, u"0"_s, u"1234"_s},
        {u"1234"_s, u"pbx.example"_s, {}, {}, u"pbx.example"_s, u"0"_s, u"1234"_s},
        {{}, u"10.0.0.1"_s, u";x"_s, {}, u"pbx.example"_s, {}, u"10.0.0.1;x"_s},
        {u"1234"_s, {}, {}, {}, u"pbx.example"_s, {}, u"1234"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CallNumberFromParts(c.user, c.domain, c.params, c.trailer, c.accountDomain, c.prefix), c.want)
            << c.want.toStdString();
}

TEST(CallLogRing, NextKeyWrapsAfterTheLastSlot)
{
    MemoryListsIni ini;
    CallLogRing ring(ini);
    EXPECT_EQ(ring.NextKey(true), 0); // absent last key reads as -1
    // The ring already exists when this is written, so the next reads show that NextKey takes the
    // last key from the ini and not from its own earlier result. With false it gives that key as
    // it is, with true the one after it.
    ini.Write(u"Settings"_s, u"callsLastKey"_s, u"998"_s);
    EXPECT_EQ(ring.NextKey(false), 998);
    EXPECT_EQ(ring.NextKey(true), 999);
    // Stores the advanced key, 999, from which the next call wraps to 0.
    ring.SaveLastKey();
    EXPECT_EQ(ring.NextKey(true), 0);
    ring.SaveLastKey();
    EXPECT_EQ(ini.Read(u"Settings"_s, u"callsLastKey"_s), u"0"_s);
    // A last key beyond the last slot is followed by slot 0, just as 999 is.
    ini.Write(u"Settings"_s, u"callsLastKey"_s, u"5000"_s);
    EXPECT_EQ(ring.NextKey(true), 0);
}

TEST(CallLogRing, FullRingLoadsNewestFirstAcrossTheWrap)
{
    MemoryListsIni ini;
    // Slots 0 to 2 get the times 5000 to 5002 and slots 3 to 999 the times 1 to 997. This is a
    // ring that wrapped and has refilled three slots: slot 2 is the newest call and slot 3 the
    // oldest.
    for (int i = 0; i < 3; ++i)
        Store(ini, i, 5000 + i);
    for (int i = 3; i < 1000; ++i)
        Store(ini, i, i - 2);
    ini.Write(u"Settings"_s, u"callsLastKey"_s, u"2"_s);
    CallLogRing ring(ini);
    const auto shown = ring.Load({});
    ASSERT_EQ(shown.size(), 1000u);
    // The refilled slots come first, from the last key down to 0, then the older round from 999
    // down to 3.
    std::vector<int> want{2, 1, 0};
    for (int i = 999; i >= 3; --i)
        want.push_back(i);
    EXPECT_EQ(Keys(shown), want);
    EXPECT_EQ(ring.currentKey(), 2);
    EXPECT_EQ(ring.NextKey(true), 3); // the next call overwrites the oldest
}

TEST(CallLogRing, MissingKeysNullSlotsAndAbsentLastKey)
{
    MemoryListsIni ini;
    Store(ini, 0, 10);
    Store(ini, 2, 30);   // slot 1 missing, below the last key: loading goes on
    Store(ini, 3, 20);
    // "null" is what SaveEntry writes for an entry without a number. It yields no entry but counts
    // as a present key, so slot 5 behind it is still read.
    ini.Write(u"Calls"_s, u"4"_s, u"null"_s);
    Store(ini, 5, 40);
    Store(ini, 7, 50);   // slot 6 missing at or past the last key: loading stops
    ini.Write(u"Settings"_s, u"callsLastKey"_s, u"5"_s);
    CallLogRing ring(ini);
    // The time falls from 30 in slot 2 to 20 in slot 3, which splits the slots into two rounds.
    // Slots 2 and 0 come first, then 5 and 3, although slot 5 has the latest time, 40. The order
    // follows slots within a round, not a plain sort by time.
    EXPECT_EQ(Keys(ring.Load({})), (std::vector<int>{2, 0, 5, 3}));

    // Without "callsLastKey" the slot of the newest stored call is the current one.
    MemoryListsIni bare;
    Store(bare, 0, 10);
    Store(bare, 1, 90);
    Store(bare, 2, 30);
    CallLogRing ring2(bare);
    // The result is not looked at; the load is needed because it finds the current key. Slot 1 has
    // the latest time, 90, so the next call goes to slot 2 even though that is occupied.
    ring2.Load({});
    EXPECT_EQ(ring2.currentKey(), 1);
    EXPECT_EQ(ring2.NextKey(true), 2);
}

TEST(CallLogRing, FilterDropsEntriesButNotSlots)
{
    MemoryListsIni ini;
    Store(ini, 0, 10, u"100"_s);
    Store(ini, 1, 20, u"200"_s);
    Store(ini, 2, 30, u"100"_s);
    ini.Write(u"Settings"_s, u"callsLastKey"_s, u"2"_s);
    const qsizetype before = ini.size();
    CallLogRing ring(ini);
    // The predicate returns true for an entry to leave out, so "200" is dropped. The unchanged ini
    // size shows that slot 1 was neither removed nor added to.
    const auto shown = ring.Load([](const CallLogEntry &e) { return e.number != u"100"; });
    EXPECT_EQ(Keys(shown), (std::vector<int>{2, 0}));
    EXPECT_EQ(ini.size(), before);
}

TEST(CallLogRing, EmptyNumberStoresNullAndStaleEntriesStoreNothing)
{
    MemoryListsIni ini;
    CallLogRing ring(ini);
    // The name "x" does not save the entry: the empty number alone makes the slot "null". The
    // result is still true, since something was written.
    CallLogEntry e{4, {}, u"x"_s, QString(), 0, 1, 0, {}};
    EXPECT_TRUE(ring.SaveEntry(e));
    EXPECT_EQ(ini.Read(u"Calls"_s, u"4"_s), u"null"_s);
    // A negative key marks an entry without a slot. SaveEntry then returns false and slot 4 keeps
    // its "null", although the entry now has a number.
    e.key = -1; // a newer call took its slot
    e.number = u"1"_s;
    EXPECT_FALSE(ring.SaveEntry(e));
    EXPECT_EQ(ini.Read(u"Calls"_s, u"4"_s), u"null"_s);
}
