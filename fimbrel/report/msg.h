// The message catalog: texts by hexadecimal number, read from fimbrel.msg
// through a small buffer and searched forward from the last entry read.
#pragma once

#include <cstddef>
#include <cstdio>

inline constexpr std::size_t MSG_TEXT_SIZE = 2048;

// Reader state, one per process.
struct msg_reader_state {
    char path[260];
    std::FILE* file;
    char file_buffer[4096];
    int pushback[2];
    int pushback_count;
    long line;                 // current line, from 1
    long entry_line;           // line where the current entry's number began
    unsigned long last_number; // number of the last entry read
    int opened;                // code page chosen and file opened once
    const unsigned char* codepage_table;   // translation of bytes 0xA0..0xFF, or none
    char text[MSG_TEXT_SIZE];  // the last text fetched by msg_find or msg_get
};
extern msg_reader_state msg_reader;

// Result of reading one entry.
struct msg_entry {
    unsigned long number;
    std::size_t length;
};

// Closes the catalog and forgets everything (for tests).
void msg_reset();
// Sets the catalog path without opening it.
void msg_set_path(const char* path);
// Opens, checks every entry and the version message; fatal on failure.
void msg_load(const char* path);
// Back to the start of the file (opens it the first time).
void msg_rewind();
// Reads the next entry into text (size bytes); 1 with an entry, 0 at the end.
// Syntax errors are fatal reports.
int msg_read_entry(msg_entry* entry, char* text, std::size_t size);
// The text with its links followed, as the catalog holds it (for checks).
char* msg_find_text_into(unsigned long number, char* buffer, std::size_t size);
const char* msg_find(unsigned long number);
const char* msg_get(unsigned long number);
char* msg_find_into(unsigned long number, char* buffer, std::size_t size);
// Next entry in file order when its number (modulo 0x20000) is below limit.
const char* msg_next(unsigned long limit, unsigned long* number);
const char* device_type_name(int type);

// The catalog check command; prints findings, returns 0.
int msgck_command(int argc, char** argv);
// The check itself, on any open catalog; findings to out.
void msgck_run(std::FILE* out);

// Inserts declared for a message (its language bits ignored), or nullptr
// for a number the code does not ask for by name.
const char* msg_declared_inserts(unsigned long number);
// True when every conversion of text takes the next declared insert of its
// kind (fewer conversions than inserts is fine); else false with the reason.
bool msg_text_fits(const char* text, const char* inserts, char* reason, std::size_t size);
// The first declared message whose text does not fit its inserts.
bool msg_find_unfit(unsigned long* number, char* reason, std::size_t size);
// Start-up: a catalog with such a text is refused with one line, exit 4.
void msg_check_inserts();
