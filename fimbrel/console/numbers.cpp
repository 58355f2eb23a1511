#include <climits>
#include <cstdint>

#include "console/textutil.h"

namespace {

int digit_value(int ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    int h = hex_digit_value(ch);
    return h < 16 ? h : 99;
}

}  // namespace

// Numbers are 32-bit values, as the tool's option and profile fields are.
int parse_number(const char* text, unsigned long* result, const char** end)
{
    const char* p = text;
    unsigned base = 10;
    int max_digits = 0;   // 0 = no limit beyond overflow
    bool zero_prefix = false;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
        base = 2;
        max_digits = 32;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
        zero_prefix = true;   // the 0 itself is a digit of the number
    }
    std::uint32_t value = 0;
    int count = 0;
    int failed = 0;
    for (;; ++p) {
        int d = digit_value(static_cast<unsigned char>(*p));
        if (d >= 16 || (base != 16 && d >= 10))
            break;
        if (static_cast<unsigned>(d) >= base) {
            failed = 1;   // a digit too large for the base
            break;
        }
        if (max_digits && count == max_digits) {
            failed = 1;
            break;
        }
        std::uint64_t next = std::uint64_t(value) * base + unsigned(d);
        if (next > UINT32_MAX || (value != 0 && next <= value)) {
            failed = 1;
            break;
        }
        value = static_cast<std::uint32_t>(next);
        ++count;
    }
    if (end)
        *end = p;
    if (failed || (count == 0 && !zero_prefix))
        return -1;
    *result = value;
    return 0;
}

int parse_signed_number(const char* text, long* result, const char** end)
{
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    unsigned long value = 0;
    if (parse_number(text, &value, end) < 0 || value > static_cast<unsigned long>(INT32_MAX))
        return -1;
    *result = negative ? -static_cast<long>(value) : static_cast<long>(value);
    return 0;
}

int parse_number_whole(const char* text, unsigned long* result)
{
    const char* end = nullptr;
    unsigned long value = 0;
    if (parse_number(text, &value, &end) < 0 || *end != '\0')
        return -1;
    *result = value;
    return 0;
}

int parse_signed_number_whole(const char* text, long* result)
{
    const char* end = nullptr;
    long value = 0;
    if (parse_signed_number(text, &value, &end) < 0 || *end != '\0')
        return -1;
    *result = value;
    return 0;
}
