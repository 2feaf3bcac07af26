// The pages at their sizes: 10 000 contacts and a full call-log ring of
// 1 000 calls, loaded, filtered by one keystroke and sorted. Run by hand:
//   build/tests/bench/lists_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>

#include "lists/Calls.h"
#include "lists/Contacts.h"
#include "lists/ContactsFile.h"
#include "lists/IniFileListsIni.h"
#include "lists/ListsHost.h"
#include "lists/ListsIni.h"
#include "settings/IniFile.h"
#include "support/TestSupport.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Times the Contacts and Calls pages on data made once for the whole run. The fixture fills a
// temporary home with contacts and calls, then registers a stub host and an ini adapter through
// global setters, so it has to exist before a page is built. Each benchmark asks for it first,
// builds its page and times one operation in the loop. Work that only resets the page for the next
// pass sits between PauseTiming and ResumeTiming.
class BenchHost final : public ListsHost
{
public:
    QString DataFolder() override { return folder; }
    QString PrepareDialString(const QString &number, bool) override { return number; }
    QString Translate(const QString &text) override { return text; }
    int ColumnWidth(const QString &) override { return 0; }
    QString folder;
};

struct Fixture
{
    Fixture() : ini(home.file(u"bench.ini"_s)), iniLists(ini)
    {
        host.folder = home.path();
        SetListsHost(&host);
        SetListsIni(&iniLists);
        // Sized up front and never grown, so the pointers collected in ptrs stay valid until the
        // file is written.
        std::vector<Contact> contacts(10000);
        QList<const Contact *> ptrs;
        for (int i = 0; i < 10000; ++i) {
            Contact &c = contacts[static_cast<size_t>(i)];
            // 7919 shares no factor with 10000, so each number from 0 to 9999 occurs once but out
            // of order: i = 1 gives "Contact 7919 B", i = 2 "Contact 5838 C".
            c.name = u"Contact %1 %2"_s.arg(i * 7919 % 10000).arg(QChar(u'A' + i % 26));
            c.number = QString::number(100000 + i * 37);
            c.firstname = u"First"_s;
            c.email = u"user%1@example.com"_s.arg(i);
            c.starred = i % 50 == 0;
            ptrs.append(&c);
        }
        WriteFileReplacing(home.file(u"Contacts.xml"_s), ContactsXmlBytes(ptrs));
        // One entry per key 0 to 999; i = 1 gives "200001;Caller 13;1;1700000060;1;Bye".
        // callsLastKey below names the last key written.
        for (int i = 0; i < 1000; ++i)
            ini.writeString(u"Calls", QString::number(i),
                            u"%1;Caller %2;%3;%4;%5;Bye"_s.arg(200000 + i).arg(i * 13 % 1000).arg(i % 4)
                                .arg(1700000000 + i * 60).arg(i % 300));
        ini.writeString(u"Settings", u"callsLastKey", u"999");
        ini.flush();
    }
    ~Fixture()
    {
        // The setters were given pointers to members, so both are cleared here, before those
        // members are destroyed.
        SetListsHost(nullptr);
        SetListsIni(nullptr);
    }

    // Declaration order matters: ini takes its path from home, and iniLists is built on ini.
    zt::test::TempHome home;
    IniFile ini;
    IniFileListsIni iniLists;
    BenchHost host;
};

Fixture &Shared()
{
    // Built on the first call and then reused; callers ask for it ahead of their loop, so its cost
    // is not timed.
    static Fixture fixture;
    return fixture;
}

void ContactsLoad(benchmark::State &state)
{
    Shared();
    for (auto _ : state) {
        auto page = std::make_unique<Contacts>();
        page->SetSort(0, true);
        page->SortColumn();
        benchmark::DoNotOptimize(page->contactList().size());
        state.PauseTiming(); // taking the page down is not part of the load
        // Left to the end of the scope, the destructor would run after ResumeTiming and be
        // counted.
        page.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(ContactsLoad)->Unit(benchmark::kMillisecond);

void ContactsFilterKeystroke(benchmark::State &state)
{
    Shared();
    Contacts page;
    page.SetSort(0, true);
    page.SortColumn();
    for (auto _ : state) {
        state.PauseTiming();
        // QLineEdit reports a change only when the text differs, so without this every pass after
        // the first would set "5" over "5".
        page.filterEdit()->clear();
        state.ResumeTiming();
        page.filterEdit()->setText(u"5"_s); // matches about half of them
    }
}
BENCHMARK(ContactsFilterKeystroke)->Unit(benchmark::kMillisecond);

void ContactsFilterErased(benchmark::State &state)
{
    Shared();
    Contacts page;
    page.SetSort(0, true);
    page.SortColumn();
    for (auto _ : state) {
        state.PauseTiming();
        // Case aside, 111 names start this way: numbers 12, 120 to 129 and 1200 to 1299.
        page.filterEdit()->setText(u"contact 12"_s);
        state.ResumeTiming();
        page.filterEdit()->clear(); // back to all 10 000
    }
}
BENCHMARK(ContactsFilterErased)->Unit(benchmark::kMillisecond);

void ContactsSort(benchmark::State &state)
{
    Shared();
    Contacts page;
    bool ascending = true;
    for (auto _ : state) {
        page.SetSort(1, ascending);
        page.SortColumn();
        // Flipping the direction keeps a pass from sorting rows already in the requested order.
        ascending = !ascending;
    }
}
BENCHMARK(ContactsSort)->Unit(benchmark::kMillisecond);

void CallsLoad(benchmark::State &state)
{
    Shared();
    for (auto _ : state) {
        auto page = std::make_unique<Calls>();
        page->SetSort(2, false);
        page->SortColumn();
        benchmark::DoNotOptimize(page->list());
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(CallsLoad)->Unit(benchmark::kMillisecond);

void CallsFilterKeystroke(benchmark::State &state)
{
    Shared();
    Calls page;
    page.SetSort(2, false);
    page.SortColumn();
    for (auto _ : state) {
        state.PauseTiming();
        page.filterEdit()->clear();
        state.ResumeTiming();
        page.filterEdit()->setText(u"5"_s);
    }
}
BENCHMARK(CallsFilterKeystroke)->Unit(benchmark::kMillisecond);

void CallsSort(benchmark::State &state)
{
    Shared();
    Calls page;
    bool ascending = true;
    int column = 0;
    for (auto _ : state) {
        page.SetSort(column, ascending);
        page.SortColumn();
        ascending = !ascending;
        // Five columns against two directions repeat after ten passes: column 0 is ascending in
        // pass 0 and descending in pass 5.
        column = (column + 1) % 5;
    }
}
BENCHMARK(CallsSort)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform plugin on construction; offscreen needs
    // no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
