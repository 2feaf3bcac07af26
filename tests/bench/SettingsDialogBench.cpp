// The settings dialog with the real engine: opening it with every device and
// codec listed, and Save's stop, store and start of the engine beside a bare
// engine stop and start. Run by hand:
//   build/tests/bench/settings_dialog_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>

#include "dialogs/SettingsDlg.h"
#include "engine/EngineState.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "ui/MainDlg.h"

using namespace Qt::Literals::StringLiterals;
using zt::test::TempHome;

namespace {

// One main window with its engine for the whole run (the library is one per
// process), on a free port, with an active account that registers nowhere.
struct Program
{
    TempHome home;
    std::unique_ptr<CmainDlg> window;

    Program()
    {
        theSettings.Load(home.write(u"app/zunta-teb"_s, "#!"), QString());
        theSettings.sourcePort = zt::test::freeUdpPort();
        theSettings.updatesInterval = u"never"_s;
        SipAccount a;
        a.username = u"alice"_s;
        a.domain = u"127.0.0.1"_s;
        a.storeCredentials = true;
        theSettings.WriteAccount(1, a);
        theSettings.accountId = 1;
        theSettings.ReadAccount(1, theSettings.account);
        CmainDlg::messageBoxAnswer = [](const QString &) { return 0x00400000; };
        window = std::make_unique<CmainDlg>();
        window->AfterCreate();
    }
    static Program &instance()
    {
        static Program program;
        return program;
    }
};

void OpenSettings(benchmark::State &state)
{
    Program &p = Program::instance();
    for (auto _ : state) {
        p.window->OnCommand(CBaseDialog::ID_SETTINGS);
        SettingsDlg *d = settingsDialog();
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (!d || !engineState().sipStarted)
            state.SkipWithError("no dialog");
        delete d;
        state.ResumeTiming();
    }
}
BENCHMARK(OpenSettings)->Unit(benchmark::kMillisecond);

void SaveSettings(benchmark::State &state)
{
    Program &p = Program::instance();
    for (auto _ : state) {
        state.PauseTiming();
        p.window->OnCommand(CBaseDialog::ID_SETTINGS);
        SettingsDlg *d = settingsDialog();
        state.ResumeTiming();
        qobject_cast<QPushButton *>(d->GetDlgItem(SettingsDlg::IDC_SAVE))->click();
        zt::test::waitFor([&] { return settingsDialog() != d && engineState().sipStarted; }, 10000);
    }
}
BENCHMARK(SaveSettings)->Unit(benchmark::kMillisecond);

void StopAndStartEngine(benchmark::State &state)
{
    Program &p = Program::instance();
    for (auto _ : state) {
        p.window->StopSipStack();
        p.window->StartSipStack();
        p.window->ActivateAccount();
    }
}
BENCHMARK(StopAndStartEngine)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Program::instance().window.reset();
    return 0;
}
