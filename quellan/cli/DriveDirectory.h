// The drives as quellan-cli numbers them, and the ways a user names one.
// A class device that another program holds keeps its place in the numbering,
// so that a busy drive never hands its number to the drive after it.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"

class DeviceList;
class TapeDevice;

struct ListedDrive {
    int number = 0;
    int listIndex = -1;  // in the device list; -1: a class device that could not be opened
    const TapeDevice* device = nullptr;
    std::string className;           // "TAPE0", "CHANGER0"; empty for a unit found on a port
    bool inUse = false;              // (not opened) another program holds it; else closed to this user
    std::vector<std::string> nodes;  // Linux device nodes, where the host knows them
    std::string linuxAddress;        // H:C:T:L, where the host knows it
    std::string connection;          // the header lines of an opened drive
    std::string identity;
    std::string serialLine;  // empty for the families that show none
};

// Units on the bus that the list leaves out, with the reason.
struct UnlistedUnit {
    platform::UnitAddress address;
    std::string identity;  // vendor, product and revision from the inquiry data
    std::string reason;
    std::string linuxAddress;
};

struct DriveDirectory {
    std::vector<ListedDrive> drives;
    std::vector<UnlistedUnit> unlisted;
};

// platform: the start-up platform code, which decides how connections are written.
DriveDirectory ReadDriveDirectory(const DeviceList& devices, int platform);

struct DriveChoice {
    int number = -1;    // the chosen drive; -1 when none
    std::string error;  // why the value names no single drive
};

// A drive by the value of --device: its number, its unit serial number (as
// list shows it), a Linux device node (symbolic links resolved), a Linux
// H:C:T:L address, or its class device name (Tape0, Changer0).
DriveChoice ChooseDrive(const DriveDirectory& directory, const std::string& value);

// The drive of a run, from --device (empty when not given) and the command
// string's -getByIndex:, -sn: and -id: options. A command string that does not
// parse gives drive 0: the engine refuses it before any drive command.
DriveChoice ChooseRunDrive(const DriveDirectory& directory, const std::string& device, const std::string& command);

// One line naming a drive: number, identity, serial and address.
std::string DescribeDrive(const ListedDrive& drive);

// The drives found, one per line, for an error message.
std::string CandidateLines(const DriveDirectory& directory);
