// The status walk in-process: scsienumerate in status mode (the bus walk,
// each device's inquiry and VPD pages, its match against every device
// section and its firmware state) over the generated device set, with the
// emulated host loaded once beforehand. Beside the whole-process status
// figure it shows how much of that is the update tool's own walk rather
// than process start, the emulator building its devices, or the report.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_fimbrel.h"
#include "base/state_reset.h"
#include "base/tool_state.h"
#include "enumerate/enumerate.h"
#include "platform/hosts.h"
#include "profile/devsection.h"
#include "report/msg.h"
#include "transport/tapedev.h"
#include "transport/transport.h"

namespace {

// A fresh process state, as at the start of a run.
void start_run(bool aspi)
{
    state_reset_all();
    msg_load(FIMBREL_CATALOG);
    nt_platform = aspi ? 0 : 1;
    transport_reset();  // again: the transport kind follows the platform
    std::snprintf(tool_options.profile_file, sizeof tool_options.profile_file, "%s",
                  (scratch_dir() / "bench.ini").c_str());
    prof_preload();
}

void time_walks(benchmark::State& state, bool aspi)
{
    ::setenv("SCSI_HOSTS", ("emulated:" + (scratch_dir() / "status.devices").string()).c_str(), 1);
    platform::resetHostsForTesting();
    platform::topology();
    for (auto _ : state) {
        state.PauseTiming();
        start_run(aspi);
        state.ResumeTiming();
        const int found = scsienumerate(SE_STATUS);
        if (found != sizes().devices) {
            state.SkipWithError(("walk found " + std::to_string(found) + " devices").c_str());
            break;
        }
    }
    state_reset_all();
    platform::resetHostsForTesting();
}

void add_walk_figure(const char* transport, bool aspi)
{
    add_figure(
        "fimbrel status walk in-process, " + std::to_string(sizes().devices) + " devices, " + transport,
        [](double seconds, double cpu_seconds) {
            return no_reference(duration_text(seconds) + " (CPU " + duration_text(cpu_seconds) + ")");
        },
        [aspi](benchmark::State& state) { time_walks(state, aspi); })
        ->Iterations(sizes().process_runs)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

void register_walk_benchmarks()
{
    add_walk_figure("pass-through", false);
    add_walk_figure("ASPI", true);
}
