/*
 * Holds the static command table and the option help, and answers lookups over them. Each
 * CommandRow ties a word to its code, a confirmation text, a predicate over DriveFamilyTraits for
 * the families it serves, an ordered refusal list and an OperationCall. The variant alternative of
 * that OperationCall names the operation group. FindRefusal checks a row's refusals against a
 * drive in order and returns the first that applies. RunOperation uses std::visit to fetch the
 * named group from DriveOperations and call the row's function. UsageText fills the speed mark in
 * a row's usage with value lists built from kDriveFamilyTraits.
 */
#include "app/CommandTable.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "app/DriveOperations.h"
#include "app/OutputChannel.h"
#include "devices/TapeDevice.h"
#include "family/FamilyTraits.h"

namespace {

// The confirmation of rwtest and ctest; a row with a non-null confirmation is asked about before
// it runs.
constexpr const char* kScratchTapeWarning =
    "WARNING: ALL EXISTING DATA ON THIS TAPE WILL BE DESTROYED.\n"
    "Please make sure that a properly formatted scratch tape is inserted \n"
    "in the drive with the write-protect tab in the off position.";

constexpr const char* kUpgradeWarning =
    "WARNING: Removing power while the firmware upgrade is in progress may render the drive inoperable. \n"
    "Additionally, if a tape is currently inserted in the drive, it will be automatically ejected.";

// Stands in a usage text for the speeds each family takes (UsageText).
#define SPEEDS_OF_EACH_FAMILY "{speeds}"
// The macro pastes the same mark into the set row's usage literal that UsageText searches for, so
// the two cannot drift apart.
constexpr std::string_view kSpeedsMark = SPEEDS_OF_EACH_FAMILY;

using Parsed = ParsedCommand;
using Traits = DriveFamilyTraits;
// Used as an entry in the refusal line lists below.
constexpr const char* kBlank = OutputChannel::kBlankLine;

// The families a command runs on, from their rows.
constexpr bool EveryFamily(const Traits&) { return true; }
// Each predicate reads one trait field. HasEeprom and HasCartridgeMemory treat a zero byte count
// as absent, and TakesFirmwareImages treats a null extension as absent.
constexpr bool NotLoaders(const Traits& f) { return !f.isLoader; }
constexpr bool TakesFirmwareImages(const Traits& f) { return f.imageExtension != nullptr; }
constexpr bool KeepsATrace(const Traits& f) { return f.hasTrace; }
constexpr bool HasSelfTest(const Traits& f) { return f.hasSelfTest; }
constexpr bool ParksArm(const Traits& f) { return f.parksArm; }
constexpr bool HasDriveSettings(const Traits& f) { return f.hasDriveSettings; }
constexpr bool HasEeprom(const Traits& f) { return f.eepromBytes != 0; }
constexpr bool HasCartridgeMemory(const Traits& f) { return f.cartridgeMemoryBytes != 0; }

// What a drive outside a command's families, or without its capability, is told.
constexpr const char* kNotAvailableLines[] = {"This command is not available for use with this device."};
// Given to loaders instead of the generic upgrade refusal, and without the command's opening,
// since that refusal has afterOpening false.
constexpr const char* kLoaderUpgradeLines[] = {kBlank, "LTO Loader Firmware Upgrade is now supported via a specialized",
                                               "loader firmware utility, available from the support web site.",
                                               kBlank};
constexpr const char* kNoUpgradeLines[] = {"Firmware Upgrade not supported with this device type.", kBlank};
constexpr const char* kNoTraceLines[] = {kBlank, "Trace information not supported with this device type.", kBlank};
constexpr const char* kNoSelfTestLines[] = {"Resident device test not supported with this device type.", kBlank};
constexpr const char* kNoRetensionLines[] = {"Retension capability not available with this device.", kBlank};
constexpr const char* kNoCompressionLines[] = {"Compression not available with this device.", kBlank};

constexpr CommandRefusal kNotServed[] = {{RefusedWhen::FamilyNotServed, true, kNotAvailableLines}};
// Loader is checked first, so a loader gets the loader lines even if its family is also not
// served.
constexpr CommandRefusal kUpgradeRefusals[] = {
    {RefusedWhen::Loader, false, kLoaderUpgradeLines},
    {RefusedWhen::FamilyNotServed, true, kNoUpgradeLines},
};
// Trace refuses a loader with the generic not-available line before the family is looked at.
constexpr CommandRefusal kTraceRefusals[] = {
    {RefusedWhen::Loader, true, kNotAvailableLines},
    {RefusedWhen::FamilyNotServed, true, kNoTraceLines},
};
constexpr CommandRefusal kSelfTestRefusals[] = {{RefusedWhen::FamilyNotServed, true, kNoSelfTestLines}};
// Retension and compression rows serve every family and refuse by what the drive record says
// instead.
constexpr CommandRefusal kRetensionRefusals[] = {{RefusedWhen::CannotRetension, true, kNoRetensionLines}};
constexpr CommandRefusal kCompressionRefusals[] = {{RefusedWhen::NoCompression, true, kNoCompressionLines}};
// An empty list: FindRefusal returns null for it, so logpages and show are never refused.
constexpr std::span<const CommandRefusal> kNoRefusals;

// Rows are tried in this order, by the parser and by the confirmation.
constexpr CommandRow kRows[] = {
    {"rwtest", CommandCode::ReadWriteTest, kScratchTapeWarning, false, NotLoaders, kNotServed,
     TapeTestCall([](TapeTestCommands& g, const Parsed&) { return g.RunReadWriteTest(); }),
     "write, read back and compare a test pattern, then judge the error counters. -ts:N size in MB (below 5: the family default; at most 268435455), -fr retension on load, -e show the error-count line",
     "rwtest;-getByIndex:0;-ts:20;-e;", "Issued Cmd: Test Read-Write.", 1},
    {"ctest", CommandCode::CompressionTest, kScratchTapeWarning, false, NotLoaders, kNotServed,
     TapeTestCall([](TapeTestCommands& g, const Parsed&) { return g.RunCompressionTest(); }),
     "the same test with compression on (needs compression enabled). -ts:N, -fr, -e as for rwtest",
     "ctest;-ts:5;", "Issued Cmd: Test Compression.", 2},
    {"upgrade", CommandCode::Upgrade, kUpgradeWarning, false, TakesFirmwareImages, kUpgradeRefusals,
     UpgradeCall([](UpgradeCommands& g, const Parsed&) { return g.UpgradeFirmware(); }),
     "download a firmware image to the drive. -f:FILE the image (required), -i take an image that is not newer without asking, -oem take an image of another OEM code",
     "upgrade;-f:image.bin;", "Issued Cmd: Upgrade firmware.", 16},
    {"trace", CommandCode::Trace, nullptr, false, KeepsATrace, kTraceRefusals,
     RetrievalCall([](RetrievalCommands& g, const Parsed&) { return g.ReadTrace(); }),
     "save the drive's trace buffer (DDS4, DAT 72, LTO). -f:FILE the output file (required)",
     "trace;-f:trace.bin;", "Issued Cmd: Retrieve Trace Data from device.", 8},
    {"logpages", CommandCode::LogPages, nullptr, false, EveryFamily, kNoRefusals,
     RetrievalCall([](RetrievalCommands& g, const Parsed&) { return g.PrintLogPages(); }),
     "hex dump of every log page the drive lists",
     "logpages;", "Issued Cmd: Print Available Log Pages.", 5},
    {"retension", CommandCode::Retension, nullptr, false, EveryFamily, kRetensionRefusals,
     ManualCall([](ManualCommands& g, const Parsed&) { return g.Retension(); }),
     "retension the tape (drives that can)",
     "retension;", "Issued Cmd:  Retension Tape.", 3},
    {"etest", CommandCode::SelfTest, nullptr, false, HasSelfTest, kSelfTestRefusals,
     ManualCall([](ManualCommands& g, const Parsed&) { return g.ResidentSelfTest(); }),
     "the drive's resident self-test",
     "etest;", nullptr, 4},
    {"park", CommandCode::Park, nullptr, false, ParksArm, kNotServed,
     ManualCall([](ManualCommands& g, const Parsed&) { return g.ParkArmCommand(true); }),
     "park the load arm (LTO, no cartridge inside)",
     "park;", "Issued Cmd: Park Drive Arm.", 14},
    {"unpark", CommandCode::Unpark, nullptr, false, ParksArm, kNotServed,
     ManualCall([](ManualCommands& g, const Parsed&) { return g.ParkArmCommand(false); }),
     "unpark the load arm (LTO)",
     "unpark;", "Issued Cmd: Unpark Drive Arm.", 15},
    {"set", CommandCode::Set, nullptr, true, HasDriveSettings, kNotServed,
     SettingsCall([](SettingsCommands& g, const Parsed& p) {
         // Options not given keep the ParsedCommand defaults, because the parser resets the
         // command before each text; the parser demands one option of any kind, not of these
         // three.
         return g.SetSettings(p.speedValue, p.compressionMode, p.loadMode);
     }),
     "change LTO settings; at least one of -speed:N (" SPEEDS_OF_EACH_FAMILY "), -compdefault:scsi|on|off, -load:on|hold|off",
     "set;-speed:0;-compdefault:on;-load:hold;", nullptr, 12},
    {"get", CommandCode::Get, nullptr, true, HasDriveSettings, kNotServed,
     SettingsCall([](SettingsCommands& g, const Parsed& p) {
         // Each show flag is true only when its bare option was given: "get;-load;" passes false,
         // false, true.
         return g.ShowSettings(p.showSpeed, p.showCompressionMode, p.showLoadMode);
     }),
     "show LTO settings; at least one of -speed, -compdefault, -load",
     "get;-speed;-compdefault;-load;", nullptr, 13},
    {"eeprom", CommandCode::Eeprom, nullptr, false, HasEeprom, kNotServed,
     RetrievalCall([](RetrievalCommands& g, const Parsed&) { return g.ReadEeprom(); }),
     "save the drive's EEPROM (LTO). -f:FILE the output file (required)",
     "eeprom;-f:eeprom.bin;", "Issued Cmd: Get EEPROM data.", 6},
    {"cmemory", CommandCode::CartridgeMemory, nullptr, false, HasCartridgeMemory, kNotServed,
     RetrievalCall([](RetrievalCommands& g, const Parsed&) { return g.ReadCartridgeMemory(); }),
     "save the cartridge memory (LTO, cartridge loaded). -f:FILE the output file (required)",
     "cmemory;-f:cm.bin;", "Issued Cmd: Get Cartridge Memory data.", 7},
    {"enablecomp", CommandCode::EnableCompression, nullptr, false, EveryFamily, kCompressionRefusals,
     SettingsCall([](SettingsCommands& g, const Parsed&) { return g.SetCompressionCommand(true); }),
     "switch data compression on (drives with compression)",
     "enablecomp;", nullptr, 9},
    {"disablecomp", CommandCode::DisableCompression, nullptr, false, EveryFamily, kCompressionRefusals,
     SettingsCall([](SettingsCommands& g, const Parsed&) { return g.SetCompressionCommand(false); }),
     "switch data compression off (drives with compression)",
     "disablecomp;", nullptr, 10},
    {"compstatus", CommandCode::CompressionStatus, nullptr, false, EveryFamily, kCompressionRefusals,
     SettingsCall([](SettingsCommands& g, const Parsed&) { return g.CompressionStatus(); }),
     "show whether data compression is on",
     "compstatus;", "Issued Cmd: Get Compression Status.", 11},
    // Parses, but has no operation behind it.
    {"show", CommandCode::Show, nullptr, false, EveryFamily, kNoRefusals, std::monostate{},
     "accepted, does nothing (ends with status 1)",
     "show;", nullptr, 17},
};

// One entry per form the parser knows; the forms that take a value show a valid one.
constexpr OptionHelp kOptions[] = {
    {"-getByIndex:0", "the device (its list number, digits only); quellan-cli run takes it as --device"},
    {"-ts:20", "test size in MB for rwtest and ctest; digits only; below 5 the family default"},
    {"-f:file.bin", "the output file of eeprom, cmemory and trace, the image of upgrade; at most 1023 characters"},
    {"-fr", "rwtest, ctest: retension the tape while loading it"},
    {"-e", "rwtest, ctest: print the error-count line; stays on for later commands"},
    {"-i", "upgrade: take an image that is not newer without asking; stays on for later commands"},
    {"-oem", "upgrade: take an image of another OEM code; stays on for later commands"},
    {"-speed", "get: show the drive speed"},
    {"-speed:0", "set: the drive speed; digits only; 0 is the drive's default"},
    {"-compdefault", "get: show the compression mode"},
    {"-compdefault:scsi", "set: compression as the host asks (also :on, :off)"},
    {"-compdefault:on", "set: compression on by default"},
    {"-compdefault:off", "set: compression off by default"},
    {"-load", "get: show the load behaviour"},
    {"-load:on", "set: load a tape when it is inserted (also :hold, :off)"},
    {"-load:hold", "set: hold an inserted tape unloaded"},
    {"-load:off", "set: do not load an inserted tape"},
    {"-id:x", "any drive; quellan-cli run then takes -getByIndex: or --device"},
    {"-id:1:2:3:4", "the drive at port, bus, target, lun (1 to 4 number fields, the first ones compared); "
                    "quellan-cli run only, the window works on its page's drive"},
    {"-sn:S", "the drive with this serial number, exactly as quellan-cli list shows it; quellan-cli run "
              "only, the window works on its page's drive"},
    {"-fcontroller:F", "accepted, no effect"},
    {"-frobot:F", "accepted, no effect"},
    {"-o:T", "accepted, no effect"},
    {"-nov:T", "accepted, no effect"},
    {"-nr", "accepted, no effect"},
};


// FamilyNotServed asks the row's own predicate through ServesFamily, so it also applies to a
// family with no traits row. A value outside the cases reaches the final false and refuses
// nothing.
bool Applies(const CommandRefusal& refusal, const CommandRow& row, const TapeDevice& drive)
{
    switch (refusal.when) {
    case RefusedWhen::Loader:
        return FamilyTraitsOf(drive.Family()).isLoader;
    case RefusedWhen::FamilyNotServed:
        return !ServesFamily(row, drive.Family());
    case RefusedWhen::CannotRetension:
        return !drive.CanRetension();
    case RefusedWhen::NoCompression:
        return !drive.HasCompression();
    }
    return false;
}

// "0, 2 to 7": three or more consecutive values as a range.
std::string ValueList(std::span<const SpeedChoice> speeds)
{
    // An empty list gives an empty string.
    std::string text;
    for (std::size_t first = 0; first < speeds.size();) {
        std::size_t last = first;
        // Only neighbours exactly one apart join a run, so the values must be ascending for a
        // range to form.
        while (last + 1 < speeds.size() && speeds[last + 1].value == speeds[last].value + 1) {
            ++last;
        }
        // Runs of two stay separate: {8, 9} gives "8, 9", while {0, 2, 3, 4, 5, 6, 7} gives "0",
        // then a run from index 1 to 6, making "0, 2 to 7".
        if (last - first < 2) {
            last = first;
        }
        text += (first == 0 ? "" : ", ") + std::to_string(speeds[first].value);
        if (last != first) {
            text += " to " + std::to_string(speeds[last].value);
        }
        // Continues after the run, or after the single value when the run was dropped.
        first = last + 1;
    }
    return text;
}

// "LTO1: 0, 8, 10 MB/s; LTO2: 0, 2 to 7" from the rows of the families that take speeds.
std::string SpeedsOfEachFamily()
{
    std::string text;
    // Families without speeds are skipped and entries are joined by "; ". Names lose their spaces,
    // and " MB/s" follows only families flagged speedInMegabytes.
    for (const DriveFamilyTraits& family : kDriveFamilyTraits) {
        if (family.speeds.empty()) {
            continue;
        }
        std::string name = family.name;
        std::erase(name, ' ');
        text += (text.empty() ? "" : "; ") + name + ": " + ValueList(family.speeds);
        text += family.speedInMegabytes ? " MB/s" : "";
    }
    return text;
}

// Hands each row's call the group it names.
struct GroupCaller {
    // Both references are borrowed for one visit; RunOperation builds the caller as a temporary.
    DriveOperations& operations;
    const ParsedCommand& parsed;

    // A row without an operation, such as show, reports failure.
    bool operator()(std::monostate) const { return false; }
    // Each overload matches one function-pointer type of OperationCall, so the alternative held
    // decides which group accessor is called.
    bool operator()(TapeTestCall call) const { return call(operations.TapeTests(), parsed); }
    bool operator()(RetrievalCall call) const { return call(operations.Retrieval(), parsed); }
    bool operator()(SettingsCall call) const { return call(operations.Settings(), parsed); }
    bool operator()(ManualCall call) const { return call(operations.Manual(), parsed); }
    bool operator()(UpgradeCall call) const { return call(operations.Upgrade(), parsed); }
};

}  // namespace

// Spans over static arrays, valid for the whole run of the program.
std::span<const CommandRow> CommandRows() { return kRows; }

std::span<const OptionHelp> OptionHelpRows() { return kOptions; }

const CommandRow* FindCommandRow(CommandCode code)
{
    // Linear search in table order; the first row with the code wins.
    for (const CommandRow& row : kRows) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

std::string UsageText(const CommandRow& row)
{
    std::string text = row.usage;
    // Only the first mark is replaced; a usage without one is returned as written.
    const std::size_t mark = text.find(kSpeedsMark);
    if (mark != std::string::npos) {
        text.replace(mark, kSpeedsMark.size(), SpeedsOfEachFamily());
    }
    return text;
}

const char* CommandTitle(CommandCode code)
{
    const CommandRow* row = FindCommandRow(code);
    return row != nullptr ? row->title : nullptr;
}

std::vector<const CommandRow*> RowsByOverviewRank()
{
    std::vector<const CommandRow*> rows;
    for (const CommandRow& row : kRows) {
        rows.push_back(&row);
    }
    // stable_sort keeps table order among rows of equal rank; the pointers point into the static
    // table.
    std::ranges::stable_sort(rows, {}, &CommandRow::overviewRank);
    return rows;
}

bool ServesFamily(const CommandRow& row, DriveFamily family)
{
    // A family value with no traits row counts as not served, and the predicate is not called.
    const DriveFamilyTraits* traits = FindFamilyTraits(family);
    return traits != nullptr && row.serves(*traits);
}

const CommandRefusal* FindRefusal(const CommandRow& row, const TapeDevice& drive)
{
    // The first refusal that applies, in the row's order, wins.
    for (const CommandRefusal& refusal : row.refusals) {
        if (Applies(refusal, row, drive)) {
            return &refusal;
        }
    }
    return nullptr;
}

CommandGroup* GroupOf(const CommandRow& row, DriveOperations& operations)
{
    // Group() is the variant's index, which the header's static_assert ties to the
    // OperationGroupId order, so this switch and GroupCaller pick the same group.
    switch (row.Group()) {
    case OperationGroupId::None:
        return nullptr;
    case OperationGroupId::TapeTests:
        return &operations.TapeTests();
    case OperationGroupId::Retrieval:
        return &operations.Retrieval();
    case OperationGroupId::Settings:
        return &operations.Settings();
    case OperationGroupId::Manual:
        return &operations.Manual();
    case OperationGroupId::Upgrade:
        return &operations.Upgrade();
    }
    // Reached only for an id outside the enumerators.
    return nullptr;
}

bool RunOperation(const CommandRow& row, DriveOperations& operations, const ParsedCommand& parsed)
{
    // A monostate row yields false without touching any group.
    return std::visit(GroupCaller{operations, parsed}, row.run);
}

// Delegates to FindRefusal; no state of DriveOperations is consulted.
const CommandRefusal* DriveOperations::RefusalFor(const CommandRow& row, const TapeDevice& drive) const
{
    return FindRefusal(row, drive);
}
