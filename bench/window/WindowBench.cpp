// The window's costs at the store's limit, drawn headless: the chart operations with their
// repaint, showing a record, start-up to the shown window, one live beacon and a burst of 5000
// from the read to the last repaint, and the memory of a window with 10000 records charted.

#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/BeaconDecoder.h"
#include "ui/HistoryChart.h"
#include "ui/LiveFeed.h"
#include "ui/MainWindow.h"
#include "ui/RecordView.h"

#include <QApplication>
#include <QCheckBox>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sys/resource.h>

namespace {

using namespace kavetra;

void fillStore(ProgramState& state, int count) {
    state.store.clearStore();
    ReadingContext context = state.readingContext();
    for (int i = 0; i < count; ++i) {
        state.receiveTimeText = synthetic::receiveTime(i);
        (void)decodeBeacon(synthetic::payload(i), context);
    }
}

// A shown window holding a full store.
struct FullWindow {
    FullWindow() {
        window.show();
        fillStore(window.state(), RecordStore::storeCapacity);
        view().updateAfterBeaconFile();
        QCoreApplication::processEvents();
    }
    RecordView& view() { return *window.recordView(); }
    // The repaint the user waits for, not just the drawing into the chart's buffer.
    void repaint() { view().chart()->repaint(); }

    MainWindow window;
};

void BM_ChartChannelBars(benchmark::State& state) {
    FullWindow full;
    for (auto _ : state) {
        full.view().chartChannel(8);
        full.repaint();
    }
}
BENCHMARK(BM_ChartChannelBars)->Unit(benchmark::kMillisecond);

void BM_ChartChannelLines(benchmark::State& state) {
    FullWindow full;
    full.view().styleBox()->setChecked(false);
    for (auto _ : state) {
        full.view().chartChannel(8);
        full.repaint();
    }
}
BENCHMARK(BM_ChartChannelLines)->Unit(benchmark::kMillisecond);

void BM_ChartBdot(benchmark::State& state) {
    FullWindow full;
    for (auto _ : state) {
        full.view().chartBdot(17, 18, 19);
        full.repaint();
    }
}
BENCHMARK(BM_ChartBdot)->Unit(benchmark::kMillisecond);

void BM_ToggleChartStyle(benchmark::State& state) {
    FullWindow full;
    bool bars = false;
    for (auto _ : state) {
        full.view().styleBox()->setChecked(bars);
        bars = !bars;
        full.view().toggleChartStyle(8);
        full.repaint();
    }
}
BENCHMARK(BM_ToggleChartStyle)->Unit(benchmark::kMillisecond);

void BM_ShowRecord(benchmark::State& state) {
    FullWindow full;
    int n = 1;
    for (auto _ : state) {
        full.view().showRecord(n);
        n = n % RecordStore::storeCapacity + 1;
    }
}
BENCHMARK(BM_ShowRecord)->Unit(benchmark::kMicrosecond);

void BM_StartupToShownWindow(benchmark::State& state) {
    for (auto _ : state) {
        MainWindow window;
        window.recordView()->resetView();
        window.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window.isVisible());
    }
}
BENCHMARK(BM_StartupToShownWindow)->Unit(benchmark::kMillisecond);

// Lets the window run until the view has caught up with the live beacons, then repaints the
// chart: the moment the user sees the last beacon.
void showLiveBeacons(MainWindow& window) {
    RecordView& view = *window.recordView();
    while (view.liveUpdatePending()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    view.chart()->repaint();
}

// A window whose live feed logs into a folder of its own, standing on the newest record.
struct LiveWindow {
    LiveWindow() {
        window.show();
        LiveFeedSettings settings;
        settings.logFolder = logs.path();
        window.liveFeed()->setSettings(settings);
    }
    void fill(int records) {
        fillStore(window.state(), records);
        window.recordView()->updateAfterBeaconFile();
        window.recordView()->moveNavigator(records);
        QCoreApplication::processEvents();
    }
    MainWindow window;
    QTemporaryDir logs;
};

// One beacon when the store holds 9999 records: the frame cut from the read, decoded, the view
// and the chart of the selected channel redrawn and repainted, the daily log written.
// Goal: at most 30 ms.
void BM_LiveBeaconAt9999Records(benchmark::State& state) {
    LiveWindow live;
    const std::string frame = synthetic::beaconFrame(synthetic::payload(7));
    for (auto _ : state) {
        state.PauseTiming();
        live.fill(RecordStore::storeCapacity - 1);
        state.ResumeTiming();
        live.window.liveFeed()->receiveChunk(frame);
        showLiveBeacons(live.window);
    }
}
BENCHMARK(BM_LiveBeaconAt9999Records)->Unit(benchmark::kMillisecond)->Iterations(30);

// A burst of 5000 beacons in one read at 5000 records, from the read to the last repaint:
// each beacon decoded, stored and logged, the view brought up to date at most every 50 ms.
// Goal: at most 2 s.
void BM_LiveBurstOf5000At5000Records(benchmark::State& state) {
    LiveWindow live;
    std::string burst;
    for (int k = 0; k < 5000; ++k) {
        burst += synthetic::beaconFrame(synthetic::payload(k));
    }
    for (auto _ : state) {
        state.PauseTiming();
        live.fill(5000);
        state.ResumeTiming();
        live.window.liveFeed()->receiveChunk(burst);
        showLiveBeacons(live.window);
        state.PauseTiming();
        if (live.window.recordView()->navigatorPosition() != RecordStore::storeCapacity) {
            state.SkipWithError("the view did not reach the newest record");
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LiveBurstOf5000At5000Records)->Unit(benchmark::kMillisecond)->Iterations(5);

// The peak is the process's: run this one alone (--benchmark_filter=PeakMemory) for the figure.
void BM_PeakMemoryWith10000RecordsCharted(benchmark::State& state) {
    FullWindow full;
    for (auto _ : state) {
        full.view().chartBdot(17, 18, 19);
        full.repaint();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_PeakMemoryWith10000RecordsCharted)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The offscreen platform says at every window that it cannot resize it; nothing to see.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (!text.contains(QLatin1String("propagateSizeHints"))) {
            std::fprintf(stderr, "%d: %s\n", static_cast<int>(type), qPrintable(text));
        }
    });
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
