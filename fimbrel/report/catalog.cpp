// The catalog reader. The file is read entry by entry through the reader
// state (msgck walks it that way); the look-ups go through an index of every
// entry, read once on first use (start-up's load does it).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/state_reset.h"
#include "base/tool_state.h"
#include "console/textutil.h"
#include "platform/win32.h"
#include "report/messages.h"
#include "report/msg.h"
#include "report/msg_cache.h"
#include "report/report.h"

msg_reader_state msg_reader;

namespace {

constexpr std::size_t MAX_ENTRY_TEXT = MSG_TEXT_SIZE - 1;
constexpr int MAX_JOINED_TEXTS = 4;
constexpr int END = -1;

// Translation of bytes 0xA0..0xFF from ISO 8859-1 to the console code page.
const unsigned char table_437[96] = {
    0xFF, 0xAD, 0x9B, 0x9C, 0x20, 0x9D, 0x7C, 0x15, 0x20, 0x43, 0xA6, 0xAE, 0xAA, 0x2D, 0x52, 0x2D,
    0xF8, 0xF1, 0xFD, 0x20, 0x27, 0xE6, 0x14, 0xF9, 0x2C, 0x20, 0xA7, 0xAF, 0xAC, 0xAB, 0x20, 0xA8,
    0x41, 0x41, 0x41, 0x41, 0x8E, 0x8F, 0x92, 0x80, 0x45, 0x90, 0x45, 0x45, 0x49, 0x49, 0x49, 0x49,
    0x44, 0xA5, 0x4F, 0x4F, 0x4F, 0x4F, 0x99, 0x78, 0x4F, 0x55, 0x55, 0x55, 0x9A, 0x59, 0x50, 0xE1,
    0x85, 0xA0, 0x83, 0x61, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0xEB, 0xA4, 0x95, 0xA2, 0x93, 0x6F, 0x94, 0xF6, 0xED, 0x97, 0xA3, 0x96, 0x81, 0x79, 0x70, 0x98,
};
// Same layout as the table above, indexed by byte minus 0xA0; choose_codepage picks one of the two
// tables, or neither.
const unsigned char table_850[96] = {
    0xFF, 0xAD, 0xBD, 0x9C, 0xCF, 0xBE, 0xDD, 0xF5, 0xF9, 0xB8, 0xA6, 0xAE, 0xAA, 0xF0, 0xA9, 0xEE,
    0xF8, 0xF1, 0xFD, 0xFC, 0xEF, 0xE6, 0xF4, 0xFA, 0xF7, 0xFB, 0xA7, 0xAF, 0xAC, 0xAB, 0xF3, 0xA8,
    0xB7, 0xB5, 0xB6, 0xC7, 0x8E, 0x8F, 0x92, 0x80, 0xD4, 0x90, 0xD2, 0xD3, 0xDE, 0xD6, 0xD7, 0xD8,
    0xD1, 0xA5, 0xE3, 0xE0, 0xE2, 0xE5, 0x99, 0x9E, 0x9D, 0xEB, 0xE9, 0xEA, 0x9A, 0xED, 0xE8, 0xE1,
    0x85, 0xA0, 0x83, 0xC6, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0xD0, 0xA4, 0x95, 0xA2, 0x93, 0xE4, 0x94, 0xF6, 0x9B, 0x97, 0xA3, 0x96, 0x81, 0xEC, 0xE7, 0x98,
};

// Every parse fault in the catalog ends here. [[noreturn]] lets callers such as read_string skip
// the code after the call, and abort keeps that promise if err_report ever returns.
[[noreturn]] void syntax_error(const char* text)
{
    err_report(RF_MSGFILE | EXIT_ERROR, "%s", text);
    std::abort();   // err_report ends the program for reports with an exit code
}

// Reached for any character found outside a string, a comment or a number; the 32-byte buffer
// holds the fixed text plus the one character.
[[noreturn]] void unquoted_character(int c)
{
    char text[32];
    std::snprintf(text, sizeof text, "'%c': Unquoted character", c);
    syntax_error(text);
}

// On a non-NT platform, code page 437 is treated as 850. Any page other than 437 or 850 gets no
// table, so its bytes pass untranslated; for example, 1252 leaves codepage_table null.
void choose_codepage()
{
    unsigned cp = GetConsoleOutputCP();
    if (!nt_platform && cp == 437)
        cp = 850;
    msg_reader.codepage_table = cp == 437 ? table_437 : cp == 850 ? table_850 : nullptr;
    log_printf("codepage=%d\n", static_cast<int>(cp));
}

// setvbuf must come after fopen and before any read. The buffer lives in msg_reader, so it
// outlives every use of the stream, and opened stops msg_rewind from opening the file again.
void open_catalog()
{
    choose_codepage();
    msg_reader.file = std::fopen(msg_reader.path, "r");
    if (msg_reader.file == nullptr)
        err_report(EXIT_ERROR, "\"%s\": Message file open error", msg_reader.path);
    std::setvbuf(msg_reader.file, msg_reader.file_buffer, _IOFBF, sizeof msg_reader.file_buffer);
    msg_reader.opened = 1;
}

// One byte from the file, translated; CR LF reads as LF.
int file_char()
{
    int c = std::getc(msg_reader.file);
    // A CR that is not followed by LF stays a CR, and its follower goes back to the stream itself,
    // not to the reader's two-slot pushback.
    if (c == '\r') {
        int next = std::getc(msg_reader.file);
        if (next == '\n')
            c = '\n';
        else if (next != EOF)
            std::ungetc(next, msg_reader.file);
    }
    // Lines are counted at LF after the CR LF join, so each CR LF pair counts once.
    if (c == '\n')
        ++msg_reader.line;
    // Translation comes after the newline check and leaves bytes below 0xA0 and EOF unchanged;
    // byte 0xA0 reads table entry 0.
    if (c >= 0xA0 && msg_reader.codepage_table)
        c = msg_reader.codepage_table[c - 0xA0];
    return c;
}

// A two-slot last-in, first-out stack. EOF is never stored, so the next read goes back to the file
// and sees EOF again; a push onto a full stack is dropped.
void push_back(int c)
{
    if (c != EOF && msg_reader.pushback_count < 2)
        msg_reader.pushback[msg_reader.pushback_count++] = c;
}

// Pushed-back characters come first and skip the continuation check. A backslash-newline pair
// vanishes everywhere, inside strings and comments too, before any other parsing; a backslash
// before anything else is returned, and its follower is kept for the next read.
int read_char()
{
    if (msg_reader.pushback_count > 0)
        return msg_reader.pushback[--msg_reader.pushback_count];
    for (;;) {
        int c = file_char();
        if (c != '\\')
            return c;
        int next = file_char();
        if (next == '\n')
            continue;   // line continuation
        push_back(next);
        return c;
    }
}

// A fixed set of characters that does not depend on the locale, and it takes EOF and any byte
// value.
bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void skip_block_comment()
{
    long begun = msg_reader.line;
    int prev = 0;
    for (;;) {
        int c = read_char();
        if (c == EOF) {
            char text[80];
            std::snprintf(text, sizeof text, "Unexpected end-of-file in comment begun on line %ld", begun);
            syntax_error(text);
        }
        if (prev == '*' && c == '/')
            return;
        prev = c;
    }
}

// Stops at a newline or at EOF, and the newline is consumed.
void skip_line_comment()
{
    int c;
    while ((c = read_char()) != EOF && c != '\n') {
    }
}

// Called after a backslash. Up to three octal digits are read, so "\101" gives 65 and "\400" gives
// 256 & 0xFF = 0, and the digit that ends the run is pushed back. Any other character, including
// '"', '\\' and 'x', stands for itself, so "\x41" yields 'x' followed by "41".
int escape_value(int e)
{
    switch (e) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    default: break;
    }
    if (e >= '0' && e <= '7') {
        int value = e - '0';
        for (int i = 1; i < 3; ++i) {
            int d = read_char();
            if (d < '0' || d > '7') {
                push_back(d);
                break;
            }
            value = value * 8 + (d - '0');
        }
        return value & 0xFF;
    }
    return e;
}

// The text stays terminated after each append. Input beyond the smaller of the caller's size and
// MAX_ENTRY_TEXT is dropped, so length counts only what was stored, and a size of 0 stores
// nothing.
struct text_sink {
    char* text;
    std::size_t size;
    std::size_t length;
    void add(int c)
    {
        if (length < MAX_ENTRY_TEXT && length + 1 < size) {
            text[length++] = static_cast<char>(c);
            text[length] = '\0';
        }
    }
};

// Starts after the opening quote. Several strings in one entry append to the same sink, and a raw
// newline inside a string is kept as text.
void read_string(text_sink& sink)
{
    for (;;) {
        int c = read_char();
        if (c == EOF)
            syntax_error("Unexpected end-of-file in c-string");
        if (c == '"')
            return;
        if (c == '\\') {
            int e = read_char();
            if (e == EOF)
                syntax_error("Unexpected end-of-file in c-string");
            c = escape_value(e);
        }
        sink.add(c);
    }
}

// The entry's line is taken where its number starts. Reading stops at the first non-hex character,
// which is pushed back, so "12g" gives 0x12 and then a fatal error at 'g'.
unsigned long read_number(int first)
{
    msg_reader.entry_line = msg_reader.line;
    unsigned long value = 0;
    for (int c = first;; c = read_char()) {
        int d = hex_digit_value(c);
        if (c == EOF || d >= 16) {
            push_back(c);
            return value;
        }
        // Checked before it is shifted: unsigned long is 32 bits on Windows.
        if (value > 0x0FFFFFFFUL)
            syntax_error("Message number too large");
        value = value * 16 + static_cast<unsigned long>(d);
    }
}

// Every entry of the catalog in file order, its texts in one block; a
// number given twice is found at its first entry.
struct catalog_index {
    struct entry {
        unsigned long number;
        // Offset and length point into texts; the length is the stored length after truncation.
        std::size_t offset;
        std::size_t length;
    };
    std::vector<entry> entries;
    std::string texts;
    // Maps each number to the position of its first entry in entries.
    std::unordered_map<unsigned long, std::size_t> first_of;
    std::size_t next = 0;  // the entry after the last one fetched, for msg_next
    // built is set only after a complete read; if the read stops early, the next look-up reads the
    // file again.
    bool built = false;
    bool building = false;
};

catalog_index msg_index;

// Replacing the whole index releases its memory and also sets next back to 0.
void forget_index() { msg_index = catalog_index{}; }

// Reads the whole catalog into the index; a syntax error is the fatal report
// it always was.
void build_index()
{
    forget_index();
    // Cleared however the reading ends: a fatal report may leave by an exception.
    struct building_flag {
        building_flag() { msg_index.building = true; }
        ~building_flag() { msg_index.building = false; }
    } building;
    msg_rewind();
    std::vector<char> text(MSG_TEXT_SIZE);
    msg_entry entry{};
    // msg_read_entry returns 0 only at an EOF reached before any number, so every numbered entry
    // is kept.
    while (msg_read_entry(&entry, text.data(), text.size())) {
        // try_emplace leaves an earlier position in place, so a duplicate number still finds its
        // first entry.
        msg_index.first_of.try_emplace(entry.number, msg_index.entries.size());
        // The offset is taken before the append: texts "ab" then "cde" get offsets 0 and 2.
        msg_index.entries.push_back({entry.number, msg_index.texts.size(), entry.length});
        msg_index.texts.append(text.data(), entry.length);
    }
    msg_index.built = true;
}

bool ensure_index()
{
    // A report made while the index is read finds no texts rather than
    // reading the catalog again.
    if (msg_index.building)
        return false;
    if (!msg_index.built)
        build_index();
    return true;
}

std::string_view entry_text(const catalog_index::entry& e)
{
    // The view stays valid only until the index is forgotten or read again.
    return std::string_view(msg_index.texts).substr(e.offset, e.length);
}

// The entry's text into buffer (as much as it holds).
bool find_raw(unsigned long n, char* buffer, std::size_t size)
{
    if (!ensure_index())
        return false;
    const auto found = msg_index.first_of.find(n);
    if (found == msg_index.first_of.end()) {
        // After a miss, msg_next finds no following entry.
        msg_index.next = msg_index.entries.size();
        return false;
    }
    const std::string_view text = entry_text(msg_index.entries[found->second]);
    // Callers pass a size of at least 1. msg_find_text_into checks for zero, and in follow_links
    // the '@' always lies inside the buffer.
    const std::size_t n_copied = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n_copied);
    buffer[n_copied] = '\0';
    // msg_next goes on from the entry after this one, in file order.
    msg_index.next = found->second + 1;
    return true;
}

// Follows "@LINK number" at the first '@' of each text, joining at most
// four texts; a missing target ends the text where the link stood.
void follow_links(char* buffer, std::size_t size)
{
    char* text = buffer;
    for (int joined = 1;; ++joined) {
        // Only the first '@' of the current text is checked, so text that does not start "@LINK"
        // there is left alone even if a later '@' does.
        char* at = std::strchr(text, '@');
        if (at == nullptr || std::strncmp(at, "@LINK", 5) != 0)
            return;
        const char* p = at + 5;
        while (is_space(static_cast<unsigned char>(*p)))
            ++p;
        unsigned long target = 0;
        int digits = 0;
        // Reads up to eight hex digits. For example, "@LINK 1A2 more" gives target 0x1A2, and
        // everything from the '@' on, " more" included, is cut at the next line.
        for (; hex_digit_value(static_cast<unsigned char>(*p)) < 16 && digits < 8; ++p, ++digits)
            target = target * 16 + static_cast<unsigned long>(hex_digit_value(static_cast<unsigned char>(*p)));
        *at = '\0';
        // With no digits, or once four texts are joined, the link is simply cut, so a chain of
        // links or a loop cannot run on.
        if (digits == 0 || joined == MAX_JOINED_TEXTS)
            return;
        // The linked text overwrites the link and fills the rest of the buffer. find_raw also
        // moves the position that msg_next starts from.
        std::size_t room = size - static_cast<std::size_t>(at - buffer);
        if (!find_raw(target, at, room)) {
            *at = '\0';
            return;
        }
        // The next search starts in the joined text, so an '@' in an earlier text is not seen
        // again.
        text = at;
    }
}

}  // namespace

namespace {

// Device type numbers are reduced modulo this count.
constexpr std::size_t DEVICE_TYPE_SLOTS = 32;

// The run of device types in file order after the first one; types without
// an entry get the default entry's text.
void load_device_types(msg_text_cache& cache)
{
    const char* default_name = "(missing device type message)";
    std::string names[DEVICE_TYPE_SLOTS];
    bool named[DEVICE_TYPE_SLOTS] = {};
    std::string catalog_default;
    bool has_default = false;
    // The first type always fills slot 0. Because find_raw sets the next position, msg_next then
    // walks the entries that follow it in file order; these are raw texts, with no links joined
    // and no insert check.
    if (const char* first = msg_find(MSG_DEVICE_TYPE_FIRST)) {
        names[0] = first;
        named[0] = true;
        unsigned long number = 0;
        // The walk ends at the default entry, at an entry numbered above the default, or at the
        // end of the catalog; without the first type, every slot gets the built-in name.
        while (const char* text = msg_next(MSG_DEVICE_TYPE_DEFAULT + 1, &number)) {
            if (number == MSG_DEVICE_TYPE_DEFAULT) {
                catalog_default = text;
                has_default = true;
                break;
            }
            // Each text is copied because msg_next reuses its buffer. Number 0x105 lands in slot
            // 5, and a later text for the same slot replaces an earlier one.
            names[number % DEVICE_TYPE_SLOTS] = text;
            named[number % DEVICE_TYPE_SLOTS] = true;
        }
    }
    for (std::size_t i = 0; i < DEVICE_TYPE_SLOTS; ++i) {
        if (named[i])
            cache.keep(i, names[i].c_str());
        else
            cache.keep(i, has_default ? catalog_default.c_str() : default_name);
    }
}

msg_text_cache device_types(DEVICE_TYPE_SLOTS, load_device_types);

}  // namespace

void msg_reset()
{
    // The file is closed before the memset, which clears the only pointer to it.
    if (msg_reader.file)
        std::fclose(msg_reader.file);
    device_types.reset();
    std::memset(&msg_reader, 0, sizeof msg_reader);
    forget_index();
}

void msg_set_path(const char* path)
{
    // Closing and clearing opened makes the next rewind open the new path, and forgetting the
    // index makes look-ups read the new file.
    if (msg_reader.file) {
        std::fclose(msg_reader.file);
        msg_reader.file = nullptr;
        msg_reader.opened = 0;
    }
    copy_bounded(msg_reader.path, path, sizeof msg_reader.path);
    forget_index();
}

void msg_rewind()
{
    if (!msg_reader.opened)
        open_catalog();
    std::rewind(msg_reader.file);
    // Pushed-back characters belong to the old position and would corrupt the first entry read.
    msg_reader.pushback_count = 0;
    msg_reader.line = 1;
    msg_reader.last_number = 0;
    // msg_next also starts again from the first indexed entry.
    msg_index.next = 0;
}

// An entry is a hex number together with the quoted strings that follow it, with spaces and
// comments allowed between them; the entry ends where the next number begins or at EOF. Strings
// that come before the number also join its text.
int msg_read_entry(msg_entry* entry, char* text, std::size_t size)
{
    text_sink sink{text, size, 0};
    if (size > 0)
        text[0] = '\0';
    bool have_number = false;
    for (;;) {
        int c = read_char();
        if (c == EOF) {
            if (!have_number)
                return 0;
            break;
        }
        if (is_space(c))
            continue;
        // A '/' that does not start a comment is fatal.
        if (c == '/') {
            int next = read_char();
            if (next == '*') {
                skip_block_comment();
                continue;
            }
            if (next == '/') {
                skip_line_comment();
                continue;
            }
            push_back(next);
            unquoted_character('/');
        }
        if (c == '"') {
            read_string(sink);
            continue;
        }
        // Letters a to f count as digits, so an unquoted word such as face reads as the number
        // 0xFACE.
        if (hex_digit_value(c) < 16) {
            // The next number's first digit is pushed back and starts the next call.
            if (have_number) {
                push_back(c);
                break;
            }
            entry->number = read_number(c);
            msg_reader.last_number = entry->number;
            have_number = true;
            continue;
        }
        unquoted_character(c);
    }
    entry->length = sink.length;
    return 1;
}

// Returns the text with its links joined but with no insert check.
char* msg_find_text_into(unsigned long number, char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0 || !find_raw(number, buffer, size))
        return nullptr;
    follow_links(buffer, size);
    return buffer;
}

char* msg_find_into(unsigned long number, char* buffer, std::size_t size)
{
    if (msg_find_text_into(number, buffer, size) == nullptr)
        return nullptr;
    // Texts are used as formats: one that does not fit its inserts is never
    // handed out (msgck, which runs on such a catalog, still shows it).
    const char* inserts = msg_declared_inserts(number);
    // Only numbers with declared inserts are checked. A misfit becomes, for example, "Message 001f
    // does not fit its inserts".
    if (inserts && !msg_text_fits(buffer, inserts, nullptr, 0))
        std::snprintf(buffer, size, "Message %04lx does not fit its inserts", number);
    return buffer;
}

const char* msg_find(unsigned long number)
{
    // The text lives in msg_reader.text, and the next msg_find, msg_get or msg_next overwrites it.
    return msg_find_into(number, msg_reader.text, sizeof msg_reader.text);
}

const char* msg_get(unsigned long number)
{
    const char* text = msg_find(number);
    if (text == nullptr)
        err_report(RF_PREFIX | EXIT_ERROR, "\"%s\": %04lx: Message not found", msg_reader.path, number);
    return text;
}

const char* msg_next(unsigned long limit, unsigned long* number)
{
    if (!ensure_index() || msg_index.next >= msg_index.entries.size())
        return nullptr;
    // The position moves forward before the limit check, so an entry over the limit is used up
    // even though nullptr is returned and *number is left unchanged.
    const catalog_index::entry& entry = msg_index.entries[msg_index.next++];
    const std::string_view text = entry_text(entry);
    // No bound is checked here; entry texts are capped at MAX_ENTRY_TEXT, so they fit this buffer
    // along with the terminator.
    std::memcpy(msg_reader.text, text.data(), text.size());
    msg_reader.text[text.size()] = '\0';
    // Numbers are reduced before the compare and the report: 0x20005 becomes 5.
    unsigned long n = entry.number % 0x20000;
    if (n >= limit)
        return nullptr;
    if (number)
        *number = n;
    return msg_reader.text;
}

void msg_load(const char* path)
{
    msg_set_path(path);
    // Reading the index here brings catalog syntax errors out at load time.
    build_index();
    const char* version = msg_find(MSG_CATALOG_VERSION);
    if (version == nullptr)
        err_report(RF_PREFIX | EXIT_ERROR, "\"%s\": Version message (20) not found", msg_reader.path);
    // The version entry must match tool_version exactly.
    if (std::strcmp(version, tool_version) != 0)
        err_report(RF_PREFIX | EXIT_ERROR, "\"%s\": Incorrect message file version", msg_reader.path);
}

const char* device_type_name(int type)
{
    // The cast before the modulo maps negative types to a slot: -1 goes to slot 31.
    return device_types.text(static_cast<unsigned>(type) % DEVICE_TYPE_SLOTS);
}

namespace {
// Ties msg_reset to the output layer's reset, which closes the file and drops the index and the
// cached device names.
const state_reset_registration msg_reset_registration(state_layer::output, msg_reset);
}
