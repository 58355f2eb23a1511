/*
 * Decides the firmware state of each tape or changer device that the enumeration finds, and writes
 * the per-device trace and listing lines. scsienum_device filters by bus, calls identify,
 * optionally appends a copy to enum_state.list, and prints the listing. identify refreshes the
 * INQUIRY data, then walks devsection_list, switching the active profile section for each one. It
 * stops at the first section whose keys all match, and decide_version turns that section's version
 * keys into a fw_state. The message-text caches are cleared by fwstate_reset, which is registered
 * with the enumerate state layer.
 */
#include "enumerate/fwstate.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/state_reset.h"
#include "base/tool_state.h"
#include "console/textutil.h"
#include "download/updatealg.h"
#include "enumerate/enumerate.h"
#include "profile/devsection.h"
#include "profile/inquiry.h"
#include "profile/pattern.h"
#include "profile/profile.h"
#include "report/decode.h"
#include "report/messages.h"
#include "report/msg.h"
#include "report/msg_cache.h"
#include "report/report.h"
#include "transport/tapedev.h"
#include "transport/transport.h"

// A device whose standard INQUIRY matches this pattern gets TD_NO_VPD set in identify.
const char* const no_vpd_pattern =
    "Tape:{KELDER  PLVA  7000,TANDBERG DQ9 3/5GB,{KELDER ,BELMARK,Belmark} [PH]LK[53]000{-A,A,0A}} *";

namespace {

// A run of names by number; numbers without an entry get the first one's
// text, or the missing text when there is no first one.
template <unsigned long first, std::size_t count>
void load_names(msg_text_cache& cache, const char* missing)
{
    const char* first_text = msg_find(first);
    // Example: if first+2 has no message, slot 2 keeps the text of number first.
    std::string fallback = first_text ? first_text : missing;
    for (std::size_t i = 0; i < count; ++i) {
        const char* text = msg_find(first + i);
        cache.keep(i, text ? text : fallback.c_str());
    }
}

void load_state_names(msg_text_cache& cache)
{
    load_names<MSG_FW_STATE_NAME_FIRST, FW_STATE_COUNT>(cache, "(missing firmware state message)");
}

void load_outcome_names(msg_text_cache& cache)
{
    load_names<MSG_OUTCOME_NAME_FIRST, OUTCOME_COUNT>(cache, "(missing update outcome message)");
}

// These three caches are the ones fwstate_reset clears.
msg_text_cache state_names(FW_STATE_COUNT, load_state_names);
msg_text_cache outcome_names(OUTCOME_COUNT, load_outcome_names);

enum : std::size_t { LISTING_LABEL, LISTING_IDENTITY, LISTING_NO_DEVICE, LISTING_ADAPTER, LISTING_FORMAT_COUNT };
constexpr std::size_t LISTING_FORMAT_LIMIT = 63;

void load_listing_formats(msg_text_cache& cache)
{
    cache.keep(LISTING_LABEL, msg_get(MSG_LISTING_LABEL), LISTING_FORMAT_LIMIT);
    cache.keep(LISTING_IDENTITY, msg_get(MSG_LISTING_IDENTITY), LISTING_FORMAT_LIMIT);
    cache.keep(LISTING_NO_DEVICE, msg_get(MSG_LISTING_NO_DEVICE), LISTING_FORMAT_LIMIT);
    cache.keep(LISTING_ADAPTER, msg_get(MSG_LISTING_ADAPTER), LISTING_FORMAT_LIMIT);
}
msg_text_cache listing_formats(LISTING_FORMAT_COUNT, load_listing_formats);

// Scan lines go to the console, every other listing to the log.
void listing_printf(unsigned mode, const char* format, ...)
{
    // Lines longer than 511 characters are cut short by vsnprintf.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (mode & SE_SCAN)
        out_printf("%s", line);
    else
        log_printf("%s", line);
}

void listing_lines(unsigned mode, const tapedev* dev)
{
    // Without a stored label the label comes from tapedev_label.
    listing_printf(mode, listing_formats.text(LISTING_LABEL), dev->label ? dev->label : tapedev_label(dev));
    const bool adapter = (mode & SE_ADAPTER) != 0;
    // Adapter entries and devices whose byte 4 exceeds 3 print vendor, product and revision from
    // the fixed standard INQUIRY offsets 8, 16 and 32, each copy ended with a NUL. Other devices
    // print the no-device text.
    if (adapter || dev->inquiry[4] > 3) {
        char vendor[9], product[17], revision[5];
        std::memcpy(vendor, dev->inquiry + 8, 8);
        vendor[8] = '\0';
        std::memcpy(product, dev->inquiry + 16, 16);
        product[16] = '\0';
        std::memcpy(revision, dev->inquiry + 32, 4);
        revision[4] = '\0';
        listing_printf(mode, listing_formats.text(LISTING_IDENTITY), vendor, product, revision,
                       adapter ? listing_formats.text(LISTING_ADAPTER) : device_type_name(dev->inquiry[0] & 0x1F));
    } else {
        listing_printf(mode, "%s", listing_formats.text(LISTING_NO_DEVICE));
    }
    listing_printf(mode, "\n");
}

// The key's value with its escapes, split at the "number:" fields.
struct keyed_pattern {
    // The whole profile value; pattern points into this buffer, so a keyed_pattern must not be
    // copied while pattern is still used.
    char value[PROF_VALUE_SIZE];
    const char* pattern;
    int first;
    int second;
};

// False only when the current section lacks the key. For a value with one field, such as 8:ABC*,
// first is 8 and pattern is ABC*.
bool read_key(const char* key, int fields, keyed_pattern* out)
{
    if (!prof_has_key(key))
        return false;
    prof_value(1, key, out->value, sizeof out->value);
    const char* cursor = out->value;
    out->first = field_number(&cursor);
    // The second field is read only when it is asked for and the first parsed to a number that is
    // not negative; otherwise it is 0.
    out->second = fields > 1 && out->first >= 0 ? field_number(&cursor) : 0;
    out->pattern = cursor;
    return true;
}

// Match result of one identification key with its trace; true when it matched.
bool traced(const char* key, const keyed_pattern& k, const char* data, int result)
{
    scsienum_trace(key, k.value, data, result);
    // A negative result is an error and counts as a mismatch, like a zero result or missing data.
    return data != nullptr && result > 0;
}

bool match_inquiry_key(const tapedev* dev, const char* key, bool hex)
{
    keyed_pattern k;
    // An absent key places no limit on the section, so it counts as a match.
    if (!read_key(key, 1, &k))
        return true;
    // The first field is an offset into the stored INQUIRY data; an offset past its end is traced
    // as insufficient data.
    if (k.first < 0 || k.first >= dev->inquiry_length)
        return traced(key, k, nullptr, 0);
    const auto length = static_cast<std::size_t>(dev->inquiry_length);
    const auto offset = static_cast<std::size_t>(k.first);
    char data[2 * INQ_BUILD_MAX + 1] = "";
    int result;
    if (hex) {
        // The hex or ASCII text is only for the trace; the matcher gets the whole buffer and the
        // offset.
        hex_text(dev->inquiry + offset, length - offset, data, sizeof data);
        result = match_hex_data(k.pattern, dev->inquiry, length, offset);
    } else {
        std::size_t n = 0;
        // Copies until a NUL, the end of the data, or the end of the trace buffer, whichever comes
        // first.
        for (std::size_t i = offset; i < length && dev->inquiry[i] && n + 1 < sizeof data; ++i)
            data[n++] = static_cast<char>(dev->inquiry[i]);
        data[n] = '\0';
        result = match_ascii_data(k.pattern, dev->inquiry, length, offset);
    }
    return traced(key, k, data, result);
}

bool match_vpd_key(tapedev* dev, const char* key, bool hex)
{
    keyed_pattern k;
    if (!read_key(key, 2, &k))
        return true;
    unsigned char page[256] = {};
    int n = -1;
    // The first field is passed to tp_inquiry with 0x100 set, and the second is the offset into
    // the reply. A negative field or an inaccessible device leaves n at -1, which counts as a
    // mismatch.
    if (k.first >= 0 && k.second >= 0 && !dev->inaccessible)
        n = tp_inquiry(dev, static_cast<unsigned>(k.first) | 0x100, page, 255);
    if (n < 0)
        return traced(key, k, nullptr, 0);
    // At most 255 bytes are read into 256, so this terminator stays in bounds.
    page[n] = 0;
    const auto length = static_cast<std::size_t>(n);
    const auto offset = static_cast<std::size_t>(k.second);
    char data[2 * INQ_BUILD_MAX + 1] = "";
    int result;
    if (hex) {
        // An offset at or past the reply's end leaves the trace text empty, but the matcher still
        // runs.
        if (offset < length)
            hex_text(page + offset, length - offset, data, sizeof data);
        result = match_hex_data(k.pattern, page, length, offset);
    } else {
        std::size_t count = 0;
        for (std::size_t i = offset; i < length && page[i] && count + 1 < sizeof data; ++i)
            data[count++] = static_cast<char>(page[i]);
        data[count] = '\0';
        result = match_ascii_data(k.pattern, page, length, offset);
    }
    return traced(key, k, data, result);
}

bool match_oem_key(tapedev* dev)
{
    // This key has no number fields; its whole value is the pattern.
    if (!prof_has_key("InquiryCFR_OEM"))
        return true;
    keyed_pattern k;
    prof_value(1, "InquiryCFR_OEM", k.value, sizeof k.value);
    // Cleared first, so a failed or skipped inquiry is matched as an empty code rather than one
    // left from an earlier pass.
    dev->oem_code[0] = '\0';
    unsigned char page[256];
    int n = dev->inaccessible ? -1 : tp_inquiry(dev, 0xC0, page, 255);
    if (n >= 0)
        vpd_oem_code(page, n, dev->oem_code, sizeof dev->oem_code);
    return traced("InquiryCFR_OEM", k, dev->oem_code, pmatch(k.value, dev->oem_code));
}

// The version keys of a fully matched section.
void decide_version(tapedev* dev)
{
    // FW_IGNORED is the state when the section has no AutoFileVersion; scsienum_device does not
    // collect such devices.
    dev->fw_state = FW_IGNORED;
    if (!prof_has_key("AutoFileVersion"))
        return;
    char value[PROF_VALUE_SIZE];
    prof_value(1, "AutoFileVersion", value, sizeof value);
    copy_bounded(dev->auto_file_version, value, sizeof dev->auto_file_version);
    // A snapshot of the revision taken before any update; ReplaceVersion is matched against it.
    copy_bounded(dev->revision_before_update, dev->current_revision, sizeof dev->revision_before_update);
    bool replace = false;
    if (prof_has_key("ReplaceVersion")) {
        prof_value(1, "ReplaceVersion", value, sizeof value);
        int r = pmatch(value, dev->revision_before_update);
        scsienum_trace("ReplaceVersion", value, dev->revision_before_update, r);
        // A ReplaceVersion match skips the CURRENT and NEWER outcomes, so the device goes down the
        // update branches whatever the comparison says.
        replace = r > 0;
    }
    prof_value(0, "CompareControl", value, sizeof value);
    copy_bounded(dev->compare_control, value, sizeof dev->compare_control);
    int compared = autoupdate_compare(dev);
    if (tool_options.force_out_of_date)
        compared = -1;
    // compared is 0 when the revisions are equal, 1 when the device is newer and -1 when it is
    // older. A missing AutoFileName gives FW_NEEDS_ALTERNATE before the DOS check is made.
    if (!replace && compared == 0)
        dev->fw_state = FW_CURRENT;
    else if (!replace && compared == 1)
        dev->fw_state = FW_NEWER;
    else if (!prof_has_key("AutoFileName"))
        dev->fw_state = FW_NEEDS_ALTERNATE;
    else if (needs_dos(dev->algorithm))
        dev->fw_state = FW_NEEDS_DOS;
    else
        dev->fw_state = FW_OUT_OF_DATE;
}

// True when the current section's keys all match the device.
bool section_matches(tapedev* dev, devsection* section, unsigned mode, int* std_matches)
{
    char identity[INQ_IDENTITY_LENGTH + 1];
    char data[64];
    std::snprintf(data, sizeof data, "%s:%s", builtin_device_type_name(dev->inquiry[0] & 0x1F), inquiry_identity(dev->inquiry, identity));
    int r = inquiry_std_match(section->inquiry_std, dev->inquiry);
    // A plain mismatch (r == 0) is traced only when debug_trace is set.
    if (r != 0 || tool_options.debug_trace)
        scsienum_trace("InquiryStd", section->inquiry_std, data, r);
    if (r <= 0)
        return false;
    // Counts sections whose standard pattern matched, even if a later key fails. identify uses
    // this count to tell an unreachable known device from an unknown one.
    ++*std_matches;
    const tclass* cls = get_tclassp(dev->inquiry, static_cast<std::size_t>(dev->inquiry_length));
    dev->device_class = cls ? cls->id : 0;
    if (mode & SE_SIMULATE)
        return dev->section == section;
    // Short-circuiting stops at the first failing key, so VPD commands are sent only after the
    // INQUIRY keys have matched.
    return match_inquiry_key(dev, "InquiryStdAscii", false) && match_inquiry_key(dev, "InquiryStdHex", true) &&
           match_vpd_key(dev, "VpdAscii", false) && match_vpd_key(dev, "VpdHex", true) && match_oem_key(dev);
}

void identify(unsigned mode, tapedev* dev)
{
    const bool simulated = (mode & SE_SIMULATE) != 0;
    if (!simulated && !dev->inaccessible) {
        unsigned char fresh[256];
        // Refreshes the standard data. A failed command marks the device inaccessible, and a reply
        // shorter than INQ_STD_LENGTH keeps the earlier data.
        int n = tp_inquiry(dev, 0, fresh, 255);
        if (n < 0) {
            tapedev_save_inaccessible(dev, INACC_COMMAND_FAILED);
        } else if (n >= static_cast<int>(INQ_STD_LENGTH)) {
            std::memcpy(dev->inquiry, fresh, static_cast<std::size_t>(n));
            dev->inquiry_length = n;
        }
    }
    if (inquiry_std_match(no_vpd_pattern, dev->inquiry) > 0)
        dev->flags |= TD_NO_VPD;
    // Bytes 32 to 35 hold the revision that autoupdate_compare and decide_version use.
    std::memcpy(dev->current_revision, dev->inquiry + 32, 4);
    dev->current_revision[4] = '\0';
    if (!simulated && !dev->inaccessible) {
        unsigned char page[256];
        int n = tp_inquiry(dev, 0x80, page, 255);
        // The serial number is read only from a reply longer than 4 bytes.
        if (n > 4)
            vpd_serial(page, n, dev->serial, sizeof dev->serial);
    }
    // The loop switches the active profile section, so the section that was current is saved here
    // and restored after the loop.
    const char* saved = prof_section(nullptr);
    int std_matches = 0;
    bool matched = false;
    for (devsection* section = devsection_list; section && !matched; section = section->next) {
        prof_section(section->name);
        if (!section_matches(dev, section, mode, &std_matches))
            continue;
        matched = true;
        dev->section = section;
        char algorithm[PROF_VALUE_SIZE];
        prof_value(0, "UpdateAlgorithm", algorithm, sizeof algorithm);
        // An unknown algorithm name leaves the device's earlier algorithm in place.
        if (const updatealg* row = updatealg_find(algorithm))
            dev->algorithm = row;
        decide_version(dev);
        // A device that no longer answers INQUIRY cannot say what it is now:
        // never offer it an update on the strength of the earlier data.
        if (dev->inaccessible == INACC_COMMAND_FAILED)
            dev->fw_state = FW_INACCESSIBLE;
    }
    prof_section(saved);
    if (!matched) {
        dev->fw_state = FW_UNRECOGNIZED;
        // FW_IN_USE or FW_INACCESSIBLE is given only when some section's standard pattern matched;
        // with no such match the device stays unrecognized.
        if (std_matches > 0 && dev->inaccessible)
            dev->fw_state = dev->inaccessible == INACC_IN_USE ? FW_IN_USE : FW_INACCESSIBLE;
    }
}

}  // namespace

tapedev* scsienum_device(unsigned mode, tapedev* dev)
{
    // FW_NONE stays for devices that identify never examines, and such devices are not collected.
    dev->fw_state = FW_NONE;
    char hex[40], identity[INQ_IDENTITY_LENGTH + 1];
    hex_dump_line(0, dev->inquiry, 8, hex, sizeof hex);
    log_printf("%s: \"%s\" %s: %s [%-28.28s]\n", "scsienum_device", dev->path ? dev->path : "", tapedev_label(dev),
               hex, inquiry_identity(dev->inquiry, identity));
    // A device on a bus outside bus_filter is skipped before any listing and yields nullptr.
    if (!(static_cast<unsigned>(dev->bus_kind) & bus_filter)) {
        log_printf("%s: \"%s\" %s: %s: Wrong bus: Device skipped\n", "scsienum_device", dev->path ? dev->path : "",
                   tapedev_label(dev), bus_filter_name(static_cast<unsigned>(dev->bus_kind)));
        return nullptr;
    }
    const int type = dev->inquiry[0] & 0x1F;
    // Only tape and changer devices whose byte 4 exceeds 30, outside adapter mode, are identified.
    if (!(mode & SE_ADAPTER) && (type == INQ_TYPE_TAPE || type == INQ_TYPE_CHANGER) && dev->inquiry[4] > 30)
        identify(mode, dev);
    tapedev* listed = nullptr;
    if ((mode & SE_COLLECT) && dev->fw_state != FW_NONE && dev->fw_state != FW_IGNORED) {
        // The list gets a copy, appended at the tail so the numbers follow discovery order; the
        // caller's dev is not stored. The copy is returned, or nullptr when nothing was collected.
        listed = tapedev_dup(dev);
        listed->number = enum_state.next_number++;
        tapedev** tail = &enum_state.list;
        while (*tail)
            tail = &(*tail)->next;
        *tail = listed;
    }
    log_printf("%s: \"%s\" %s S/N \"%s\": Fwstate %d: %s\n", "scsienum_device", dev->path ? dev->path : "",
               tapedev_label(dev), dev->serial, dev->fw_state, fw_state_name(dev->fw_state));
    listing_lines(mode, dev);
    return listed;
}

void scsienum_trace(const char* key, const char* value, const char* data, int result)
{
    const char* section = prof_state.section ? prof_state.section : "";
    // The three outcomes are missing data, an error result with its detail, and a match or
    // mismatch shown with the data.
    if (data == nullptr) {
        log_printf("scsienum_device: [%s] %s=\"%s\": Device returned insufficent data (possible bad Page or Offset)\n",
                   section, key, value);
    } else if (result < 0) {
        char text[DETAIL_SIZE];
        log_printf("scsienum_device: [%s] %s=\"%s\": %s\n", section, key, value, err_detail(EK_PROGRAM, text, sizeof text));
    } else {
        log_printf("scsienum_device: [%s] %s=\"%s\", Data=\"%s\": M%satch\n", section, key, value, data,
                   result > 0 ? "" : "ism");
    }
}

int autoupdate_compare(tapedev* dev)
{
    // Builds new_version from AutoFileVersion, where a '?' or a missing character takes the
    // current one. For example, current B2C1 with auto B3 gives B3C1.
    const char* auto_version = dev->auto_file_version;
    std::size_t auto_length = std::strlen(auto_version);
    for (std::size_t i = 0; i < 4; ++i) {
        char c = i < auto_length ? auto_version[i] : '?';
        dev->new_version[i] = c == '?' ? dev->current_revision[i] : c;
    }
    dev->new_version[4] = '\0';
    char positions[5] = "";
    std::size_t count = 0;
    // Only digits 0 to 3 from CompareControl are kept, at most four; repeats are allowed. Without
    // any, all four positions are compared in order.
    for (const char* p = dev->compare_control; *p && count < 4; ++p)
        if (*p >= '0' && *p <= '3')
            positions[count++] = *p;
    positions[count] = '\0';
    if (count == 0)
        std::strcpy(positions, "0123");
    int result = 0;
    // Compares without regard to case, in the listed order, and the first difference decides. With
    // control 1 and the example above, '2' against '3' gives -1.
    for (const char* p = positions; *p && result == 0; ++p) {
        int i = *p - '0';
        int current = std::toupper(static_cast<unsigned char>(dev->current_revision[i]));
        int wanted = std::toupper(static_cast<unsigned char>(dev->new_version[i]));
        if (current > wanted)
            result = 1;
        else if (current < wanted)
            result = -1;
    }
    log_printf("%s: curver=%s newver=%s autover=%s cmpcontrol=%s cmpstat=%d\n", "autoupdate_compare",
               dev->current_revision, dev->new_version, dev->auto_file_version, dev->compare_control, result);
    return result;
}

const char* fw_state_name(int state)
{
    // States outside the table fall back to the text in slot 0; update_outcome_name below does the
    // same.
    return state_names.text(state < 0 || state >= FW_STATE_COUNT ? 0 : static_cast<std::size_t>(state));
}

const char* update_outcome_name(int outcome)
{
    return outcome_names.text(outcome < 0 || outcome >= OUTCOME_COUNT ? 0 : static_cast<std::size_t>(outcome));
}

void fwstate_reset()
{
    state_names.reset();
    outcome_names.reset();
    listing_formats.reset();
}

namespace {
// Built during static initialisation, this registers fwstate_reset with the enumerate layer.
const state_reset_registration fwstate_reset_registration(state_layer::enumerate, fwstate_reset);
}
