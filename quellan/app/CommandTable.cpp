#include "app/CommandTable.h"

#include "app/DriveOperations.h"

namespace {

constexpr const char* kScratchTapeWarning =
    "WARNING: ALL EXISTING DATA ON THIS TAPE WILL BE DESTROYED.\n"
    "Please make sure that a properly formatted scratch tape is inserted \n"
    "in the drive with the write-protect tab in the off position.";

constexpr const char* kUpgradeWarning =
    "WARNING: Removing power while the firmware upgrade is in progress may render the drive inoperable. \n"
    "Additionally, if a tape is currently inserted in the drive, it will be automatically ejected.";

using Ops = DriveOperations;
using Parsed = ParsedCommand;

// Rows are tried in this order, by the parser and by the confirmation.
constexpr CommandRow kRows[] = {
    {"rwtest", CommandCode::ReadWriteTest, kScratchTapeWarning, false,
     [](Ops& o, const Parsed&) { return o.RunReadWriteTest(); }},
    {"ctest", CommandCode::CompressionTest, kScratchTapeWarning, false,
     [](Ops& o, const Parsed&) { return o.RunCompressionTest(); }},
    {"upgrade", CommandCode::Upgrade, kUpgradeWarning, false, [](Ops& o, const Parsed&) { return o.UpgradeFirmware(); }},
    {"trace", CommandCode::Trace, nullptr, false, [](Ops& o, const Parsed&) { return o.ReadTrace(); }},
    {"logpages", CommandCode::LogPages, nullptr, false, [](Ops& o, const Parsed&) { return o.PrintLogPages(); }},
    {"retension", CommandCode::Retension, nullptr, false, [](Ops& o, const Parsed&) { return o.Retension(); }},
    {"etest", CommandCode::SelfTest, nullptr, false, [](Ops& o, const Parsed&) { return o.ResidentSelfTest(); }},
    {"park", CommandCode::Park, nullptr, false, [](Ops& o, const Parsed&) { return o.ParkArmCommand(true); }},
    {"unpark", CommandCode::Unpark, nullptr, false, [](Ops& o, const Parsed&) { return o.ParkArmCommand(false); }},
    {"set", CommandCode::Set, nullptr, true,
     [](Ops& o, const Parsed& p) { return o.SetSettings(p.speedValue, p.compressionMode, p.loadMode); }},
    {"get", CommandCode::Get, nullptr, true,
     [](Ops& o, const Parsed& p) { return o.ShowSettings(p.showSpeed, p.showCompressionMode, p.showLoadMode); }},
    {"eeprom", CommandCode::Eeprom, nullptr, false, [](Ops& o, const Parsed&) { return o.ReadEeprom(); }},
    {"cmemory", CommandCode::CartridgeMemory, nullptr, false,
     [](Ops& o, const Parsed&) { return o.ReadCartridgeMemory(); }},
    {"enablecomp", CommandCode::EnableCompression, nullptr, false,
     [](Ops& o, const Parsed&) { return o.SetCompressionCommand(true); }},
    {"disablecomp", CommandCode::DisableCompression, nullptr, false,
     [](Ops& o, const Parsed&) { return o.SetCompressionCommand(false); }},
    {"compstatus", CommandCode::CompressionStatus, nullptr, false,
     [](Ops& o, const Parsed&) { return o.CompressionStatus(); }},
    // Parses, but has no operation behind it.
    {"show", CommandCode::Show, nullptr, false, nullptr},
};

}  // namespace

std::span<const CommandRow> CommandRows() { return kRows; }

const CommandRow* FindCommandRow(CommandCode code)
{
    for (const CommandRow& row : kRows) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}
