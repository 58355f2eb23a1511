// The update of one device from its profile section: the steps the automatic
// update runs per device, and the section settings the manual update shares.
#include <cstring>
#include <strings.h>

#include "base/tool_state.h"
#include "console/textutil.h"
#include "download/download.h"
#include "enumerate/enumerate.h"
#include "enumerate/fwstate.h"
#include "platform/clock.h"
#include "profile/devsection.h"
#include "profile/findfile.h"
#include "profile/profile.h"
#include "report/messages.h"
#include "report/msg.h"
#include "report/report.h"
#include "transport/tapedev.h"
#include "transport/transport.h"
#include "update/update.h"

namespace {

// Runs the automatic update of one device. autoupdate_firmware calls update_device, which reads
// the section's algorithm and flags, opens the download target, finds the single image, sizes it,
// waits for the device to settle, runs the preparation commands, writes the image once or twice,
// then rereads the revision and compares it. The first failing step returns -1. Cleanup then
// closes the target and dev and releases interrupts whatever the result. The flag, settings,
// count, minutes and send helpers sit outside the anonymous namespace, so other callers can share
// them.
constexpr std::size_t PATH_SIZE = 260;
constexpr int MAX_PREPARE_ITEMS = 9;
// The one drive whose old firmware takes the image twice.
constexpr int ROW_DOUBLE_DOWNLOAD = 6;
// Compared case-insensitively with dev->inquiry from offset 23 over this string's length, and only
// for row ROW_DOUBLE_DOWNLOAD.
constexpr const char* DOUBLE_DOWNLOAD_PRODUCT = "58413-XXX4200";
// Replaces the section's seconds only after update_minutes has used the real value.
constexpr int SIMULATED_SECONDS = 4;
// Their results are not checked.
constexpr int TEST_UNIT_READY_AFTER_DOWNLOAD = 3;

// Adds '/' only when firmware_dir is non-empty and does not already end in a separator: "fw" and
// "img.bin" give "fw/img.bin", and an empty directory gives just "img.bin". Every copy is bounded
// to PATH_SIZE.
void join_firmware_path(char* out, const char* name)
{
    copy_bounded(out, tool_options.firmware_dir, PATH_SIZE);
    std::size_t n = std::strlen(out);
    if (n > 0 && !is_separator(out[n - 1]))
        append_bounded(out, "/", PATH_SIZE);
    append_bounded(out, name, PATH_SIZE);
}

// The image the section names; 0 with its path in found, or -1 reported.
int find_image(const devsection* section, char* found)
{
    char name[PROF_VALUE_SIZE];
    prof_value(1, "AutoFileName", name, sizeof name);
    char pattern[PATH_SIZE];
    join_firmware_path(pattern, name);
    log_printf(" AutoFileName: \"%s\"\n", pattern);
    // findunique gives a match count or a negative error, and only exactly one match succeeds. A
    // negative result sets no program error here. A count of 0 or several sets PE_NO_FILE or
    // PE_SEVERAL before err_detail builds the message from it.
    int n = findunique(pattern, found);
    if (n == 1) {
        log_printf(" File found: \"%s\"\n", found);
        return 0;
    }
    if (n >= 0)
        set_program_error(n > 1 ? PE_SEVERAL : PE_NO_FILE);
    char detail[DETAIL_SIZE];
    err_msg(MSG_FIRMWARE_NOT_FOUND, section->name, pattern, err_detail(EK_PROGRAM, detail, sizeof detail));
    return -1;
}

}  // namespace

// An unknown UpdateAlgorithm value is reported with the section name and yields nullptr, which
// ends the update.
const updatealg* update_section_algorithm(const devsection* section)
{
    char value[PROF_VALUE_SIZE];
    prof_value(0, "UpdateAlgorithm", value, sizeof value);
    const updatealg* row = updatealg_find(value);
    if (row == nullptr) {
        err_msg(MSG_UNKNOWN_ALGORITHM, section->name, value);
        return nullptr;
    }
    log_printf(" UpdateAlgorithm: %s\n", value);
    return row;
}

// With the Z flag and a nonzero LUN, the image goes to the device at the same port, bus and target
// on LUN 0; otherwise it goes to dev. A missing LUN 0 is reported. An open failure also returns
// nullptr but is not reported here.
tapedev* update_download_device(tapedev* dev, const update_flags& flags)
{
    tapedev* target = dev;
    if (flags.lun0 && dev->lun != 0) {
        target = tapedev_find(dev->port, dev->bus, dev->target, 0);
        if (target == nullptr) {
            err_msg(MSG_NO_LUN0, tapedev_label(dev));
            return nullptr;
        }
    }
    return tapedev_open(0, target) == 0 ? target : nullptr;
}

int update_read_identity(tapedev* dev, const update_flags& flags, const char* routine)
{
    // Exactly one changer mark takes the expected version as the revision without any inquiry. Two
    // marks fall through to the real read.
    if (flags.changer_marks == 1) {
        copy_bounded(dev->current_revision, dev->new_version, sizeof dev->current_revision);
        log_printf("%s: Inquiry read skipped\n", routine);
        return 0;
    }
    // In simulation, four version bytes are patched into the cached inquiry, so the revision below
    // is taken from them.
    if (simulate) {
        std::memcpy(dev->inquiry + 32, dev->new_version, 4);
    } else {
        unsigned char inquiry[256];
        int n = tp_inquiry(dev, 0, inquiry, 255);
        if (n < 0) {
            char detail[DETAIL_SIZE];
            err_msg(MSG_NEW_IDENTITY_UNREADABLE, err_detail(EK_LAST, detail, sizeof detail),
                    dev->revision_before_update, dev->new_version);
            return -1;
        }
        // Copies all 256 bytes, so dev->inquiry must hold at least that many.
        std::memcpy(dev->inquiry, inquiry, sizeof inquiry);
        dev->inquiry_length = n;
    }
    copy_bounded(dev->current_revision, inquiry_revision(dev->inquiry), sizeof dev->current_revision);
    return 0;
}

namespace {

// *target is set as soon as it is opened, so the caller can close it even when a later step fails.
int update_device(tapedev* dev, tapedev** target)
{
    devsection* section = dev->section;
    prof_section(section->name);
    log_printf("[%s]\n", section->name);
    const updatealg* row = update_section_algorithm(section);
    if (row == nullptr)
        return -1;
    const update_flags flags = update_flags_read();
    *target = update_download_device(dev, flags);
    if (*target == nullptr)
        return -1;
    char image[PATH_SIZE];
    if (find_image(section, image) < 0 || tapedev_open(0, dev) != 0)
        return -1;
    status_line(MSG_CHECKING_FIRMWARE);
    const long size = download(*target, DNL_SIZE, row, image, 0, 0, -1);
    status_clear();
    if (size < 0)
        return -1;
    log_printf(" Image size: %ld\n", size);
    if (waitstable(dev) < 0)
        return -1;
    update_settings settings;
    update_settings_read(row, &settings);
    update_prepare(dev, 0, settings.prepare);
    // The old revision is kept for the messages that follow a failed compare.
    copy_bounded(dev->revision_before_update, dev->current_revision, sizeof dev->revision_before_update);
    const int downloads = update_download_count(dev, row, "autoupdate_firmware");
    const int minutes = update_minutes(downloads, settings.seconds);
    if (simulate)
        settings.seconds = SIMULATED_SECONDS;
    status_line(MSG_AUTO_UPDATING);
    out_msg(MSG_AUTO_UPDATING_MINUTES, minutes);
    out_newline();
    if (simulate)
        platform::sleep_seconds(1);
    if (update_send(*target, dev, row, image, size, &settings, downloads) < 0)
        return -1;
    // From here on, failures set exit code 1, because the image has already been sent.
    if (update_read_identity(dev, flags, "autoupdate_firmware") < 0) {
        pending_report.exit_code = 1;
        return -1;
    }
    const int compared = autoupdate_compare(dev);
    // autoupdate_compare returns 0 for current and 1 for newer, and any other value means out of
    // date. Only current counts as success.
    dev->fw_state = compared == 0 ? FW_CURRENT : compared == 1 ? FW_NEWER : FW_OUT_OF_DATE;
    if (dev->fw_state != FW_CURRENT) {
        err_msg(MSG_UPDATE_DID_NOT_TAKE, dev->revision_before_update, dev->current_revision, dev->new_version);
        pending_report.exit_code = 1;
        return -1;
    }
    if (dev->flags & TD_PASSTHROUGH)
        scsienum_update_registry(dev);
    status_clear();
    return 0;
}

}  // namespace

// Scans UpdateFlags one character at a time and skips blanks. Z sets lun0. Each c counts a changer
// mark only when enumeration found changers. Any other character is logged and ignored. For
// example, "Z c c" with changers present gives lun0 and changer_marks 2. When prof_value returns
// 0, the flags stay zero.
update_flags update_flags_read()
{
    update_flags flags{};
    char value[PROF_VALUE_SIZE];
    if (prof_value(0, "UpdateFlags", value, sizeof value) == 0)
        return flags;
    log_printf(" UpdateFlags: %s\n", value);
    for (const char* p = value; *p; ++p) {
        if (*p == ' ' || *p == '\t')
            continue;
        if (*p == 'Z')
            flags.lun0 = true;
        else if (*p == 'c') {
            if (enum_state.changers > 0)
                ++flags.changer_marks;
        } else
            log_printf("  '%c': Ignored\n", *p);
    }
    return flags;
}

// The section's UpdatePrepare list is used unless it is absent or one empty item; in that case up
// to MAX_PREPARE_ITEMS of the row's commands are copied. The list always ends in nullptr, and its
// items point into prepare_text. UpdateSeconds at or below 0 means unlimited. A WriteBufferID
// outside 0..255 becomes -1 and is not logged.
void update_settings_read(const updatealg* row, update_settings* settings)
{
    char* items[MAX_PREPARE_ITEMS] = {};
    int n = prof_list(0, "UpdatePrepare", items, MAX_PREPARE_ITEMS, settings->prepare_text,
                      sizeof settings->prepare_text);
    const bool row_default = n == 0 || (n == 1 && items[0][0] == '\0');
    int count = 0;
    if (row_default) {
        for (const char* const* c = row->ua_prepcmds; c && *c && count < MAX_PREPARE_ITEMS; ++c)
            settings->prepare[count++] = *c;
    } else {
        for (int i = 0; i < n; ++i)
            settings->prepare[count++] = items[i];
    }
    settings->prepare[count] = nullptr;
    long seconds = prof_number("UpdateSeconds", row->ua_wrbuf_seconds);
    settings->seconds = seconds <= 0 ? UPDATE_SECONDS_UNLIMITED : static_cast<int>(seconds);
    long bufid = prof_number("WriteBufferID", -1);
    settings->bufid = bufid >= 0 && bufid <= 255 ? static_cast<int>(bufid) : -1;
    if (settings->bufid >= 0)
        log_printf(" WriteBufferID: 0x%02x\n", static_cast<unsigned>(settings->bufid));
}

int update_download_count(const tapedev* dev, const updatealg* row, const char* routine)
{
    if (row->id != ROW_DOUBLE_DOWNLOAD ||
        strncasecmp(reinterpret_cast<const char*>(dev->inquiry + 23), DOUBLE_DOWNLOAD_PRODUCT,
                    std::strlen(DOUBLE_DOWNLOAD_PRODUCT)) != 0)
        return 1;
    log_printf("%s: NOTE: Double download to replace 58413 4200-0 firmware\n", routine);
    return 2;
}

// Rounds the total seconds up to minutes, with a floor of 2. For example, 2 downloads at 100 s
// give (200+59)/60 = 4, and 1 at 30 s gives 1, raised to 2.
int update_minutes(int downloads, int seconds)
{
    const long bounded = seconds == UPDATE_SECONDS_UNLIMITED ? UNLIMITED_DELAY_SECONDS : seconds;
    const long minutes = (downloads * bounded + 59) / 60;
    return minutes < 2 ? 2 : static_cast<int>(minutes);
}

// Writes go to target while test unit ready polls dev. The first failed write stops the loop.
int update_send(tapedev* target, tapedev* dev, const updatealg* row, const char* path, long size,
                const update_settings* settings, int downloads)
{
    for (int i = 0; i < downloads; ++i) {
        if (download_write(target, row, path, size, settings->seconds, settings->bufid) < 0)
            return -1;
        for (int n = 0; n < TEST_UNIT_READY_AFTER_DOWNLOAD; ++n)
            tp_test_unit_ready(dev);
    }
    return 0;
}

// Closing target only when it differs from dev keeps dev from being closed twice.
int autoupdate_firmware(tapedev* dev)
{
    tapedev* target = nullptr;
    int result = update_device(dev, &target);
    if (target != nullptr && target != dev)
        tapedev_close(target);
    tapedev_close(dev);
    update_release_interrupts("autoupdate_firmware");
    return result;
}
