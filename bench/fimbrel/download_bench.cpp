// The firmware download in-process: download_write, the function the update
// commands send an image with, on an emulated LTO drive through the SCSI
// pass-through and through the ASPI manager. The platform clock is virtual,
// so the final delay and the drive's restart after each activation cost no
// real time: the figure is the WRITE BUFFER sequence and the activation
// (with the emulated drive writing its new revision back into its file).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_fimbrel.h"
#include "base/state_reset.h"
#include "base/tool_state.h"
#include "download/download.h"
#include "download/updatealg.h"
#include "enumerate/enumerate.h"
#include "generated_files.h"
#include "platform/hosts.h"
#include "platform/virtual_clock.h"
#include "profile/devsection.h"
#include "report/msg.h"
#include "report/report.h"
#include "transport/tapedev.h"
#include "transport/transport.h"
#include "update/update.h"

namespace {

constexpr const char* download_algorithm = "standard";   // 4 KB transfers, empty final command
constexpr int update_seconds = 60;                        // longer than the drive's restart
constexpr const char* image_revision = "1300";
constexpr int settle_attempts = 5;
constexpr unsigned sense_key_unit_attention = 0x06;

// A fresh process state on the download device set, walked on the chosen
// transport; the opened drive, or nullptr with the reason in `why`.
tapedev* open_download_drive(bool aspi, std::string* why)
{
    state_reset_all();
    msg_load(FIMBREL_CATALOG);
    nt_platform = aspi ? 0 : 1;
    transport_reset();  // again: the transport kind follows the platform
    // Fresh each time: the drive writes its new revision back into the file.
    write_scratch_file("download.devices", download_device_set());
    ::setenv("SCSI_HOSTS", ("emulated:" + (scratch_dir() / "download.devices").string()).c_str(), 1);
    platform::resetHostsForTesting();
    std::snprintf(tool_options.profile_file, sizeof tool_options.profile_file, "%s",
                  (scratch_dir() / "download.ini").c_str());
    prof_preload();
    if (scsienumerate(SE_LIST) < 1 || enum_state.list == nullptr) {
        *why = "no drive found";
        return nullptr;
    }
    tapedev* dev = enum_state.list;
    if (tapedev_open(0, dev) != 0) {
        *why = std::string("open failed: ") + pending_report.text;
        return nullptr;
    }
    return dev;
}

// After an activation the drive restarts (on the virtual clock, already
// over), then reports a reset once and has its tape unthreaded; the next
// download must not meet the reset.
bool settle(tapedev* dev)
{
    for (int i = 0; i < settle_attempts; ++i) {
        if (tp_test_unit_ready(dev) == 0)
            return true;
        const bool scsi_answer = (last_error.kind & EK_MASK) == EK_SCSI;
        if (!scsi_answer)
            return false;
        if ((last_error.sense[2] & 0x0F) != sense_key_unit_attention)
            return true;  // not ready without a threaded tape: WRITE BUFFER needs none
    }
    return false;
}

bool runs_new_revision(tapedev* dev)
{
    unsigned char inquiry[36] = {};
    return tp_inquiry(dev, 0, inquiry, sizeof inquiry) >= int(sizeof inquiry) &&
           std::memcmp(inquiry + 32, image_revision, 4) == 0;
}

void time_downloads(benchmark::State& state, bool aspi)
{
    platform::VirtualClock virtual_clock;
    platform::ScopedClock scoped_clock(virtual_clock);
    std::string why;
    tapedev* dev = open_download_drive(aspi, &why);
    const updatealg* row = updatealg_find(download_algorithm);
    const std::string path = (scratch_dir() / "fw.img").string();
    const long size = dev ? download(dev, DNL_SIZE, row, path.c_str(), 0, 0, -1) : -1;
    if (dev && size != sizes().image_bytes)
        why = std::string("image not sized: ") + pending_report.text;
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        long sent = download_write(dev, row, path.c_str(), size, update_seconds, -1);
        state.PauseTiming();
        update_release_interrupts("bench_fimbrel");  // a Ctrl-C during the download ends the run here
        bool settled = sent == size && settle(dev);
        state.ResumeTiming();
        if (!settled) {
            state.SkipWithError((std::string("download failed: ") + pending_report.text).c_str());
            break;
        }
    }
    if (!state.error_occurred() && !runs_new_revision(dev))
        state.SkipWithError("the drive did not take the image");
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    tapedev_close(dev);
    state_reset_all();
    platform::resetHostsForTesting();
}

std::string size_text(long bytes)
{
    return bytes >= 1024 * 1024 ? std::to_string(bytes / (1024 * 1024)) + " MB"
                                : std::to_string(bytes / 1024) + " KB";
}

void add_download_figure(const char* transport, bool aspi)
{
    const long bytes = sizes().image_bytes;
    add_figure(
        "fimbrel download " + size_text(bytes) + ", " + transport + " (restart wait excluded)",
        [bytes](double seconds, double) {
            char rate[32];
            std::snprintf(rate, sizeof rate, " (%.0f MB/s)", double(bytes) / seconds / 1e6);
            return no_reference(duration_text(seconds) + rate);
        },
        [aspi](benchmark::State& state) { time_downloads(state, aspi); })
        ->Iterations(sizes().download_runs)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

void register_download_benchmarks()
{
    write_scratch_file("download.ini", generated_profile(1));
    write_scratch_file("fw.img", firmware_image(sizes().image_bytes));
    add_download_figure("pass-through", false);
    add_download_figure("ASPI", true);
}
