// The catalog check: length, duplicates, order, suspicious error headers,
// messages missing in one of the languages the catalog uses, and texts
// that do not fit the inserts the program passes.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "console/textutil.h"
#include "report/messages.h"
#include "report/msg.h"
#include "report/report.h"

namespace {

// At most this many entry numbers are saved. Duplicate and missing-language checks look only among
// them.
constexpr std::size_t LIST_CAPACITY = 4096;
constexpr std::size_t MAX_TEXT_LENGTH = 1844;
// Bits 20..23 of a number give its language, and the low 20 bits give the message id.
constexpr unsigned long LANGUAGE_MASK = 0xF00000;
constexpr unsigned long ID_MASK = 0xFFFFF;
// Numbers below this take no part in the language checks.
constexpr unsigned long LANGUAGE_FROM = 0x1000;
// Ids from here to SINGLE_LANGUAGE_LAST exist in one language only and are not checked for copies
// in other languages.
constexpr unsigned long SINGLE_LANGUAGE_FIRST = MSG_HELP_FIRST;
constexpr unsigned long SINGLE_LANGUAGE_LAST = 0x2B03;
const char* const HEADER_WORD = "FIMBREL";

unsigned language_of(unsigned long number)
{
    return static_cast<unsigned>((number & LANGUAGE_MASK) >> 20);
}

// Shared by the passes: where findings go (null means the console channel), the numbers seen in
// file order, and one bit for each language that occurs.
struct msgck_state {
    std::FILE* out;
    unsigned long* numbers;
    std::size_t count;
    unsigned languages_used;   // bit per language index
};

void finding(msgck_state& st, unsigned long number, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void finding(msgck_state& st, unsigned long number, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Each finding names the catalog line where its entry began.
    if (st.out)
        std::fprintf(st.out, "%s(%ld): %06lx: %s\n", msg_reader.path, msg_reader.entry_line, number, text);
    else
        out_printf("%s(%ld): %06lx: %s\n", msg_reader.path, msg_reader.entry_line, number, text);
}

// Linear search over the numbers saved so far.
bool listed(const msgck_state& st, unsigned long number)
{
    for (std::size_t i = 0; i < st.count; ++i) {
        if (st.numbers[i] == number)
            return true;
    }
    return false;
}

// For a text whose first three characters match the header word, reads a hexadecimal number after
// the seventh character and reports when it differs from the entry's id. Example: entry 0x101234
// with text "FIMBREL1234 x" parses 0x1234, which equals the id, so there is no finding.
void check_header(msgck_state& st, unsigned long number, const char* text, std::size_t length)
{
    if (length <= 6 || std::strncmp(text, HEADER_WORD, 3) != 0)
        return;
    unsigned long header = 0;
    std::from_chars(text + 7, text + length, header, 16);   // no digits: 0
    if ((number & ID_MASK) != header)
        finding(st, number, "\"%s%04lx\": Suspicious error message header", HEADER_WORD, header);
}

// Reads every entry once, reporting length, duplicate and order problems and suspicious headers.
// It saves the numbers and the languages used for the second pass.
void first_pass(msgck_state& st)
{
    bool warned = false;
    bool first = true;
    unsigned long previous = 0;
    msg_entry entry{};
    msg_rewind();
    while (msg_read_entry(&entry, msg_reader.text, sizeof msg_reader.text)) {
        if (entry.length > MAX_TEXT_LENGTH)
            finding(st, entry.number, "Excessive length");
        if (listed(st, entry.number))
            finding(st, entry.number, "Duplicate");
        // Only a drop below the previous number is a sequence error. An equal number is reported
        // as a duplicate instead.
        if (!first && entry.number < previous)
            finding(st, entry.number, "Sequence");
        check_header(st, entry.number, msg_reader.text, entry.length);
        // Entries past capacity are still checked but not saved, and the full buffer is warned
        // about only once.
        if (st.count < LIST_CAPACITY) {
            st.numbers[st.count++] = entry.number;
        } else if (!warned) {
            finding(st, entry.number, "Warning: %ld entry message number save buffer full",
                    static_cast<long>(LIST_CAPACITY));
            warned = true;
        }
        if (entry.number >= LANGUAGE_FROM)
            st.languages_used |= 1u << language_of(entry.number);
        previous = entry.number;
        first = false;
    }
}

// For each entry that carries a language, gathers the languages holding the same id among the
// saved numbers and reports each used language that lacks it. Example: with languages 0 and 1
// used, entry 0x003000 without 0x103000 gives a finding that names 103000.
void second_pass(msgck_state& st)
{
    msg_entry entry{};
    msg_rewind();
    while (msg_read_entry(&entry, msg_reader.text, sizeof msg_reader.text)) {
        unsigned long id = entry.number & ID_MASK;
        if (entry.number < LANGUAGE_FROM || (id >= SINGLE_LANGUAGE_FIRST && id <= SINGLE_LANGUAGE_LAST))
            continue;
        unsigned present = 1u << language_of(entry.number);
        for (std::size_t i = 0; i < st.count; ++i) {
            if ((st.numbers[i] & ID_MASK) == id)
                present |= 1u << language_of(st.numbers[i]);
        }
        for (unsigned lang = 0; lang < 16; ++lang) {
            if ((st.languages_used & ~present) & (1u << lang))
                finding(st, entry.number, "%06lx: Alternate language message number missing",
                        (entry.number & ~LANGUAGE_MASK) | (static_cast<unsigned long>(lang) << 20));
        }
    }
}

// Texts that do not fit the inserts the program passes, links followed; the
// first entry of a number is the one the program reads.
void insert_pass(msgck_state& st)
{
    // Numbers and lines are collected in one loop, before any lookup uses the catalog again.
    std::vector<std::pair<unsigned long, long>> entries;
    msg_entry entry{};
    msg_rewind();
    while (msg_read_entry(&entry, msg_reader.text, sizeof msg_reader.text))
        entries.emplace_back(entry.number, msg_reader.entry_line);
    std::set<unsigned long> seen;
    char text[MSG_TEXT_SIZE];
    char reason[128];
    for (const auto& [number, line] : entries) {
        const char* inserts = msg_declared_inserts(number);
        // Numbers without a declaration are skipped, and so are repeats of a number already
        // checked.
        if (inserts == nullptr || !seen.insert(number).second)
            continue;
        if (msg_find_text_into(number, text, sizeof text) && !msg_text_fits(text, inserts, reason, sizeof reason)) {
            // finding prints entry_line, and the lookup may have changed it, so the entry's own
            // line is put back first.
            msg_reader.entry_line = line;
            finding(st, number, "Text does not fit its inserts \"%s\": %s", inserts, reason);
        }
    }
}

}  // namespace

void msgck_run(std::FILE* out)
{
    // Owned here, not freed by hand: a fatal report in a pass (a catalog the
    // reader gives up on) may unwind through this frame.
    std::unique_ptr<unsigned long, decltype(&std::free)> numbers(
        static_cast<unsigned long*>(checked_alloc(LIST_CAPACITY * sizeof(unsigned long), "msgck")), &std::free);
    msgck_state st{out, numbers.get(), 0, 0};
    first_pass(st);
    second_pass(st);
    insert_pass(st);
    // Leaves the catalog at its start for later lookups.
    msg_rewind();
}

// Arguments are ignored. Findings go to the console channel, and the result is always 0.
int msgck_command(int, char**)
{
    msgck_run(nullptr);
    return 0;
}
