// Load and Save of a realistic ini file: every key of Settings, 10 accounts,
// 8 shortcuts, 500 call-log lines and 10 dialled numbers.
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"
#include "settings/Shortcut.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {
// The home directory, fake executable and filled ini file that both benchmarks share. BM_Save
// writes to the same file that BM_Load reads.
struct Fixture
{
    QTemporaryDir dir;
    QString exe;

    Fixture()
    {
        // Set before the first store is created, so that lookups of the home and XDG directories
        // end up in the temporary directory and not in the user's own.
        for (const char *v : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"})
            qputenv(v, QFile::encodeName(dir.path() + u'/' + QString::fromLatin1(v)));
        QDir().mkpath(dir.path() + QStringLiteral("/app"));
        exe = dir.path() + QStringLiteral("/app/zunta-teb");
        QFile(exe).open(QIODevice::WriteOnly);

        // A first start makes the file; then fill it the way a used copy looks.
        SettingsStore s;
        s.Load(exe, {});
        s.accountId = 1;
        s.ringingSound = QStringLiteral("/home/user/sounds/ring tone.wav");
        s.audioOutputDevice = QStringLiteral("Built-in Audio Analog Stereo ");
        s.cmdCallEnd = QStringLiteral("/usr/local/bin/log-call --end ");
        s.Save();
        for (int n = 1; n <= 10; ++n) {
            SipAccount a;
            a.label = QStringLiteral("Account %1").arg(n);
            a.server = QStringLiteral("sip%1.example.org").arg(n);
            a.domain = QStringLiteral("example.org");
            a.username = QStringLiteral("user%1").arg(n);
            a.password = QStringLiteral("password-%1").arg(n);
            a.storeCredentials = true;
            a.displayName = QStringLiteral("User Number %1").arg(n);
            a.registerRefresh = 300;
            a.keepAlive = 15;
            s.WriteAccount(n, a);
        }
        IniFile &ini = s.ini();
        for (int i = 0; i < 8; ++i) {
            // Even buttons have presence on and odd ones off; the members not listed keep their
            // defaults.
            Shortcut sc{QStringLiteral("Button %1").arg(i), QStringLiteral("10%1").arg(i), {}, QStringLiteral("call"),
                        i % 2 == 0};
            ini.writeString(u"Shortcuts", QString::number(i), FormatShortcut(sc));
        }
        for (int i = 0; i < 500; ++i) {
            // Both %2 markers take the same index, and the inner arg runs first to complete the
            // call id. The duration stays within 0 to 599: for i = 100, 700 % 600 gives 100.
            ini.writeString(u"Calls", QString::number(i),
                            QStringLiteral("%1;Caller Name %2;sip:+4930123%2@example.org;1;1766300000;%3;info")
                                .arg(QStringLiteral("a84b4c76e66710%1").arg(i))
                                .arg(i)
                                .arg(i * 7 % 600));
        }
        for (int i = 0; i < 10; ++i)
            ini.writeString(u"Dialed", QString::number(i), QStringLiteral("+4930555%1").arg(i));
        // The benchmarks open the file with stores of their own, so the entries must be on disk by
        // now.
        ini.flush();
    }
};

Fixture &fixture()
{
    // Built on the first call and then reused. Both benchmarks call this ahead of their loop, so
    // filling the file is not timed.
    static Fixture f;
    return f;
}

void BM_Load(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        // A new store for each pass makes every Load start from nothing; creating and destroying
        // it is part of the measured time.
        auto s = std::make_unique<SettingsStore>();
        s->Load(f.exe, {});
        benchmark::DoNotOptimize(s->account.password.value());
    }
    state.counters["bytes"] = double(QFile(fixture().dir.path() + QStringLiteral("/app/zunta-teb.ini")).size());
}
BENCHMARK(BM_Load)->Unit(benchmark::kMicrosecond);

void BM_Save(benchmark::State &state)
{
    Fixture &f = fixture();
    SettingsStore s;
    s.Load(f.exe, {});
    // Taken after Load, so that writes made while loading are not charged to the saves.
    const int before = s.ini().writeCount();
    int i = 0;
    for (auto _ : state) {
        // The value differs on each pass, so there is a change to save every time.
        s.mainX = ++i; // one change, as the delayed save after a window move
        s.Save();
    }
    // i equals the number of saves: 200 writes over 100 saves would give 2.
    state.counters["writes_per_save"] = double(s.ini().writeCount() - before) / double(i);
}
BENCHMARK(BM_Save)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    // Created first because the fixture, built later inside a benchmark, already uses Qt.
    // Initialize then removes the benchmark flags it knows from argv.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
