// A drive's health as its own pages tell it: the TapeAlert flags set, the
// write and read error counters, the usage counters it offers, and whether a
// tape is loaded, write protected or the drive asks for a cleaning. Reading
// changes nothing on the drive: no counter is reset, no tape is moved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class DriveCommandSet;
class TapeDevice;

struct HealthCounter {
    std::uint16_t code = 0;
    std::string name;  // the standard name, or "Parameter 8008h" for one without
    std::uint64_t value = 0;
};

struct HealthPage {
    std::uint8_t code = 0;
    const char* title = "";  // "Write error counters"
    bool offered = false;    // the drive listed it (or, without a directory, answered it)
    bool read = false;       // and its data came back
    std::vector<HealthCounter> counters;
};

struct DriveHealth {
    bool changer = false;        // a loader: its TapeAlert flags are a library's, not a drive's
    bool directoryRead = false;  // log page 00h, the list of pages the drive offers
    std::vector<std::uint8_t> pagesOffered;
    HealthPage tapeAlert;
    std::vector<int> flagsSet;             // TapeAlert flag numbers, ascending
    std::vector<HealthPage> counterPages;  // 02h, 03h, then the usage pages
    // Unknown (empty) where the drive gave no answer that says.
    std::optional<bool> mediumLoaded;
    std::optional<bool> writeProtected;
    std::optional<bool> cleaningRequested;

    // A TapeAlert flag of severity warning or critical is set (any flag of a loader).
    bool NeedsAttention() const;
};

DriveHealth ReadDriveHealth(DriveCommandSet& commandSet, const TapeDevice& drive);

// The name of a log page parameter: its standard name where it has one.
std::string CounterName(std::uint8_t page, std::uint16_t code);
