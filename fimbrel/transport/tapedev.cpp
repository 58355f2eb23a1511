/*
 * Manages the device record. It creates and copies records, opens devices, keeps an unreachable
 * device's error to report later, builds label and identity strings from INQUIRY data, parses VPD
 * pages and writes records back to the registry. A copy from tapedev_dup is one allocation holding
 * the record and both of its strings, so tapedev_free releases it with one free. tapedev_open
 * re-inquires each device and rejects it when the vendor or product bytes differ from those
 * stored. tapedev_save_inaccessible keeps the error detail of the moment, and
 * tapedev_report_inaccessible replays it into last_error before reporting. enum_reset empties the
 * device list and is registered with the transport layer of state resets.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/state_reset.h"
#include "base/tool_state.h"
#include "console/screen.h"
#include "console/textutil.h"
#include "report/messages.h"
#include "report/msg.h"
#include "report/msg_cache.h"
#include "report/report.h"
#include "transport/tapedev.h"
#include "transport/transport.h"

// The process-wide device list and its counters. enum_reset frees and zeroes them.
enum_state_record enum_state;

namespace {

// Address label formats: adapter/target/LUN (ASPI) and port:bus/target.LUN.
enum : std::size_t { LABEL_ASPI, LABEL_PASSTHROUGH, LABEL_FORMAT_COUNT };
// Each format kept in the cache is at most this many characters.
constexpr std::size_t LABEL_FORMAT_LIMIT = 63;

// The catalog formats fall back to built-in ones when a message is missing. The ASPI format takes
// three numbers and the pass-through format takes four.
void load_label_formats(msg_text_cache& cache)
{
    const char* aspi = msg_find(MSG_LABEL_ASPI);
    cache.keep(LABEL_ASPI, aspi ? aspi : "HA:%d/%d.%d", LABEL_FORMAT_LIMIT);
    const char* pt = msg_find(MSG_LABEL_PASSTHROUGH);
    cache.keep(LABEL_PASSTHROUGH, pt ? pt : "Scsi:%d:%d/%d.%d", LABEL_FORMAT_LIMIT);
}
// Loaded by load_label_formats. enum_reset clears the cache so the next label reads the catalog
// again.
msg_text_cache label_formats(LABEL_FORMAT_COUNT, load_label_formats);

// Control bytes and bytes above 0x7E become spaces, so INQUIRY text prints on one line.
char printable(unsigned char c) { return (c < 0x20 || c > 0x7E) ? ' ' : static_cast<char>(c); }

// The code kept with a detail kind.
unsigned detail_code(unsigned kind)
{
    switch (kind) {
    case EK_OSERROR:
        return GetLastError();
    case EK_PROGRAM:
        return static_cast<unsigned>(last_error.program_error);
    case EK_DRIVER:
        return last_error.srb_status;
    case EK_HOST:
        return last_error.ha_status;
    case EK_SCSI:
        return last_error.scsi_status;
    default:
        return 0;
    }
}

// The reverse of detail_code, for the kind saved with the device. For SCSI it also puts the saved
// sense back. This lets err_detail(EK_LAST) describe the failure from when the device was marked,
// not a later one.
void restore_detail(const tapedev* dev)
{
    last_error.kind = dev->saved_kind;
    switch (dev->saved_kind) {
    case EK_OSERROR:
        SetLastError(dev->saved_code);
        break;
    case EK_PROGRAM:
        last_error.program_error = static_cast<int>(dev->saved_code);
        break;
    case EK_DRIVER:
        last_error.srb_status = dev->saved_code;
        break;
    case EK_HOST:
        last_error.ha_status = dev->saved_code;
        break;
    case EK_SCSI:
        last_error.scsi_status = dev->saved_code;
        std::memcpy(last_error.sense, dev->saved_sense, SENSE_BYTES);
        break;
    default:
        break;
    }
}

}  // namespace

void enum_reset()
{
    // Each node is unlinked before it is freed, so the list head never points at freed memory.
    while (tapedev* dev = enum_state.list) {
        enum_state.list = dev->next;
        tapedev_free(dev);
    }
    // The counters are cleared only after the list has been freed.
    enum_state = enum_state_record{};
    label_formats.reset();
}

void tapedev_init(tapedev* dev)
{
    // Zero-filling is not enough for the handle and the transfer limit. Zero is not
    // INVALID_HANDLE_VALUE, and TD_NO_MAX_TRANSFER marks "no limit".
    std::memset(dev, 0, sizeof *dev);
    dev->handle = INVALID_HANDLE_VALUE;
    dev->max_transfer = TD_NO_MAX_TRANSFER;
}

tapedev* tapedev_dup(const tapedev* dev)
{
    const char* label = dev->label ? dev->label : "";
    const char* path = dev->path ? dev->path : "";
    std::size_t label_size = std::strlen(label) + 1;
    std::size_t path_size = std::strlen(path) + 1;
    // One block holds the record, then the label, then the path. For example, label "HA:0/3.0" (9
    // bytes with its NUL) and an empty path (1 byte) need sizeof(tapedev) + 10.
    auto* block = static_cast<char*>(checked_alloc(sizeof(tapedev) + label_size + path_size, "tapedev_dup"));
    auto* copy = reinterpret_cast<tapedev*>(block);
    std::memcpy(copy, dev, sizeof *copy);
    // The copy joins no list and gets no open handle. Other pointers, such as section and
    // algorithm, still point at the same objects as the original's.
    copy->next = nullptr;
    copy->handle = INVALID_HANDLE_VALUE;
    copy->label = block + sizeof(tapedev);
    std::memcpy(copy->label, label, label_size);
    // The path starts right after the label's terminating NUL.
    copy->path = copy->label + label_size;
    std::memcpy(copy->path, path, path_size);
    return copy;
}

// A single free matches tapedev_dup's single allocation, which also holds the label and the path.
void tapedev_free(tapedev* dev)
{
    std::free(dev);
}

const char* tapedev_label(const tapedev* dev, char* buffer, std::size_t size)
{
    // A caller that passes no buffer gets this shared 64-byte one, which the next such call
    // overwrites.
    static char shared[64];
    if (buffer == nullptr) {
        buffer = shared;
        size = sizeof shared;
    }
    // The ASPI label holds port, target and LUN. The pass-through label adds the bus after the
    // port.
    if (dev->flags & TD_ASPI)
        std::snprintf(buffer, size, label_formats.text(LABEL_ASPI), dev->port, dev->target, dev->lun);
    else
        std::snprintf(buffer, size, label_formats.text(LABEL_PASSTHROUGH), dev->port, dev->bus, dev->target, dev->lun);
    return buffer;
}

const char* tapedev_identity(const tapedev* dev)
{
    // Vendor (bytes 8–15), product (16–31) and revision (32–35) of the INQUIRY data, with a space
    // before the product and before the revision: 28 characters + 2 spaces + NUL = 31. The static
    // buffer is shared by every call.
    static char identity[31];
    int pos = 0;
    for (int i = 8; i < 36; ++i) {
        if (i == 16 || i == 32)
            identity[pos++] = ' ';
        identity[pos++] = printable(dev->inquiry[i]);
    }
    identity[pos] = '\0';
    return identity;
}

// The four revision bytes are copied raw into a static buffer that every call overwrites.
const char* inquiry_revision(const unsigned char* inquiry)
{
    static char revision[5];
    std::memcpy(revision, inquiry + 32, 4);
    revision[4] = '\0';
    return revision;
}

char* vpd_serial(const unsigned char* page, int length, char* out, std::size_t size)
{
    out[0] = '\0';
    if (length <= 4)
        return out;
    // The field may be right-aligned: blanks are taken off both ends before the
    // 16 characters the device record keeps are counted.
    constexpr std::size_t KEPT = 16;
    const unsigned char* field = page + 4;
    // The field is bounded both by the page's length byte and by the bytes actually read. For
    // example, page[3] = 10 with length = 8 gives n = 4.
    int n = std::min(static_cast<int>(page[3]), length - 4);
    // Leading blanks and NULs are skipped first. At most 16 and at most size − 1 characters are
    // then copied, and trim's result is moved back to the start of out.
    while (n > 0 && (*field == ' ' || *field == '\0')) {
        ++field;
        --n;
    }
    std::size_t kept = std::min({static_cast<std::size_t>(n), KEPT, size - 1});
    for (std::size_t i = 0; i < kept; ++i)
        out[i] = printable(field[i]);
    out[kept] = '\0';
    char* start = trim(out);
    if (start != out)
        std::memmove(out, start, std::strlen(start) + 1);
    return out;
}

char* vpd_oem_code(const unsigned char* page, int length, char* out, std::size_t size)
{
    out[0] = '\0';
    if (length < 4)
        return out;
    int page_length = page[3];
    // The offset depends on the page length byte: below 19 it is 18, below 92 it is 20, otherwise
    // it is 36. For example, page[3] = 50 reads from byte 20. Up to three characters are copied,
    // stopping at the first one that is not alphanumeric or at the end of the bytes read.
    int start = page_length < 19 ? 18 : page_length < 92 ? 20 : 36;
    std::size_t n = 0;
    for (int i = start; i < start + 3 && i < length && n + 1 < size; ++i) {
        unsigned char c = page[i];
        bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum)
            break;
        out[n++] = static_cast<char>(c);
    }
    out[n] = '\0';
    return out;
}

void tapedev_save_inaccessible(tapedev* dev, int reason)
{
    // The OS error is taken before log_printf and the other calls can change it. It is set again
    // on return.
    const DWORD os_error = GetLastError();
    // An open that failed because the device was shared or busy is recorded as "in use" instead.
    if (reason == INACC_OPEN_FAILED && (os_error == ERROR_SHARING_VIOLATION || os_error == ERROR_BUSY))
        reason = INACC_IN_USE;
    log_printf("%s: Inaccessible %d\n", "tapedev_save_inaccessible", reason);
    dev->inaccessible = reason;
    // Reasons 1 to 3 keep the OS error code. A failed command keeps last_error's kind and the code
    // that goes with it. Other reasons keep no detail.
    if (reason >= 1 && reason <= 3) {
        dev->saved_kind = EK_OSERROR;
        dev->saved_code = os_error;
    } else if (reason == INACC_COMMAND_FAILED) {
        dev->saved_kind = last_error.kind & EK_MASK;
        // The OS error is put back first, so detail_code reads the captured code when the kind is
        // EK_OSERROR.
        SetLastError(os_error);
        dev->saved_code = detail_code(dev->saved_kind);
        if (dev->saved_kind == EK_SCSI)
            std::memcpy(dev->saved_sense, last_error.sense, SENSE_BYTES);
    }
    SetLastError(os_error);
}

void tapedev_report_inaccessible(tapedev* dev)
{
    // A device whose name is unknown has no saved detail to replay.
    if (dev->inaccessible == INACC_NAME_UNKNOWN) {
        err_msg(MSG_NO_DEVICE_NAME);
        return;
    }
    restore_detail(dev);
    err_msg(dev->inaccessible == INACC_COMMAND_FAILED ? MSG_DEVICE_NOT_RESPONDING : MSG_DEVICE_OPEN_FAILED, dev->path, err_detail(EK_LAST));
}

int tapedev_open(unsigned options, tapedev* dev)
{
    // In simulation nothing is opened, and the record is left as it is.
    if (simulate)
        return 0;
    // Bit 0 of options skips the inaccessible check and tries the device anyway.
    if (!(options & 1) && dev->inaccessible) {
        tapedev_report_inaccessible(dev);
        return -1;
    }
    if (dev->flags & TD_PASSTHROUGH) {
        // An existing handle is reused and the device is not re-inquired.
        if (dev->handle != INVALID_HANDLE_VALUE)
            return 0;
        // A claimed device is opened with no sharing, so no other open can succeed while the
        // handle stays open.
        DWORD share = (dev->flags & TD_CLAIMED) ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
        dev->handle = CreateFileA(dev->path, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
        if (dev->handle == INVALID_HANDLE_VALUE) {
            last_error.kind = EK_OSERROR;
            err_msg(MSG_DEVICE_OPEN_FAILED, dev->path, err_detail(EK_OSERROR));
            tapedev_close(dev);
            return -1;
        }
    }
    // Every device, ASPI ones included, is re-inquired. Only bytes 8–31 (vendor and product) are
    // compared with the stored INQUIRY data. The revision bytes are not compared.
    unsigned char inquiry[256];
    if (tp_inquiry(dev, 0, inquiry, 255) < 0) {
        err_msg(MSG_INQUIRY_FAILED, err_detail(EK_LAST));
        tapedev_close(dev);
        return -1;
    }
    for (int i = 0; i < 24; ++i) {
        if (inquiry[8 + i] != dev->inquiry[8 + i]) {
            log_printf("%s: vendprod[%d] 0x%02x: Expected 0x%02x: Re-inquire mismatch\n", "tapedev_open", i,
                       inquiry[8 + i], dev->inquiry[8 + i]);
            err_msg(MSG_DEVICE_CHANGED, reinterpret_cast<const char*>(inquiry + 8),
                    reinterpret_cast<const char*>(dev->inquiry + 8));
            tapedev_close(dev);
            return -1;
        }
    }
    return 0;
}

// Returns the first record in list order with all four address parts equal, or nullptr.
tapedev* tapedev_find(int port, int bus, int target, int lun)
{
    for (tapedev* dev = enum_state.list; dev; dev = dev->next)
        if (dev->port == port && dev->bus == bus && dev->target == target && dev->lun == lun)
            return dev;
    return nullptr;
}

// Writes the device's identifier string and, when the value already exists, its INQUIRY data into
// its unit key under the SCSI device map.
int scsienum_update_registry(const tapedev* dev)
{
    if (simulate)
        return 0;
    char key_name[128];
    int n = std::snprintf(key_name, sizeof key_name, "Scsi Port %d\\Scsi Bus %d\\Target Id %d\\Logical Unit Id %d",
                          dev->port, dev->bus, dev->target, dev->lun);
    // A key name that does not fit is a failure, not a truncated name.
    if (n < 0 || n >= static_cast<int>(sizeof key_name))
        return -1;
    // The key kept open by hook_passthrough is used when there is one. Otherwise a key is opened
    // for this call and closed once the unit key is open.
    HKEY map = transport_state.scsi_key;
    HKEY opened_map = nullptr;
    if (map == nullptr) {
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\Scsi", 0, KEY_READ, &opened_map) != ERROR_SUCCESS)
            return -1;
        map = opened_map;
    }
    HKEY unit = nullptr;
    LSTATUS status = RegOpenKeyExA(map, key_name, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &unit);
    if (opened_map)
        RegCloseKey(opened_map);
    if (status != ERROR_SUCCESS)
        return -1;
    int result = 0;
    BYTE identifier[29];
    // Identifier = INQUIRY bytes 8–35 (vendor, product, revision) plus a NUL, 29 bytes.
    std::memcpy(identifier, dev->inquiry + 8, 28);
    identifier[28] = 0;
    if (RegSetValueExA(unit, "Identifier", 0, REG_SZ, identifier, sizeof identifier) != ERROR_SUCCESS)
        result = -1;
    DWORD type = 0, size = 0;
    // The written length is the existing size when that is at most 36, otherwise inquiry_length,
    // and is always clamped to 36 … sizeof inquiry. For example, an existing 96-byte value with
    // inquiry_length 60 writes 60 bytes, and an existing 20-byte value writes 36.
    if (result == 0 && RegQueryValueExA(unit, "InquiryData", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        DWORD length = size;
        if (size > 36)
            length = static_cast<DWORD>(dev->inquiry_length);
        if (length < 36)
            length = 36;
        if (length > sizeof dev->inquiry)
            length = sizeof dev->inquiry;
        if (RegSetValueExA(unit, "InquiryData", 0, REG_BINARY, dev->inquiry, length) != ERROR_SUCCESS)
            result = -1;
    }
    RegCloseKey(unit);
    return result;
}

// Sleeps only outside simulation, but always shows a progress step: the spinner on screen, a dot
// in line mode.
void delay_with_progress(unsigned seconds)
{
    if (!simulate)
        sleep_seconds(seconds);
    if (screen.screen_mode)
        spinner_step();
    else
        out_printf(".");
}

namespace {
// Makes enum_reset run with the other resets of the transport layer.
const state_reset_registration enum_reset_registration(state_layer::transport, enum_reset);
}
