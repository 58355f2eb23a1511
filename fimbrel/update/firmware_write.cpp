// The write mode of the download: the image cut into WRITE BUFFER commands
// as the update algorithm says, the final command that commits the
// firmware, and the delay while the device restarts.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/state_reset.h"
#include "base/tool_state.h"
#include "console/textutil.h"
#include "download/download.h"
#include "download/image.h"
#include "download/interrupt_hold.h"
#include "platform/clock.h"
#include "profile/pattern.h"
#include "report/messages.h"
#include "report/report.h"
#include "report/scsi_outcome.h"
#include "transport/tapedev.h"
#include "transport/transport.h"
#include "update/progress.h"
#include "update/update.h"

update_state_record update_state;

void update_reset() { update_state = update_state_record{}; }

namespace {

// Products whose firmware takes 48 zero bytes in front of the image.
// Split so that no "??!" trigraph appears.
constexpr const char* PREPEND48_PRODUCTS = "IBM??????????" "?!D*";
constexpr long PREPEND48_SIZE = 48;
// File names that ask the drives of rows 5-8 for control byte 0x80 on the final command.
constexpr const char* CONTROL80_FILES_PREPEND48 = "*{-0,[0-9]00}.*";
constexpr const char* CONTROL80_FILES = "*[-0-9]47.*";
constexpr unsigned MODE_CONTROL80 = 0x100;
// A final command that fails after this long has usually reset the device
// with the new firmware, which the adapter reports as an error.
constexpr int FINAL_FAILURE_GRACE_SECONDS = 10;
constexpr DWORD OS_ERROR_IO_DEVICE = 1117;
// Older library firmware on ASPI fails transfers with this host status
// although it takes them.
constexpr unsigned HASTAT_LIBRARY_QUIRK = 0x12;
constexpr int ROW_HP_LIBRARY = 15;
constexpr const char* LIBRARY_QUIRK_LAST_REVISION = "126I";
constexpr unsigned char ASC_INVALID_PARAMETER = 0x26;

struct write_job {
    tapedev* dev;
    const updatealg* row;
    const char* path;
    long size;
    int seconds;              // command time-out less 10, bounded
    int delay_seconds;        // least final delay, bounded
    unsigned flags;
    unsigned long initial;    // buffer id and offset
    long header;              // zero bytes that lead the buffer
    long room;                // buffer size
    unsigned char* buffer;
    image_reader image;
    long position;            // bytes sent, P
    int transfers;            // of the image, for the ignored-failure line
};

unsigned long initial_address(const updatealg* row, int bufid)
{
    unsigned long id = (bufid >= 0 && bufid <= 255) ? static_cast<unsigned long>(bufid) : row->ua_wrbuf_bufid;
    return ((id & 0xFFUL) << 24) | (row->ua_wrbuf_offset & 0xFFFFFFUL);
}

unsigned long address_at(const write_job* job, long position)
{
    const unsigned long p = static_cast<unsigned long>(position);
    if (job->flags & UA_FIXEDOFFSET)
        return job->initial;
    if (job->flags & UA_SEGOFS)
        return (job->initial + ((p >> 4) << 16) + (p & 0xF)) & 0xFFFFFFFFUL;
    return (job->initial + p) & 0xFFFFFFFFUL;
}

bool prepend48_applies(const tapedev* dev)
{
    char text[sizeof dev->inquiry - 15];
    std::size_t n = 0;
    for (; n + 16 < sizeof dev->inquiry && dev->inquiry[16 + n] != 0; ++n)
        text[n] = static_cast<char>(dev->inquiry[16 + n]);
    text[n] = '\0';
    return pmatch(PREPEND48_PRODUCTS, text) > 0;
}

unsigned timeout_of(const write_job* job)
{
    return static_cast<unsigned>(job->seconds) + 10;
}

int write_buffer(write_job* job, unsigned mode, unsigned long address, const unsigned char* data, long length)
{
    interrupt_hold_begin();
    return tp_write_firmware(job->dev, mode, address, data, length, timeout_of(job));
}

long transfer_failed(const write_job* job, unsigned mode, unsigned long address, long length)
{
    const scsi_outcome outcome = last_scsi_outcome();
    const bool rejected = outcome.category == scsi_category::check_condition && outcome.asc == ASC_INVALID_PARAMETER;
    char detail[DETAIL_SIZE];
    err_detail(EK_LAST, detail, sizeof detail);
    err_msg(rejected ? MSG_FIRMWARE_REJECTED : MSG_TRANSFER_FAILED, job->path, job->position, mode, address, length,
            detail);
    if (update_state.autoupdate_running)
        pending_report.exit_code = 1;
    return -1;
}

bool library_quirk(const write_job* job)
{
    return (job->dev->flags & TD_ASPI) && (last_error.kind & EK_MASK) == EK_HOST &&
           last_error.ha_status == HASTAT_LIBRARY_QUIRK && job->row->id == ROW_HP_LIBRARY &&
           strncasecmp(job->dev->current_revision, LIBRARY_QUIRK_LAST_REVISION, 4) <= 0;
}

// One transfer before the last; 0, or -1 with the error pending.
int send_part(write_job* job, long length)
{
    const unsigned mode = job->row->ua_wrbuf_mode_multi;
    const unsigned long address = address_at(job, job->position);
    if (write_buffer(job, mode, address, job->buffer, length) != 0) {
        if (!library_quirk(job))
            return static_cast<int>(transfer_failed(job, mode, address, length));
        long number = job->position / job->room + 1;
        err_report(RF_LOG_ONLY | EK_LAST,
                   "IGNORED: %s: Image offset 0x%lx: (%ld%s transfer of %d) WriteBuffer(mode=%u, adrs=0x%08lx, "
                   "length=%ld) error",
                   "download", job->position, number, ordinal_suffix(number), job->transfers, mode, address, length);
    }
    job->position += length;
    progress_bytes(job->position, job->size + job->header);
    return 0;
}

unsigned final_mode(const write_job* job)
{
    unsigned mode = job->row->ua_wrbuf_mode_final;
    if (job->row->id < 5 || job->row->id > 8)
        return mode;
    const char* name = base_name(job->path);
    const char* files = (job->flags & UA_PREPEND48) ? CONTROL80_FILES_PREPEND48 : CONTROL80_FILES;
    return pmatch_file(files, name) > 0 ? mode | MODE_CONTROL80 : mode;
}

// A final command that failed late: the device restarting with its new
// firmware, as the adapter sees it.
bool late_failure_ignored(const write_job* job, int elapsed)
{
    if (elapsed < FINAL_FAILURE_GRACE_SECONDS)
        return false;
    char text[DETAIL_SIZE];
    const unsigned kind = last_error.kind & EK_MASK;
    if ((job->dev->flags & TD_PASSTHROUGH) && kind == EK_OSERROR && GetLastError() == OS_ERROR_IO_DEVICE) {
        log_printf("%s: OSERROR %u: %s: Ignored\n", "download", static_cast<unsigned>(OS_ERROR_IO_DEVICE),
                   os_error_text(OS_ERROR_IO_DEVICE, text, sizeof text));
        return true;
    }
    if ((job->dev->flags & TD_ASPI) && kind == EK_HOST) {
        log_printf("%s: HASTAT %02x: %s: Ignored\n", "download", last_error.ha_status,
                   err_detail(EK_HOST, text, sizeof text));
        return true;
    }
    return false;
}

int elapsed_since(std::uint64_t start_ms)
{
    return static_cast<int>((platform::clock().nowMs() - start_ms) / 1000);
}

// Waits while the device takes the firmware, a step of 2 seconds at a time.
void final_delay(int elapsed, int delay_end)
{
    const int first = elapsed;
    while (elapsed < delay_end) {
        for (int half = 0; half < 2; ++half) {
            if (!simulate)
                platform::sleep_seconds(1);
            progress_seconds(elapsed - first + half + 1, delay_end - first);
        }
        elapsed += 2;
    }
    log_printf("\n%s: %d seconds elapsed: Delay done\n", "download", elapsed);
}

long send_final(write_job* job, long length)
{
    const std::uint64_t start = platform::clock().nowMs();
    const unsigned mode = final_mode(job);
    const unsigned long address =
        (job->flags & (UA_FIXEDOFFSET | UA_RESETOFFSET)) ? job->initial : address_at(job, job->position);
    const int rc = write_buffer(job, mode, address, job->buffer, length);
    int elapsed = elapsed_since(start);
    const int delay_end = elapsed + 3 > job->delay_seconds ? elapsed + 3 : job->delay_seconds;
    if (rc != 0 && !late_failure_ignored(job, elapsed))
        return transfer_failed(job, mode, address, length);
    job->position += length;
    progress_bytes(job->size + job->header, job->size + job->header);
    log_printf("\n%s: %d seconds elapsed: Final tp_write_firmware(): Success:\n  %ld (0x%lx) bytes downloaded: "
               "Begin final delay\n",
               "download", elapsed, job->position, static_cast<unsigned long>(job->position));
    final_delay(elapsed, delay_end);
    return job->image.bytes_read;
}

long send_image(write_job* job)
{
    if (job->flags & UA_PREPEND48) {
        log_printf("Prepending 48-byte header\n");
        if (!(job->flags & UA_ONEWRITE)) {
            const unsigned mode = job->row->ua_wrbuf_mode_multi;
            if (write_buffer(job, mode, job->initial, job->buffer, PREPEND48_SIZE) != 0)
                return transfer_failed(job, mode, job->initial, PREPEND48_SIZE);
            job->position = PREPEND48_SIZE;
        }
    }
    for (;;) {
        long n = image_fill(&job->image, job->buffer + job->header, std::size_t(job->room - job->header), job->size);
        if (n < 0)
            return -1;
        const bool all_read = job->image.bytes_read >= job->size;
        if (!all_read && n < job->room - job->header) {
            log_printf("%s: DNLCMD_WRITE: dnlsize=%ld: dnl_readcount=%ld: Unexpected size mismatch\n", "download",
                       job->size, job->image.bytes_read);
            err_msg(MSG_IMAGE_FIXED_SIZE, job->path, job->image.bytes_read, job->size);
            return -1;
        }
        if (job->flags & UA_ONEWRITE)
            return send_final(job, job->header + n);
        if (all_read && !(job->flags & UA_EOFIRMWARE))
            return send_final(job, n);
        if (n > 0 && send_part(job, n) < 0)
            return -1;
        if (all_read)
            return send_final(job, 0);
        std::memset(job->buffer, 0, std::size_t(job->room));
    }
}

const char* signal_text(int number)
{
    switch (number) {
    case SIGINT:
        return "Interrupt (SIGINT)";
    case SIGTERM:
        return "Termination request (SIGTERM)";
#ifdef SIGQUIT
    case SIGQUIT:
        return "Quit (SIGQUIT)";
#endif
#ifdef SIGBREAK
    case SIGBREAK:
        return "Break (SIGBREAK)";
#endif
    default:
        return "Hang-up (SIGHUP)";
    }
}

}  // namespace

long download_write(tapedev* device, const updatealg* row, const char* path, long size, int seconds, int bufid)
{
    write_job job{};
    job.dev = device;
    job.row = row;
    job.path = path;
    job.size = size;
    job.seconds = seconds == UPDATE_SECONDS_UNLIMITED ? UNLIMITED_COMMAND_SECONDS : seconds;
    job.delay_seconds = seconds == UPDATE_SECONDS_UNLIMITED ? UNLIMITED_DELAY_SECONDS : seconds;
    job.flags = row->flags;
    if (!extension_is(path, ".hex"))
        job.flags &= ~UA_HEX;
    if (!prepend48_applies(device))
        job.flags &= ~UA_PREPEND48;
    job.initial = initial_address(row, bufid);
    job.room = row->ua_wrbuf_size != 0 ? row->ua_wrbuf_size : 4096;
    job.transfers = int((size + job.room - 1) / job.room);
    if (job.flags & UA_ONEWRITE) {
        job.header = (job.flags & UA_PREPEND48) ? PREPEND48_SIZE : 0;
        job.room = size + job.header;
    }
    if (image_open(&job.image, row, path) < 0)
        return -1;
    job.buffer = static_cast<unsigned char*>(std::calloc(1, std::size_t(job.room > 0 ? job.room : 1)));
    long result = -1;
    if (job.buffer == nullptr) {
        err_msg(MSG_IMAGE_NO_MEMORY, job.room / 1024);
    } else {
        progress_begin();
        result = send_image(&job);
        progress_end();
    }
    std::free(job.buffer);
    image_close(&job.image);
    return result;
}

void update_release_interrupts(const char* routine)
{
    const int held = interrupt_hold_end();
    if (held == 0)
        return;
    log_printf("%s: signal %d held until the update had ended\n", routine, held);
    if (pending_report.not_shown)
        err_flush(0);
    err_msg(MSG_INTERRUPT_HELD, signal_text(held));
    tool_exit(EXIT_QUIT);
}

namespace {
const state_reset_registration update_reset_registration(state_layer::update, update_reset);
}
