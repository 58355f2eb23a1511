// Small text, number, path and time utilities used throughout the tool.
// Functions return 0 for success and -1 for failure unless said otherwise.
#pragma once

#include <cstddef>

inline constexpr std::size_t PATH_SIZE = 260;

// Copy or append at most size - 1 characters in total, always terminated;
// -1 when the source did not fit.
int copy_bounded(char* dest, const char* src, std::size_t size);
int append_bounded(char* dest, const char* src, std::size_t size);

char* trim(char* text);
const char* skip_blanks(const char* text);
// Compares the first strlen(b) characters of a and b, ignoring case.
bool prefix_equal_nocase(const char* a, const char* b);
// Up to n characters of src, the rest of the n positions blanks; no terminator.
void copy_padded(char* dest, const char* src, std::size_t n);
long trailing_number(const char* text);
const char* ordinal_suffix(long n);
int hex_digit_value(int ch);
// Two uppercase hexadecimal digits per byte into out (size bytes).
char* hex_text(const unsigned char* bytes, std::size_t n, char* out, std::size_t size);

inline constexpr unsigned HEXDUMP_GROUP4 = 0x40;
inline constexpr unsigned HEXDUMP_CHARS = 0x400;
char* hex_dump_line(unsigned flags, const unsigned char* bytes, std::size_t n, char* out,
                    std::size_t size);

// Numbers: "0x" hexadecimal, "0b" binary (at most 32 digits), leading "0"
// octal, else decimal. *end receives the first character after the number.
int parse_number(const char* text, unsigned long* result, const char** end);
int parse_signed_number(const char* text, long* result, const char** end);
// The whole text must be the number.
int parse_number_whole(const char* text, unsigned long* result);
int parse_signed_number_whole(const char* text, long* result);
int tolower_ascii(int ch);

// Paths.
bool is_separator(int ch);
const char* base_name(const char* path);
const char* extension(const char* path);
// The separator the system's file calls understand, used wherever the
// tool joins or prints a path.
#ifdef _WIN32
inline constexpr char PATH_SEPARATOR = '\\';
#else
inline constexpr char PATH_SEPARATOR = '/';
#endif
// Appends PATH_SEPARATOR unless the path is empty or ends in a separator or
// ':'; returns a pointer to the terminating zero.
char* ensure_separator(char* path, std::size_t size);
bool ends_with_separator(const char* path);
// Begins at the root (a separator, or a drive and a separator on Windows).
bool is_absolute_path(const char* path);
int drive_number(const char* text);

void sleep_seconds(unsigned seconds);
