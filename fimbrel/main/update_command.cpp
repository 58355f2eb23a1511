// update and updatesim: one device, its firmware file from -f or chosen in
// the dialogue, every step from the choice of device to the new identity.
#include "main/update_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base/state_reset.h"
#include "base/tool_state.h"
#include "console/textutil.h"
#include "download/download.h"
#include "enumerate/enumerate.h"
#include "enumerate/fwstate.h"
#include "console/screen.h"
#include "download/updatealg.h"
#include "main/device_commands.h"
#include "main/dialog_screens.h"
#include "main/json_output.h"
#include "profile/devsection.h"
#include "profile/pattern.h"
#include "profile/profile.h"
#include "report/messages.h"
#include "report/msg.h"
#include "report/report.h"
#include "screens/list_screen.h"
#include "screens/main_screen.h"
#include "transport/tapedev.h"
#include "transport/transport.h"
#include "update/update.h"

namespace {

constexpr std::size_t PATH_SIZE = 260;
constexpr int SIMULATED_SECONDS = 4;

const char* type_name_of(const tapedev* dev)
{
    return device_type_name(dev->inquiry[0] & 0x1F);
}

// The devices the update works on, and the directory to return to.
struct update_run {
    tapedev* dev;
    tapedev* target;
    char saved_dir[PATH_SIZE];
    bool dialogue;        // no -f: the operator chooses bus, device and file
    bool screen_opened;
    bool show_identity;   // the new identity is repeated after the screen closes
};

// How the steps of an update end.
enum step_result : int { STEP_OK = 0, STEP_ERROR = -1, STEP_CANCEL = 1 };

constexpr int DEVICE_ROW = 1;
constexpr int PROMPT_ROW = 2;
constexpr int DEVICE_TEXT_COLUMNS = 45;
constexpr int FILE_TEXT_COLUMNS = 35;
constexpr std::size_t ROW_SIZE = 81;

// The firmware file must be readable before anything is sent.
int check_firmware_file(const char* path)
{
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

// Waits for Enter: true; 'q', 'Q' or the end of input: false. Other keys
// are not answers.
bool wait_for_enter()
{
    for (;;) {
        int key = key_get();
        if (key == KC_ENTER)
            return true;
        if (key == 'q' || key == 'Q' || key == KC_EOF) {
            out_newline();
            return false;
        }
    }
}

// Row 1 names the device being updated.
void show_device_row(const tapedev* dev, const char* file)
{
    if (!screen.screen_mode)
        return;
    char text[ROW_SIZE];
    std::snprintf(text, sizeof text, "%d [%s]", dev->number, tapedev_identity(dev));
    if (file != nullptr) {
        char format[MSG_TEXT_SIZE], file_text[FILE_TEXT_COLUMNS + 1], line[ROW_SIZE];
        copy_bounded(format, msg_get(MSG_FIRMWARE_FILE), sizeof format);
        std::snprintf(file_text, sizeof file_text, format, file);
        char* nl = std::strchr(file_text, '\n');
        if (nl)
            *nl = '\0';
        std::snprintf(line, sizeof line, "%-*.*s", DEVICE_TEXT_COLUMNS, DEVICE_TEXT_COLUMNS, text);
        append_bounded(line, file_text, sizeof line);
        copy_bounded(text, line, sizeof text);
    }
    screen_line(DEVICE_ROW, 0, ATTR_STATUS, text);
}

void blank_row(int row)
{
    if (screen.screen_mode)
        screen_line(row, 0, ATTR_NORMAL, "");
}

void announce_device(const tapedev* dev)
{
    out_msg(MSG_DEVICE_CHOSEN, dev->number, tapedev_label(dev), tapedev_identity(dev), type_name_of(dev),
            dev->serial);
}

// The opening of the dialogue: the introduction and the bus.
int dialogue_start(update_run* run)
{
    if (screen_begin() < 0)
        return STEP_ERROR;
    run->screen_opened = screen.screen_mode != 0;
    out_msg(MSG_DIALOG_INTRO);
    if (!wait_for_enter())
        return STEP_CANCEL;
    out_newline();
    window_clear();
    blank_row(DEVICE_ROW);
    if (tool_options.bus_mask == 0 && !choose_bus())
        return STEP_CANCEL;
    return STEP_OK;
}

int enumerate_devices()
{
    if (scsienumerate(simulate ? SE_LIST | SE_SIMULATE : SE_LIST) < 0)
        return STEP_ERROR;
    if (enum_state.list == nullptr) {
        const bool filtered = tool_options.device_number >= 0 || tool_options.serial_pattern != nullptr;
        err_msg(filtered ? MSG_NO_DEVICES_MATCH : MSG_NO_DEVICES_TO_UPDATE, bus_filter_name(bus_filter));
        return STEP_ERROR;
    }
    return STEP_OK;
}

// A firmware file given on the command line goes to the one device named by
// -t or -s; when neither names it and the walk found more than one, which one
// was meant cannot be told: the candidates are listed and nothing is sent.
bool several_unnamed_devices()
{
    if (tool_options.device_number >= 0 || tool_options.serial_pattern != nullptr || enum_state.list == nullptr ||
        enum_state.list->next == nullptr)
        return false;
    int count = 0;
    for (const tapedev* d = enum_state.list; d != nullptr; d = d->next) {
        out_msg(MSG_DEVICE_CANDIDATE, d->number, tapedev_label(d), tapedev_identity(d), type_name_of(d), d->serial);
        ++count;
    }
    err_msg(MSG_SEVERAL_DEVICES, count);
    return true;
}

int chosen_device(update_run* run)
{
    if (int r = enumerate_devices(); r != STEP_OK)
        return r;
    if (!run->dialogue && several_unnamed_devices())
        return STEP_ERROR;
    tapedev* dev = run->dialogue ? choose_device() : enum_state.list;
    if (dev == nullptr)
        return STEP_CANCEL;
    run->dev = dev;
    announce_device(dev);
    if (run->dialogue) {
        show_device_row(dev, nullptr);
        if (::chdir(tool_options.firmware_dir) != 0)
            log_printf("%s: chdir \"%s\": %s\n", "update", tool_options.firmware_dir, std::strerror(errno));
        out_newline();
        out_msg(MSG_DIALOG_CHOOSE_FILE);
        if (!wait_for_enter())
            return STEP_CANCEL;
    }
    if (dev->inaccessible) {
        tapedev_report_inaccessible(dev);
        return STEP_ERROR;
    }
    if (dev->section == nullptr) {
        err_msg(MSG_NOT_IN_PROFILE);
        return STEP_ERROR;
    }
    return STEP_OK;
}

// The names of the device's firmware files: the section's ManualFileName, else
// the algorithm's pattern; empty when neither says.
void device_file_pattern(const updatealg* row, char* pattern, std::size_t size)
{
    if (prof_value(0, "ManualFileName", pattern, size) <= 0 || pattern[0] == '\0')
        copy_bounded(pattern, row->manual_file_pattern ? row->manual_file_pattern : "", size);
}

// Another model's image must not reach the drive by a slip of the keyboard:
// the file name must be one the device's section offers, unless --force.
int check_file_pattern(const tapedev* dev, const updatealg* row, const char* file)
{
    char pattern[128] = "";
    device_file_pattern(row, pattern, sizeof pattern);
    if (pattern[0] == '\0' || tool_options.force_file_name || pmatch_file(pattern, base_name(file)) > 0)
        return 0;
    err_msg(MSG_FILE_NOT_FOR_DEVICE, file, pattern, dev->section->name);
    return -1;
}

// The file screen, from the firmware directory.
int dialogue_file(update_run* run, const updatealg* row)
{
    if (::chdir(tool_options.firmware_dir) != 0)
        log_printf("%s: chdir \"%s\": %s\n", "update", tool_options.firmware_dir, std::strerror(errno));
    char pattern[128] = "";
    device_file_pattern(row, pattern, sizeof pattern);
    if (!choose_firmware_file(pattern))
        return STEP_CANCEL;
    show_device_row(run->dev, tool_options.firmware_file);
    announce_device(run->dev);
    return STEP_OK;
}

// The operator's last word before anything is sent.
int dialogue_confirm(update_run* run, const update_settings& settings)
{
    out_msg(MSG_BEFORE_UPDATE);
    if (update_prepare(run->dev, 1, settings.prepare) > 0) {
        out_msg(MSG_BEFORE_UPDATE_REWIND);
        out_msg(MSG_BEFORE_UPDATE_REMOVE);
        out_msg(MSG_BEFORE_UPDATE_NO_MEDIA);
    }
    out_msg(MSG_START_UPDATE_PROMPT);
    return wait_for_enter() ? STEP_OK : STEP_CANCEL;
}

// Every step of the update of the chosen device.
int run_update(update_run* run)
{
    if (run->dialogue) {
        if (int r = dialogue_start(run); r != STEP_OK)
            return r;
    }
    if (int r = chosen_device(run); r != STEP_OK)
        return r;
    tapedev* dev = run->dev;
    prof_section(dev->section->name);
    log_printf("[%s]\n", dev->section->name);
    const updatealg* row = update_section_algorithm(dev->section);
    if (row == nullptr)
        return STEP_ERROR;
    const update_flags flags = update_flags_read();
    run->target = update_download_device(dev, flags);
    if (run->target == nullptr)
        return STEP_ERROR;
    if (run->dialogue) {
        if (int r = dialogue_file(run, row); r != STEP_OK)
            return r;
    }
    const char* file = tool_options.firmware_file;
    out_msg(MSG_FIRMWARE_FILE, file);
    out_newline();
    if (check_firmware_file(file) < 0 || check_file_pattern(dev, row, file) < 0)
        return STEP_ERROR;
    update_settings settings;
    update_settings_read(row, &settings);
    status_line(MSG_CHECKING_FIRMWARE);
    const long size = download(run->target, DNL_SIZE, row, file, 0, 0, -1);
    if (run->dialogue)
        show_device_row(dev, file);
    if (size < 0)
        return STEP_ERROR;
    out_msg(MSG_UPDATE_PLAN, reinterpret_cast<const char*>(dev->inquiry + 32), base_name(file));
    if (run->dialogue) {
        if (int r = dialogue_confirm(run, settings); r != STEP_OK)
            return r;
    }
    if (tapedev_open(0, dev) != 0 || waitstable(dev) < 0 || update_prepare(dev, 0, settings.prepare) < 0)
        return STEP_ERROR;
    if (run->dialogue)
        show_device_row(dev, file);
    copy_bounded(dev->revision_before_update, dev->current_revision, sizeof dev->revision_before_update);
    const int downloads = update_download_count(dev, row, "update");
    const int minutes = update_minutes(downloads, settings.seconds);
    if (screen.screen_mode)
        screen_line(PROMPT_ROW, 0, ATTR_WARNING, msg_get(MSG_UPDATE_RUNNING));
    out_msg(MSG_UPDATE_MINUTES, minutes);
    if (simulate)
        settings.seconds = SIMULATED_SECONDS;
    if (update_send(run->target, dev, row, file, size, &settings, downloads) < 0)
        return STEP_ERROR;
    out_newline();
    if (update_read_identity(dev, flags, "update") < 0)
        return STEP_ERROR;
    if (!simulate && flags.changer_marks != 1 && (dev->flags & TD_PASSTHROUGH))
        scsienum_update_registry(dev);
    if (flags.changer_marks != 1) {
        out_msg(MSG_NEW_IDENTITY, reinterpret_cast<const char*>(dev->inquiry + 8));
        run->show_identity = true;
    }
    return pending_report.exit_code == 0 ? STEP_OK : STEP_ERROR;
}

// What the screen says before it closes.
void dialogue_end(int result)
{
    if (!screen.screen_mode)
        return;
    if (result == STEP_OK) {
        screen_line(PROMPT_ROW, 0, ATTR_STATUS, msg_get(MSG_UPDATE_FINISHED));
        out_newline();
        out_msg(MSG_UPDATE_SUCCEEDED);
    } else if (result == STEP_ERROR) {
        out_newline();
        err_flush(EF_KEEP);
    } else {
        return;
    }
    out_msg(MSG_PRESS_ANY_KEY);
    static_cast<void>(key_get());
    out_newline();
}

const char* const STEP_OUTCOMES[] = {"updated", "failed", "cancelled"};

// The device, the file and how the update ended, for --json.
void update_json(const update_run& run, int result)
{
    if (!json_requested())
        return;
    nlohmann::ordered_json& document = json_document();
    const char* file = tool_options.firmware_file;
    document["device"] = run.dev != nullptr ? json_device(run.dev) : nlohmann::ordered_json(nullptr);
    document["file"] = file[0] != '\0' ? nlohmann::ordered_json(base_name(file)) : nlohmann::ordered_json(nullptr);
    document["path"] = file[0] != '\0' ? nlohmann::ordered_json(file) : nlohmann::ordered_json(nullptr);
    document["outcome"] = STEP_OUTCOMES[result == STEP_OK ? 0 : result == STEP_ERROR ? 1 : 2];
    document["revision_before_update"] = run.dev != nullptr && run.dev->revision_before_update[0] != '\0'
                                             ? nlohmann::ordered_json(run.dev->revision_before_update)
                                             : nlohmann::ordered_json(nullptr);
    document["new_identity"] = run.show_identity && run.dev != nullptr
                                   ? nlohmann::ordered_json(reinterpret_cast<const char*>(run.dev->inquiry + 8))
                                   : nlohmann::ordered_json(nullptr);
}

}  // namespace

int update_command(int, char**)
{
    update_run run{};
    run.dialogue = tool_options.firmware_file[0] == '\0';
    if (::getcwd(run.saved_dir, sizeof run.saved_dir) == nullptr)
        run.saved_dir[0] = '\0';
    const int result = run_update(&run);
    update_json(run, result);
    // The new identity has been read: a signal held since the first transfer ends the run here.
    update_release_interrupts("update");
    dialogue_end(result);
    if (run.target != nullptr && run.target != run.dev)
        tapedev_close(run.target);
    if (run.dev != nullptr)
        tapedev_close(run.dev);
    if (run.saved_dir[0] != '\0' && ::chdir(run.saved_dir) != 0)
        log_printf("%s: chdir \"%s\": %s\n", "update", run.saved_dir, std::strerror(errno));
    if (run.screen_opened) {
        screen_end();
        std::printf("%s\n%s\n\n", tool_frame.banner, override_strings.banner_line2);
    }
    if (result == STEP_CANCEL) {
        std::printf("%s", msg_get(MSG_UPDATE_CANCELLED));
        log_printf("%s", msg_get(MSG_UPDATE_CANCELLED));
        std::fflush(stdout);
        tool_exit(EXIT_QUIT);
    }
    if (run.screen_opened && run.show_identity && run.dev != nullptr)
        out_msg(MSG_NEW_IDENTITY, reinterpret_cast<const char*>(run.dev->inquiry + 8));
    if (result != STEP_OK)
        return EXIT_ERROR;
    out_msg(MSG_UPDATE_SUCCEEDED);
    return EXIT_OK;
}
