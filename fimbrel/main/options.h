// The command table and the option parser of the update tool.
#pragma once

#include "main/command_handlers.h"

// What a row sets before its handler runs.
inline constexpr unsigned RUN_SIMULATE = 0x01;      // every device command succeeds without I/O
inline constexpr unsigned RUN_CYCLE_STATES = 0x02;  // simulated devices go through every firmware state
inline constexpr unsigned RUN_AUTOCK = 0x04;        // autoupdate only checks
inline constexpr unsigned RUN_UNFIT_CATALOG = 0x08; // runs on a catalog whose texts do not fit their inserts

// One row per command word; aliases are rows with the same handler.
struct command_entry {
    const char* word;
    handler_fn handler;    // nullptr: the command is not part of this build
    unsigned flags;        // CF_ values
    const char* options;   // option letters, getopt style
    unsigned run_modes;    // RUN_ values
};

enum : int { COMMAND_COUNT = 20 };
extern const command_entry command_table[COMMAND_COUNT];

// Whether the handler behind a row is part of this build; ending with the
// error that says it is not.
bool command_available(const command_entry* row);
[[noreturn]] void command_unavailable(const char* word);

// Row for a command word (case ignored), nullptr when there is none.
const command_entry* command_find(const char* word);
// Sets the row's run modes and runs its handler (ends with an error when the
// command is not part of this build).
int command_run(const command_entry* row, int argc, char** argv);

// The row being run; set by start-up before the options are parsed.
extern const command_entry* current_command;
void current_command_reset();

// Parses the options of argv (argv[0] is the command word) into
// tool_options and applies them; returns the new argument count with the
// non-option words after the command word. Errors are fatal reports.
int parse_options(int argc, char** argv, unsigned flags, const char* option_string);

// Scanner state, reset for each parse.
struct option_scanner {
    int index;             // next word to scan
    int letter_pos;        // position inside a word of grouped letters
    int options_end;       // words before this index are options
    char option_word[3];   // prefix actually used and the letter
    const char* argument;
};

// Handlers of the frame's own commands.
int version_command(int argc, char** argv);
int help_command(int argc, char** argv);
