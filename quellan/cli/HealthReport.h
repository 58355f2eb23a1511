// The health of the drives quellan-cli checks, as text lines; the JSON form
// (JsonReports.h) is made from the same reports.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/DriveDirectory.h"
#include "drive/DriveHealth.h"

struct DriveHealthReport {
    const ListedDrive* drive = nullptr;
    std::optional<DriveHealth> health;  // empty: the drive could not be opened
};

// "yes", "no" or "unknown".
const char* YesNoUnknown(const std::optional<bool>& value);

// A TapeAlert flag's name as reported: the standard name, or what the number is.
std::string FlagName(int number, bool changer);

// The severity reported for a set flag; a loader's flags count as warnings.
const char* FlagSeverity(int number, bool changer);

// The action a set flag asks for.
const char* FlagAction(int number, bool changer);

// The title line of a drive and its report lines.
std::vector<std::string> HealthLines(const DriveHealthReport& report);

// 0: no drive needs attention; 1: a flag of warning or critical is set;
// 3: no drive could be read.
int HealthExitStatus(const std::vector<DriveHealthReport>& reports);
