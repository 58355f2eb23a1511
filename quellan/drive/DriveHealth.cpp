/*
 * Gathers one drive's health into a DriveHealth in several parts. Readiness and write protection
 * come from TEST UNIT READY and MODE SENSE. The log page directory lists the pages the drive
 * supports. The TapeAlert page is reduced to the sorted numbers of its set flags, and four counter
 * pages have their parameters named from a fixed table. ReadDriveHealth fixes the order: readiness
 * first, because its cleaning request can only be added to by TapeAlert, then the directory, which
 * later page reads consult to skip unlisted pages. A failed request affects only its own part; the
 * others still run.
 */
#include "drive/DriveHealth.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "devices/TapeDevice.h"
#include "drive/DriveCommandSet.h"
#include "drive/TapeAlertFlags.h"
#include "family/FamilyTraits.h"
#include "transport/ScsiOutcome.h"

namespace {

constexpr std::uint8_t kDirectoryPage = 0x00;
constexpr std::uint8_t kTapeAlertPage = 0x2E;
constexpr int kDirectoryLength = 255;
// Every page answer is read into a 4096-byte buffer; ForEachParameter limits its walk to the
// length the page itself declares.
constexpr int kPageLength = 4096;
constexpr int kModeSenseLength = 12;
constexpr std::uint8_t kWriteProtectBit = 0x80;
// With ASC 00 in a CHECK CONDITION, this ASCQ is what ReadReadiness takes as a cleaning request.
constexpr std::uint8_t kAscqCleaningRequested = 0x17;

struct PageRow {
    std::uint8_t code;
    const char* title;
};

// The counter pages health reads, in the order it reports them.
constexpr std::array<PageRow, 4> kCounterPages = {{
    {0x02, "Write error counters"},
    {0x03, "Read error counters"},
    {0x0C, "Sequential-access device counters"},
    {0x14, "Device statistics"},
}};

struct NameRow {
    std::uint8_t page;  // 0: both error counter pages
    std::uint16_t code;
    const char* name;
};

constexpr NameRow kCounterNames[] = {
    {0x00, 0x0000, "Errors corrected without substantial delay"},
    {0x00, 0x0001, "Errors corrected with possible delays"},
    {0x00, 0x0002, "Total rewrites or rereads"},
    {0x00, 0x0003, "Total errors corrected"},
    {0x00, 0x0004, "Total times correction algorithm processed"},
    {0x00, 0x0005, "Total bytes processed"},
    {0x00, 0x0006, "Total uncorrected errors"},
    {0x0C, 0x0000, "Data bytes received from the host"},
    {0x0C, 0x0001, "Data bytes written to the medium"},
    {0x0C, 0x0002, "Data bytes read from the medium"},
    {0x0C, 0x0003, "Data bytes sent to the host"},
    {0x0C, 0x0004, "Native capacity to end of partition"},
    {0x0C, 0x0005, "Native capacity to early warning"},
    {0x0C, 0x0006, "Native capacity to start of data"},
    {0x0C, 0x0007, "Native capacity written to end of data"},
    {0x0C, 0x0100, "Cleaning required"},
    {0x14, 0x0000, "Lifetime volume loads"},
    {0x14, 0x0001, "Lifetime cleaning operations"},
    {0x14, 0x0002, "Lifetime power-on hours"},
    {0x14, 0x0003, "Lifetime media motion hours"},
    {0x14, 0x0004, "Lifetime meters of tape processed"},
    {0x14, 0x0005, "Lifetime media motion hours at last incompatible volume"},
    {0x14, 0x0006, "Lifetime power-on hours at last temperature condition"},
    {0x14, 0x0007, "Lifetime power-on hours at last power consumption condition"},
    {0x14, 0x0008, "Media motion hours since last successful cleaning"},
    {0x14, 0x0009, "Media motion hours since second to last successful cleaning"},
    {0x14, 0x000A, "Media motion hours since third to last successful cleaning"},
    {0x14, 0x000B, "Lifetime power-on hours at last operator initiated forced reset"},
};

// The parameters of a log page answer: code and value of each binary one
// of 1 to 8 bytes; longer or ASCII parameters are skipped.
template <typename Visit>
void ForEachParameter(const std::uint8_t* data, std::size_t received, Visit visit)
{
    // The end is 4 plus the two-byte page length in bytes 2 and 3, clipped to the bytes received.
    // For a parameter at offset 4 with length 2, the value comes from bytes 8 and 9 and the next
    // header sits at 10.
    const std::size_t end = std::min<std::size_t>(received, 4u + ((std::size_t(data[2]) << 8) | data[3]));
    std::size_t at = 4;
    while (at + 4 <= end) {
        const std::uint16_t code = std::uint16_t((data[at] << 8) | data[at + 1]);
        const std::size_t length = data[at + 3];
        // Bits 0 and 1 of the control byte equal to 01 mark an ASCII parameter; a parameter whose
        // data runs past the end stops the walk.
        const bool ascii = (data[at + 2] & 0x03) == 0x01;
        if (at + 4 + length > end) {
            break;
        }
        if (!ascii && length >= 1 && length <= 8) {
            std::uint64_t value = 0;
            for (std::size_t i = 0; i < length; ++i) {
                value = (value << 8) | data[at + 4 + i];
            }
            visit(code, value);
        }
        at += 4 + length;
    }
}

bool ReadPage(DriveCommandSet& commandSet, const TapeDevice& drive, std::uint8_t code, std::vector<std::uint8_t>& data)
{
    data.assign(kPageLength, 0);
    // The low six bits of byte 0 carry the page code, so an answer for a different page counts as
    // unread even when the command succeeded.
    return commandSet.LogSense(drive, code, data.data(), int(data.size())).Ok() && (data[0] & 0x3F) == code;
}

bool Offered(const DriveHealth& health, std::uint8_t code)
{
    return std::find(health.pagesOffered.begin(), health.pagesOffered.end(), code) != health.pagesOffered.end();
}

// Reads a page the directory lists; without a directory every page is tried.
void ReadHealthPage(DriveCommandSet& commandSet, const TapeDevice& drive, DriveHealth& health, HealthPage& page)
{
    // With a directory, unlisted pages are not requested and their read and offered fields keep
    // whatever the caller set.
    if (health.directoryRead && !Offered(health, page.code)) {
        return;
    }
    std::vector<std::uint8_t> data;
    page.read = ReadPage(commandSet, drive, page.code, data);
    // A listed page is offered even when its read fails; without a directory, only a successful
    // read marks a page offered.
    page.offered = health.directoryRead || page.read;
    if (!page.read) {
        return;
    }
    ForEachParameter(data.data(), data.size(), [&](std::uint16_t code, std::uint64_t value) {
        page.counters.push_back({code, CounterName(page.code, code), value});
    });
}

void ReadDirectory(DriveCommandSet& commandSet, const TapeDevice& drive, DriveHealth& health)
{
    std::vector<std::uint8_t> data(kDirectoryLength, 0);
    health.directoryRead = commandSet.LogSense(drive, kDirectoryPage, data.data(), int(data.size())).Ok() &&
                           (data[0] & 0x3F) == kDirectoryPage;
    if (!health.directoryRead) {
        return;
    }
    // The two-byte list length is clamped to the 251 bytes after the header; each byte is one page
    // code.
    const std::size_t count = std::min<std::size_t>((std::size_t(data[2]) << 8) | data[3], data.size() - 4);
    health.pagesOffered.assign(data.begin() + 4, data.begin() + 4 + long(count));
}

// TEST UNIT READY says whether a tape is in and whether the drive asks for a
// cleaning in its sense; a loader has no tape of its own to report.
void ReadReadiness(DriveCommandSet& commandSet, const TapeDevice& drive, DriveHealth& health)
{
    const ScsiOutcome outcome = commandSet.TestUnitReady(drive);
    const SenseFields sense = outcome.Sense();
    // Checked before the loader return, so loaders can report a cleaning request from this sense
    // too.
    if (outcome.Category() == ScsiCategory::CheckCondition && sense.asc == 0x00 &&
        sense.ascq == kAscqCleaningRequested) {
        health.cleaningRequested = true;
    }
    if (IsLoaderFamily(drive.Family())) {
        return;
    }
    // Success means a tape is in and a NoMedium sense means none. Any other failure leaves
    // mediumLoaded as it was, and write protection is then read only if it was already true.
    if (outcome.Ok()) {
        health.mediumLoaded = true;
    } else if (outcome.SenseKind() == SenseCategory::NoMedium) {
        health.mediumLoaded = false;
    }
    if (health.mediumLoaded != true) {
        return;
    }
    std::uint8_t header[kModeSenseLength] = {};
    const std::uint8_t page = FamilyTraitsOf(drive.Family()).writeProtectPage;
    if (commandSet.ModeSense(drive, page, header, sizeof header).Ok()) {
        // Byte 2 of the mode parameter header is the device-specific parameter, whose bit 7
        // reports write protection; the family trait chooses the page requested.
        health.writeProtected = (header[2] & kWriteProtectBit) != 0;
    }
}

}  // namespace

std::string CounterName(std::uint8_t page, std::uint16_t code)
{
    // Pages 2 and 3 share the rows keyed 0. An unlisted code is formatted instead, so code 0x1A
    // becomes "Parameter 001Ah".
    const std::uint8_t family = page == 0x02 || page == 0x03 ? 0x00 : page;
    for (const NameRow& row : kCounterNames) {
        if (row.page == family && row.code == code) {
            return row.name;
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "Parameter %04Xh", code);
    return text;
}

bool DriveHealth::NeedsAttention() const
{
    // On a changer, any set flag needs attention. Otherwise only flags missing from the table or
    // with a severity other than Information do.
    return std::any_of(flagsSet.begin(), flagsSet.end(), [this](int number) {
        const TapeAlertFlag* flag = FindTapeAlertFlag(number);
        return changer || flag == nullptr || flag->severity != AlertSeverity::Information;
    });
}

DriveHealth ReadDriveHealth(DriveCommandSet& commandSet, const TapeDevice& drive)
{
    DriveHealth health;
    health.changer = IsLoaderFamily(drive.Family());
    ReadReadiness(commandSet, drive, health);
    ReadDirectory(commandSet, drive, health);

    health.tapeAlert.code = kTapeAlertPage;
    health.tapeAlert.title = "TapeAlert";
    ReadHealthPage(commandSet, drive, health, health.tapeAlert);
    // Only nonzero values with codes from 1 to kTapeAlertFlagCount become flag numbers; the raw
    // counters are cleared afterwards, so the flags live only in flagsSet.
    for (const HealthCounter& flag : health.tapeAlert.counters) {
        if (flag.value != 0 && flag.code >= 1 && flag.code <= kTapeAlertFlagCount) {
            health.flagsSet.push_back(flag.code);
        }
    }
    std::sort(health.flagsSet.begin(), health.flagsSet.end());
    health.tapeAlert.counters.clear();
    // Updated only when TapeAlert was read. The readiness result, taken as false when unset, is
    // combined with any flag that asks for cleaning.
    if (health.tapeAlert.read) {
        const bool cleaning = std::any_of(health.flagsSet.begin(), health.flagsSet.end(), AsksForCleaning);
        health.cleaningRequested = health.cleaningRequested.value_or(false) || cleaning;
    }
    // Pages are read in kCounterPages order and each is appended even when unread or not offered.
    for (const PageRow& row : kCounterPages) {
        HealthPage page;
        page.code = row.code;
        page.title = row.title;
        ReadHealthPage(commandSet, drive, health, page);
        health.counterPages.push_back(std::move(page));
    }
    return health;
}
