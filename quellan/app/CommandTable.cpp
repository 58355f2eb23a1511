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
     [](Ops& o, const Parsed&) { return o.RunReadWriteTest(); },
     "write, read back and compare a test pattern, then judge the error counters. -ts:N size in MB (below 5: the family default; at most 268435455), -fr retension on load, -e show the error-count line",
     "rwtest;-getByIndex:0;-ts:20;-e;"},
    {"ctest", CommandCode::CompressionTest, kScratchTapeWarning, false,
     [](Ops& o, const Parsed&) { return o.RunCompressionTest(); },
     "the same test with compression on (needs compression enabled). -ts:N, -fr, -e as for rwtest",
     "ctest;-ts:5;"},
    {"upgrade", CommandCode::Upgrade, kUpgradeWarning, false, [](Ops& o, const Parsed&) { return o.UpgradeFirmware(); },
     "download a firmware image to the drive. -f:FILE the image (required), -i take an image that is not newer without asking, -oem take an image of another OEM code",
     "upgrade;-f:image.bin;"},
    {"trace", CommandCode::Trace, nullptr, false, [](Ops& o, const Parsed&) { return o.ReadTrace(); },
     "save the drive's trace buffer (DDS4, DAT 72, LTO). -f:FILE the output file (required)",
     "trace;-f:trace.bin;"},
    {"logpages", CommandCode::LogPages, nullptr, false, [](Ops& o, const Parsed&) { return o.PrintLogPages(); },
     "hex dump of every log page the drive lists",
     "logpages;"},
    {"retension", CommandCode::Retension, nullptr, false, [](Ops& o, const Parsed&) { return o.Retension(); },
     "retension the tape (drives that can)",
     "retension;"},
    {"etest", CommandCode::SelfTest, nullptr, false, [](Ops& o, const Parsed&) { return o.ResidentSelfTest(); },
     "the drive's resident self-test",
     "etest;"},
    {"park", CommandCode::Park, nullptr, false, [](Ops& o, const Parsed&) { return o.ParkArmCommand(true); },
     "park the load arm (LTO, no cartridge inside)",
     "park;"},
    {"unpark", CommandCode::Unpark, nullptr, false, [](Ops& o, const Parsed&) { return o.ParkArmCommand(false); },
     "unpark the load arm (LTO)",
     "unpark;"},
    {"set", CommandCode::Set, nullptr, true,
     [](Ops& o, const Parsed& p) { return o.SetSettings(p.speedValue, p.compressionMode, p.loadMode); },
     "change LTO settings; at least one of -speed:N (LTO1: 0, 8, 10, 12, 14, 16 MB/s; LTO2: 0, 2 to 7), -compdefault:scsi|on|off, -load:on|hold|off",
     "set;-speed:0;-compdefault:on;-load:hold;"},
    {"get", CommandCode::Get, nullptr, true,
     [](Ops& o, const Parsed& p) { return o.ShowSettings(p.showSpeed, p.showCompressionMode, p.showLoadMode); },
     "show LTO settings; at least one of -speed, -compdefault, -load",
     "get;-speed;-compdefault;-load;"},
    {"eeprom", CommandCode::Eeprom, nullptr, false, [](Ops& o, const Parsed&) { return o.ReadEeprom(); },
     "save the drive's EEPROM (LTO). -f:FILE the output file (required)",
     "eeprom;-f:eeprom.bin;"},
    {"cmemory", CommandCode::CartridgeMemory, nullptr, false,
     [](Ops& o, const Parsed&) { return o.ReadCartridgeMemory(); },
     "save the cartridge memory (LTO, cartridge loaded). -f:FILE the output file (required)",
     "cmemory;-f:cm.bin;"},
    {"enablecomp", CommandCode::EnableCompression, nullptr, false,
     [](Ops& o, const Parsed&) { return o.SetCompressionCommand(true); },
     "switch data compression on (drives with compression)",
     "enablecomp;"},
    {"disablecomp", CommandCode::DisableCompression, nullptr, false,
     [](Ops& o, const Parsed&) { return o.SetCompressionCommand(false); },
     "switch data compression off (drives with compression)",
     "disablecomp;"},
    {"compstatus", CommandCode::CompressionStatus, nullptr, false,
     [](Ops& o, const Parsed&) { return o.CompressionStatus(); },
     "show whether data compression is on",
     "compstatus;"},
    // Parses, but has no operation behind it.
    {"show", CommandCode::Show, nullptr, false, nullptr,
     "accepted, does nothing (ends with status 1)",
     "show;"},
};

// One entry per form the parser knows; the forms that take a value show a valid one.
constexpr OptionHelp kOptions[] = {
    {"-getByIndex:0", "the device (its list index); quellan-cli run takes it as --device"},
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
    {"-id:x", "accepted, no effect"},
    {"-id:1:2:3:4", "accepted, no effect; 1 to 4 number fields"},
    {"-sn:S", "accepted, no effect"},
    {"-fcontroller:F", "accepted, no effect"},
    {"-frobot:F", "accepted, no effect"},
    {"-o:T", "accepted, no effect"},
    {"-nov:T", "accepted, no effect"},
    {"-nr", "accepted, no effect"},
};

}  // namespace

std::span<const CommandRow> CommandRows() { return kRows; }

std::span<const OptionHelp> OptionHelpRows() { return kOptions; }

const CommandRow* FindCommandRow(CommandCode code)
{
    for (const CommandRow& row : kRows) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}
