// The profile reader: locating the file, the line reader, section and key
// search and the value syntax.
#include "profile/profile.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/state_reset.h"
#include "base/tool_state.h"
#include "console/textutil.h"
#include "profile/devsection.h"
#include "profile/findfile.h"
#include "report/report.h"

// Looked for as a bare name and appended to the firmware and program directories in
// candidate_places.
const char* const profile_file_name = "fimbrel.ini";
// One brace alternative per extension, so expansion gives one "*.ext" pattern each.
const char* const default_firmware_files = "*.{bin,dfi,frm,fmr,fls,hex,i,image,img,lif,ro,trb}";

// Empty path (not located yet) and the section "fimbrel"; prof_reset sets the same values again.
prof_state_record prof_state = {{}, "fimbrel"};

namespace {

enum line_kind { LINE_END, LINE_SECTION, LINE_KEY, LINE_OTHER };

// name and value point into text, so they stay valid only until the same record is read into
// again.
struct prof_line {
    char text[PROF_LINE_SIZE];
    const char* name;     // section or key name
    const char* value;    // raw value of a key line
};

// Called after each change of path or section so profile_context always mirrors prof_state.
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
    // The bare name comes first, so a profile in the current directory is preferred.
    copy_bounded(places[n++], profile_file_name, PATH_SIZE);
    const char* dirs[2] = {tool_options.firmware_dir, tool_frame.exe_path};
    for (int i = 0; i < 2; ++i) {
        if (dirs[i][0] == '\0')
            continue;
        char* place = places[n];
        copy_bounded(place, dirs[i], PATH_SIZE);
        // For the program path, cutting at the base name keeps only the directory:
        // "tools/fimbrel.exe" becomes "tools/".
        if (i == 1)
            place[base_name(place) - place] = '\0';
        // An empty directory gets no separator, so the place stays the bare name.
        if (place[0] != '\0')
            ensure_separator(place, PATH_SIZE);
        // A place is kept only when the name fits; otherwise the next directory reuses the same
        // slot.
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
        // The first place that finds exactly one file is used, even if a later place would also.
        int n = findunique(places[i], found);
        if (n == 1) {
            copy_bounded(prof_state.path, found, sizeof prof_state.path);
            publish_context();
            return;
        }
        // The first place is kept for the message until a later place yields a non-zero count, so
        // an ambiguous place is reported over one that had no file.
        if (failed == nullptr || n != 0) {   // report "several" over "none"
            failed = places[i];
            failed_count = n;
        }
    }
    // A negative count leaves the program error as it already stands.
    if (failed_count >= 0)
        set_program_error(failed_count == 0 ? PE_NO_FILE : PE_SEVERAL);
    err_report(RF_PREFIX | EK_PROGRAM | EXIT_ERROR, "\"%s\"", failed);
}

void trim_right(char* text)
{
    std::size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        text[--n] = '\0';
}

line_kind read_line(std::FILE* file, prof_line* line)
{
    for (;;) {
        char raw[PROF_LINE_SIZE];
        if (std::fgets(raw, sizeof raw, file) == nullptr)
            return LINE_END;
        const char* start = raw;
        while (*start == ' ' || *start == '\t')
            ++start;
        copy_bounded(line->text, start, sizeof line->text);
        line->text[std::strcspn(line->text, "\r\n")] = '\0';
        char* text = line->text;
        // Blank lines and lines starting with '=' or ';' are skipped.
        if (text[0] == '\0' || text[0] == '=' || text[0] == ';')
            continue;
        if (text[0] == '[') {
            // The section name runs to the first ']' or the end of the line.
            text[1 + std::strcspn(text + 1, "]")] = '\0';
            line->name = text + 1;
            return LINE_SECTION;
        }
        char* equals = std::strchr(text, '=');
        if (equals == nullptr)
            continue;
        *equals = '\0';
        // Only the key name is trimmed; the value keeps its leading blanks, which prof_parse_items
        // skips.
        trim_right(text);
        line->name = text;
        line->value = equals + 1;
        return LINE_KEY;
    }
}

// Section and key names are compared without regard to case.
std::string folded(const char* name)
{
    std::string text(name);
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The whole profile as read once: sections and their keys in file order. A
// section or key given twice is found at its first place.
struct prof_index_record {
    struct key_entry {
        std::string name;
        std::string value;
    };
    struct section_entry {
        std::size_t first_key = 0;
        std::size_t key_count = 0;
        std::unordered_map<std::string, std::size_t> key_of;   // folded name: index in keys
    };
    // Compared with the requested path in find_section; the file is read again only when the two
    // differ.
    std::string path;   // the file the index holds, empty for none
    std::vector<key_entry> keys;
    std::vector<section_entry> sections;
    std::unordered_map<std::string, std::size_t> section_of;   // folded name: index in sections
};
prof_index_record prof_index;

void prof_index_reset() { prof_index = prof_index_record{}; }

// Reads the file into the index; false (the index empty) when it cannot be opened.
bool read_index(const char* path)
{
    // Resetting first leaves the path empty on failure, so the next look-up tries to open the file
    // again.
    prof_index_reset();
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    // The stdio buffer lives on this frame, so the file is closed before the function returns.
    char file_buffer[16384];
    std::setvbuf(file, file_buffer, _IOFBF, sizeof file_buffer);
    prof_line line;
    line_kind kind;
    while ((kind = read_line(file, &line)) != LINE_END) {
        if (kind == LINE_SECTION) {
            // The index is taken before push_back, so it names the entry added next.
            prof_index.section_of.try_emplace(folded(line.name), prof_index.sections.size());
            prof_index.sections.push_back({prof_index.keys.size(), 0, {}});
        } else if (kind == LINE_KEY && !prof_index.sections.empty()) {
            // Lines before the first section belong to none and are never found.
            auto& section = prof_index.sections.back();
            section.key_of.try_emplace(folded(line.name), prof_index.keys.size());
            prof_index.keys.push_back({line.name, line.value});
            ++section.key_count;
        }
    }
    std::fclose(file);
    prof_index.path = path;
    return true;
}

// The indexed section of that name in the file, or null. A file that cannot
// be opened is tried again on the next look-up.
const prof_index_record::section_entry* find_section(const char* name, const char* path)
{
    if (prof_index.path != path && !read_index(path))
        return nullptr;
    const auto found = prof_index.section_of.find(folded(name));
    return found == prof_index.section_of.end() ? nullptr : &prof_index.sections[found->second];
}

// The raw value of section/key, or nullptr.
const char* lookup(const char* section, const char* key, const char* path)
{
    const prof_index_record::section_entry* found = find_section(section, path);
    if (found == nullptr)
        return nullptr;
    const auto at = found->key_of.find(folded(key));
    return at == found->key_of.end() ? nullptr : prof_index.keys[at->second].value.c_str();
}

int key_names(const char* section, const char* path, char* buffer, std::size_t size)
{
    // Names go into buffer one after another, each ending in '\0', with one more '\0' at the end.
    // With size 10 and keys "ab" and "cdef" the buffer holds "ab\0cdef\0\0" and 8 is returned.
    std::size_t used = 0;
    if (size > 0)
        buffer[0] = '\0';
    if (size < 3)
        return 0;
    const prof_index_record::section_entry* found = find_section(section, path);
    if (found == nullptr)
        return 0;
    for (std::size_t i = found->first_key; i < found->first_key + found->key_count; ++i) {
        // Once fewer than 3 bytes remain, later names are skipped, not cut to nothing.
        if (size - used < 3)
            continue;
        const std::string& name = prof_index.keys[i].name;
        std::size_t room = size - used - 1;   // keep the final terminator
        std::size_t n = name.size();
        // A name is clipped to size-2 and to the room left, so the trailing terminators always
        // fit.
        if (n > size - 2)
            n = size - 2;
        if (n >= room)
            n = room - 1;
        std::memcpy(buffer + used, name.data(), n);
        used += n;
        buffer[used++] = '\0';
    }
    buffer[used] = '\0';
    return int(used);
}

// Removes the backquotes that escape the next character.
void unescape(char* text)
{
    // "`x" becomes "x" and "``" becomes "`"; a backquote at the very end stays.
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
    // The file is located on the first call only; the path stays until prof_reset.
    if (prof_state.path[0] == '\0')
        locate();
    return prof_state.path;
}

void prof_reset()
{
    // Clears the location, the index and the device-section state together, so the next prof_path
    // locates again and the next look-up rereads the file.
    prof_state = {{}, "fimbrel"};
    prof_index_reset();
    publish_context();
    devsection_reset();
}

const char* prof_section(const char* name)
{
    // Locates the profile before the section is changed.
    prof_path();
    const char* previous = prof_state.section;
    // The pointer is stored as given, so the caller's name must stay valid while it is the current
    // section. A null name only returns the current one.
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
    // A null key returns the section's key names in key_names' list form.
    if (key == nullptr)
        return key_names(section, path, buffer, size);
    const char* found = lookup(section, key, path);
    const char* value = found != nullptr ? found : default_value;
    // A missing key takes the default; a null default gives an empty text. Either way the result
    // is clipped to size.
    copy_bounded(buffer, value ? value : "", size);
    return int(std::strlen(buffer));
}

int prof_parse_items(const char* raw, int keep_escapes, char** items, int count, char* buffer,
                     std::size_t size)
{
    int stored = 0;
    std::size_t used = 0;
    const char* p = raw;
    // Items end at an unquoted comma. Quoted text is kept as it is, commas included, and joined
    // with the unquoted text around it. For ` a , "b,c" ,d` the items are "a", "b,c" and "d".
    while (stored < count && used < size) {
        char* item = buffer + used;
        std::size_t length = 0;
        // One byte is held back for the item's terminator; put clips whatever does not fit.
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
            // An empty value still stores one empty item, so a present key always gives at least
            // 1.
            if (*p == '\0' || *p == ',')
                break;
            if (*p == '"') {
                const char* close = std::strchr(p + 1, '"');
                // A quote with no closing quote runs to the end of the value.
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
        // Uses the length after unescape, so the next item starts right after the shortened one.
        used += std::strlen(item) + 1;
        if (*p != ',')
            break;
        ++p;
    }
    return stored;
}

// Looks in the current section of the located profile, locating it first when needed.
bool prof_has_key(const char* key) { return lookup(prof_state.section, key, prof_path()) != nullptr; }

int prof_list(int keep_escapes, const char* key, char** items, int count, char* buffer, std::size_t size)
{
    const char* value = size == 0 ? nullptr : lookup(prof_state.section, key, prof_path());
    if (value == nullptr)
        return 0;
    char raw[PROF_VALUE_SIZE];
    // A copy bounded to PROF_VALUE_SIZE is parsed, so very long values are cut.
    copy_bounded(raw, value, sizeof raw);
    return prof_parse_items(raw, keep_escapes, items, count, buffer, size);
}

int prof_value(int keep_escapes, const char* key, char* buffer, std::size_t size)
{
    if (size == 0)
        return 0;
    char* item = nullptr;
    char items[PROF_VALUE_SIZE];
    // Only the first item is used; a missing key leaves the buffer empty.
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
    // An empty or absent value, or text that is not one whole number, gives the default.
    if (item[0] == '\0' || parse_signed_number_whole(skip_blanks(item), &value) != 0)
        return default_value;
    // Values outside the 32-bit signed range also give the default.
    if (value > 0x7FFFFFFFL || value < -0x7FFFFFFFL - 1)
        return default_value;
    return value;
}

namespace {
// Registers prof_reset for state_layer::profile.
const state_reset_registration prof_reset_registration(state_layer::profile, prof_reset);
}
