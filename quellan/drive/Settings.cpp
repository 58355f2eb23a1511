// Compression on, off and status; the LTO settings of set and get; parking the
// load arm; the resident self-test.
#include <cstring>

#include "app/OperationContext.h"
#include "app/OutputChannel.h"
#include "devices/TapeDevice.h"
#include "drive/DriveCommandSet.h"
#include "drive/TapeDriveOperations.h"
#include "family/FamilyTraits.h"
#include "transport/ScsiTransport.h"

namespace {


// Page 0x0F carries the compression switch, 0x21 the speed and compression default, and 0x0A the
// load mode. The byte constants below are offsets into the data MODE SENSE returns, header
// included.
constexpr std::uint8_t kCompressionPage = 0x0F;
constexpr std::uint8_t kSettingsPage = 0x21;
constexpr std::uint8_t kLoadPage = 0x0A;
constexpr int kModeLength = 255;
constexpr int kCompressionSenseLength = 36;
constexpr int kCompressionAttempts = 6;
// Settings reads get eleven tries; writes and the read half of ChangeModePage get six.
// kAttemptPauseMs is waited between tries inside ReadModePage and WriteModePage.
constexpr int kReadAttempts = 11;
constexpr int kWriteAttempts = 6;
constexpr unsigned kAttemptPauseMs = 1000;

constexpr int kCompressionByte = 6;
constexpr std::uint8_t kDceBit = 0x80;
constexpr int kSpeedByte = 2;
constexpr int kCompressionDefaultByte = 11;
constexpr int kLoadByte = 9;

struct SpeedMapping {
    int megabytesPerSecond;
    int field;
};

// Lto1 operators give megabytes per second; 0 is the drive's default.
constexpr SpeedMapping kLto1Speeds[] = {{0, 0}, {8, 3}, {10, 4}, {12, 5}, {14, 6}, {16, 7}};

// Maps a megabytes-per-second value to its field code: 12 gives 5. A value not in the table, such
// as 9, returns false and leaves field untouched.
bool Lto1FieldOf(int megabytesPerSecond, int& field)
{
    for (const SpeedMapping& row : kLto1Speeds) {
        if (row.megabytesPerSecond == megabytesPerSecond) {
            field = row.field;
            return true;
        }
    }
    return false;
}

// The reverse lookup: field 5 gives 12. Fields 1 and 2 have no row and return false.
bool Lto1SpeedOf(int field, int& megabytesPerSecond)
{
    for (const SpeedMapping& row : kLto1Speeds) {
        if (row.field == field) {
            megabytesPerSecond = row.megabytesPerSecond;
            return true;
        }
    }
    return false;
}

// Megabyte families accept only the table's values 0, 8, 10, 12, 14 and 16. The others accept raw
// field values 0 and 2 to 7, so 1 is refused.
bool IsValidSpeed(DriveFamily family, int value)
{
    int field = 0;
    if (FamilyTraitsOf(family).speedInMegabytes) {
        return Lto1FieldOf(value, field);
    }
    return value == 0 || (value >= 2 && value <= 7);
}

// 0 reads as the default on any family. For example, 12 on a megabyte family gives "12 MB/Sec.",
// and 4 on another family gives "LTO2 speed setting: 4.".
TextBuffer SpeedText(const char* lead, DriveFamily family, int value)
{
    TextBuffer text(lead);
    TextBuffer number;
    if (value == 0) {
        number.Assign("default (0).");
    } else if (FamilyTraitsOf(family).speedInMegabytes) {
        number.Format("%d MB/Sec.", value);
    } else {
        number.Format("LTO2 speed setting: %d.", value);
    }
    text.AppendBuffer(number);
    return text;
}

// The line for a value 0, 1 or 2; anything else reads as an empty line.
const char* ChoiceText(const char* const (&texts)[3], int value)
{
    return value >= 0 && value <= 2 ? texts[value] : "";
}

// Each table is indexed by the setting value 0 to 2 through ChoiceText. The set tables confirm a
// change; the get tables report the current value.
constexpr const char* kSetCompressionModeTexts[3] = {
    "Full SCSI Mode compression control. Pages 0fh & 10h control compression.",
    "Auto compression control on with no SCSI Mode control.",
    "Compression disabled with no SCSI Mode control.",
};
constexpr const char* kGetCompressionModeTexts[3] = {
    "Full SCSI Mode compression control currently on. Pages 0fh & 10h control compression.",
    "Auto compression control currently on with no SCSI Mode control.",
    "Compression currently disabled with no SCSI Mode control.",
};
constexpr const char* kSetLoadTexts[3] = {
    "Drive load parameter set to on, load tape.",
    "Drive load parameter set to hold.",
    "Drive load parameter set to off, don't load tape.",
};
constexpr const char* kGetLoadTexts[3] = {
    "Drive load parameter currently set to on, load tape.",
    "Drive load parameter currently set to hold.",
    "Drive load parameter currently set to off, don't load tape.",
};

bool IsMediumPresentSense(const SenseFields& sense)
{
    // True for three sense results, with the flags-and-key byte compared whole: 02/3A/03, 06/3F
    // with any ASCQ, and 09/80 with any ASCQ.
    return (sense.flagsAndKey == 0x02 && sense.asc == 0x3A && sense.ascq == 0x03) ||
           (sense.flagsAndKey == 0x06 && sense.asc == 0x3F) || (sense.flagsAndKey == 0x09 && sense.asc == 0x80);
}

}  // namespace

bool OperationGroup::IsCompressionOn(const TapeDevice& drive)
{
    bool on = false;
    // The success flag is dropped: a failed read leaves on false, so it counts as compression off.
    static_cast<void>(ReadCompressionState(drive, on));
    return on;
}

bool OperationGroup::ReadCompressionState(const TapeDevice& drive, bool& on)
{
    on = false;
    if (!drive.HasCompression()) {
        return true;
    }
    std::uint8_t data[kModeLength] = {};
    // MODE SENSE is retried back to back without a pause, and the buffer is cleared before each
    // try.
    for (int attempt = 0; attempt < kCompressionAttempts; ++attempt) {
        std::memset(data, 0, sizeof data);
        if (commandSet_.ModeSense(drive, kCompressionPage, data, sizeof data)) {
            on = (data[kCompressionByte] & kDceBit) != 0;
            return true;
        }
    }
    WriteLine("Cmd: \"IsCompressionOn\" failed execution.");
    return false;
}

bool OperationGroup::SetCompression(const TapeDevice& drive, bool on)
{
    if (!drive.HasCompression()) {
        return true;
    }
    // Only 36 bytes of the page are read. The MODE SELECT sends the same 36 bytes back with bit 7
    // of byte 6 set or cleared.
    std::uint8_t data[kCompressionSenseLength] = {};
    bool read = false;
    for (int attempt = 0; attempt < kCompressionAttempts && !read; ++attempt) {
        read = commandSet_.ModeSense(drive, kCompressionPage, data, sizeof data).Ok();
    }
    if (!read) {
        return false;
    }
    data[kCompressionByte] = on ? std::uint8_t(data[kCompressionByte] | kDceBit)
                                : std::uint8_t(data[kCompressionByte] & ~kDceBit);
    return WriteModePage(drive, data, sizeof data, kCompressionAttempts);
}

bool OperationGroup::ReadModePage(const TapeDevice& drive, std::uint8_t page, std::uint8_t* data, int length,
                                  int attempts)
{
    // Pauses only between tries, never before the first. data must hold length bytes and is
    // cleared before each try.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) {
            commandSet_.Sleep(kAttemptPauseMs);
        }
        std::memset(data, 0, std::size_t(length));
        if (commandSet_.ModeSense(drive, page, data, length)) {
            return true;
        }
    }
    return false;
}

// The page goes back as it came, with the mode data length and medium type
// cleared as MODE SELECT requires.
bool OperationGroup::WriteModePage(const TapeDevice& drive, std::uint8_t* data, int length, int attempts)
{
    // Taken from the mode data length before it is cleared: a data[0] of 0x1B gives a list length
    // of 28.
    const std::uint8_t listLength = std::uint8_t(data[0] + 1);
    data[0] = 0;
    data[1] = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) {
            commandSet_.Sleep(kAttemptPauseMs);
        }
        if (commandSet_.ModeSelect(drive, listLength, data, length)) {
            return true;
        }
    }
    return false;
}

template <typename Change>
bool OperationGroup::ChangeModePage(const TapeDevice& drive, std::uint8_t page, Change change)
{
    // Read-modify-write: change sees the page as read, header included, and WriteModePage clears
    // the header bytes afterwards. If the read fails, nothing is written.
    std::uint8_t data[kModeLength];
    if (!ReadModePage(drive, page, data, sizeof data, kWriteAttempts)) {
        return false;
    }
    change(data);
    return WriteModePage(drive, data, sizeof data, kWriteAttempts);
}

bool SettingsOperations::GetSpeed(const TapeDevice& drive, int& value)
{
    std::uint8_t data[kModeLength];
    if (!ReadModePage(drive, kSettingsPage, data, sizeof data, kReadAttempts)) {
        return false;
    }
    // Only the low nibble is the speed. Other families return it raw. Megabyte families refuse a
    // nibble with bit 3 set and map the rest, so 5 gives 12 and 1 or 2 gives false.
    const int field = data[kSpeedByte] & 0x0F;
    if (!FamilyTraitsOf(drive.Family()).speedInMegabytes) {
        value = field;
        return true;
    }
    return (field & 0x08) == 0 && Lto1SpeedOf(field, value);
}

bool SettingsOperations::SetSpeed(const TapeDevice& drive, int value)
{
    int field = value;
    if (FamilyTraitsOf(drive.Family()).speedInMegabytes && !Lto1FieldOf(value, field)) {
        return false;
    }
    return ChangeModePage(drive, kSettingsPage, [field](std::uint8_t* data) {
        // The high nibble is kept: byte 0xA3 with field 5 becomes 0xA5. Non-megabyte values are
        // not checked here; SetSettings checks them first with IsValidSpeed.
        data[kSpeedByte] = std::uint8_t((data[kSpeedByte] & 0xF0) | (field & 0x0F));
    });
}

bool SettingsOperations::GetCompressionDefault(const TapeDevice& drive, int& value)
{
    std::uint8_t data[kModeLength];
    if (!ReadModePage(drive, kSettingsPage, data, sizeof data, kReadAttempts)) {
        return false;
    }
    // The whole byte is returned unmasked, so values above 2 reach ChoiceText and print as an
    // empty line.
    value = data[kCompressionDefaultByte];
    return true;
}

bool SettingsOperations::SetCompressionDefault(const TapeDevice& drive, int value)
{
    // The value replaces the whole byte, cut to its low 8 bits; no range check is made.
    return ChangeModePage(drive, kSettingsPage,
                          [value](std::uint8_t* data) { data[kCompressionDefaultByte] = std::uint8_t(value); });
}

bool SettingsOperations::GetLoadMode(const TapeDevice& drive, int& value)
{
    std::uint8_t data[kModeLength];
    if (!ReadModePage(drive, kLoadPage, data, sizeof data, kReadAttempts)) {
        return false;
    }
    // Low three bits only, so the value is 0 to 7; 3 to 7 print as an empty line.
    value = data[kLoadByte] & 0x07;
    return true;
}

bool SettingsOperations::SetLoadMode(const TapeDevice& drive, int value)
{
    return ChangeModePage(drive, kLoadPage, [value](std::uint8_t* data) {
        // The upper five bits are kept: 0x2B with value 2 becomes 0x2A.
        data[kLoadByte] = std::uint8_t((data[kLoadByte] & 0xF8) | (value & 0x07));
    });
}

void SettingsOperations::WriteOpening(CommandCode code)
{
    // Every command gets the timestamp and header. Only the status command gets an issued line
    // here; the others print their own.
    if (BeginReport() != nullptr && code == CommandCode::CompressionStatus) {
        WriteLine("Issued Cmd: Get Compression Status.");
    }
}

bool SettingsOperations::SetCompressionCommand(bool on)
{
    TapeDevice* current = context_.CurrentDrive();
    if (current == nullptr) {
        return false;
    }
    WriteOpening(on ? CommandCode::EnableCompression : CommandCode::DisableCompression);
    static_cast<void>(commandSet_.TestUnitReady(*current));
    WriteLine(on ? "Issued cmd: Enable Compression." : "Issued cmd: Disable Compression.");
    const bool done = SetCompression(*current, on);
    if (done) {
        WriteLine(on ? "Compression enabled." : "Compression disabled.");
        // The figure is recorded only after the drive accepted the change.
        context_.Output().RecordFigure("compression", on);
    } else {
        WriteLine(on ? "Compression enable cmd failed." : "Compression disable cmd failed.");
    }
    WriteLine(OutputChannel::kBlankLine);
    return done;
}

bool SettingsOperations::CompressionStatus()
{
    TapeDevice* current = context_.CurrentDrive();
    if (current == nullptr) {
        return false;
    }
    WriteOpening(CommandCode::CompressionStatus);
    static_cast<void>(commandSet_.TestUnitReady(*current));
    bool on = false;
    // On a failed read, on stays false, so the disabled line follows ReadCompressionState's
    // failure line and no figure is recorded. The return value tells the caller the status was not
    // known.
    const bool known = ReadCompressionState(*current, on);
    if (known) {
        context_.Output().RecordFigure("compression", on);
    }
    WriteLine(on ? "Compression currently enabled." : "Compression currently disabled.");
    WriteLine(OutputChannel::kBlankLine);
    return known;
}

bool SettingsOperations::SetSettings(int speed, int compressionMode, int loadMode)
{
    TapeDevice* current = context_.CurrentDrive();
    if (current == nullptr) {
        return false;
    }
    const TapeDevice& drive = *current;
    WriteOpening(CommandCode::Set);
    static_cast<void>(commandSet_.TestUnitReady(drive));
    // Any step the drive refused makes the whole command a failure.
    bool allSet = true;
    // -1 means leave the setting alone. An invalid speed returns at once, before the compression
    // and load steps run. A speed the drive refuses only marks failure, and the later steps still
    // run.
    if (speed != -1) {
        WriteLine("Issued Cmd: Set Drive Speed.");
        if (!IsValidSpeed(drive.Family(), speed)) {
            WriteLine("The Speed requested appears to be invalid. Please check");
            WriteLine("the current Release Notes for valid Speed values.");
            return false;
        }
        if (SetSpeed(drive, speed)) {
            WriteLine(SpeedText("Drive speed set to ", drive.Family(), speed).CStr());
        } else {
            WriteLine("Unable to set device speed.");
            allSet = false;
        }
        WriteLine(OutputChannel::kBlankLine);
    }
    if (compressionMode != -1) {
        WriteLine("Issued Cmd: Set Compression Mode.");
        // The mode value is passed on unchecked; after a success, a value outside 0 to 2 prints an
        // empty line.
        const bool done = SetCompressionDefault(drive, compressionMode);
        allSet = allSet && done;
        WriteLine(done ? ChoiceText(kSetCompressionModeTexts, compressionMode)
                       : "Unable to set SCSI mode control for compression.");
        WriteLine(OutputChannel::kBlankLine);
    }
    if (loadMode != -1) {
        WriteLine("Issued Cmd: Set Load Parameter.");
        const bool done = SetLoadMode(drive, loadMode);
        allSet = allSet && done;
        WriteLine(done ? ChoiceText(kSetLoadTexts, loadMode) : "Unable to set device load parameter.");
        WriteLine(OutputChannel::kBlankLine);
    }
    // With nothing selected, the command prints this and still returns true.
    if (speed == -1 && compressionMode == -1 && loadMode == -1) {
        WriteLine("No values selected to change.");
    }
    return allSet;
}

bool SettingsOperations::ShowSettings(bool speed, bool compressionMode, bool loadMode)
{
    TapeDevice* current = context_.CurrentDrive();
    if (current == nullptr) {
        return false;
    }
    const TapeDevice& drive = *current;
    WriteOpening(CommandCode::Get);
    static_cast<void>(commandSet_.TestUnitReady(drive));
    // One value variable is shared; each get overwrites it before its line is printed.
    int value = 0;
    // Any setting the drive would not tell makes the whole command a failure.
    bool allRead = true;
    if (speed) {
        WriteLine("Issued Cmd: Get Drive Speed.");
        const bool read = GetSpeed(drive, value);
        allRead = allRead && read;
        WriteLine(read ? SpeedText("Drive speed currently set to ", drive.Family(), value).CStr()
                       : "Unable to retrieve device speed.");
        WriteLine(OutputChannel::kBlankLine);
    }
    if (compressionMode) {
        WriteLine("Issued Cmd: Get Compression Mode Setting.");
        const bool read = GetCompressionDefault(drive, value);
        allRead = allRead && read;
        WriteLine(read ? ChoiceText(kGetCompressionModeTexts, value)
                       : "Unable to retrieve SCSI mode control for compression");
        WriteLine(OutputChannel::kBlankLine);
    }
    if (loadMode) {
        WriteLine("Issued Cmd: Get Load Parameter Setting.");
        const bool read = GetLoadMode(drive, value);
        allRead = allRead && read;
        WriteLine(read ? ChoiceText(kGetLoadTexts, value) : "Unable to retrieve device load status.");
        WriteLine(OutputChannel::kBlankLine);
    }
    if (!speed && !compressionMode && !loadMode) {
        WriteLine("No values selected to display.");
    }
    return allRead;
}

void ManualOperations::WriteOpening(CommandCode code)
{
    TapeDevice* drive = BeginReport();
    if (drive == nullptr) {
        return;
    }
    // Park and unpark send TEST UNIT READY before their issued line, and retension prints its line
    // here. Any other code, self-test included, gets only the header.
    switch (code) {
    case CommandCode::Retension:
        WriteLine("Issued Cmd:  Retension Tape.");
        break;
    case CommandCode::Park:
    case CommandCode::Unpark:
        static_cast<void>(commandSet_.TestUnitReady(*drive));
        WriteLine(code == CommandCode::Park ? "Issued Cmd: Park Drive Arm." : "Issued Cmd: Unpark Drive Arm.");
        break;
    default:
        break;
    }
}

bool ManualOperations::ParkArmCommand(bool park)
{
    TapeDevice* current = context_.CurrentDrive();
    if (current == nullptr) {
        return false;
    }
    const TapeDevice& drive = *current;
    WriteOpening(park ? CommandCode::Park : CommandCode::Unpark);
    const bool done = commandSet_.ParkArm(drive, park).Ok();
    if (done) {
        WriteLine(park ? "Drive Arm successfully parked." : "Drive Arm successfully unparked.");
        WriteLine(OutputChannel::kBlankLine);
        return true;
    }
    // The sense is copied straight after the failed ParkArm, with no other command in between.
    std::uint8_t sense[ScsiTransport::kSenseCapacity] = {};
    transport_.CopySense(sense, sizeof sense);
    WriteLine(park ? "Drive Arm failed to park." : "Drive Arm failed to unpark.");
    const bool mediumPresent = IsMediumPresentSense(DecodeSense(sense, sizeof sense));
    // A failed park prints the medium advice when it applies and always prints the sense line. A
    // failed unpark prints the advice instead of the sense line.
    if (park) {
        if (mediumPresent) {
            WriteLine("Media must be completely removed before the device arm can be parked.");
        }
        WriteLine(FormatSense(drive).CStr());
    } else if (mediumPresent) {
        WriteLine("Media must be completely removed before the device arm can be unparked.");
    } else {
        WriteLine(FormatSense(drive).CStr());
    }
    WriteLine(OutputChannel::kBlankLine);
    return false;
}

bool ManualOperations::ResidentSelfTest()
{
    TapeDevice* current = context_.CurrentDrive();
    if (current == nullptr) {
        return false;
    }
    const TapeDevice& drive = *current;
    WriteOpening(CommandCode::SelfTest);
    WriteLine("Issued Cmd: Begin Resident Device Test.");
    // TEST UNIT READY comes after the issued line and its result is not used; pass or fail comes
    // from SelfTest's Ok alone.
    static_cast<void>(commandSet_.TestUnitReady(drive));
    const bool passed = commandSet_.SelfTest(drive).Ok();
    WriteLine(passed ? "Resident Device Test Complete: Report Pass." : "Resident Device Test Complete: Report Fail.");
    WriteLine(OutputChannel::kBlankLine);
    return passed;
}
