// Shared parts of the update tool's benchmarks: the sizes of a run, the
// scratch folder, and the figures each benchmark reports as a ROW line.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <string>

// What one run measures; --quick takes the small sizes.
struct bench_sizes {
    int devices;            // emulated devices for status
    int many_devices;       // emulated devices for the large status run (pass-through)
    int profile_sections;   // device sections of the generated profile
    long image_bytes;       // firmware image sent by the download
    int process_runs;       // child processes per status figure
    int download_runs;      // downloads per transport
    double min_seconds;     // least time per in-process look-up figure
};

const bench_sizes& sizes();

// A folder of the run's own, removed at exit.
const std::filesystem::path& scratch_dir();

// A figure: the ROW line made from the seconds one iteration took, on the
// wall clock and as the benchmark process's CPU time.
struct figure_row {
    std::string value;
    std::string reference;
    std::string verdict;
};
using row_maker = std::function<figure_row(double seconds, double cpu_seconds)>;

// Registers a benchmark whose result becomes one ROW line named `figure`.
benchmark::internal::Benchmark* add_figure(const std::string& figure, row_maker make_row,
                                           std::function<void(benchmark::State&)> body);

// "12.3 ms", "45.6 us" ...: a duration with a unit that suits it.
std::string duration_text(double seconds);
// A figure with a target: "ok < 0.2 s" or "MISSED > 0.2 s".
figure_row against_target(double seconds, double target_seconds);
// A figure without a reference.
figure_row no_reference(const std::string& value);

// Registration of each group, called by main once the sizes are known.
void register_status_benchmarks();
void register_walk_benchmarks();
void register_download_benchmarks();
void register_catalog_benchmarks();
