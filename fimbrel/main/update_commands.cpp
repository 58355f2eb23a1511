/*
 * Runs a line-mode firmware update of one device and an automatic update of every device that
 * needs one. The single update takes the first device from the enumeration, selects its profile
 * section and algorithm, and checks and sizes the firmware file. It then opens and prepares the
 * device, sends the image and rereads the device identity. update_command closes both devices and
 * returns to the saved directory, whatever the outcome. The automatic update tallies firmware
 * states into fw_state_counters, marks out-of-date devices, updates them in list order until the
 * first failure, and turns the counters into an exit code.
 */
#include "main/update_commands.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base/state_reset.h"
#include "base/tool_state.h"
#include "console/textutil.h"
#include "download/download.h"
#include "enumerate/enumerate.h"
#include "enumerate/fwstate.h"
#include "main/device_commands.h"
#include "platform/clock.h"
#include "profile/devsection.h"
#include "profile/profile.h"
#include "report/messages.h"
#include "report/msg.h"
#include "report/report.h"
#include "transport/tapedev.h"
#include "transport/transport.h"
#include "update/update.h"

namespace {

// If getcwd fails, for example on a longer path, saved_dir is left empty and no chdir back is
// attempted.
constexpr std::size_t PATH_SIZE = 260;
constexpr std::size_t ENTRY_SIZE = 77;     // 76 characters
constexpr std::size_t OUTCOME_SIZE = 19;   // 18 characters
constexpr int SIMULATED_SECONDS = 4;

const char* type_name_of(const tapedev* dev)
{
    // SCSI INQUIRY byte 0 holds the peripheral device type in its low five bits; the qualifier
    // bits above them are masked off.
    return device_type_name(dev->inquiry[0] & 0x1F);
}

// The devices the update works on, and the directory to return to.
struct update_run {
    // dev and target may be the same device, which is why update_command closes target only when
    // it differs from dev.
    tapedev* dev;
    tapedev* target;
    char saved_dir[PATH_SIZE];
};

// The firmware file must be readable before anything is sent.
int check_firmware_file(const char* path)
{
    // The file is opened only to prove that it is readable and is closed at once. On failure the
    // errno value goes into the report detail.
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        set_errno_error(errno);
        char detail[DETAIL_SIZE];
        err_msg(MSG_IMAGE_OPEN, path, err_detail(EK_ERRNO, detail, sizeof detail));
        return -1;
    }
    std::fclose(file);
    return 0;
}

// No choice is offered: the head of the enumerated list is taken. When the list is empty, the
// error text depends on whether a device number or serial pattern was given. The device is
// announced before the access and profile checks, so those errors follow its name.
tapedev* chosen_device()
{
    if (scsienumerate(simulate ? SE_LIST | SE_SIMULATE : SE_LIST) < 0)
        return nullptr;
    tapedev* dev = enum_state.list;
    if (dev == nullptr) {
        const bool filtered = tool_options.device_number >= 0 || tool_options.serial_pattern != nullptr;
        err_msg(filtered ? MSG_NO_DEVICES_MATCH : MSG_NO_DEVICES_TO_UPDATE, bus_filter_name(bus_filter));
        return nullptr;
    }
    out_msg(MSG_DEVICE_CHOSEN, dev->number, tapedev_label(dev), tapedev_identity(dev), type_name_of(dev),
            dev->serial);
    if (dev->inaccessible) {
        tapedev_report_inaccessible(dev);
        return nullptr;
    }
    if (dev->section == nullptr) {
        err_msg(MSG_NOT_IN_PROFILE);
        return nullptr;
    }
    return dev;
}

// Every step of the line-mode update of the chosen device; 0 on success.
int run_update(update_run* run)
{
    // run->dev is stored before any later step can fail, so update_command closes the device on
    // every path.
    tapedev* dev = run->dev = chosen_device();
    if (dev == nullptr)
        return -1;
    prof_section(dev->section->name);
    log_printf("[%s]\n", dev->section->name);
    const updatealg* row = update_section_algorithm(dev->section);
    if (row == nullptr)
        return -1;
    // The same flags choose the download device and later govern the identity reread and the
    // registry update.
    const update_flags flags = update_flags_read();
    run->target = update_download_device(dev, flags);
    if (run->target == nullptr)
        return -1;
    const char* file = tool_options.firmware_file;
    out_msg(MSG_FIRMWARE_FILE, file);
    out_newline();
    if (check_firmware_file(file) < 0)
        return -1;
    update_settings settings;
    update_settings_read(row, &settings);
    status_line(MSG_CHECKING_FIRMWARE);
    // The DNL_SIZE call yields the image size that update_send later takes. A negative value ends
    // the run before the device is opened.
    const long size = download(run->target, DNL_SIZE, row, file, 0, 0, -1);
    if (size < 0)
        return -1;
    // INQUIRY offsets 8, 16 and 32 hold the vendor, product and product revision.
    out_msg(MSG_UPDATE_PLAN, reinterpret_cast<const char*>(dev->inquiry + 32), base_name(file));
    // Short-circuit order matters: the device is opened, then waited on until stable, then
    // prepared.
    if (tapedev_open(0, dev) != 0 || waitstable(dev) < 0 || update_prepare(dev, 0, settings.prepare) < 0)
        return -1;
    // The revision is saved before the send, so the old and new versions can both be shown
    // afterwards.
    copy_bounded(dev->revision_before_update, dev->current_revision, sizeof dev->revision_before_update);
    const int downloads = update_download_count(dev, row, "update");
    // The estimate uses the profile's seconds; simulation shortens the real wait only after the
    // estimate is printed.
    out_msg(MSG_UPDATE_MINUTES, update_minutes(downloads, settings.seconds));
    if (simulate)
        settings.seconds = SIMULATED_SECONDS;
    if (update_send(run->target, dev, row, file, size, &settings, downloads) < 0)
        return -1;
    out_newline();
    if (update_read_identity(dev, flags, "update") < 0)
        return -1;
    if (!simulate && flags.changer_marks != 1 && (dev->flags & TD_PASSTHROUGH))
        scsienum_update_registry(dev);
    if (flags.changer_marks != 1)
        out_msg(MSG_NEW_IDENTITY, reinterpret_cast<const char*>(dev->inquiry + 8));
    // Even when every step succeeded, a report already holding a nonzero exit code makes the
    // update fail.
    return pending_report.exit_code == 0 ? 0 : -1;
}

}  // namespace

int update_command(int, char**)
{
    // Zero-initialised, so the pointers are null and the close calls below are skipped when the
    // run fails early.
    update_run run{};
    if (::getcwd(run.saved_dir, sizeof run.saved_dir) == nullptr)
        run.saved_dir[0] = '\0';
    const int result = run_update(&run);
    // The download target is closed separately only when it is a different handle from the device.
    if (run.target != nullptr && run.target != run.dev)
        tapedev_close(run.target);
    if (run.dev != nullptr)
        tapedev_close(run.dev);
    if (run.saved_dir[0] != '\0' && ::chdir(run.saved_dir) != 0)
        log_printf("%s: chdir \"%s\": %s\n", "update", run.saved_dir, std::strerror(errno));
    if (result != 0)
        return EXIT_ERROR;
    out_msg(MSG_UPDATE_SUCCEEDED);
    return EXIT_OK;
}

namespace {

// Exit codes of the automatic update.
enum : int {
    AUTO_UPDATED = 0,
    AUTO_NOTHING_TO_DO = 2,
    AUTO_ALL_CURRENT = 3,
    AUTO_NEEDS_ALTERNATE = 6,
    AUTO_NEEDS_DOS = 7,
    AUTO_IN_USE = 8,
    AUTO_INACCESSIBLE = 9,
};

// count_states sets TO_UPDATE, and update_devices moves it to RUNNING and then UPDATED or FAILED.
// With NONE, print_entry leaves out the outcome column.
enum : int { OUTCOME_NONE = 0, OUTCOME_TO_UPDATE = 1, OUTCOME_RUNNING = 2, OUTCOME_UPDATED = 3, OUTCOME_FAILED = 4 };

struct autoupdate_delays {
    long update_delay;
    long skip_delay;
    long final_delay;
};

struct autoupdate_run {
    autoupdate_delays delays;
    int attempts;
    int updates;
    bool failed;
};

long delay_setting(const char* key, long default_value)
{
    // A negative profile value falls back to the default: SkipDelay = -1 gives 5.
    long value = prof_number(key, default_value);
    return value < 0 ? default_value : value;
}

// The countdown lengths of the device screens. Line mode has no countdowns
// and closes at once.
autoupdate_delays read_delays()
{
    // The previous section is restored, so reading the delays does not change the caller's
    // selection.
    const char* previous = prof_section("autoupdate");
    autoupdate_delays delays{delay_setting("UpdateDelay", 25), delay_setting("SkipDelay", 5),
                             delay_setting("FinalDelay", 25)};
    prof_section(previous);
    if (tool_options.console_mode)
        delays.final_delay = 0;
    return delays;
}

// The catalog text of `number` with its inserts, cut to the size of out.
void format_msg(char* out, std::size_t size, unsigned long number, ...)
{
    // The catalog text is copied locally before use. vsnprintf cuts the result to size - 1
    // characters, so a long line in ENTRY_SIZE stops at 76.
    char format[MSG_TEXT_SIZE];
    copy_bounded(format, msg_get(number), sizeof format);
    va_list args;
    va_start(args, number);
    std::vsnprintf(out, size, format, args);
    va_end(args);
}

// One line of the device list, as the device screen shows it.
void print_entry(const tapedev* dev)
{
    const char* vendor = reinterpret_cast<const char*>(dev->inquiry + 8);
    const char* product = reinterpret_cast<const char*>(dev->inquiry + 16);
    char entry[ENTRY_SIZE];
    // The outcome text (old revision, new version, outcome name) is formatted first, within 18
    // characters, and then inserted into the line.
    if (dev->update_outcome != OUTCOME_NONE) {
        char outcome[OUTCOME_SIZE];
        format_msg(outcome, sizeof outcome, MSG_AUTO_OUTCOME, dev->revision_before_update, dev->new_version,
                   update_outcome_name(dev->update_outcome));
        format_msg(entry, sizeof entry, MSG_AUTO_LINE_OUTCOME, dev->number, tapedev_label(dev), vendor, product,
                   dev->current_revision, fw_state_name(dev->fw_state), outcome);
    } else {
        format_msg(entry, sizeof entry, MSG_AUTO_LINE, dev->number, tapedev_label(dev), vendor, product,
                   dev->current_revision, fw_state_name(dev->fw_state));
    }
    out_printf("%s\n", entry);
}

void print_list()
{
    out_msg(nt_platform ? MSG_AUTO_DEVICES_NT : MSG_AUTO_DEVICES_ASPI);
    if (enum_state.list == nullptr)
        out_printf("%s\n", msg_get(MSG_AUTO_NO_DEVICES));
    for (const tapedev* dev = enum_state.list; dev; dev = dev->next)
        print_entry(dev);
    out_msg(MSG_AUTO_LIST_END);
}

void count_states()
{
    for (tapedev* dev = enum_state.list; dev; dev = dev->next) {
        // A state outside the counter table is neither counted nor marked for update.
        if (dev->fw_state >= FW_STATE_COUNT || dev->fw_state < 0)
            continue;
        // In check mode a device needing DOS is counted and marked as out of date instead.
        if (dev->fw_state == FW_NEEDS_DOS && autock_mode) {
            dev->fw_state = FW_OUT_OF_DATE;
            ++fw_state_counters[FW_OUT_OF_DATE];
            dev->update_outcome = OUTCOME_TO_UPDATE;
            continue;
        }
        ++fw_state_counters[dev->fw_state];
        if (dev->fw_state == FW_OUT_OF_DATE)
            dev->update_outcome = OUTCOME_TO_UPDATE;
    }
}

// Line mode confirms every device to be updated as its countdown would.
void update_devices(autoupdate_run* run)
{
    // The first failure returns at once, so later devices stay at TO_UPDATE and are not attempted.
    for (tapedev* dev = enum_state.list; dev; dev = dev->next) {
        if (dev->update_outcome != OUTCOME_TO_UPDATE)
            continue;
        dev->update_outcome = OUTCOME_RUNNING;
        print_entry(dev);
        platform::sleep_seconds(1);
        ++run->attempts;
        if (autoupdate_firmware(dev) != 0) {
            dev->update_outcome = OUTCOME_FAILED;
            print_entry(dev);
            run->failed = true;
            return;
        }
        dev->update_outcome = OUTCOME_UPDATED;
        ++run->updates;
        print_entry(dev);
        // After a success in check mode, both the update and skip delays drop to 2.
        if (autock_mode)
            run->delays.update_delay = run->delays.skip_delay = 2;
    }
}

struct summary {
    unsigned long message;
    int code;
};

// The first matching case decides, in priority order. One updated device alongside one
// inaccessible device ends with AUTO_INACCESSIBLE (9), not AUTO_UPDATED (0). Only the needs-DOS
// case also reports an error.
summary summarise(const autoupdate_run& run)
{
    const int* n = fw_state_counters;
    if (n[FW_IN_USE] > 0)
        return {MSG_COUNTDOWN_IN_USE, AUTO_IN_USE};
    if (n[FW_NEEDS_DOS] > 0) {
        err_msg(nt_platform ? MSG_NEEDS_DOS_HINT : MSG_NEEDS_DOS);
        return {MSG_COUNTDOWN_NEEDS_DOS, AUTO_NEEDS_DOS};
    }
    if (n[FW_NEEDS_ALTERNATE] > 0)
        return {MSG_COUNTDOWN_NEEDS_ALTERNATE, AUTO_NEEDS_ALTERNATE};
    if (n[FW_INACCESSIBLE] > 0)
        return {MSG_COUNTDOWN_INACCESSIBLE, AUTO_INACCESSIBLE};
    if (run.updates > 0)
        return {MSG_COUNTDOWN_DONE, AUTO_UPDATED};
    if (n[FW_CURRENT] > 0 || n[FW_NEWER] > 0)
        return {MSG_COUNTDOWN_ALL_CURRENT, AUTO_ALL_CURRENT};
    return {MSG_COUNTDOWN_NONE_NEEDED, AUTO_NOTHING_TO_DO};
}

}  // namespace

int autoupdate_command(int, char**)
{
    update_state.autoupdate_running = 1;
    autoupdate_run run{read_delays(), 0, 0, false};
    // A count of 0 reports that no devices were found. Zero or a negative count skips the list and
    // the updates and ends with AUTO_NOTHING_TO_DO.
    int found = scsienumerate(SE_CHANGERS_LAST);
    if (found == 0)
        err_msg(MSG_NO_DEVICES, bus_filter_name(bus_filter));
    if (found > 0) {
        count_states();
        print_list();
        update_devices(&run);
    }
    // After a failure the list is shown again with the failed outcome, and the exit code already
    // set by the failure is returned without a summary.
    if (run.failed) {
        print_list();
        return pending_report.exit_code;
    }
    summary result = found > 0 ? summarise(run) : summary{MSG_COUNTDOWN_NONE_NEEDED, AUTO_NOTHING_TO_DO};
    // The summary code replaces any exit code pending so far.
    pending_report.exit_code = result.code;
    // The list is repeated only when an update was attempted, so that the outcomes appear.
    if (found > 0 && run.attempts > 0)
        print_list();
    out_msg(result.message, static_cast<int>(run.delays.final_delay));
    out_newline();
    return pending_report.exit_code;
}
