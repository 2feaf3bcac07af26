// The users directory at size: an answer of 10 000 entries, each with its
// presence, parsed (on the worker thread) and merged into a phone book of
// 1 000 contacts (on the user-interface thread). Run by hand:
//   build/tests/bench/directory_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>

#include "lists/Contacts.h"
#include "lists/ContactsFile.h"
#include "lists/UsersDirectory.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "ui/MainDlg.h"
#include "ui/MainDlgDirectory.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kEntries = 10000;
constexpr int kContacts = 1000;

// Input shared by both benchmarks: a phone book on disk and a directory answer that partly
// overlaps it, kept as raw bytes and already parsed. The home member is built before the
// constructor body runs, which writes into it.
struct Fixture
{
    Fixture()
    {
        theSettings.Load(home.write(u"app/zunta-teb"_s, "#!"), QString());
        theSettings.updatesInterval = u"never"_s;
        QDir().mkpath(theSettings.dataFolder);
        theSettings.Save();
        // Half the user's own, half from the directory: of those, half are
        // still in the answer (updated) and half no longer (removed).
        std::vector<Contact> book(kContacts);
        // book has its full size from the start, so the pointers collected here stay valid.
        QList<const Contact *> ptrs;
        for (int i = 0; i < kContacts; ++i) {
            Contact &c = book[static_cast<size_t>(i)];
            const bool directory = i % 2 == 1;
            // The answer covers the numbers 100000 to 109999. i = 1 gives 100001, which is in it;
            // i = 3 gives 1000003, which is not; the user's own i = 2 gives 600002, clear of both.
            const int n = directory ? (i % 4 == 1 ? i : 900000 + i) : 500000 + i;
            c.number = QString::number(100000 + n);
            c.name = u"Person %1"_s.arg(n);
            c.directory = directory;
            ptrs.append(&c);
        }
        bookPath = QDir(theSettings.dataFolder).filePath(u"Contacts.xml"_s);
        bookBytes = ContactsXmlBytes(ptrs);
        WriteFileReplacing(bookPath, bookBytes);

        static const char *const states[] = {"online", "offline", "away", "busy", "phone", "ring"};
        QByteArray items, presence;
        for (int i = 0; i < kEntries; ++i) {
            const QByteArray n = QByteArray::number(100000 + i);
            items += QByteArray(i ? "," : "") + "{\"name\":\"Person " + QByteArray::number(i) + "\",\"number\":\"" + n
                     + "\",\"firstname\":\"Person\",\"lastname\":\"" + QByteArray::number(i)
                     + "\",\"email\":\"p" + QByteArray::number(i) + "@example.org\",\"presence\":0}";
            // The same number n stands in both arrays, which ties each presence to its item.
            presence += QByteArray(i ? "," : "") + "{\"number\":\"" + n + "\",\"status\":\"" + states[i % 6]
                        + "\",\"info\":\"note " + QByteArray::number(i % 50) + "\"}";
        }
        body = "{\"refresh\":300,\"items\":[" + items + "],\"presence\":[" + presence + "]}";
        parsed = ParseDirectoryAnswer(body, headers);
    }

    zt::test::TempHome home;
    QString bookPath;
    QByteArray bookBytes;
    QByteArray body;
    QString headers = u"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"_s;
    DirectoryAnswer parsed;
};

// Built on the first call, which comes from inside a benchmark: after main has made the
// QApplication and before the timed loop begins.
Fixture &Shared()
{
    static Fixture fixture;
    return fixture;
}

// Off the user-interface thread.
void DirectoryParse(benchmark::State &state)
{
    Fixture &f = Shared();
    for (auto _ : state) {
        DirectoryAnswer a = ParseDirectoryAnswer(f.body, f.headers);
        benchmark::DoNotOptimize(a.records.size());
    }
    state.counters["bytes"] = double(f.body.size());
}
BENCHMARK(DirectoryParse)->Unit(benchmark::kMillisecond);

// On the user-interface thread: merge, presence, sort, save, next request.
void DirectoryMergeOnUiThread(benchmark::State &state)
{
    Fixture &f = Shared();
    CmainDlg::messageBoxAnswer = [](const QString &) { return 0; };
    qsizetype contacts = 0;
    for (auto _ : state) {
        // Just the call to ApplyUsersDirectoryAnswer is timed. Each round needs a new window that
        // loads the original book, since a merge changes both the contacts and the saved file.
        state.PauseTiming();
        auto window = std::make_unique<CmainDlg>();
        if (window->contacts()->contactList().size() != size_t(kContacts))
            state.SkipWithError("the phone book did not load");
        // A copy, because the call below consumes its argument and f.parsed has to serve the next
        // round too.
        DirectoryAnswer answer = f.parsed;
        state.ResumeTiming();
        ApplyUsersDirectoryAnswer(*window, std::move(answer), f.headers, false);
        state.PauseTiming();
        contacts = qsizetype(window->contacts()->contactList().size());
        window.reset();
        WriteFileReplacing(f.bookPath, f.bookBytes); // the next window starts from the same book
        state.ResumeTiming();
    }
    state.counters["contacts"] = double(contacts);
}
// The count is fixed. Left to itself, the library would choose it from the timed part alone, and
// the untimed window set-up could be repeated far more often.
BENCHMARK(DirectoryMergeOnUiThread)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // Qt reads this variable while the QApplication is being built, so it has to be set first; the
    // offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
