// Drive firmware upgrade: the image's name, OEM code, size and version checks,
// the download, the restart wait and the refreshed drive record.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/OperationContext.h"
#include "app/OutputChannel.h"
#include "devices/TapeDevice.h"
#include "drive/DriveCommandSet.h"
#include "drive/TapeDriveOperations.h"
#include "family/FamilyTraits.h"
#include "platform/interruption.h"
#include "transport/ScsiTransport.h"

namespace {

// The largest image size accepted, in bytes (2 MB, as the refusal message says). UpgradeFirmware
// reads one byte more than this so that a larger file can be recognised.
constexpr std::size_t kLargestImage = 2097152;
// Families flagged wholeImageBlocks need an image length that is a multiple of this size: 32768
// passes and 32769 fails.
constexpr std::size_t kImageBlock = 16384;
constexpr int kInquiryLength = 64;
// The product revision takes inquiry bytes 32 to 35, four characters with no terminating zero.
constexpr int kRevisionAt = 32;
constexpr int kRevisionLength = 4;
// Up to 11 inquiries are tried. After an upgrade they are spaced kInquiryPauseMs apart, so the
// wait that follows the restart pause is at most 10 × 2 s = 20 s.
constexpr int kInquiryAttempts = 11;
constexpr unsigned kInquiryPauseMs = 2000;
// On drives with a restricted serial, image builds numbered below this are refused; see
// IsLto1ImageIncompatible.
constexpr int kRestrictedBuildLimit = 2500;
// The platformCode_ value for which reboot advice is printed after a successful upgrade.
constexpr int kWin9x = 1;

// The image's file name: what follows the last folder separator of either kind.
TextBuffer FileName(const char* path)
{
    const TextBuffer whole(path);
    // The later of the two separators wins, so mixed paths work: for "a/b\c.bin" the cut is 3, and
    // Substring(4, 9 - 3 - 1) gives "c.bin".
    const int cut = std::max(whole.ReverseFind('\\'), whole.ReverseFind('/'));
    return whole.Substring(cut + 1, whole.Length() - cut - 1);
}

TextBuffer RevisionFrom(const std::uint8_t* inquiry)
{
    // The array is one byte longer than the field and starts zeroed, so the four copied characters
    // are always terminated.
    char text[kRevisionLength + 1] = {};
    std::memcpy(text, inquiry + kRevisionAt, kRevisionLength);
    return TextBuffer(text);
}

bool IsOneOf(char character, const char* characters)
{
    // The '\0' test is needed because strchr also finds the terminator of any set, so a zero
    // character would otherwise always match.
    return character != '\0' && std::strchr(characters, character) != nullptr;
}

// Checks the second character of the lowered file name against the family's allowed set. Families
// with imageLineDigits accept any name without a dash; a name with a dash must also have one of
// those digits right after its last dash. When imageSecondFollowsRevision is set and the revision
// starts with an allowed character, the name's second character must equal that revision character
// exactly.
bool NameCharactersFit(DriveFamily family, const TextBuffer& name, char revisionStart)
{
    const DriveFamilyTraits& traits = FamilyTraitsOf(family);
    const char second = name.CharAt(1);
    const int dash = name.ReverseFind('-');
    // A family with no image extension accepts no firmware file at all.
    if (traits.imageExtension == nullptr) {
        return false;
    }
    if (traits.imageLineDigits != nullptr) {
        return dash < 0 ||
               (IsOneOf(second, traits.imageSecondChars) && IsOneOf(name.CharAt(dash + 1), traits.imageLineDigits));
    }
    if (traits.imageSecondFollowsRevision && IsOneOf(revisionStart, traits.imageSecondChars)) {
        return second == revisionStart;
    }
    return IsOneOf(second, traits.imageSecondChars);
}

}  // namespace

bool UpgradeOperations::IsImageForFamily(const char* path)
{
    TapeDevice* drive = context_.CurrentDrive();
    if (drive == nullptr || path == nullptr || path[0] == '\0') {
        return false;
    }
    TextBuffer lowered(path);
    lowered.ToLower();
    const TextBuffer name = FileName(lowered.CStr());
    if (!NameCharactersFit(drive->Family(), name, drive->Revision().CStr()[0])) {
        return false;
    }
    // Besides passing the character rules, the lowered name must be longer than six characters and
    // end in the family's three-character extension.
    return name.Length() > 6 && name.Right(3).Equals(FamilyTraitsOf(drive->Family()).imageExtension);
}

TextBuffer UpgradeOperations::ImageVersionFromName(const char* path)
{
    TapeDevice* drive = context_.CurrentDrive();
    if (drive == nullptr || path == nullptr) {
        return TextBuffer();
    }
    TextBuffer name = FileName(path);
    const ImageVersion version = FamilyTraitsOf(drive->Family()).imageVersion;
    // Characters1To4 takes the four characters after the first, so "x1234.bin" gives "1234".
    if (version == ImageVersion::Characters1To4) {
        return name.Substring(1, 4);
    }
    if (version == ImageVersion::LtoName) {
        if (name.Find("-") >= 0) {
            return name.Substring(1, 4);
        }
        // A name without a dash has its first character replaced by '1' and keeps its first four
        // characters, so "a2b3c.xyz" gives "12b3".
        name.SetCharAt(0, '1');
        return name.Left(4);
    }
    return TextBuffer();
}

// Both versions are upper-cased, padded on the left with '0' to the same length, and compared
// character by character in character-code order. An equal version gives false. A missing drive or
// a failed inquiry gives true, so the version test does not refuse the image in those cases.
bool UpgradeOperations::IsImageNewer(const char* path)
{
    TapeDevice* drive = context_.CurrentDrive();
    if (drive == nullptr) {
        return true;
    }
    TextBuffer image = ImageVersionFromName(path);
    std::uint8_t inquiry[kInquiryLength] = {};
    if (!commandSet_.Inquiry(*drive, inquiry, sizeof inquiry)) {
        return true;
    }
    TextBuffer current = RevisionFrom(inquiry);
    image.ToUpper();
    current.ToUpper();
    // Padding example: image "9" against revision "10" becomes "09" against "10". The first
    // characters differ and '0' < '1', so the image is not newer. Digits sort before letters, so
    // "A1" beats "99".
    while (image.Length() < current.Length()) {
        image = TextBuffer::Concat("0", image);
    }
    while (current.Length() < image.Length()) {
        current = TextBuffer::Concat("0", current);
    }
    for (int index = 0; index < image.Length(); ++index) {
        if (image.CharAt(index) != current.CharAt(index)) {
            return image.CharAt(index) > current.CharAt(index);
        }
    }
    return false;
}

int UpgradeOperations::DriveOemCode()
{
    TapeDevice* drive = context_.CurrentDrive();
    if (drive == nullptr) {
        return 0;
    }
    const TextBuffer& revision = drive->Revision();
    const int dash = revision.ReverseFind('-');
    if (dash < 0) {
        return 0;
    }
    TextBuffer code = revision.Substring(dash + 1, revision.Length() - dash - 1);
    code.Trim();
    // The OEM code is the number after the revision's last dash, reduced to its last two digits:
    // "B3F1-104" gives 104 % 100 = 4. With no dash, or nothing after the dash, the code is 0.
    return code.IsEmpty() ? 0 : std::atoi(code.CStr()) % 100;
}

int UpgradeOperations::ImageOemCode(const char* path)
{
    const TextBuffer whole(path);
    const int dot = whole.ReverseFind('.');
    // The two characters just before the last dot are read as the image's OEM code, so
    // "name04.bin" gives 4. A dot at index 0 or 1 leaves no room for two characters, and no dot at
    // all also falls below 2; both give 0.
    if (dot < 2) {
        return 0;
    }
    TextBuffer code = whole.Substring(dot - 2, 2);
    code.Trim();
    return std::atoi(code.CStr());
}

bool UpgradeOperations::IsRestrictedSerial()
{
    TapeDevice* drive = context_.CurrentDrive();
    if (drive == nullptr) {
        return true;
    }
    TextBuffer serial = drive->Serial();
    serial.ToUpper();
    // A serial of one character or less counts as restricted, as does one whose second character
    // is R or S. When no drive is selected, that also counts as restricted.
    return serial.Length() <= 1 || serial.CharAt(1) == 'R' || serial.CharAt(1) == 'S';
}

int UpgradeOperations::ImageBuildNumber(const char* path)
{
    const TextBuffer name = FileName(path);
    if (name.Find("-") < 0) {
        return 0;
    }
    // Only names with a dash carry a build number, taken from the four characters at index 5:
    // "ab12x2600-1.bin" gives 2600. atoi gives 0 when those characters are not digits.
    return std::atoi(name.Substring(5, 4).CStr());
}

bool UpgradeOperations::DriveHasOemSuffix()
{
    TapeDevice* drive = context_.CurrentDrive();
    if (drive == nullptr) {
        return false;
    }
    const int dash = drive->Revision().ReverseFind('-');
    return dash >= 0 && drive->Revision().CharAt(dash + 1) == '1';
}

bool UpgradeOperations::ImageHasOemSuffix(const char* path)
{
    const TextBuffer name = FileName(path);
    const int dash = name.ReverseFind('-');
    // The image has the suffix when the first character after its last dash reads as the digit 1.
    return dash >= 0 && std::atoi(name.Substring(dash + 1, 1).CStr()) == 1;
}

bool UpgradeOperations::IsLto1ImageIncompatible(const char* path)
{
    // The image is incompatible if a restricted-serial drive is offered a build below 2500. It is
    // also incompatible if the drive and the image disagree about the '1' suffix after their last
    // dash.
    return (IsRestrictedSerial() && ImageBuildNumber(path) < kRestrictedBuildLimit) ||
           DriveHasOemSuffix() != ImageHasOemSuffix(path);
}

bool UpgradeOperations::CheckImageBeforeOpening(const char* path)
{
    if (!IsImageForFamily(path)) {
        WriteLine("The firmware file that you have chosen is not supported by your device.");
        WriteLine(OutputChannel::kBlankLine);
        return false;
    }
    // The OEM codes must match unless the user has overridden the check.
    if (!context_.OemOverride() && DriveOemCode() != ImageOemCode(path)) {
        WriteLine("Unable to continue. OEM specific firmware required.");
        WriteLine(OutputChannel::kBlankLine);
        return false;
    }
    return true;
}

bool UpgradeOperations::FinishUpgrade(TapeDevice& drive)
{
    const DriveFamilyTraits& traits = FamilyTraitsOf(drive.Family());
    unsigned restartMs = traits.restartMs;
    // Any listed mark found in the revision selects the long restart wait. This revision is still
    // the one from before the upgrade, because the drive record is refreshed only after the
    // inquiry below.
    for (const char* mark : traits.longRestartMarks) {
        if (drive.Revision().Find(mark) >= 0) {
            restartMs = traits.longRestartMs;
        }
    }
    commandSet_.Sleep(restartMs);
    // Its result is not checked; the inquiry loop below decides whether the drive came back.
    static_cast<void>(commandSet_.TestUnitReady(drive));

    std::uint8_t inquiry[kInquiryLength] = {};
    bool answered = false;
    for (int attempt = 0; attempt < kInquiryAttempts && !answered; ++attempt) {
        if (attempt > 0) {
            commandSet_.Sleep(kInquiryPauseMs);
        }
        // The buffer is cleared before each try, so bytes left by an earlier attempt cannot become
        // the reported revision.
        std::memset(inquiry, 0, sizeof inquiry);
        answered = commandSet_.Inquiry(drive, inquiry, sizeof inquiry).Ok();
    }
    if (!answered) {
        WriteLine("Post-Upgrade Drive Inquiry Failed.");
        WriteLine(OutputChannel::kBlankLine);
        return false;
    }
    const TextBuffer revision = RevisionFrom(inquiry);
    // The short revision stands when the detailed one cannot be read.
    drive.SetRevision(revision.CStr());
    // The figure recorded below is the drive record's revision after these reads. The printed line
    // uses the four inquiry characters.
    commandSet_.ReadRevisionDetails(drive);
    if (commandSet_.HasExtendedIdentity(drive)) {
        commandSet_.ReadExtendedIdentity(drive);
    }
    context_.Output().RecordFigure("firmwareAfter", std::string(drive.Revision().CStr()));
    TextBuffer line("Firmware Version ");
    line.AppendBuffer(revision);
    line.Append(" installed.");
    WriteLine(line.CStr());
    WriteLine(OutputChannel::kFirmwareSuccessToken);
    if (platformCode_ == kWin9x) {
        WriteLine("Windows 98 and Windows Me systems should be");
        WriteLine("rebooted to ensure proper installation.");
    }
    WriteLine(OutputChannel::kBlankLine);
    return true;
}

void UpgradeOperations::WriteOpening(CommandCode code)
{
    TapeDevice* drive = context_.CurrentDrive();
    if (drive == nullptr) {
        return;
    }
    context_.Output().PrintTimestamp();
    PrintDeviceHeader(*drive);
    WriteTitle(code);
    WriteLine(OutputChannel::kBlankLine);
    WriteLine("Depending on the type of device, Upgrading Firmware may");
    WriteLine("take anywhere from a few seconds to several minutes.");
    WriteLine(OutputChannel::kBlankLine);
}

bool UpgradeOperations::UpgradeFirmware()
{
    TapeDevice* current = context_.CurrentDrive();
    if (current == nullptr) {
        return false;
    }
    TapeDevice& drive = *current;
    // The figure is recorded before any check, so a refused upgrade still reports the starting
    // version.
    context_.Output().RecordFigure("firmwareBefore", std::string(drive.Revision().CStr()));
    // A stop signal never reaches the hosts during an upgrade: a transfer cut
    // half-way could leave the drive without working firmware.
    const platform::InterruptHold hold;
    WriteOpening(CommandCode::Upgrade);

    // The image path is read from the parsed outputFile option.
    const char* path = context_.Parsed().outputFile;
    if (!CheckImageBeforeOpening(path)) {
        return false;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        WriteLine("Unable to open firmware file.");
        WriteLine(OutputChannel::kBlankLine);
        return false;
    }
    // The drive is prepared before the file is read, so it is prepared even when a size check
    // below refuses the image.
    commandSet_.PrepareForUpgrade(drive);
    // One byte more than the largest image shows an oversized file.
    std::vector<std::uint8_t> image(kLargestImage + 1, 0);
    const std::size_t size = std::fread(image.data(), 1, image.size(), file);
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    // fread stops at image.size(), so size exceeds kLargestImage only when the file holds at least
    // one byte more than 2 MB. A read error, or a read that returns nothing, is refused as well.
    if (readError || size == 0 || size > kLargestImage) {
        WriteLine(size > kLargestImage ? "The selected firmware file is larger than 2 MB."
                                       : "The selected firmware file is empty or unreadable.");
        WriteLine(OutputChannel::kBlankLine);
        return false;
    }
    if (FamilyTraitsOf(drive.Family()).wholeImageBlocks && size % kImageBlock != 0) {
        WriteLine("The selected firmware file appears corrupted.");
        WriteLine(OutputChannel::kBlankLine);
        return false;
    }
    std::uint8_t inquiry[kInquiryLength] = {};
    bool answered = false;
    // Unlike the retries after an upgrade, these follow one another with no pause.
    for (int attempt = 0; attempt < kInquiryAttempts && !answered; ++attempt) {
        answered = commandSet_.Inquiry(drive, inquiry, sizeof inquiry).Ok();
    }
    if (!answered) {
        WriteLine("Initial device inquiry failed.");
        WriteLine(OutputChannel::kBlankLine);
        return false;
    }
    // The serial, build and suffix checks run only for families flagged checksRestrictedImages,
    // and only after the drive has answered.
    if (FamilyTraitsOf(drive.Family()).checksRestrictedImages && IsLto1ImageIncompatible(path)) {
        WriteLine("This firmware file is not compatible with this device.");
        WriteLine(OutputChannel::kBlankLine);
        return false;
    }
    // IgnoreVersion, the -i switch, skips the newer-version test, which allows the same or an
    // older version to be installed.
    if (!context_.IgnoreVersion() && !IsImageNewer(path)) {
        WriteLine("You have chosen a firmware version that is older or the");
        WriteLine("same as your current version. The command must be rerun");
        WriteLine("with the -i switch used to ignore the version and complete");
        WriteLine("the upgrade.");
        WriteLine(OutputChannel::kBlankLine);
        return false;
    }
    // When the download fails there is no restart wait and no re-identification. Families flagged
    // sharedBusTimeoutNote print the note that the upgrade usually succeeded despite the error.
    if (const ScsiOutcome download = commandSet_.DownloadFirmware(drive, image.data(), size); !download) {
        if (FamilyTraitsOf(drive.Family()).sharedBusTimeoutNote) {
            WriteLine("The command to upgrade firmware failed; however, see Note 1.");
            WriteLine(FormatSense(drive, download).CStr());
            WriteLine(OutputChannel::kBlankLine);
            WriteLine("Note 1: DDS3 drives that share a bus with a CDROM or Disk typically");
            WriteLine("exhibit time-outs during firmware upgrade. The time-out is usually forced by");
            WriteLine("one of the other devices. In most cases, the firmware upgrade is successful.");
            WriteLine("Nevertheless, to ensure stable operation, the system should be restarted.");
        } else {
            WriteLine("The operation failed during the actual upgrade of firmware.");
            WriteLine(FormatSense(drive, download).CStr());
        }
        WriteLine(OutputChannel::kBlankLine);
        return false;
    }
    return FinishUpgrade(drive);
}
