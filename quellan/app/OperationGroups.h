// The drive operations as the command table reaches them, one interface per
// group of commands. Each operation works on the current drive and parsed
// command of its context and reports only through output lines; the result
// is true on success. A refused command never reaches its operation: the
// engine writes the command's opening and the table's refusal instead.
#pragma once

#include "app/ParsedCommand.h"

enum class OperationGroupId { None, TapeTests, Retrieval, Settings, Manual, Upgrade };

// What every group does for the commands it owns.
class CommandGroup {
public:
    virtual ~CommandGroup() = default;

    // The lines (and drive commands) that open the command before the drive's
    // family or capabilities are looked at: the time stamp and device header,
    // and the title when the command shows one there. Nothing without a drive.
    virtual void WriteOpening(CommandCode code) = 0;
};

// rwtest, ctest.
class TapeTestCommands : public CommandGroup {
public:
    virtual bool RunReadWriteTest() = 0;
    virtual bool RunCompressionTest() = 0;
};

// logpages, eeprom, cmemory, trace.
class RetrievalCommands : public CommandGroup {
public:
    virtual bool PrintLogPages() = 0;
    virtual bool ReadEeprom() = 0;
    virtual bool ReadCartridgeMemory() = 0;
    virtual bool ReadTrace() = 0;
};

// set, get, enablecomp, disablecomp, compstatus.
class SettingsCommands : public CommandGroup {
public:
    virtual bool SetSettings(int speed, int compressionMode, int loadMode) = 0;  // -1 leaves a value alone
    virtual bool ShowSettings(bool speed, bool compressionMode, bool loadMode) = 0;
    virtual bool SetCompressionCommand(bool on) = 0;
    virtual bool CompressionStatus() = 0;
};

// retension, etest, park, unpark.
class ManualCommands : public CommandGroup {
public:
    virtual bool Retension() = 0;
    virtual bool ResidentSelfTest() = 0;
    virtual bool ParkArmCommand(bool park) = 0;
};

// upgrade.
class UpgradeCommands : public CommandGroup {
public:
    virtual bool UpgradeFirmware() = 0;
    // Whether the firmware image at path is newer than the current drive's
    // firmware; asked before an upgrade starts.
    virtual bool IsImageNewer(const char* path) = 0;
};
