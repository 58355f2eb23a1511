// Catalog texts are printf formats for the inserts the callers pass. A text
// written for other inserts (one conversion too many, %s where a number is
// passed, %n) would read or write memory that is not there, so every text is
// held against the inserts declared in report/messages.def before it is used.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "report/messages.h"
#include "report/msg.h"
#include "report/report.h"

namespace {

// Strips the language bits above bit 19, so every language's copy of a message is checked against
// one declaration.
constexpr unsigned long ID_MASK = 0xFFFFF;

// Flag characters printf accepts before a width. They are skipped when a conversion is read.
const char* const FLAG_CHARS = "-+ #0'";

// The next insert kind of a declaration ("s ld x"), advancing past it;
// empty when none is left.
std::string next_kind(const char*& kinds)
{
    while (*kinds == ' ')
        ++kinds;
    const char* start = kinds;
    while (*kinds && *kinds != ' ')
        ++kinds;
    return std::string(start, kinds);
}

// Tells whether a conversion with this length modifier fits an insert kind. s wants a plain %s. ld
// and lx want an l-modified integer. d, u, x and c take an integer or %c with no modifier, h or
// hh. Unknown kinds fit nothing.
bool takes_kind(const std::string& length, char conversion, const std::string& kind)
{
    if (kind == "s")
        return length.empty() && conversion == 's';
    bool integer = std::strchr("diouxX", conversion) != nullptr;
    if (kind == "ld" || kind == "lx")
        return length == "l" && integer;
    if (kind == "d" || kind == "u" || kind == "x" || kind == "c")
        return (length.empty() || length == "h" || length == "hh") && (integer || conversion == 'c');
    return false;
}

void say(char* reason, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

void say(char* reason, std::size_t size, const char* format, ...)
{
    // A null or empty reason buffer means the caller wants only the verdict.
    if (reason == nullptr || size == 0)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, size, format, args);
    va_end(args);
}

}  // namespace

const char* msg_declared_inserts(unsigned long number)
{
    const unsigned long id = number & ID_MASK;
    const msg_declaration* end = msg_declarations + msg_declaration_count;
    // msg_declarations is in number order, so a binary search finds the declaration.
    const msg_declaration* d = std::lower_bound(
        msg_declarations, end, id, [](const msg_declaration& a, unsigned long n) { return a.number < n; });
    return d != end && d->number == id ? d->inserts : nullptr;
}

bool msg_text_fits(const char* text, const char* inserts, char* reason, std::size_t size)
{
    const char* kinds = inserts;
    int index = 0;
    for (const char* p = text; *p; ++p) {
        if (*p != '%')
            continue;
        const char* start = p++;
        // %% prints a percent sign, takes no insert and is not counted.
        if (*p == '%')
            continue;
        ++index;
        while (*p && std::strchr(FLAG_CHARS, *p))
            ++p;
        bool star = false;
        // Width and precision digits are skipped. A * in either would read an undeclared int
        // insert, so it is refused below.
        while ((*p >= '0' && *p <= '9') || *p == '.' || *p == '*')
            star |= *p++ == '*';
        std::string length;
        while (*p && std::strchr("hlLqjzt", *p))
            length += *p++;
        // The conversion as written, for the reason text, including its letter when there is one.
        std::string conversion(start, static_cast<std::size_t>(p - start) + (*p ? 1 : 0));
        // Example: "%f", or a trailing "50%", is refused as a stray percent, since only integer,
        // character and string conversions are known.
        if (*p == '\0' || !std::strchr("diouxXcsn", *p)) {
            say(reason, size, "stray '%%' at offset %d", static_cast<int>(start - text));
            return false;
        }
        if (*p == 'n') {
            say(reason, size, "conversion %d \"%s\" writes into memory", index, conversion.c_str());
            return false;
        }
        if (star) {
            say(reason, size, "conversion %d \"%s\" takes its width from an insert", index, conversion.c_str());
            return false;
        }
        // Each conversion takes the next declared kind in order. Example: with inserts "s ld", "%s
        // line %ld" fits, but "%ld %s" fails at conversion 1 because the s insert needs an
        // unmodified %s.
        std::string kind = next_kind(kinds);
        if (kind.empty()) {
            say(reason, size, "conversion %d \"%s\" has no insert", index, conversion.c_str());
            return false;
        }
        if (!takes_kind(length, *p, kind)) {
            say(reason, size, "conversion %d \"%s\" does not take the %s insert", index, conversion.c_str(),
                kind.c_str());
            return false;
        }
    }
    return true;
}

// Checks every declared message in declaration order. Numbers the catalog lacks are skipped, and
// the first misfit ends the search.
bool msg_find_unfit(unsigned long* number, char* reason, std::size_t size)
{
    char text[MSG_TEXT_SIZE];
    for (const msg_declaration& d : msg_declarations) {
        if (msg_find_text_into(d.number, text, sizeof text) && !msg_text_fits(text, d.inserts, reason, size)) {
            *number = d.number;
            return true;
        }
    }
    return false;
}

// Run at start-up. A misfit ends the run through err_report with EXIT_ERROR, naming the catalog,
// the number, its inserts and the reason.
void msg_check_inserts()
{
    unsigned long number = 0;
    char reason[128];
    if (msg_find_unfit(&number, reason, sizeof reason))
        err_report(RF_PREFIX | EXIT_ERROR, "\"%s\": %04lx: Message text does not fit its inserts \"%s\": %s",
                   msg_reader.path, number, msg_declared_inserts(number), reason);
}
