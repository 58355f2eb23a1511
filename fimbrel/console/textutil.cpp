/*
 * Bounded C-string helpers with number and hexadecimal formatting; copy_bounded does the size
 * checking for append_bounded and for hex_dump_line, and copy_padded alone writes a fixed field
 * with no terminator.
 */
#include "console/textutil.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"

namespace {
}

int copy_bounded(char* dest, const char* src, std::size_t size)
{
    if (size == 0)
        return -1;
    std::size_t n = std::strlen(src);
    // Example: size 4 with "hello" copies "hel" and returns -1; the destination is still
    // terminated.
    int fits = n < size;
    if (!fits)
        n = size - 1;
    std::memcpy(dest, src, n);
    dest[n] = '\0';
    return fits ? 0 : -1;
}

int append_bounded(char* dest, const char* src, std::size_t size)
{
    // strnlen stops at size, so a destination with no terminator inside its buffer gives -1 and is
    // not read past.
    std::size_t used = strnlen(dest, size);
    if (used >= size)
        return -1;
    return copy_bounded(dest + used, src, size - used);
}

char* trim(char* text)
{
    const char* start = skip_blanks(text);
    std::size_t n = std::strlen(start);
    // Moving n + 1 bytes carries the terminator too; text must be writable and keeps its address.
    std::memmove(text, start, n + 1);
    while (n > 0 && std::isspace(static_cast<unsigned char>(text[n - 1])))
        text[--n] = '\0';
    return text;
}

const char* skip_blanks(const char* text)
{
    while (*text && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    return text;
}

bool prefix_equal_nocase(const char* a, const char* b)
{
    // Stops at the end of b; a shorter a fails on its terminator, and an empty b always matches.
    for (; *b; ++a, ++b) {
        if (tolower_ascii(static_cast<unsigned char>(*a)) != tolower_ascii(static_cast<unsigned char>(*b)))
            return false;
    }
    return true;
}

void copy_padded(char* dest, const char* src, std::size_t n)
{
    std::size_t i = 0;
    for (; i < n && src[i]; ++i)
        dest[i] = src[i];
    for (; i < n; ++i)
        dest[i] = ' ';
}

long trailing_number(const char* text)
{
    std::size_t n = std::strlen(text);
    std::size_t start = n;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1])))
        --start;
    // No trailing digits gives -1, as does a value too large for long; "disk12" gives 12.
    if (start == n)
        return -1;
    long value = 0;
    if (std::from_chars(text + start, text + n, value).ec != std::errc())
        return -1;   // too many digits for a number
    return value;
}

const char* ordinal_suffix(long n)
{
    // Negated in unsigned arithmetic so LONG_MIN keeps its magnitude; 112 has 12 in the 10 to 13
    // range and takes "th".
    unsigned long v = n < 0 ? 0UL - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
    if (v % 100 >= 10 && v % 100 <= 13)
        return "th";
    switch (v % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "d";
    default: return "th";
    }
}

int hex_digit_value(int ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    // 16, one past the largest digit, marks a character that is not hexadecimal.
    return 16;
}

char* hex_text(const unsigned char* bytes, std::size_t n, char* out, std::size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::size_t pos = 0;
    // pos + 2 < size keeps a byte for the terminator: size 5 holds two bytes, "ABCD".
    for (std::size_t i = 0; i < n && pos + 2 < size; ++i) {
        out[pos++] = digits[bytes[i] >> 4];
        out[pos++] = digits[bytes[i] & 15];
    }
    if (size > 0)
        out[pos] = '\0';
    return out;
}

char* hex_dump_line(unsigned flags, const unsigned char* bytes, std::size_t n, char* out,
                    std::size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    constexpr std::size_t CHARS_COLUMN = 51;
    // 16 bytes when their characters follow, else 23 in hexadecimal only.
    std::size_t limit = (flags & HEXDUMP_CHARS) ? 16 : 23;
    if (n > limit)
        n = limit;
    char line[160];
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            line[pos++] = ' ';
            if ((flags & HEXDUMP_GROUP4) && i % 4 == 0)
                line[pos++] = ' ';
        }
        line[pos++] = digits[bytes[i] >> 4];
        line[pos++] = digits[bytes[i] & 15];
    }
    if (flags & HEXDUMP_CHARS) {
        // Column 51 is one past the 50 characters of 16 grouped bytes, so the quoted text starts
        // in the same column on every line.
        while (pos < CHARS_COLUMN)
            line[pos++] = ' ';
        line[pos++] = '"';
        for (std::size_t i = 0; i < n; ++i)
            line[pos++] = (bytes[i] < 0x20 || bytes[i] > 0x7E) ? '.' : static_cast<char>(bytes[i]);
        line[pos++] = '"';
    }
    line[pos] = '\0';
    // The line is at most 73 characters (23 grouped bytes); a smaller out truncates it.
    copy_bounded(out, line, size);
    return out;
}

int tolower_ascii(int ch)
{
    // Unlike tolower, the result does not depend on the locale.
    return (ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch;
}

void sleep_seconds(unsigned seconds)
{
    platform::sleep_seconds(seconds);
}
