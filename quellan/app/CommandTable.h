// Every command word of the engine in one row: its code, the confirmation the
// operator answers before it runs, whether it runs on the calling thread, and
// the drive operation it starts. The parser looks words up here and the
// engine dispatches from here; a new command is a new row.
#pragma once

#include <span>

#include "app/ParsedCommand.h"

class DriveOperations;

struct CommandRow {
    const char* word;  // compared exactly; the confirmation also looks for it in the whole text
    CommandCode code;
    const char* confirmation;  // null: runs without asking
    bool onCallingThread;      // quick settings commands skip the worker thread
    bool (*run)(DriveOperations& operations, const ParsedCommand& parsed);  // null: nothing to run
    const char* usage;    // what it does, the options it uses and their limits (quellan-cli help commands)
    const char* example;  // a command text the parser accepts
};

// An option of the command language as the help lists it.
struct OptionHelp {
    const char* sample;   // a token the parser accepts
    const char* meaning;  // what it sets, and its limits
};

std::span<const CommandRow> CommandRows();
// Every option form the parser knows, in the order the help lists them.
std::span<const OptionHelp> OptionHelpRows();
// Null for a code without a row.
const CommandRow* FindCommandRow(CommandCode code);
