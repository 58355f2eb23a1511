// The TapeAlert flags a tape drive raises in log page 2Eh: one row per flag
// number with its standard name, its severity and what it asks the operator
// to do. The rows are data; readers look a flag up by number.
#pragma once

#include <array>

enum class AlertSeverity { Information, Warning, Critical };

struct TapeAlertFlag {
    int number = 0;         // 1 to 64, the parameter code in page 2Eh
    const char* name = "";  // empty: the number is reserved or obsolete
    AlertSeverity severity = AlertSeverity::Warning;
    const char* action = "";
};

inline constexpr int kTapeAlertFlagCount = 64;

// Flags 1 to 64 in order: row n - 1 is flag n.
extern const std::array<TapeAlertFlag, kTapeAlertFlagCount> kTapeAlertFlags;

// The row of a flag number; null outside 1 to 64.
const TapeAlertFlag* FindTapeAlertFlag(int number);

// "information", "warning", "critical".
const char* SeverityName(AlertSeverity severity);

// The flags that ask for a cleaning (clean now, clean periodic).
bool AsksForCleaning(int number);
