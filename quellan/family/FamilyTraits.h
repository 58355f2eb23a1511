// What each drive family is and does, one row per family. Code asks the row
// instead of comparing family values, so a new family is a new row here (and
// its identification rule in drive/Identification.cpp).
#pragma once

#include <cstdint>
#include <span>

#include "family/DriveFamily.h"

// The property page class a family gets (ui/CreatePageForDevice.cpp).
enum class FamilyPage { None, Travan, Travan40, Dds3, Dds4, Dat72, Lto, Loader };

// Where the detailed firmware revision comes from.
enum class RevisionDetails {
    None,
    FirmwarePageAt17,       // firmware page, bytes 5-8 and 17-20
    FirmwarePageAt19,       // firmware page, bytes 5-8 and 19-22
    FirmwareAndBuildPages,  // firmware and build pages, bytes 30-47 of each
    LoaderInquiry,          // standard inquiry, bytes 32-43
};

enum class SerialSource { None, LogPage, InquiryPage };

// Which log counters a tape test judges, and against what.
enum class ErrorCount {
    None,          // no verdict
    TravanPair,    // parameters 0 and 1 of the first page, per megabyte
    DdsCounter,    // parameter 8008 of the first page, per megabyte
    LtoReadWrite,  // parameter 6 of both pages, per megabyte
    Rate,          // parameter 0 of parameters 0 and 1, as a rate
};

// How the version of a firmware image is read from its file name.
enum class ImageVersion { None, Characters1To4, LtoName };

// A sized trace is read once the revision number (characters 1-3) is above
// aboveRevision; revisionStart '*' matches any revision, '\0' marks an unused entry.
struct SizedTraceFrom {
    char revisionStart = '\0';
    long aboveRevision = 0;
};

// A drive speed the operator may set: the number given to set -speed: and
// the value of the speed field in the drive's settings page.
struct SpeedChoice {
    int value;
    int field;
};

struct DriveFamilyTraits {
    DriveFamily family = DriveFamily::None;
    const char* name = "";

    // Page and tab caption.
    FamilyPage page = FamilyPage::None;
    const char* caption = "";            // followed by the serial when captionWithSerial
    const char* captionOnIde = nullptr;  // the caption off SCSI, when it differs
    bool captionWithSerial = false;

    // Identity.
    bool isLoader = false;              // no tape tests, self test through INITIALIZE ELEMENT STATUS
    bool isTravan = false;              // checks its cartridge before writing
    bool parksArm = false;              // park and unpark move its load arm
    bool senseWithVendorBytes = false;  // failure lines show sense bytes 16 and 17 too
    bool showsSerial = false;           // the device header has a serial line
    SerialSource serialSource = SerialSource::None;
    int serialLength = 10;
    RevisionDetails revisionDetails = RevisionDetails::None;
    bool hasExtendedIdentity = false;  // may carry the extended identity page

    // Tape tests.
    std::uint32_t defaultTestSizeMb = 5;   // when the operator asks for less than 5 MB
    std::uint8_t writeProtectPage = 0x00;  // the mode page whose header shows write protection
    bool writableByMediumType = false;     // the medium type byte tells a writable cartridge
    ErrorCount errorCount = ErrorCount::None;
    std::int64_t errorsPerMb = 0;
    double maximumErrorRate = 0.0;

    // Retrieval.
    bool longLogDirectory = false;
    int eepromBytes = 0;           // 0: no EEPROM dump
    int cartridgeMemoryBytes = 0;  // 0: no cartridge memory dump
    bool hasTrace = false;
    bool sizedTraceAlways = false;
    SizedTraceFrom sizedTraceFrom[2] = {};
    bool fixedTraceFallback = false;  // without a sized trace, a fixed-length one
    bool slowTrace = false;           // gathering the trace takes minutes, and the operator is told

    // Settings.
    bool hasDriveSettings = false;        // set and get: speed, compression default and load behaviour
    std::span<const SpeedChoice> speeds;  // what set -speed: takes; 0 is the drive's default
    bool speedInMegabytes = false;        // speeds read in MB/s; else a setting number, read back as it stands
    bool hasSelfTest = false;

    // Upgrade.
    const char* imageExtension = nullptr;     // null: no upgrade through this program
    const char* imageSecondChars = "";        // the file name's second character is one of these
    bool imageSecondFollowsRevision = false;  // ...the revision's first, when that is one of them
    const char* imageLineDigits =
        nullptr;  // set: a name with a line number ("-N") must name one of these; one without fits
    ImageVersion imageVersion = ImageVersion::None;
    const char* imageExample = "";                  // a name the rules above take, for the help text
    bool wholeImageBlocks = true;                   // the image size is a multiple of 16 KB
    bool checksRestrictedImages = false;            // serial and OEM suffix must suit the image
    bool sharedBusTimeoutNote = false;              // a failed download explains bus time-outs
    bool unloadsBeforeUpgrade = false;              // the tape comes out before new firmware goes in
    bool downloadsAtHighBase = false;               // image offsets start above the boot area
    bool savesWithLastChunk = false;                // no priming chunk; the last chunk saves
    unsigned restartMs = 15000;                     // the wait for the drive after an upgrade
    std::span<const char* const> longRestartMarks;  // a revision holding one of these...
    unsigned longRestartMs = 0;                     // ...waits this long instead
};

// The arrays the rows point at are inline like the rows: one entity in every
// translation unit, as the inline table needs.
namespace family_rows {

constexpr int kLtoEeprom = 8192;
constexpr int kLtoCartridgeMemory = 4096;
inline constexpr SpeedChoice kLto1Speeds[] = {{0, 0}, {8, 3}, {10, 4}, {12, 5}, {14, 6}, {16, 7}};
inline constexpr SpeedChoice kLto2Speeds[] = {{0, 0}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}};
// LTO revisions of these lines take longer to restart after an upgrade.
inline constexpr const char* kLtoLongRestartMarks[] = {"-079", "-179", "-279"};
constexpr unsigned kLtoLongRestartMs = 110000;

}  // namespace family_rows

inline constexpr DriveFamilyTraits kDriveFamilyTraits[] = {
    {.family = DriveFamily::Travan8G,
     .name = "Travan 8 GB",
     .page = FamilyPage::Travan,
     .caption = "Travan  SCSI ",
     .captionOnIde = "Travan  IDE/ATAPI ",
     .isTravan = true,
     .errorCount = ErrorCount::TravanPair,
     .errorsPerMb = 13},
    {.family = DriveFamily::Travan20G,
     .name = "Travan 20 GB",
     .page = FamilyPage::Travan,
     .caption = "Travan  SCSI ",
     .captionOnIde = "Travan  IDE/ATAPI ",
     .isTravan = true,
     .errorCount = ErrorCount::TravanPair,
     .errorsPerMb = 13},
    {.family = DriveFamily::Travan40,
     .name = "Travan 40",
     .page = FamilyPage::Travan40,
     .caption = "Travan 40,  IDE/ATAPI  ",
     .isTravan = true,
     .showsSerial = true,
     .serialSource = SerialSource::LogPage,
     .revisionDetails = RevisionDetails::FirmwarePageAt19,
     .hasExtendedIdentity = true,
     .writeProtectPage = 0x01,
     .writableByMediumType = true,
     .errorCount = ErrorCount::Rate,
     .maximumErrorRate = 0.0125,
     .longLogDirectory = true,
     .hasSelfTest = true,
     .imageExtension = "dfi",
     .imageSecondChars = "13",
     .imageVersion = ImageVersion::Characters1To4,
     .imageExample = "t3b2000.dfi",
     .wholeImageBlocks = false,
     .unloadsBeforeUpgrade = true,
     .savesWithLastChunk = true,
     .restartMs = 20000},
    {.family = DriveFamily::Dds3,
     .name = "DDS3",
     .page = FamilyPage::Dds3,
     .caption = "DDS3 (DAT)  ",
     .captionWithSerial = true,
     .showsSerial = true,
     .serialSource = SerialSource::InquiryPage,
     .serialLength = 7,
     .revisionDetails = RevisionDetails::FirmwarePageAt17,
     .hasExtendedIdentity = true,
     .defaultTestSizeMb = 20,
     .errorCount = ErrorCount::DdsCounter,
     .errorsPerMb = 2348,
     .imageExtension = "bin",
     .imageSecondChars = "7",
     .imageVersion = ImageVersion::Characters1To4,
     .imageExample = "d714000.bin",
     .sharedBusTimeoutNote = true,
     .unloadsBeforeUpgrade = true,
     .downloadsAtHighBase = true},
    {.family = DriveFamily::Dds4,
     .name = "DDS4",
     .page = FamilyPage::Dds4,
     .caption = "DDS4 (DAT)  ",
     .captionWithSerial = true,
     .showsSerial = true,
     .serialSource = SerialSource::InquiryPage,
     .serialLength = 7,
     .revisionDetails = RevisionDetails::FirmwarePageAt19,
     .hasExtendedIdentity = true,
     .defaultTestSizeMb = 20,
     .errorCount = ErrorCount::DdsCounter,
     .errorsPerMb = 2348,
     .hasTrace = true,
     .sizedTraceFrom = {{'8', 210}, {'9', 24}},
     .fixedTraceFallback = true,
     .hasSelfTest = true,
     .imageExtension = "bin",
     .imageSecondChars = "89",
     .imageSecondFollowsRevision = true,
     .imageVersion = ImageVersion::Characters1To4,
     .imageExample = "d903000.bin",
     .unloadsBeforeUpgrade = true},
    {.family = DriveFamily::Dat72,
     .name = "DAT 72",
     .page = FamilyPage::Dat72,
     .caption = "DAT 72  ",
     .captionWithSerial = true,
     .showsSerial = true,
     .serialSource = SerialSource::InquiryPage,
     .serialLength = 7,
     .revisionDetails = RevisionDetails::FirmwarePageAt19,
     .hasExtendedIdentity = true,
     .defaultTestSizeMb = 20,
     .errorCount = ErrorCount::DdsCounter,
     .errorsPerMb = 3447,
     .hasTrace = true,
     .sizedTraceAlways = true,
     .hasSelfTest = true,
     .imageExtension = "bin",
     .imageSecondChars = "a",
     .imageVersion = ImageVersion::Characters1To4,
     .imageExample = "da07000.bin",
     .unloadsBeforeUpgrade = true},
    {.family = DriveFamily::Lto1,
     .name = "LTO 1",
     .page = FamilyPage::Lto,
     .caption = "LTO  ",
     .captionWithSerial = true,
     .parksArm = true,
     .senseWithVendorBytes = true,
     .showsSerial = true,
     .serialSource = SerialSource::InquiryPage,
     .serialLength = 12,
     .revisionDetails = RevisionDetails::FirmwareAndBuildPages,
     .hasExtendedIdentity = true,
     .defaultTestSizeMb = 200,
     .errorCount = ErrorCount::LtoReadWrite,
     .eepromBytes = family_rows::kLtoEeprom,
     .cartridgeMemoryBytes = family_rows::kLtoCartridgeMemory,
     .hasTrace = true,
     .sizedTraceFrom = {{'*', 127}},
     .slowTrace = true,
     .hasDriveSettings = true,
     .speeds = family_rows::kLto1Speeds,
     .speedInMegabytes = true,
     .hasSelfTest = true,
     .imageExtension = "img",
     .imageSecondChars = "1",
     .imageLineDigits = "01",
     .imageVersion = ImageVersion::LtoName,
     .imageExample = "l1260-000.img",
     .checksRestrictedImages = true,
     .unloadsBeforeUpgrade = true,
     .longRestartMarks = family_rows::kLtoLongRestartMarks,
     .longRestartMs = family_rows::kLtoLongRestartMs},
    {.family = DriveFamily::Lto2,
     .name = "LTO 2",
     .page = FamilyPage::Lto,
     .caption = "LTO  ",
     .captionWithSerial = true,
     .parksArm = true,
     .senseWithVendorBytes = true,
     .showsSerial = true,
     .serialSource = SerialSource::InquiryPage,
     .serialLength = 12,
     .revisionDetails = RevisionDetails::FirmwareAndBuildPages,
     .hasExtendedIdentity = true,
     .defaultTestSizeMb = 200,
     .errorCount = ErrorCount::LtoReadWrite,
     .eepromBytes = family_rows::kLtoEeprom,
     .cartridgeMemoryBytes = family_rows::kLtoCartridgeMemory,
     .hasTrace = true,
     .sizedTraceAlways = true,
     .slowTrace = true,
     .hasDriveSettings = true,
     .speeds = family_rows::kLto2Speeds,
     .hasSelfTest = true,
     .imageExtension = "img",
     .imageSecondChars = "1",
     .imageLineDigits = "2",
     .imageVersion = ImageVersion::LtoName,
     .imageExample = "l1390-279.img",
     .unloadsBeforeUpgrade = true,
     .longRestartMarks = family_rows::kLtoLongRestartMarks,
     .longRestartMs = family_rows::kLtoLongRestartMs},
    {.family = DriveFamily::LtoLoader,
     .name = "LTO loader",
     .page = FamilyPage::Loader,
     .caption = "LTO Loader  ",
     .captionWithSerial = true,
     .isLoader = true,
     .showsSerial = true,
     .serialSource = SerialSource::InquiryPage,
     .revisionDetails = RevisionDetails::LoaderInquiry,
     .hasSelfTest = true},
    {.family = DriveFamily::Lto2Loader,
     .name = "LTO 2 loader",
     .page = FamilyPage::Loader,
     .caption = "LTO Loader  ",
     .captionWithSerial = true,
     .isLoader = true,
     .showsSerial = true,
     .serialSource = SerialSource::InquiryPage,
     .revisionDetails = RevisionDetails::LoaderInquiry,
     .hasSelfTest = true},
};

// Null for a value that names no family (records may hold any number).
inline const DriveFamilyTraits* FindFamilyTraits(DriveFamily family)
{
    for (const DriveFamilyTraits& row : kDriveFamilyTraits) {
        if (row.family == family) {
            return &row;
        }
    }
    return nullptr;
}

// The row of a known family, or a row that does and offers nothing for any other value.
inline const DriveFamilyTraits& FamilyTraitsOf(DriveFamily family)
{
    static constexpr DriveFamilyTraits kUnknown{};
    const DriveFamilyTraits* row = FindFamilyTraits(family);
    return row != nullptr ? *row : kUnknown;
}

inline bool IsKnownFamily(DriveFamily family) { return FindFamilyTraits(family) != nullptr; }
inline bool IsLoaderFamily(DriveFamily family) { return FamilyTraitsOf(family).isLoader; }

// The write errors page is judged too, not only the read errors page.
constexpr bool JudgesWriteErrors(ErrorCount count) { return count == ErrorCount::LtoReadWrite; }
