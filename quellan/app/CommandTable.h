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
};

std::span<const CommandRow> CommandRows();
// Null for a code without a row.
const CommandRow* FindCommandRow(CommandCode code);
