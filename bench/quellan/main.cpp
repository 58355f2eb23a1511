// bench_quellan [--quick] [Google Benchmark flags]: the diagnostics' figures.
// After the benchmarks it prints one ROW line per figure (see figures.h).
// Exit status: 0 every figure measured or skipped (tgtd cannot start, no Qt),
// 1 a measurement failed (its row says why), 2 bad arguments.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "figures.h"

int main(int argc, char** argv)
{
    std::vector<char*> arguments(argv, argv + argc);
    if (arguments.size() > 1 && std::strcmp(arguments[1], "--quick") == 0) {
        bench::useQuickSizes();
        arguments.erase(arguments.begin() + 1);
    }
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        std::fprintf(stderr, "usage: bench_quellan [--quick] [--benchmark_...]\n");
        return 2;
    }
    bench::registerRwtest();
#ifdef QF_BENCH_PAGE
    bench::registerPage();
#endif
    bench::registerIscsi();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
#ifdef QF_BENCH_PAGE
    const bench::Row pageRows[] = {bench::pageLinesRow(), bench::pageStallRow()};
#else
    const std::string noGui = "skipped: built without the Qt front end";
    const bench::Row pageRows[] = {bench::unmeasuredRow("lines reach the page's list box", noGui),
                                   bench::unmeasuredRow("longest GUI stall during rwtest from the page", noGui)};
#endif
    for (const bench::Row& row : {bench::rwtestRow(), pageRows[0], pageRows[1], bench::iscsiRow()}) {
        std::printf("%s\n", bench::formatRow(row).c_str());
    }
    return bench::anyMeasurementFailed() ? 1 : 0;
}
