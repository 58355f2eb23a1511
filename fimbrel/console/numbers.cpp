#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "console/textutil.h"

namespace {

constexpr std::size_t BINARY_MAX_DIGITS = 32;

// The base a prefix names and where its digits begin: "0x" hexadecimal, "0b"
// binary, a leading 0 octal (the 0 is itself a digit), else decimal.
struct number_form {
    int base;
    const char* digits;
};

number_form number_form_of(const char* text)
{
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return {16, text + 2};
    if (text[0] == '0' && (text[1] == 'b' || text[1] == 'B'))
        return {2, text + 2};
    if (text[0] == '0')
        return {8, text};
    return {10, text};
}

bool is_decimal_digit(char ch) { return ch >= '0' && ch <= '9'; }

// The first digit of a run that no longer fits in 32 bits.
const char* overflow_digit(const char* digits, const char* run_end, int base)
{
    const char* cut = digits;
    std::uint32_t fits = 0;
    while (cut < run_end && std::from_chars(digits, cut + 1, fits, base).ec == std::errc{})
        ++cut;
    return cut;
}

}  // namespace

// Numbers are 32-bit values, as the tool's option and profile fields are. A
// decimal digit the base cannot take, a 33rd binary digit (leading zeros
// count) or a value past 32 bits rejects the number, *end then pointing at
// that digit; any other character ends it.
int parse_number(const char* text, unsigned long* result, const char** end)
{
    const number_form form = number_form_of(text);
    const char* last = form.digits + std::strlen(form.digits);
    std::uint32_t value = 0;
    const auto [run_end, error] = std::from_chars(form.digits, last, value, form.base);
    const std::size_t run = error == std::errc::invalid_argument ? 0 : std::size_t(run_end - form.digits);
    const char* stop = form.digits + run;
    bool failed = false;
    if (form.base == 2 && run > BINARY_MAX_DIGITS) {
        stop = form.digits + BINARY_MAX_DIGITS;
        failed = true;
    } else if (error == std::errc::result_out_of_range) {
        stop = overflow_digit(form.digits, stop, form.base);
        failed = true;
    } else if (is_decimal_digit(*stop)) {
        failed = true;  // a digit too large for the base
    }
    if (end)
        *end = stop;
    if (failed || run == 0)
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
