// The mode page access of every operation group, and the compression switch
// that the settings and the tape tests share.
#include <cstring>

#include "devices/TapeDevice.h"
#include "drive/DriveCommandSet.h"
#include "drive/TapeDriveOperations.h"

namespace {

// Mode page read and written by the compression helpers. Bit kDceBit of byte kCompressionByte of
// the returned data holds the compression switch.
constexpr std::uint8_t kCompressionPage = 0x0F;
constexpr int kCompressionSenseLength = 36;
// ReadCompressionState and SetCompression retry their MODE SENSE back to back. kAttemptPauseMs is
// waited only between tries inside ReadModePage and WriteModePage.
constexpr int kCompressionAttempts = 6;
constexpr unsigned kAttemptPauseMs = 1000;

constexpr int kCompressionByte = 6;
constexpr std::uint8_t kDceBit = 0x80;

}  // namespace

bool OperationGroup::IsCompressionOn(const TapeDevice& drive)
{
    bool on = false;
    // The success flag is dropped: on stays false, so a drive that could not be asked reads as
    // compression off.
    static_cast<void>(ReadCompressionState(drive, on));
    return on;
}

bool OperationGroup::ReadCompressionState(const TapeDevice& drive, bool& on)
{
    // Drives without compression succeed at once with on false and no command sent.
    on = false;
    if (!drive.HasCompression()) {
        return true;
    }
    std::uint8_t data[kModeLength] = {};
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
    std::uint8_t data[kCompressionSenseLength] = {};
    bool read = false;
    for (int attempt = 0; attempt < kCompressionAttempts && !read; ++attempt) {
        read = commandSet_.ModeSense(drive, kCompressionPage, data, sizeof data).Ok();
    }
    if (!read) {
        return false;
    }
    // Only bit 7 of the byte changes. For example, 0x40 becomes 0xC0 when turning on, and 0xC0
    // becomes 0x40 when turning off.
    data[kCompressionByte] =
        on ? std::uint8_t(data[kCompressionByte] | kDceBit) : std::uint8_t(data[kCompressionByte] & ~kDceBit);
    return WriteModePage(drive, data, sizeof data, kCompressionAttempts);
}

bool OperationGroup::ReadModePage(const TapeDevice& drive, std::uint8_t page, std::uint8_t* data, int length,
                                  int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) {
            commandSet_.Sleep(kAttemptPauseMs);
        }
        // Cleared on each try so a failed transfer leaves no bytes from an earlier attempt.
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
    // data[0] counts the bytes after itself, so the list length is one more: 0x1B gives 28. It
    // must be taken before data[0] is cleared.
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
