// Compression on, off and status and the LTO settings of set and get.
#include <cstring>

#include "app/OperationContext.h"
#include "app/OutputChannel.h"
#include "devices/TapeDevice.h"
#include "drive/DriveCommandSet.h"
#include "drive/TapeDriveOperations.h"
#include "family/FamilyTraits.h"

namespace {

// Mode page read for the speed (low nibble of byte 2) and the compression default (byte 11). The
// load mode is not here; it is in kLoadPage.
constexpr std::uint8_t kSettingsPage = 0x21;
constexpr std::uint8_t kLoadPage = 0x0A;
// Attempt counts handed to ReadModePage and WriteModePage. Plain reads get 11. Every
// read-modify-write through ChangeModePage uses 6, for both its read and its write.
constexpr int kReadAttempts = 11;
constexpr int kWriteAttempts = 6;
// Byte offsets inside the page buffer as ReadModePage fills it. The setters below rewrite only
// these bytes and keep the rest of the page as read.
constexpr int kSpeedByte = 2;
constexpr int kCompressionDefaultByte = 11;
constexpr int kLoadByte = 9;

// The speed field for a value the operator gives, from the family's speeds.
bool SpeedFieldOf(DriveFamily family, int value, int& field)
{
    // The first row whose value matches wins. On a miss, field is left untouched, so callers must
    // check the return before using it.
    for (const SpeedChoice& choice : FamilyTraitsOf(family).speeds) {
        if (choice.value == value) {
            field = choice.field;
            return true;
        }
    }
    return false;
}

// The reverse lookup, from field to operator value, over the same family speed rows. The first
// match wins, and value is untouched on a miss.
bool SpeedValueOf(DriveFamily family, int field, int& value)
{
    for (const SpeedChoice& choice : FamilyTraitsOf(family).speeds) {
        if (choice.field == field) {
            value = choice.value;
            return true;
        }
    }
    return false;
}

// A speed is valid exactly when the family lists it; the field found is thrown away.
bool IsValidSpeed(DriveFamily family, int value)
{
    int field = 0;
    return SpeedFieldOf(family, value, field);
}

// Builds the lead followed by one number phrase. For example, lead "Drive speed set to " with
// value 80 on a family measured in megabytes gives "Drive speed set to 80 MB/Sec.". Other families
// print the raw setting number instead.
TextBuffer SpeedText(const char* lead, DriveFamily family, int value)
{
    TextBuffer text(lead);
    TextBuffer number;
    // Zero reads as the default for every family, before the family's units are looked at.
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

// Row n is the line for mode value n, picked through ChoiceText. The Get rows below describe the
// same values in the same order.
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

}  // namespace

// Read-modify-write: the whole page is read, change edits bytes in that buffer, and the same
// buffer is written back. Every byte that change leaves alone goes back as the drive reported it.
template <typename Change>
bool OperationGroup::ChangeModePage(const TapeDevice& drive, std::uint8_t page, Change change)
{
    std::uint8_t data[kModeLength];
    // When the page cannot be read, nothing is written. This read uses the write attempt count,
    // not kReadAttempts.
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
    // Only the low nibble holds the speed: byte 2 of 0x35 gives field 5.
    const int field = data[kSpeedByte] & 0x0F;
    // Families not measured in megabytes report the raw field as the value, with no table lookup.
    if (!FamilyTraitsOf(drive.Family()).speedInMegabytes) {
        value = field;
        return true;
    }
    // On megabyte families, a field with bit 3 set, such as 0x09, is refused outright. Any other
    // field must appear in the family's speed rows, or the read counts as failed.
    return (field & 0x08) == 0 && SpeedValueOf(drive.Family(), field, value);
}

bool SettingsOperations::SetSpeed(const TapeDevice& drive, int value)
{
    int field = 0;
    if (!SpeedFieldOf(drive.Family(), value, field)) {
        return false;
    }
    // The lambda captures field by value and clears only the low nibble: byte 2 of 0xA3 with field
    // 7 becomes 0xA7.
    return ChangeModePage(drive, kSettingsPage, [field](std::uint8_t* data) {
        data[kSpeedByte] = std::uint8_t((data[kSpeedByte] & 0xF0) | (field & 0x0F));
    });
}

bool SettingsOperations::GetCompressionDefault(const TapeDevice& drive, int& value)
{
    std::uint8_t data[kModeLength];
    if (!ReadModePage(drive, kSettingsPage, data, sizeof data, kReadAttempts)) {
        return false;
    }
    // The whole byte is returned unmasked, so ShowSettings prints an empty line for any value
    // outside 0 to 2.
    value = data[kCompressionDefaultByte];
    return true;
}

// The whole byte is replaced by the low eight bits of value, with no range check.
bool SettingsOperations::SetCompressionDefault(const TapeDevice& drive, int value)
{
    return ChangeModePage(drive, kSettingsPage,
                          [value](std::uint8_t* data) { data[kCompressionDefaultByte] = std::uint8_t(value); });
}

bool SettingsOperations::GetLoadMode(const TapeDevice& drive, int& value)
{
    std::uint8_t data[kModeLength];
    if (!ReadModePage(drive, kLoadPage, data, sizeof data, kReadAttempts)) {
        return false;
    }
    // Only the low three bits are kept, giving 0 to 7. Values 3 to 7 print as an empty line
    // through ChoiceText.
    value = data[kLoadByte] & 0x07;
    return true;
}

bool SettingsOperations::SetLoadMode(const TapeDevice& drive, int value)
{
    return ChangeModePage(drive, kLoadPage, [value](std::uint8_t* data) {
        // The upper five bits are kept and value is masked to three bits: byte 9 of 0x4D with
        // value 2 becomes 0x4A.
        data[kLoadByte] = std::uint8_t((data[kLoadByte] & 0xF8) | (value & 0x07));
    });
}

// The title follows the time stamp and device header that BeginReport writes. It is skipped when
// there is no drive to report on.
void SettingsOperations::WriteOpening(CommandCode code)
{
    if (BeginReport() != nullptr) {
        WriteTitle(code);
    }
}

bool SettingsOperations::SetCompressionCommand(bool on)
{
    TapeDevice* current = context_.CurrentDrive();
    if (current == nullptr) {
        return false;
    }
    WriteOpening(on ? CommandCode::EnableCompression : CommandCode::DisableCompression);
    // The TEST UNIT READY outcome is discarded; success or failure is decided by SetCompression
    // alone.
    static_cast<void>(commandSet_.TestUnitReady(*current));
    WriteLine(on ? "Issued cmd: Enable Compression." : "Issued cmd: Disable Compression.");
    const bool done = SetCompression(*current, on);
    if (done) {
        WriteLine(on ? "Compression enabled." : "Compression disabled.");
        // A figure is recorded only after the drive accepted the change; a failed command records
        // none.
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
    // When the state cannot be read, no figure is recorded and false is returned, though a status
    // line is still written.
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
    // -1 means leave that setting alone. Requested settings are tried in turn, speed first.
    if (speed != -1) {
        WriteLine("Issued Cmd: Set Drive Speed.");
        // An unlisted speed stops the whole command before any write. For example,
        // SetSettings(999, 1, 0) on a family with no 999 changes neither compression nor load
        // mode.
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
        const bool done = SetCompressionDefault(drive, compressionMode);
        // The write has already run by this point, so a failed earlier step does not skip this
        // one; allSet only records that something failed.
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
    // Reached with all three at -1; such a call writes nothing to the drive and returns true.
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
    // One value variable is shared by every read; each read step fills it before its line is
    // printed.
    int value = 0;
    // Any setting the drive would not tell makes the whole command a failure.
    bool allRead = true;
    // Each flag selects one read. A failed read prints its own line, and the remaining reads still
    // run.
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
    // With no flags set, nothing is read and the result is true.
    if (!speed && !compressionMode && !loadMode) {
        WriteLine("No values selected to display.");
    }
    return allRead;
}
