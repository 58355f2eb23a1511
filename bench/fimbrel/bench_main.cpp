// bench_fimbrel [--quick] [Google Benchmark flags]: runs the update tool's
// benchmarks, then prints one ROW line per figure:
//   ROW<TAB>figure<TAB>value<TAB>reference<TAB>ratio or verdict
// Exit status 1 when a benchmark failed (its row says FAILED).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "bench_fimbrel.h"

namespace {

// Values follow bench_sizes' member order. Quick: 16 devices, 32 for the large run, 5 sections, a
// 64 KB image, 2 process runs, 3 downloads, 0.01 s.
const bench_sizes quick_sizes{16, 32, 5, 64L * 1024, 2, 3, 0.01};
const bench_sizes full_sizes{256, 1024, 100, 4L * 1024 * 1024, 20, 10, 0.5};
// Full sizes by default; main switches to the quick sizes before any registration reads sizes().
const bench_sizes* chosen_sizes = &full_sizes;

struct figure {
    std::string name;
    row_maker make_row;
};
// Keyed by benchmark name; figure_order keeps registration order, which the sorted map does not.
std::map<std::string, figure> figures_by_benchmark;
std::vector<std::string> figure_order;

struct figure_result {
    bool failed;
    std::string error;
    double seconds;
    double cpu_seconds;
};

// Keeps each benchmark's time per iteration beside Google Benchmark's table.
class row_collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, figure_result> results;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Only iteration runs are kept, not aggregates such as mean or median. A later run
            // under the same name overwrites an earlier one.
            if (run.run_type != Run::RT_Iteration)
                continue;
            // Times come in the run's display unit. For example, 2.5 in kMillisecond divided by
            // its multiplier of 1000 gives 0.0025 s.
            const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            results[run.run_name.function_name] = {run.error_occurred, run.error_message,
                                                   run.GetAdjustedRealTime() / unit, run.GetAdjustedCPUTime() / unit};
        }
        // Google Benchmark's own table is still printed.
        ConsoleReporter::ReportRuns(runs);
    }
};

// Prints the rows in registration order; false when any figure failed.
bool print_rows(const row_collector& collector)
{
    bool all_ok = true;
    for (const std::string& key : figure_order) {
        const figure& f = figures_by_benchmark.at(key);
        auto found = collector.results.find(key);
        figure_row row;
        if (found == collector.results.end()) {
            continue;  // left out by --benchmark_filter
        } else if (found->second.failed) {
            // A failed figure prints its error message instead of calling its row maker, and makes
            // main exit with 1.
            row = {"error: " + found->second.error, "-", "FAILED"};
            all_ok = false;
        } else {
            row = f.make_row(found->second.seconds, found->second.cpu_seconds);
        }
        std::printf("ROW\t%s\t%s\t%s\t%s\n", f.name.c_str(), row.value.c_str(), row.reference.c_str(),
                    row.verdict.c_str());
    }
    std::fflush(stdout);
    return all_ok;
}

std::filesystem::path make_scratch_dir()
{
    // The process id in the name keeps concurrent runs apart; remove_all clears any folder left
    // under the same name.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_fimbrel_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Built on the first call to scratch_dir() and destroyed at exit. The error_code overload keeps
// the destructor from throwing.
struct scratch_holder {
    std::filesystem::path dir = make_scratch_dir();
    ~scratch_holder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

}  // namespace

const bench_sizes& sizes() { return *chosen_sizes; }

const std::filesystem::path& scratch_dir()
{
    static scratch_holder holder;
    return holder.dir;
}

benchmark::internal::Benchmark* add_figure(const std::string& figure_name, row_maker make_row,
                                           std::function<void(benchmark::State&)> body)
{
    // The key is both the registered benchmark name and the name the collector files results
    // under. "catalog look-up" becomes "fimbrel/catalog_look-up".
    std::string key = "fimbrel/" + figure_name;
    for (char& c : key)
        if (c == ' ')
            c = '_';
    figures_by_benchmark[key] = {figure_name, std::move(make_row)};
    figure_order.push_back(key);
    // Real time makes the wall clock the iteration time. Process CPU time counts all threads of
    // this process, not its children.
    return benchmark::RegisterBenchmark(key.c_str(), [body](benchmark::State& state) { body(state); })
        ->UseRealTime()
        ->MeasureProcessCPUTime();
}

std::string duration_text(double seconds)
{
    char text[32];
    // For example, 0.0123 gives "12.30 ms"; anything under 1 µs is shown in whole nanoseconds.
    if (seconds >= 1)
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    else if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    else if (seconds >= 1e-6)
        std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    else
        std::snprintf(text, sizeof text, "%.0f ns", seconds * 1e9);
    return text;
}

figure_row against_target(double seconds, double target_seconds)
{
    char target_text[32];
    // %g trims the target: 0.2 prints "0.2 s" and 2e-6 prints "2e-06 s".
    std::snprintf(target_text, sizeof target_text, "%g s", target_seconds);
    const std::string target = target_text;
    // Only a time strictly below the target passes; an equal time is MISSED.
    if (seconds < target_seconds)
        return {duration_text(seconds), target, "ok < " + target};
    return {duration_text(seconds), target, "MISSED > " + target};
}

figure_row no_reference(const std::string& value) { return {value, "-", "-"}; }

int main(int argc, char** argv)
{
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        // --quick is removed before benchmark::Initialize, which would otherwise report it as
        // unrecognized and exit with 2.
        if (std::strcmp(argv[i], "--quick") == 0)
            chosen_sizes = &quick_sizes;
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 2;
    // The scratch folder must exist before registration, because the registration functions write
    // their files into it.
    scratch_dir();
    register_status_benchmarks();
    register_walk_benchmarks();
    register_download_benchmarks();
    register_catalog_benchmarks();
    row_collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    bool ok = print_rows(collector);
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
