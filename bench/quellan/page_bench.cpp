// The diagnostics' page on Qt's offscreen platform: how fast a command's lines
// reach the page's list box, and the longest the GUI thread goes without
// running its event loop while a test runs from the page. The worker's output
// is queued for the GUI thread, which shows it in batches: a slow GUI thread
// must not slow the test, and a busy worker must not starve the window.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/CommandEngine.h"
#include "devices/DeviceList.h"
#include "emulated_drive.h"
#include "figures.h"
#include "ui/DiagnosticPropertySheet.h"
#include "ui/DialogTemplates.h"
#include "ui/PageEngine.h"
#include "ui/TapePropertyPage.h"
#include "ui/UiDialogs.h"

namespace bench {
namespace {

constexpr const char* kLinesFigure = "page.lines";
constexpr const char* kStallFigure = "page.stall";
constexpr double kLinesTargetSeconds = 1.0;
constexpr double kStallTargetSeconds = 0.1;

QApplication& guiApplication()
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    static int argc = 1;
    static char name[] = "bench_quellan";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

class AgreeingDialogs final : public UiDialogs {
public:
    void ShowMessage(const std::string&, MessageIcon) override {}
    bool ConfirmWarning(const std::string&) override { return true; }
    std::optional<std::string> OpenFile(const OpenFileRequest&) override { return std::nullopt; }
    std::optional<std::string> SaveFile(const SaveFileRequest&) override { return std::nullopt; }
};

// A timer ticking every millisecond on the GUI thread; the longest gap
// between two ticks is the longest the thread was kept from its event loop.
class Heartbeat {
public:
    Heartbeat()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longestNs_ = std::max(longestNs_, now - lastNs_);
            lastNs_ = now;
        });
        clock_.start();
        timer_.start();
    }
    double longestGapSeconds() const
    {
        // The time since the last tick counts too: the loop may have ended in a stall.
        return double(std::max(longestNs_, clock_.nsecsElapsed() - lastNs_)) / 1e9;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    qint64 longestNs_ = 0;
};

// The sheet with one page for the emulated drive, shown and active.
struct PageRig {
    PageRig()
    {
        failed = drive.error().empty() ? startDiagnostics(application, quiet) : drive.error();
        if (!failed.empty()) {
            return;
        }
        adapter = std::make_unique<EnginePageAdapter>(*application.Engine(), application.PlatformCode());
        sheet = std::make_unique<CDiagnosticPropertySheet>("Quellan", *adapter, dialogs);
        sheet->AddPageForDevice(*application.Devices()->Get(0));
        adapter->SetSheet(sheet.get());
        sheet->show();
        sheet->SetActivePage(0);
        QCoreApplication::processEvents();
        CTapePropertyPage* page = sheet->TapePage(0);
        list = page == nullptr ? nullptr : page->List(ControlId::kLogList);
        if (list == nullptr) {
            failed = "the drive got no tape page";
        }
    }
    ~PageRig()
    {
        if (adapter) {
            adapter->SetSheet(nullptr);
        }
        application.Engine()->SetOutputWindows(nullptr, nullptr, nullptr);
    }
    CommandEngine& engine() { return *application.Engine(); }

    EmulatedDrive drive;
    FakeOperator quiet;
    DiagnosticsApplication application{quiet.dialogs, quiet.beeper};
    AgreeingDialogs dialogs;
    std::unique_ptr<EnginePageAdapter> adapter;
    std::unique_ptr<CDiagnosticPropertySheet> sheet;
    QListWidget* list = nullptr;
    std::string failed;
};

std::string benchLine(int index) { return "Output line " + std::to_string(index) + " of the list-box benchmark."; }

// A worker thread writes the lines through the engine's output, as an
// operation does; the time until its last line is in the list box (the wait
// the engine makes before a command's page is enabled again).
double sendLines(PageRig& rig, int lines)
{
    QEventLoop loop;
    double seconds = 0;
    std::thread writer([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < lines; ++i) {
            rig.engine().WriteLine(benchLine(i).c_str());
        }
        rig.engine().Output().WaitUntilShown();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    writer.join();
    return seconds;
}

// The index of the first line that is not the one written at its place; -1 when all are.
int firstLineOutOfOrder(const QListWidget& list)
{
    for (int i = 0; i < list.count(); ++i) {
        if (list.item(i)->text().toStdString() != benchLine(i)) {
            return i;
        }
    }
    return -1;
}

void PageListLines(benchmark::State& state)
{
    guiApplication();
    PageRig rig;
    for (auto _ : state) {
        if (!rig.failed.empty()) {
            break;
        }
        rig.list->clear();
        Heartbeat heartbeat;
        const double seconds = sendLines(rig, sizes().pageLines);
        if (rig.list->count() != sizes().pageLines) {
            rig.failed = "the list box holds " + std::to_string(rig.list->count()) + " lines";
            break;
        }
        if (const int misplaced = firstLineOutOfOrder(*rig.list); misplaced >= 0) {
            rig.failed = "line " + std::to_string(misplaced) + " of the list box is out of order";
            break;
        }
        state.SetIterationTime(seconds);
        recordBest(kLinesFigure, seconds);
        state.counters["longest_gui_stall_ms"] = heartbeat.longestGapSeconds() * 1000;
    }
    if (!rig.failed.empty()) {
        recordFailure(kLinesFigure, rig.failed);
        state.SkipWithError(rig.failed.c_str());
    }
}

void PageStallDuringRwtest(benchmark::State& state)
{
    guiApplication();
    PageRig rig;
    const std::string command = "rwtest;-getByIndex:0;-ts:" + std::to_string(sizes().pageTestMb) + ";";
    for (auto _ : state) {
        if (!rig.failed.empty()) {
            break;
        }
        rig.list->clear();
        QEventLoop loop;
        QTimer done;
        QObject::connect(&done, &QTimer::timeout, [&] {
            if (!rig.engine().IsBusy()) {
                loop.quit();
            }
        });
        Heartbeat heartbeat;
        const auto start = std::chrono::steady_clock::now();
        rig.engine().RunCommand(command.c_str());
        done.start(5);
        loop.exec();
        rig.engine().WaitForCommand();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!rig.engine().LastResult()) {
            rig.failed = "rwtest from the page failed";
            break;
        }
        state.SetIterationTime(seconds);
        recordWorst(kStallFigure, heartbeat.longestGapSeconds());
        state.counters["lines"] = rig.list->count();
    }
    if (!rig.failed.empty()) {
        recordFailure(kStallFigure, rig.failed);
        state.SkipWithError(rig.failed.c_str());
    }
}

}  // namespace

void registerPage()
{
    benchmark::RegisterBenchmark("PageListLines", PageListLines)
        ->Iterations(sizes().quick ? 1 : 3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PageStallDuringRwtest", PageStallDuringRwtest)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

Row pageLinesRow()
{
    const std::string figure = std::to_string(sizes().pageLines) + " lines reach the page's list box";
    const auto seconds = recorded(kLinesFigure);
    if (!seconds) {
        return unmeasuredRow(figure, failure(kLinesFigure));
    }
    return {figure, formatSeconds(*seconds), formatSeconds(kLinesTargetSeconds),
            *seconds < kLinesTargetSeconds ? "ok < 1 s" : "MISSED >= 1 s"};
}

Row pageStallRow()
{
    const std::string figure = "longest GUI stall, rwtest " + std::to_string(sizes().pageTestMb) + " MB from the page";
    const auto stall = recorded(kStallFigure);
    if (!stall) {
        return unmeasuredRow(figure, failure(kStallFigure));
    }
    return {figure, formatMilliseconds(*stall), formatMilliseconds(kStallTargetSeconds),
            *stall <= kStallTargetSeconds ? "ok <= 100 ms" : "MISSED > 100 ms"};
}

}  // namespace bench
