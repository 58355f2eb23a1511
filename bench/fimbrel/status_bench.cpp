// status -r over a generated device set on both transports, and statussim -r
// over a generated profile: whole runs of the built program, each a child
// process whose output is read through a pipe as a calling front end would.
#include <sys/resource.h>

#include <map>
#include <string>
#include <vector>

#include "bench_fimbrel.h"
#include "generated_files.h"
#include "support/fimbrel/run_fimbrel.h"

namespace {

constexpr double status_target_seconds = 0.2;
constexpr double many_devices_target_seconds = 0.3;

// CPU time of the children reaped so far.
double children_cpu_seconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int count_lines_starting(const std::string& text, const std::string& prefix)
{
    int count = 0;
    for (std::size_t at = 0; (at = text.find("\n" + prefix, at)) != std::string::npos; ++at)
        ++count;
    return count;
}

// The child's CPU time per run beside the wall-clock figure: on a shared
// machine the wall clock also counts the time other processes had the CPU.
std::map<std::string, double> cpu_seconds_per_run;

std::string with_cpu(const std::string& figure, double seconds)
{
    return duration_text(seconds) + " (CPU " + duration_text(cpu_seconds_per_run[figure]) + ")";
}

// Runs the program once per iteration; a run that does not list every
// device, or that fails, ends the benchmark with the reason.
void time_runs(benchmark::State& state, const std::string& figure, const std::vector<std::string>& args,
               const std::string& devices, const char* os, int expected_devices)
{
    double cpu = 0;
    for (auto _ : state) {
        const double cpu_before = children_cpu_seconds();
        run_result r = run_fimbrel(scratch_dir(), args, devices, os);
        state.PauseTiming();
        cpu += children_cpu_seconds() - cpu_before;
        const int listed = count_lines_starting(r.out, "##Device=");
        state.ResumeTiming();
        if (r.code != 0 || listed != expected_devices) {
            state.SkipWithError(("exit code " + std::to_string(r.code) + ", " + std::to_string(listed) + " of " +
                                 std::to_string(expected_devices) + " devices listed")
                                    .c_str());
            break;
        }
    }
    state.counters["devices"] = expected_devices;
    cpu_seconds_per_run[figure] = state.iterations() ? cpu / double(state.iterations()) : 0;
}

void add_status_figure(const char* transport, const char* os, int devices, const std::string& device_set,
                       double target_seconds)
{
    const std::string figure = "fimbrel status -r, " + std::to_string(devices) + " devices, " + transport;
    add_figure(
        figure,
        [figure, target_seconds](double seconds, double) {
            figure_row row = against_target(seconds, target_seconds);
            row.value = with_cpu(figure, seconds);
            return row;
        },
        [figure, devices, device_set, os](benchmark::State& state) {
            time_runs(state, figure, {"status", "-r", "-i", "bench.ini"}, device_set, os, devices);
        })
        ->Iterations(sizes().process_runs)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

void register_status_benchmarks()
{
    write_scratch_file("status.devices", status_device_set(sizes().devices));
    write_scratch_file("many.devices", status_device_set(sizes().many_devices));
    write_scratch_file("empty.devices", "");
    write_scratch_file("bench.ini", generated_profile(sizes().profile_sections));
    add_status_figure("pass-through", "nt", sizes().devices, "status.devices", status_target_seconds);
    add_status_figure("ASPI", "win9x", sizes().devices, "status.devices", status_target_seconds);
    add_status_figure("pass-through", "nt", sizes().many_devices, "many.devices", many_devices_target_seconds);

    const int sections = sizes().profile_sections;
    const std::string figure = "fimbrel statussim -r, " + std::to_string(sections) + "-section profile";
    add_figure(
        figure, [figure](double seconds, double) { return no_reference(with_cpu(figure, seconds)); },
        [figure, sections](benchmark::State& state) {
            time_runs(state, figure, {"statussim", "-r", "-i", "bench.ini"}, "empty.devices", "nt", sections);
        })
        ->Iterations(sizes().process_runs)
        ->Unit(benchmark::kMillisecond);
}
