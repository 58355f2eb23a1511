// inick: checks the device sections of the profile and prints which firmware
// files serve which devices.
#include "profile/inick.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "base/tool_state.h"
#include "console/dir.h"
#include "console/textutil.h"
#include "download/download.h"
#include "profile/findfile.h"
#include "profile/inquiry.h"
#include "profile/pattern.h"
#include "report/report.h"

namespace {

// The only UpdatePrepare entries accepted, matched without regard to case.
const char* const preparation_commands[] = {"Rewind", "InitElementStatus", "Unload", "NoOp"};
// prof_list stores at most this many UpdatePrepare items.
enum : int { MAX_PREPARATION = 9 };
constexpr std::size_t PROF_KEY_NAMES_SIZE = 16384;  // the key names of [fimbrel], one after another

// One check finding: "path: [section]: " and the message.
void finding(const char* format, ...) FIMBREL_PRINTF(1, 2);
// Output longer than REPORT_SIZE is truncated. The prefix uses the current section, so callers
// must switch to the section first.
void finding(const char* format, ...)
{
    char text[REPORT_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    out_printf("%s: [%s]: %s\n", prof_path(), prof_state.section, text);
}

const char* program_error_text()
{
    // Static buffer: each call overwrites the previous text, so the result is used at once inside
    // finding.
    static char text[DETAIL_SIZE];
    return err_detail(EK_PROGRAM, text, sizeof text);
}

// "number:" with a limit; -1 when missing, too large or without the colon.
int limited_field(const char** cursor, int limit)
{
    // With limit 256, "12:" gives 12 and moves the cursor past the colon, while "300:" or "12"
    // gives -1. The cursor moves only on success.
    long value = 0;
    const char* end = nullptr;
    if (parse_signed_number(skip_blanks(*cursor), &value, &end) != 0)
        return -1;
    end = skip_blanks(end);
    if (*end != ':' || value < 0 || value >= limit)
        return -1;
    *cursor = end + 1;
    return int(value);
}

// An "[page:]offset:pattern" key; hex selects the hexadecimal rules.
int check_offset_key(const char* key, bool with_page, bool hex)
{
    char value[PROF_VALUE_SIZE];
    // An absent key is no error. Only the Vpd keys have a page field, from 0 to 255. Each key adds
    // at most one error.
    if (prof_value(1, key, value, sizeof value) == 0)
        return 0;
    const char* cursor = value;
    if (with_page && limited_field(&cursor, 256) < 0) {
        finding("%s error: \"%s\": Invalid or missing Page Number field", key, value);
        return 1;
    }
    if (field_number(&cursor) < 0) {
        finding("%s error: \"%s\": Invalid or missing Byte Offset field", key, value);
        return 1;
    }
    if (*cursor == '\0') {
        finding(hex ? "%s error: \"%s\": Missing ASCII Hex pattern" : "%s error: \"%s\": Missing ASCII pattern",
                key, value);
        return 1;
    }
    // Matching against an empty string only checks the pattern's syntax: only a negative result
    // counts, not whether it matched.
    int result = hex ? hex_pattern_check(cursor) : pmatch(cursor, "");
    if (result < 0) {
        finding("%s error: \"%s\": %s", key, value, program_error_text());
        return 1;
    }
    return 0;
}

int check_oem_key()
{
    char value[PROF_VALUE_SIZE];
    // Absent, or a pattern that pmatch accepts, counts as no error.
    if (prof_value(1, "InquiryCFR_OEM", value, sizeof value) == 0 || pmatch(value, "") >= 0)
        return 0;
    finding("%s error: \"%s\": %s: %s", "InquiryCFR_OEM", value, "pmatch", program_error_text());
    return 1;
}

const updatealg* check_algorithm(devsection* section)
{
    char value[PROF_VALUE_SIZE];
    // Cleared first, so any failure below leaves the section out of the report tables.
    section->algorithm[0] = '\0';
    if (!prof_has_key("UpdateAlgorithm")) {
        // A missing key is reported but not counted; inick_devsection counts only an unrecognized
        // value.
        finding("%s missing -- Ignored device", "UpdateAlgorithm");
        return nullptr;
    }
    prof_value(0, "UpdateAlgorithm", value, sizeof value);
    const updatealg* row = updatealg_find(value);
    if (row == nullptr)
        finding("%s error: \"%s\": Unrecognized or missing", "UpdateAlgorithm", value);
    else
        copy_bounded(section->algorithm, row->name, sizeof section->algorithm);
    return row;
}

int check_preparation()
{
    char* items[MAX_PREPARATION];
    char buffer[PROF_VALUE_SIZE * 2];
    int n = prof_list(0, "UpdatePrepare", items, MAX_PREPARATION, buffer, sizeof buffer);
    // An empty value comes back as one empty item, which means no preparation is given.
    if (n == 1 && items[0][0] == '\0')
        return 0;
    int errors = 0;
    for (int i = 0; i < n; ++i) {
        bool known = std::any_of(std::begin(preparation_commands), std::end(preparation_commands),
                                 [&](const char* name) { return strcasecmp(name, items[i]) == 0; });
        if (!known) {
            finding("%s: %s: Unrecognized update preparation command", "UpdatePrepare", items[i]);
            ++errors;
        }
    }
    return errors;
}

bool dos_compatible(const char* path)
{
    const char* name = base_name(path);
    const char* ext = extension(path);
    // Limits the base name to 12 characters and the extension to 4. Any dot before the point where
    // the extension begins fails the check, so "a.b.bin" is rejected.
    return std::strlen(name) <= 12 && std::strlen(ext) <= 4 && std::memchr(name, '.', std::size_t(ext - name)) == nullptr;
}

void join_firmware_path(char* out, const char* name)
{
    copy_bounded(out, tool_options.firmware_dir, PATH_SIZE);
    // With no firmware directory, the name is left relative to the current directory.
    if (out[0] != '\0')
        ensure_separator(out, PATH_SIZE);
    append_bounded(out, name, PATH_SIZE);
}

void clear_pending()
{
    // The download check's text has already been printed as a finding, so the pending report is
    // emptied to keep it from staying pending.
    pending_report.text[0] = '\0';
    pending_report.not_shown = 0;
    pending_report.exit_code = 0;
}

// The image named by AutoFileName: found once, readable, and passing the
// algorithm's image checks.
int check_image_file(devsection* section, const updatealg* row)
{
    char name[PROF_VALUE_SIZE];
    const char* key = "AutoFileName";
    // Without AutoFileName this returns 0, and file_pattern is not written here.
    if (prof_value(1, key, name, sizeof name) == 0)
        return 0;
    join_firmware_path(section->file_pattern, name);
    char found[PATH_SIZE];
    int n = findunique(section->file_pattern, found);
    if (n < 0) {
        finding("%s: \"%s\": findunique: %s", key, section->file_pattern, program_error_text());
        return 1;
    }
    if (n >= 2) {
        finding("%s error: \"%s\": Pattern matches multiple files", key, section->file_pattern);
        return 1;
    }
    // No matching file is an error only when the section has a recognized algorithm.
    if (n == 0) {
        if (row == nullptr)
            return 0;
        finding("%s error: \"%s\": No matching file found", key, section->file_pattern);
        return 1;
    }
    if (!dos_compatible(found))
        finding("%s=\"%s\": Warning: %s: Not a DOS compatible (8.3) filename", key, name, found);
    std::FILE* file = std::fopen(found, "rb");
    if (file == nullptr) {
        int error = errno;
        finding("%s=\"%s\": %s: Open error %d: %s", key, name, found, error, std::strerror(error));
        return 1;
    }
    std::fclose(file);
    // The image checks need the algorithm, so they are skipped without one.
    if (row != nullptr && download(nullptr, DNL_CHECK, row, found, 0, 0, -1) < 0) {
        finding("%s=\"%s\": %s: Download(CHECKIMAGE) error: %s", key, name, found, pending_report.text);
        clear_pending();
        return 1;
    }
    return 0;
}

// ---- The report -----------------------------------------------------------

struct column_widths {
    // Widest entry of each column among tabled sections, starting from the heading widths.
    std::size_t file, name, version;
};

// A section appears in the tables only when check_algorithm recognized its algorithm.
bool in_table(const devsection* s) { return s->algorithm[0] != '\0'; }

const char* shown_name(const devsection* s, char* out, std::size_t size)
{
    if (s->reference_name[0] != '\0')
        return s->reference_name;
    // The buffer needs room for the name, two brackets and the NUL; write_table passes
    // PROF_VALUE_SIZE + 2.
    std::snprintf(out, size, "[%s]", s->name);
    return out;
}

column_widths measure()
{
    column_widths w{std::strlen("Firmware file"), std::strlen("Tape backup unit"), 0};
    for (const devsection* s = devsection_list; s; s = s->next) {
        if (!in_table(s))
            continue;
        w.file = std::max(w.file, std::strlen(s->file_pattern));
        // Measures the unbracketed section name when there is no ReferenceName.
        w.name = std::max(w.name, std::strlen(s->reference_name[0] ? s->reference_name : s->name));
        w.version = std::max(w.version, std::strlen(s->auto_file_version));
    }
    return w;
}

void pad_to(std::string& line, std::size_t column, char fill)
{
    // Only lengthens the line and never truncates it.
    if (line.size() < column)
        line.append(column - line.size(), fill);
}

std::string shown_version(const char* version)
{
    std::string text(version);
    for (std::size_t i = 0; i + 1 < text.size() && text[i] == '?'; ++i)
        if (auto next = static_cast<unsigned char>(text[i + 1]); next >= 0x21 && next <= 0x7F)
            text[i] = '.';
    return text;
}

// "??" and two hexadecimal digits: the decimal value of those digits, or -1.
int decimal_note(const char* version)
{
    if (std::strlen(version) != 4 || version[0] != '?' || version[1] != '?' ||
        !std::isxdigit(static_cast<unsigned char>(version[2])) ||
        !std::isxdigit(static_cast<unsigned char>(version[3])))
        return -1;
    return hex_digit_value(version[2]) * 16 + hex_digit_value(version[3]);
}

void table_line(const column_widths& w, const char* file, const char* name, const char* version)
{
    std::string line(file);
    // With w.file 13, the name starts at column 17 and the version 4 columns after the widest
    // name. A decimal note starts one column after the widest version.
    pad_to(line, w.file + 4, '.');
    line += name;
    pad_to(line, w.file + w.name + 8, '.');
    line += shown_version(version);
    int note = decimal_note(version);
    if (note >= 0) {
        pad_to(line, w.file + w.name + 8 + w.version + 1, ' ');
        line += '(';
        line += std::to_string(note);
        line += " decimal)";
    }
    out_printf("%s\n", line.c_str());
}

void write_table()
{
    column_widths w = measure();
    std::string heading("Firmware file");
    pad_to(heading, w.file + 4, '.');
    heading += "Tape backup unit";
    pad_to(heading, w.file + w.name + 8, '.');
    heading += "Firmware revision";
    out_printf("%s\n\n", heading.c_str());
    // Rows with a ReferenceName come first, in list order.
    for (const devsection* s = devsection_list; s; s = s->next)
        if (in_table(s) && s->reference_name[0] != '\0')
            table_line(w, s->file_pattern, s->reference_name, s->auto_file_version);
    bool heading_done = false;
    // Then sections without a ReferenceName, shown by their bracketed section name under a heading
    // that is printed only if there is one.
    for (const devsection* s = devsection_list; s; s = s->next) {
        if (!in_table(s) || s->reference_name[0] != '\0')
            continue;
        if (!heading_done)
            out_printf("\nNo ReferenceName\n----------------\n");
        heading_done = true;
        char name[PROF_VALUE_SIZE + 2];
        table_line(w, s->file_pattern, shown_name(s, name, sizeof name), s->auto_file_version);
    }
}

bool referenced(const char* path)
{
    // Sections outside the table count too, since check_image_file sets file_pattern whether or
    // not the algorithm is known.
    for (const devsection* s = devsection_list; s; s = s->next)
        if (s->file_pattern[0] != '\0' && pmatch_file(s->file_pattern, path) > 0)
            return true;
    return false;
}

void write_unreferenced_files()
{
    // Runs only when a firmware directory is set. Lists non-hidden regular entries, sorted by
    // name.
    if (tool_options.firmware_dir[0] == '\0')
        return;
    dir_search* search = dir_open(tool_options.firmware_dir);
    if (search == nullptr)
        return;
    std::vector<std::string> names;
    while (const dir_entry* entry = dir_read(search))
        if (entry->name[0] != '.' && !(entry->attributes & DIR_ATTR_DIRECTORY))
            names.emplace_back(entry->name);
    dir_close(search);
    std::sort(names.begin(), names.end());
    bool heading_done = false;
    for (const std::string& name : names) {
        char path[PATH_SIZE];
        // Built like the AutoFileName path in check_image_file, so pattern and path are compared
        // in the same form.
        join_firmware_path(path, name.c_str());
        if (referenced(path))
            continue;
        if (!heading_done)
            out_printf("\nUnreferenced Files\n------------------\n");
        heading_done = true;
        out_printf("%s\n", path);
    }
}

void write_supported_devices()
{
    out_printf("\nSupported Tape Devices\n----------------------\n");
    // Uses the same selection as the first part of write_table.
    for (const devsection* s = devsection_list; s; s = s->next)
        if (in_table(s) && s->reference_name[0] != '\0')
            out_printf("%s\n", s->reference_name);
}

// Keys of the device list that the reader never takes (it reads devices00 to
// devices99): the sections they name would be neither checked nor matched.
int check_unread_device_keys()
{
    // Static because of its 16384-byte size.
    static char names[PROF_KEY_NAMES_SIZE];
    const char* previous = prof_section("fimbrel");
    const int length = prof_string("fimbrel", nullptr, "", names, sizeof names, prof_path());
    int errors = 0;
    for (const char* key = names; key < names + length && *key; key += std::strlen(key) + 1) {
        const char* digits = key + std::strlen("devices");
        // "devices5" and "devices100" are flagged. "devices07", a bare "devices", and names with
        // non-digits after the prefix are skipped.
        if (strncasecmp(key, "devices", std::strlen("devices")) != 0 || *digits == '\0' ||
            std::strspn(digits, "0123456789") != std::strlen(digits) || std::strlen(digits) == 2)
            continue;
        char value[PROF_VALUE_SIZE];
        prof_value(0, key, value, sizeof value);
        finding("%s error: \"%s\": Not read: the device list is devices00 to devices99", key, value);
        ++errors;
    }
    prof_section(previous);
    return errors;
}

}  // namespace

int inick_devsection(devsection* section)
{
    // The caller must already have switched to this section. Description and ReferenceName are
    // only stored, never checked.
    prof_value(0, "Description", section->description, sizeof section->description);
    prof_value(0, "ReferenceName", section->reference_name, sizeof section->reference_name);
    int errors = check_offset_key("InquiryStdAscii", false, false);
    errors += check_offset_key("InquiryStdHex", false, true);
    errors += check_offset_key("VpdAscii", true, false);
    errors += check_offset_key("VpdHex", true, true);
    errors += check_oem_key();
    // Comes before check_image_file, which needs the row for its image checks and the not-found
    // decision.
    const updatealg* row = check_algorithm(section);
    if (row == nullptr && prof_has_key("UpdateAlgorithm"))
        ++errors;
    errors += check_preparation();
    errors += check_image_file(section, row);
    prof_value(1, "AutoFileVersion", section->auto_file_version, sizeof section->auto_file_version);
    return errors;
}

int inick_command(int, char**)
{
    int errors = 0;
    for (devsection* section = devsection_list; section; section = section->next) {
        // Each section is checked inside its own section, so findings and key lookups refer to it.
        const char* previous = prof_section(section->name);
        errors += inick_devsection(section);
        prof_section(previous);
    }
    // Warnings are not in the total; any counted error makes the exit code EXIT_ERROR.
    errors += check_unread_device_keys();
    out_printf("%s: %d errors\n", prof_path(), errors);
    out_printf("\nWendlock %s\n", tool_version);
    // The reports use the fields that the checks above filled, so they must come after them.
    write_table();
    write_unreferenced_files();
    write_supported_devices();
    return errors > 0 ? EXIT_ERROR : EXIT_OK;
}
