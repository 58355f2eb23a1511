// The profile file "fimbrel.ini": located once, read once line by line with
// our own reader into an index, sections and keys found without regard to
// case (a name given twice is found at its first place).
#pragma once

#include <cstddef>
#include <cstdio>

enum : std::size_t {
    PROF_LINE_SIZE = 128,      // lines are read 127 characters at a time
    PROF_VALUE_SIZE = 128,
    PROF_MAX_DEVICES = 100,
};

constexpr long PROFILE_MAGIC = 0x5400;
extern const char* const profile_file_name;   // "fimbrel.ini"
extern const char* const default_firmware_files;

struct prof_state_record {
    char path[260];                       // located profile, empty until then
    const char* section;                  // current section (caller's text)
};
extern prof_state_record prof_state;

// Forgets the located profile and its index and frees the device sections.
void prof_reset();
// Locates the profile on first use; fatal when it is missing or ambiguous.
const char* prof_path();

// Makes `name` current (nullptr leaves it) and returns the previous name.
// The text must stay valid while it is current.
const char* prof_section(const char* name);

// Raw text after "=" (at most size - 1 characters), or the default. With a
// null key: all key names of the section, each ended by a zero byte.
int prof_string(const char* section, const char* key, const char* default_value, char* buffer,
                std::size_t size, const char* path);
// First item of the key's value in the current section, by the value syntax.
int prof_value(int keep_escapes, const char* key, char* buffer, std::size_t size);
// Every item, up to count; the number stored (0 when the key is missing).
int prof_list(int keep_escapes, const char* key, char** items, int count, char* buffer, std::size_t size);
// The first item as a number, or the default when missing or not a number.
long prof_number(const char* key, long default_value);
// True when the key exists in the current section.
bool prof_has_key(const char* key);

// Splits a raw value into items (see the value syntax); returns the number stored.
int prof_parse_items(const char* raw, int keep_escapes, char** items, int count, char* buffer,
                     std::size_t size);
