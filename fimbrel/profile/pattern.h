// The wildcard language of the update tool: profile identification keys,
// version patterns, the serial filter and file names all go through here.
#pragma once

#include <cstddef>

// Pattern option bits.
enum : unsigned {
    PO_ESCAPE = 0x01,   // ` makes the next character literal
    PO_CLASS = 0x02,    // [abc] and [a-z]
    PO_ANYONE = 0x04,   // ?
    PO_ANYRUN = 0x08,   // *
    PO_BRACES = 0x10,   // {alt1,alt2}
    PO_FOLD = 0x20,     // case-insensitive
    PO_LIST = 0x40,     // ; separates whole patterns, results add up
    PO_SLASH = 0x80,    // \ and / compare equal
};

constexpr unsigned PO_TEXT = PO_ESCAPE | PO_CLASS | PO_ANYONE | PO_ANYRUN | PO_BRACES;
constexpr unsigned PO_HEX = PO_TEXT | PO_FOLD;
constexpr unsigned PO_FILE = PO_HEX | PO_LIST | PO_SLASH;

// Longest pattern (after list splitting) that is accepted.
constexpr std::size_t PATTERN_MAX = 511;

// Program error codes set by the pattern code (5 and 12 are the frame's).
enum : int {
    PE_PATTERN_TOO_LONG = 13,
    PE_UNBALANCED_BRACE = 15,
    PE_INQSTD_TYPE = 19,
    PE_INQSTD_EMPTY = 20,
};

// Called once per fully expanded pattern; a negative result stops the expansion.
using pattern_action = int (*)(const char* expanded, void* context);

// Splits lists (PO_LIST) and expands braces (PO_BRACES), calls `action` for
// every resulting pattern and adds up the results; -1 with the program error set.
int pattern_expand(const char* pattern, unsigned options, pattern_action action, void* context);

// Anchored match of one expanded pattern (no braces, no lists): 1 or 0.
int pattern_match_one(const char* pattern, const char* text, unsigned options);

// Number of alternatives that match the whole text, 0 none, -1 error.
int pmatch_opts(const char* pattern, const char* text, unsigned options);
int pmatch(const char* pattern, const char* text);
int pmatch_hex(const char* pattern, const char* text);
int pmatch_file(const char* pattern, const char* text);

// Square-bracket class at `p` (which points at '['): length of the class
// including both brackets, or 0 when it is no class (literal '[').
std::size_t pattern_class_length(const char* p);
// Smallest member of the class at `p` (a valid class).
char pattern_class_smallest(const char* p);
