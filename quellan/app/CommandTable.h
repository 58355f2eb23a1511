// Every command word of the engine in one row: its code, the confirmation the
// operator answers before it runs, whether it runs on the calling thread, the
// families it serves and what a drive outside them is told, and the call into
// the group of operations that owns it. The parser looks words up here and the
// engine confirms, refuses and dispatches from here; a new command is a new row.
#pragma once

#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/OperationGroups.h"
#include "app/ParsedCommand.h"
#include "family/DriveFamily.h"

class DriveOperations;
class TapeDevice;
struct DriveFamilyTraits;

// What makes a drive refuse a command.
enum class RefusedWhen {
    Loader,           // the drive is a loader
    FamilyNotServed,  // the row's families do not include the drive's
    CannotRetension,  // the drive record says it cannot retension
    NoCompression,    // the drive record says it has no compression
};

struct CommandRefusal {
    RefusedWhen when;
    bool afterOpening;                    // the command's opening is written first (CommandGroup::WriteOpening)
    std::span<const char* const> lines;  // then these
};

// The call of a row into the group that owns its command; the type names the group.
using TapeTestCall = bool (*)(TapeTestCommands& group, const ParsedCommand& parsed);
using RetrievalCall = bool (*)(RetrievalCommands& group, const ParsedCommand& parsed);
using SettingsCall = bool (*)(SettingsCommands& group, const ParsedCommand& parsed);
using ManualCall = bool (*)(ManualCommands& group, const ParsedCommand& parsed);
using UpgradeCall = bool (*)(UpgradeCommands& group, const ParsedCommand& parsed);
// In the order of OperationGroupId; monostate: nothing to run.
using OperationCall = std::variant<std::monostate, TapeTestCall, RetrievalCall, SettingsCall, ManualCall, UpgradeCall>;
static_assert(std::is_same_v<std::variant_alternative_t<int(OperationGroupId::TapeTests), OperationCall>, TapeTestCall> &&
              std::is_same_v<std::variant_alternative_t<int(OperationGroupId::Upgrade), OperationCall>, UpgradeCall>);

struct CommandRow {
    const char* word;  // compared exactly; the confirmation also looks for it in the whole text
    CommandCode code;
    const char* confirmation;  // null: runs without asking
    bool onCallingThread;      // quick settings commands skip the worker thread
    // The families it runs on, asked of their rows in family/FamilyTraits.h.
    bool (*serves)(const DriveFamilyTraits& family);
    std::span<const CommandRefusal> refusals;  // the first that applies is written
    OperationCall run;
    const char* usage;    // what it does, the options it uses and their limits; read through UsageText
    const char* example;  // a command text the parser accepts
    const char* title;    // the line the opening ends with (CommandGroup::WriteOpening); null: none
    int overviewRank;     // the word's place in the one-line list of quellan-cli --help

    OperationGroupId Group() const { return OperationGroupId(run.index()); }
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
// The row's usage as quellan-cli help commands shows it, with the facts it
// takes from the family rows filled in.
std::string UsageText(const CommandRow& row);
// The row's title; null for a code without a row or a row without a title.
const char* CommandTitle(CommandCode code);
// Every row, ordered by overviewRank.
std::vector<const CommandRow*> RowsByOverviewRank();

// False for a value that names no family.
bool ServesFamily(const CommandRow& row, DriveFamily family);
// The refusal the drive gets for the row's command, or null when it is served.
const CommandRefusal* FindRefusal(const CommandRow& row, const TapeDevice& drive);
// The group that owns the row's command; null for a row without an operation.
CommandGroup* GroupOf(const CommandRow& row, DriveOperations& operations);
// Runs the row's operation; false for a row without one.
bool RunOperation(const CommandRow& row, DriveOperations& operations, const ParsedCommand& parsed);
