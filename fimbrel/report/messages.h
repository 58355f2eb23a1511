// The messages the tool asks the catalog for, declared once in
// report/messages.def: MSG_ constants for the code, and the table of
// declarations with the inserts each message takes, for the catalog checks.
#pragma once

#include <cstddef>

enum msg_number : unsigned long {
#define FIMBREL_MESSAGE(name, number, inserts) MSG_##name = number,
#define FIMBREL_MESSAGE_BASE(name, number) MSG_##name = number,
#include "report/messages.def"
#undef FIMBREL_MESSAGE
#undef FIMBREL_MESSAGE_BASE
};

struct msg_declaration {
    unsigned long number;
    const char* name;
    const char* inserts;   // e.g. "s ld x"; "" for none
};

// Every declared entry in number order (run bases are not entries).
inline constexpr msg_declaration msg_declarations[] = {
#define FIMBREL_MESSAGE(name, number, inserts) {number, "MSG_" #name, inserts},
#define FIMBREL_MESSAGE_BASE(name, number)
#include "report/messages.def"
#undef FIMBREL_MESSAGE
#undef FIMBREL_MESSAGE_BASE
};
inline constexpr std::size_t msg_declaration_count = sizeof msg_declarations / sizeof msg_declarations[0];

