/*
 * Runs the scan, list, status and inquiry commands. Each one enumerates devices into
 * enum_state.list and walks that list, printing catalog-formatted lines. When --json is requested
 * it mirrors the same facts into the JSON document. status adds each device's firmware state to
 * fw_state_counters, which autoupdate also fills. A registered main-layer reset zeroes the
 * counters.
 */
#include "main/device_commands.h"

#include <cstdio>
#include <cstring>

#include "base/state_reset.h"
#include "base/tool_state.h"
#include "console/textutil.h"
#include "download/updatealg.h"
#include "enumerate/enumerate.h"
#include "enumerate/fwstate.h"
#include "main/json_output.h"
#include "report/messages.h"
#include "report/msg.h"
#include "report/report.h"
#include "transport/tapedev.h"
#include "transport/transport.h"

// Indexed by FW_* state value and shared with the automatic update's count_states.
int fw_state_counters[FW_STATE_COUNT];

void fw_state_counters_reset()
{
    for (int& count : fw_state_counters)
        count = 0;
}

namespace {

// Line formats longer than this are cut by copy_bounded.
constexpr std::size_t FORMAT_SIZE = 64;

// A line format from the catalog; a missing message ends the program.
void fetch_format(unsigned long number, char* format)
{
    copy_bounded(format, msg_get(number), FORMAT_SIZE);
}

const char* type_name_of(const tapedev* dev)
{
    // The low five bits of INQUIRY byte 0 are the peripheral device type.
    return device_type_name(dev->inquiry[0] & 0x1F);
}

// Update algorithms whose devices carry an OEM code in VPD page 0xC0.
bool has_oem_page(const updatealg* row)
{
    // A device with no algorithm has no such page.
    return row != nullptr && ((row->id >= 4 && row->id <= 9) || row->id == 11);
}

// Prints 16 bytes per line with a hex offset, and the last line takes what is left. For example,
// 36 bytes give lines at 0, 0x10 and 0x20, the last with 4 bytes.
void hex_dump(const unsigned char* data, int length)
{
    char line[160];
    for (int offset = 0; offset < length; offset += 16) {
        int n = length - offset < 16 ? length - offset : 16;
        hex_dump_line(HEXDUMP_GROUP4 | HEXDUMP_CHARS, data + offset, static_cast<std::size_t>(n), line, sizeof line);
        out_printf("%4x: %s\n", offset, line);
    }
}

void list_device(const char* format, tapedev* dev)
{
    // Counts the notes printed under the device line; any note adds a blank line after them.
    int extra_lines = 0;
    // Filled as the lines are printed; only a run with --json reads it.
    nlohmann::ordered_json entry = json_requested() ? json_device(dev) : nlohmann::ordered_json::object();
    entry["in_profile"] = !(dev->fw_state == FW_NONE || dev->fw_state == FW_UNRECOGNIZED);
    entry["opened"] = false;
    entry["oem_code"] = nullptr;
    out_printf(format, dev->number, tapedev_label(dev), tapedev_identity(dev), type_name_of(dev), dev->serial);
    // Devices with no profile section are neither opened nor probed.
    if (dev->fw_state == FW_NONE || dev->fw_state == FW_UNRECOGNIZED) {
        out_msg(MSG_LIST_NOT_IN_PROFILE);
        ++extra_lines;
    } else if (tapedev_open(0, dev) != 0) {
        out_msg(MSG_LIST_CANNOT_OPEN);
        err_flush(EF_INDENT);
        ++extra_lines;
    } else {
        entry["opened"] = true;
        if (has_oem_page(dev->algorithm)) {
            unsigned char page[256];
            // Asks for up to 255 bytes of page 0xC0. Only a reply longer than 20 bytes is decoded
            // into the OEM code.
            int n = tp_inquiry(dev, 0xC0, page, 255);
            if (n > 20) {
                char oem[4];
                out_msg(MSG_LIST_OEM_CODE, vpd_oem_code(page, n, oem, sizeof oem));
                entry["oem_code"] = oem;
                ++extra_lines;
            }
        }
        tapedev_close(dev);
    }
    // The needs-DOS note depends only on the algorithm, whether or not the device opened.
    entry["needs_dos"] = needs_dos(dev->algorithm) != 0;
    if (needs_dos(dev->algorithm)) {
        out_msg(MSG_LIST_NEEDS_DOS);
        ++extra_lines;
    }
    if (extra_lines)
        out_newline();
    if (json_requested())
        json_add_device(std::move(entry));
}

// Only states below 10 are counted. With sim_cycle_states each device is instead given the next of
// states 1 to 9, which is also written back to the device, wrapping after 9. For example, the
// tenth device gets 1 again.
void status_device(const char* format, tapedev* dev, int* cycle)
{
    int state = dev->fw_state;
    if (state < 10) {
        if (sim_cycle_states) {
            state = *cycle;
            *cycle = *cycle >= 9 ? 1 : *cycle + 1;
            dev->fw_state = state;
        }
        ++fw_state_counters[state];
    }
    const char* vendor = reinterpret_cast<const char*>(dev->inquiry + 8);
    const char* product = reinterpret_cast<const char*>(dev->inquiry + 16);
    out_printf(format, dev->number, tapedev_label(dev), vendor, product, dev->current_revision, dev->new_version,
               fw_state_name(state));
    // The machine-readable line follows the human one and carries the same state number.
    if (tool_options.machine_readable)
        out_printf("##Device=%s,%s,%-24.24s,%-4.4s,%s,%s,%d,%s\n", tapedev_label(dev), type_name_of(dev), vendor,
                   reinterpret_cast<const char*>(dev->inquiry + 32), dev->current_revision, dev->new_version, state,
                   fw_state_name(state));
    // The device is opened only to check access, and any error is printed indented under its line.
    const bool opened = tapedev_open(0, dev) == 0;
    if (!opened) {
        out_msg(MSG_LIST_CANNOT_OPEN);
        err_flush(EF_INDENT);
    } else {
        tapedev_close(dev);
    }
    if (json_requested()) {
        nlohmann::ordered_json entry = json_device(dev);
        // The state as counted: a device past the known states keeps its own number.
        entry["state"] = state;
        entry["state_key"] = fw_state_key(state);
        entry["state_name"] = fw_state_name(state);
        entry["opened"] = opened;
        json_add_device(std::move(entry));
    }
}

// State 0 is left out of the counter lines.
void state_counter_lines()
{
    for (int state = 1; state <= 9; ++state)
        out_printf("##FwState%s=%d\n", fw_state_key(state), fw_state_counters[state]);
}

// The counters of states 1 to 9 under the names of the "##FwState" lines.
void state_counters_json()
{
    if (!json_requested())
        return;
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    for (int state = 1; state <= 9; ++state)
        counts[fw_state_key(state)] = fw_state_counters[state];
    json_document()["fw_state_counts"] = counts;
    json_document()["platform"] = nt_platform ? "nt" : "aspi";
}

// The VPD pages the device lists in page 0x00, each dumped once.
void vpd_walk(tapedev* dev, nlohmann::ordered_json* pages_json)
{
    // Page 0 lists the supported pages and is read first. Its list then replaces pages, and the
    // walk carries on from index 1, which skips the listed page 0 itself. For example, a reply
    // listing 00 80 83 goes on to dump 0x80 and 0x83.
    unsigned char pages[256] = {0};
    int page_count = 1;
    unsigned char data[256];
    for (int i = 0; i < page_count; ++i) {
        const unsigned page = pages[i];
        int n = tp_inquiry(dev, page | 0x100, data, 255);
        if (n < 0) {
            err_report(EK_LAST, "tp_inquiry(VPD page 0x%02x)", page);
            err_flush(EF_INDENT);
            return;
        }
        if (page == 0 && i == 0) {
            // The listed count is clipped to the bytes actually returned after the 4-byte header.
            int listed = data[3] < n - 4 ? data[3] : n - 4;
            page_count = listed > 0 ? listed : 1;
            std::memcpy(pages, data + 4, static_cast<std::size_t>(page_count));
            if (listed <= 0)
                pages[0] = 0;
        }
        out_printf("VPD page 0x%02x:\n", page);
        // Dumps the page length plus its 4-byte header, clipped to the bytes returned.
        int length = data[3] + 4 < n ? data[3] + 4 : n;
        hex_dump(data, length);
        pages_json->push_back({{"page", page}, {"data", json_hex(data, length)}});
        // A reply for a different page is still dumped, then the walk for this device stops.
        if (data[1] != page) {
            out_printf("Requested page 0x%02x, got 0x%02x: VPD scan discontinuted for this device\n", page, data[1]);
            return;
        }
    }
}

// What inquiry read from one device: the standard data and the VPD pages
// (both empty when the device could not be opened or read).
void inquire_device(tapedev* dev, nlohmann::ordered_json* entry)
{
    out_newline();
    out_printf("%d %s [%s]\n", dev->number, tapedev_label(dev), tapedev_identity(dev));
    if (tapedev_open(1, dev) != 0) {
        err_flush(EF_INDENT);
        return;
    }
    unsigned char data[256];
    int n = tp_inquiry(dev, 0, data, 255);
    if (n < 0) {
        err_report(EK_LAST, "tp_inquiry");
        err_flush(EF_INDENT);
        tapedev_close(dev);
        return;
    }
    out_printf("Inquiry:\n");
    // INQUIRY byte 4 is the additional length, so the data spans that value plus 5 bytes, capped
    // at the 255 requested.
    int length = data[4] + 5 < 255 ? data[4] + 5 : 255;
    hex_dump(data, length);
    (*entry)["inquiry"] = json_hex(data, length);
    // Devices marked with TD_NO_VPD get no VPD walk, and their vpd_pages stays an empty array.
    if (!(dev->flags & TD_NO_VPD))
        vpd_walk(dev, &(*entry)["vpd_pages"]);
    tapedev_close(dev);
}

void scanned_devices_json()
{
    if (!json_requested())
        return;
    json_document()["devices"] = nlohmann::ordered_json::array();
    for (const tapedev* dev = enum_state.list; dev; dev = dev->next)
        json_add_device(json_device(dev));
}

}  // namespace

int scan_command(int, char**)
{
    // The listing is printed by the walk itself; the document needs the
    // devices it found kept as the status walk keeps them.
    if (scsienumerate(json_requested() ? SE_SCAN | SE_STATUS : SE_SCAN) < 0)
        return EXIT_ERROR;
    scanned_devices_json();
    return EXIT_OK;
}

// The line format is fetched once and used for every device.
int list_command(int, char**)
{
    if (scsienumerate(SE_LIST) < 0)
        return EXIT_ERROR;
    if (json_requested())
        json_document()["devices"] = nlohmann::ordered_json::array();
    out_msg(MSG_LIST_HEADER);
    char format[FORMAT_SIZE];
    fetch_format(MSG_LIST_LINE, format);
    for (tapedev* dev = enum_state.list; dev; dev = dev->next)
        list_device(format, dev);
    if (enum_state.list == nullptr)
        out_msg(MSG_LIST_NO_DEVICES);
    return EXIT_OK;
}

int status_command(int, char**)
{
    if (tool_options.machine_readable)
        out_printf("##Fimbrel_status=1\n");
    out_printf("%s\n%s\n\n", tool_frame.banner, override_strings.banner_line2);
    out_msg(nt_platform ? MSG_STATUS_HEADER_NT : MSG_STATUS_HEADER_ASPI);
    out_msg(MSG_STATUS_COLUMNS);
    if (scsienumerate(SE_STATUS) < 0) {
        // No adapter reached: a front end must not read this as a clean run,
        // so the counters still come and the adapter report ends the run.
        if (tool_options.machine_readable)
            state_counter_lines();
        state_counters_json();
        out_msg(MSG_STATUS_NO_DEVICES);
        return EXIT_ERROR;
    }
    if (json_requested())
        json_document()["devices"] = nlohmann::ordered_json::array();
    char format[FORMAT_SIZE];
    fetch_format(MSG_STATUS_LINE, format);
    int cycle = 1;
    for (tapedev* dev = enum_state.list; dev; dev = dev->next)
        status_device(format, dev, &cycle);
    if (tool_options.machine_readable)
        state_counter_lines();
    state_counters_json();
    if (enum_state.list == nullptr) {
        err_msg(MSG_NO_DEVICES, bus_filter_name(bus_filter));
        out_msg(MSG_STATUS_NO_DEVICES);
    }
    // Returns whatever exit code enumeration and the device checks left pending, including the
    // no-devices error.
    return pending_report.exit_code;
}

int inquiry_command(int, char**)
{
    if (scsienumerate(SE_CHANGERS_LAST) < 0)
        return EXIT_ERROR;
    if (json_requested())
        json_document()["devices"] = nlohmann::ordered_json::array();
    for (tapedev* dev = enum_state.list; dev; dev = dev->next) {
        // The JSON fields start as null and an empty array so a device that cannot be opened or
        // read still reports them.
        nlohmann::ordered_json entry = json_requested() ? json_device(dev) : nlohmann::ordered_json::object();
        entry["inquiry"] = nullptr;
        entry["vpd_pages"] = nlohmann::ordered_json::array();
        inquire_device(dev, &entry);
        if (json_requested())
            json_add_device(std::move(entry));
    }
    return EXIT_OK;
}

namespace {
// Zeroes the counters whenever the main layer's state is reset.
const state_reset_registration fw_state_counters_reset_registration(state_layer::main, fw_state_counters_reset);
}
