// The profile reader: locating the file, the line reader, section and key
// search and the value syntax.
#include "profile/profile.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/state_reset.h"
#include "base/tool_state.h"
#include "console/textutil.h"
#include "profile/devsection.h"
#include "profile/findfile.h"
#include "report/report.h"

const char* const profile_file_name = "fimbrel.ini";
const char* const default_firmware_files = "*.{bin,dfi,frm,fmr,fls,hex,i,image,img,lif,ro,trb}";

prof_state_record prof_state = {{}, nullptr, {}, {}, "fimbrel", {}, 0, 0};

namespace {

enum line_kind { LINE_END, LINE_SECTION, LINE_KEY, LINE_OTHER };

struct prof_line {
    char text[PROF_LINE_SIZE];
    const char* name;     // section or key name
    const char* value;    // raw value of a key line
};

void publish_context()
{
    profile_context.path = prof_state.path;
    profile_context.section = prof_state.section;
}

// Where the profile is looked for without -i: the current directory, the
// firmware directory, the program's directory.
int candidate_places(char places[3][PATH_SIZE])
{
    int n = 0;
    copy_bounded(places[n++], profile_file_name, PATH_SIZE);
    const char* dirs[2] = {tool_options.firmware_dir, tool_frame.exe_path};
    for (int i = 0; i < 2; ++i) {
        if (dirs[i][0] == '\0')
            continue;
        char* place = places[n];
        copy_bounded(place, dirs[i], PATH_SIZE);
        if (i == 1)
            place[base_name(place) - place] = '\0';
        if (place[0] != '\0')
            ensure_separator(place, PATH_SIZE);
        if (append_bounded(place, profile_file_name, PATH_SIZE) == 0)
            ++n;
    }
    return n;
}

void locate()
{
    char found[PATH_SIZE];
    const char* failed = nullptr;
    int failed_count = 0;
    char places[3][PATH_SIZE] = {};
    int count = 1;
    if (tool_options.profile_file[0] != '\0')
        copy_bounded(places[0], tool_options.profile_file, PATH_SIZE);
    else
        count = candidate_places(places);
    for (int i = 0; i < count; ++i) {
        int n = findunique(places[i], found);
        if (n == 1) {
            copy_bounded(prof_state.path, found, sizeof prof_state.path);
            publish_context();
            return;
        }
        if (failed == nullptr || n != 0) {   // report "several" over "none"
            failed = places[i];
            failed_count = n;
        }
    }
    if (failed_count >= 0)
        set_program_error(failed_count == 0 ? PE_NO_FILE : PE_SEVERAL);
    err_report(RF_PREFIX | EK_PROGRAM | EXIT_ERROR, "\"%s\"", failed);
}

bool open_file(const char* path)
{
    if (prof_state.file != nullptr && std::strcmp(prof_state.open_path, path) == 0)
        return true;
    if (prof_state.file != nullptr)
        std::fclose(prof_state.file);
    prof_state.cached_valid = 0;
    prof_state.file = std::fopen(path, "rb");
    if (prof_state.file == nullptr) {
        prof_state.open_path[0] = '\0';
        return false;
    }
    std::setvbuf(prof_state.file, prof_state.file_buffer, _IOFBF, sizeof prof_state.file_buffer);
    copy_bounded(prof_state.open_path, path, sizeof prof_state.open_path);
    return true;
}

void trim_right(char* text)
{
    std::size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        text[--n] = '\0';
}

line_kind read_line(prof_line* line)
{
    for (;;) {
        char raw[PROF_LINE_SIZE];
        if (std::fgets(raw, sizeof raw, prof_state.file) == nullptr)
            return LINE_END;
        const char* start = raw;
        while (*start == ' ' || *start == '\t')
            ++start;
        copy_bounded(line->text, start, sizeof line->text);
        line->text[std::strcspn(line->text, "\r\n")] = '\0';
        char* text = line->text;
        if (text[0] == '\0' || text[0] == '=' || text[0] == ';')
            continue;
        if (text[0] == '[') {
            text[1 + std::strcspn(text + 1, "]")] = '\0';
            line->name = text + 1;
            return LINE_SECTION;
        }
        char* equals = std::strchr(text, '=');
        if (equals == nullptr)
            continue;
        *equals = '\0';
        trim_right(text);
        line->name = text;
        line->value = equals + 1;
        return LINE_KEY;
    }
}

// Scans for the header of `name` up to `stop` (-1 = end of file); the
// position after it, or -1.
long scan_for_section(const char* name, long stop)
{
    prof_line line;
    for (;;) {
        if (stop >= 0 && std::ftell(prof_state.file) >= stop)
            return -1;
        line_kind kind = read_line(&line);
        if (kind == LINE_END)
            return -1;
        if (kind == LINE_SECTION && strcasecmp(line.name, name) == 0)
            return std::ftell(prof_state.file);
    }
}

// Positions the reader inside `name`; the position after its header, or -1.
long find_section(const char* name)
{
    if (prof_state.cached_valid && strcasecmp(prof_state.cached_section, name) == 0)
        return prof_state.cached_body;
    long from = prof_state.cached_valid ? prof_state.cached_body : 0;
    std::fseek(prof_state.file, from, SEEK_SET);
    long body = scan_for_section(name, -1);
    if (body < 0 && from > 0) {
        std::fseek(prof_state.file, 0, SEEK_SET);
        body = scan_for_section(name, from);
    }
    if (body < 0) {
        prof_state.cached_valid = 0;
        return -1;
    }
    if (std::strlen(name) < PROF_SECTION_REMEMBERED) {
        copy_bounded(prof_state.cached_section, name, sizeof prof_state.cached_section);
        prof_state.cached_body = body;
        prof_state.cached_valid = 1;
    } else {
        prof_state.cached_valid = 0;
    }
    std::fseek(prof_state.file, body, SEEK_SET);
    return body;
}

// Key lines from the current position to the end of the section.
bool scan_for_key(const char* key, prof_line* line)
{
    for (;;) {
        line_kind kind = read_line(line);
        if (kind == LINE_END || kind == LINE_SECTION)
            return false;
        if (kind == LINE_KEY && strcasecmp(line->name, key) == 0)
            return true;
    }
}

// The raw value of section/key, or nullptr; the reader stays inside the section.
bool lookup(const char* section, const char* key, const char* path, prof_line* line)
{
    if (!open_file(path))
        return false;
    long body = find_section(section);
    if (body < 0)
        return false;
    if (scan_for_key(key, line))
        return true;
    std::fseek(prof_state.file, body, SEEK_SET);
    bool found = scan_for_key(key, line);
    if (!found)
        std::fseek(prof_state.file, body, SEEK_SET);
    return found;
}

int key_names(const char* section, const char* path, char* buffer, std::size_t size)
{
    std::size_t used = 0;
    if (size > 0)
        buffer[0] = '\0';
    if (size < 3 || !open_file(path))
        return 0;
    long body = find_section(section);
    if (body < 0)
        return 0;
    std::fseek(prof_state.file, body, SEEK_SET);
    prof_line line;
    line_kind kind;
    while ((kind = read_line(&line)) != LINE_END && kind != LINE_SECTION) {
        if (kind != LINE_KEY || size - used < 3)
            continue;
        std::size_t room = size - used - 1;   // keep the final terminator
        std::size_t n = std::strlen(line.name);
        if (n > size - 2)
            n = size - 2;
        if (n >= room)
            n = room - 1;
        std::memcpy(buffer + used, line.name, n);
        used += n;
        buffer[used++] = '\0';
    }
    buffer[used] = '\0';
    std::fseek(prof_state.file, body, SEEK_SET);
    return int(used);
}

// Removes the backquotes that escape the next character.
void unescape(char* text)
{
    char* out = text;
    for (const char* p = text; *p; ++p) {
        if (*p == '`' && p[1] != '\0')
            ++p;
        *out++ = *p;
    }
    *out = '\0';
}

}  // namespace

const char* prof_path()
{
    if (prof_state.path[0] == '\0')
        locate();
    return prof_state.path;
}

void prof_reset()
{
    if (prof_state.file)
        std::fclose(prof_state.file);
    prof_state = {{}, nullptr, {}, {}, "fimbrel", {}, 0, 0};
    publish_context();
    devsection_reset();
}

const char* prof_section(const char* name)
{
    prof_path();
    const char* previous = prof_state.section;
    if (name != nullptr)
        prof_state.section = name;
    publish_context();
    return previous;
}

int prof_string(const char* section, const char* key, const char* default_value, char* buffer,
                std::size_t size, const char* path)
{
    if (size == 0)
        return 0;
    if (key == nullptr)
        return key_names(section, path, buffer, size);
    prof_line line;
    const char* value = lookup(section, key, path, &line) ? line.value : default_value;
    copy_bounded(buffer, value ? value : "", size);
    return int(std::strlen(buffer));
}

int prof_parse_items(const char* raw, int keep_escapes, char** items, int count, char* buffer,
                     std::size_t size)
{
    int stored = 0;
    std::size_t used = 0;
    const char* p = raw;
    while (stored < count && used < size) {
        char* item = buffer + used;
        std::size_t length = 0;
        std::size_t room = size - used - 1;
        auto put = [&](const char* from, std::size_t n) {
            if (n > room - length)
                n = room - length;
            std::memcpy(item + length, from, n);
            length += n;
        };
        for (;;) {
            while (*p == ' ')
                ++p;
            if (*p == '\0' || *p == ',')
                break;
            if (*p == '"') {
                const char* close = std::strchr(p + 1, '"');
                const char* end = close ? close : p + std::strlen(p);
                put(p + 1, std::size_t(end - p - 1));
                p = close ? close + 1 : end;
            } else {
                std::size_t n = std::strcspn(p, ",\"");
                std::size_t kept = n;
                while (kept > 0 && (p[kept - 1] == ' ' || p[kept - 1] == '\t'))
                    --kept;
                put(p, kept);
                p += n;
            }
        }
        item[length] = '\0';
        if (!keep_escapes)
            unescape(item);
        items[stored++] = item;
        used += std::strlen(item) + 1;
        if (*p != ',')
            break;
        ++p;
    }
    return stored;
}

bool prof_has_key(const char* key)
{
    prof_line line;
    return lookup(prof_state.section, key, prof_path(), &line);
}

int prof_list(int keep_escapes, const char* key, char** items, int count, char* buffer, std::size_t size)
{
    prof_line line;
    if (size == 0 || !lookup(prof_state.section, key, prof_path(), &line))
        return 0;
    char raw[PROF_VALUE_SIZE];
    copy_bounded(raw, line.value, sizeof raw);
    return prof_parse_items(raw, keep_escapes, items, count, buffer, size);
}

int prof_value(int keep_escapes, const char* key, char* buffer, std::size_t size)
{
    if (size == 0)
        return 0;
    char* item = nullptr;
    char items[PROF_VALUE_SIZE];
    if (prof_list(keep_escapes, key, &item, 1, items, sizeof items) == 0)
        item = nullptr;
    copy_bounded(buffer, item ? item : "", size);
    return int(std::strlen(buffer));
}

long prof_number(const char* key, long default_value)
{
    char item[PROF_VALUE_SIZE];
    long value = 0;
    prof_value(0, key, item, sizeof item);
    if (item[0] == '\0' || parse_signed_number_whole(skip_blanks(item), &value) != 0)
        return default_value;
    if (value > 0x7FFFFFFFL || value < -0x7FFFFFFFL - 1)
        return default_value;
    return value;
}

namespace {
const state_reset_registration prof_reset_registration(state_layer::profile, prof_reset);
}
