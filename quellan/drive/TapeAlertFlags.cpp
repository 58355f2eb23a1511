/*
 * Defines the TapeAlert table declared in the header and the lookups over it. The 64 rows are
 * written in flag order, so FindTapeAlertFlag reaches flag n at index n - 1 without a search.
 * Numbers with no standard meaning are filled by Unassigned, which keeps that order unbroken.
 * SeverityName turns a row's severity into the word printed for it. AsksForCleaning picks out the
 * two cleaning flags by number rather than through the table.
 */
#include "drive/TapeAlertFlags.h"

namespace {

// These one-letter aliases keep each row's severity short; they are visible only inside this
// unnamed namespace.
constexpr AlertSeverity I = AlertSeverity::Information;
constexpr AlertSeverity W = AlertSeverity::Warning;
constexpr AlertSeverity C = AlertSeverity::Critical;

// A reserved or obsolete number: a drive that still sets it is reported, at
// warning level, since nothing says it is harmless.
constexpr TapeAlertFlag Unassigned(int number)
{
    // The empty name is what marks a row as reserved or obsolete for readers of TapeAlertFlag.
    // Each call gives a row that differs from the others only in its number, all at warning
    // severity.
    return {number, "", W, "The drive set a flag without a standard meaning; see the drive's documentation."};
}

}  // namespace

// The outer braces are for std::array and the inner ones for its built-in array. Row order is the
// lookup, so inserting or dropping a row shifts every later flag. Exactly 64 initializers fill
// every index. Fewer would leave trailing rows default-built with number 0 and an empty name, and
// more would not compile.
const std::array<TapeAlertFlag, kTapeAlertFlagCount> kTapeAlertFlags = {{
    {1, "Read warning", W,
     "The drive has trouble reading; no data is lost, but performance suffers. Copy the data and retire the tape if it "
     "recurs."},
    {2, "Write warning", W,
     "The drive has trouble writing; no data is lost, but capacity or performance suffers. Try another tape."},
    {3, "Hard error", W,
     "An error stopped the read or write operation. Retry it; if it fails again, see the other flags."},
    {4, "Media", C,
     "The data on this tape is at risk: copy what you need, do not use the tape again, and restart the operation with "
     "another tape."},
    {5, "Read failure", C,
     "The tape is damaged or the drive is faulty. Try the operation with another tape; if it fails too, call service."},
    {6, "Write failure", C,
     "The tape is damaged or the drive is faulty. Try the operation with another tape; if it fails too, call service."},
    {7, "Media life", W,
     "The tape has reached the end of its life: copy the data to another tape and discard this one."},
    {8, "Not data grade", W, "The cartridge is not data grade; data written to it is at risk. Use a data-grade tape."},
    {9, "Write protect", C,
     "Writing was attempted on a write-protected cartridge. Remove the write protection or use another tape."},
    {10, "No removal", I, "The tape cannot be ejected while the drive is in use. Wait until the operation ends."},
    {11, "Cleaning media", I, "The tape in the drive is a cleaning cartridge."},
    {12, "Unsupported format", I, "The tape's format is not supported by this drive."},
    {13, "Recoverable mechanical cartridge failure", C,
     "The cartridge failed mechanically but was recovered. Discard it."},
    {14, "Unrecoverable mechanical cartridge failure", C,
     "The cartridge failed mechanically and could not be recovered. Do not insert another tape; call service."},
    {15, "Memory chip in cartridge failure", W,
     "The cartridge's memory chip failed; performance suffers. Copy the data and discard the tape."},
    {16, "Forced eject", C,
     "The tape was ejected manually while the drive was active. The data may be incomplete: check it."},
    {17, "Read only format", W,
     "The tape's format can be read but not written by this drive. Use a tape of a writable format."},
    {18, "Tape directory corrupted on load", W,
     "The tape's directory was corrupted; reading and writing will be slow. Copy the data to another tape."},
    {19, "Nearing media life", I, "The tape is nearing the end of its life. Plan to replace it."},
    {20, "Clean now", C, "The drive needs cleaning: clean it with a cleaning cartridge now."},
    {21, "Clean periodic", W, "The drive is due for its routine cleaning: clean it at the next opportunity."},
    {22, "Expired cleaning media", C, "The cleaning cartridge is used up. Discard it and use a new one."},
    {23, "Invalid cleaning tape", C, "The cartridge is not a cleaning cartridge this drive can use. Use a valid one."},
    {24, "Retension requested", W, "The drive asks for the tape to be retensioned."},
    {25, "Dual-port interface error", W, "One port of the drive's interface has failed. Call service."},
    {26, "Cooling fan failure", W, "A cooling fan has failed. Call service."},
    {27, "Power supply failure", W, "A redundant power supply has failed. Call service."},
    {28, "Power consumption", W, "The drive draws more power than it should. Call service."},
    {29, "Drive maintenance", W, "The drive needs preventive maintenance. Call service."},
    {30, "Hardware A", C, "The drive has a hardware fault: eject the tape, reset the drive and retry the operation."},
    {31, "Hardware B", C, "The drive's self test failed: note the error code and call service."},
    {32, "Interface", W, "The drive has a problem with its host interface. Check the cables and connections."},
    {33, "Eject media", C, "The operation failed: eject the tape, insert it again and retry."},
    {34, "Download fail", W, "A firmware download failed. Check the image and download it again."},
    {35, "Drive humidity", W, "The drive's humidity is outside its limits."},
    {36, "Drive temperature", W, "The drive is too hot or too cold. Check its cooling and surroundings."},
    {37, "Drive voltage", W, "The drive's supply voltage is outside its limits."},
    {38, "Predictive failure", C, "The drive predicts a hardware failure. Call service."},
    {39, "Diagnostics required", W, "The drive may have a hardware fault: run its extended diagnostics."},
    Unassigned(40),
    Unassigned(41),
    Unassigned(42),
    Unassigned(43),
    Unassigned(44),
    Unassigned(45),
    Unassigned(46),
    Unassigned(47),
    Unassigned(48),
    Unassigned(49),
    {50, "Lost statistics", W, "The cartridge's usage statistics were lost at some time in the past."},
    {51, "Tape directory invalid at unload", W,
     "The tape's directory was not updated at unload; reading it will be slow. Copy the data to another tape."},
    {52, "Tape system area write failure", C,
     "The tape's system area could not be written. Copy the data and discard the tape."},
    {53, "Tape system area read failure", C,
     "The tape's system area could not be read at load. Copy the data and discard the tape."},
    {54, "No start of data", C,
     "The start of data could not be found on the tape. Check that the tape is the right one."},
    {55, "Loading failure", C,
     "The tape could not be loaded and threaded. Remove it and try another; if that fails too, call service."},
    {56, "Unrecoverable unload failure", C,
     "The tape could not be unloaded. Do not insert another tape; call service."},
    {57, "Automation interface failure", C,
     "The drive has a problem with the automation interface. Check its power and connections."},
    {58, "Firmware failure", W, "The drive's firmware failed. Reset the drive; if it recurs, call service."},
    {59, "WORM medium - integrity check failed", W,
     "The write-once tape failed its integrity check. Copy the data and discard it."},
    {60, "WORM medium - overwrite attempted", W,
     "Overwriting data on a write-once tape was refused. Use another tape."},
    Unassigned(61),
    Unassigned(62),
    Unassigned(63),
    Unassigned(64),
}};

// Direct indexing with no search: flag 20 comes from index 19, the "Clean now" row.
const TapeAlertFlag* FindTapeAlertFlag(int number)
{
    // This range check guards the index: number 0 or 65 would fall outside the array, so both give
    // null.
    if (number < 1 || number > kTapeAlertFlagCount) {
        return nullptr;
    }
    // The cast to size_t comes after the range check, so number - 1 is already between 0 and 63
    // and never wraps.
    return &kTapeAlertFlags[std::size_t(number - 1)];
}

const char* SeverityName(AlertSeverity severity)
{
    // The switch covers every enumerator, so each of the three returns its own word.
    switch (severity) {
    case AlertSeverity::Information: return "information";
    case AlertSeverity::Warning: return "warning";
    case AlertSeverity::Critical: return "critical";
    }
    // Reached only by a value cast into the enum outside its three enumerators. It reads as
    // warning, the same severity Unassigned gives.
    return "warning";
}

// Numbers 20 and 21 are the "Clean now" and "Clean periodic" rows. The check compares numbers
// directly and does not read the table.
bool AsksForCleaning(int number) { return number == 20 || number == 21; }
