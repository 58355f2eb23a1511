// One CDB on its way through an emulated device: the request, the result
// being built, and helpers for the data phase and for sense data.
#pragma once

#include "emulator/personality.h"
#include "platform/host.h"

#include <cstdint>
#include <optional>
#include <span>

namespace emu {

enum : std::uint8_t {
    kStatusGood = 0x00,
    kStatusCheckCondition = 0x02,
    kStatusBusy = 0x08,
};

// Sense keys and the codes the devices report.
namespace sense {
inline constexpr SenseCode kNoSense{0x00, 0x00, 0x00};
inline constexpr SenseCode kBecomingReady{0x02, 0x04, 0x01};
inline constexpr SenseCode kManualIntervention{0x02, 0x04, 0x03};
inline constexpr SenseCode kMediumNotPresent{0x02, 0x3A, 0x00};
inline constexpr SenseCode kInternalTargetFailure{0x04, 0x44, 0x00};
inline constexpr SenseCode kInvalidOpcode{0x05, 0x20, 0x00};
inline constexpr SenseCode kInvalidFieldInCdb{0x05, 0x24, 0x00};
inline constexpr SenseCode kInvalidFieldInParameters{0x05, 0x26, 0x00};
inline constexpr SenseCode kParameterListLength{0x05, 0x1A, 0x00};
inline constexpr SenseCode kIncompatibleMedium{0x05, 0x30, 0x00};
inline constexpr SenseCode kPowerOnReset{0x06, 0x29, 0x00};
inline constexpr SenseCode kMediumMayHaveChanged{0x06, 0x28, 0x00};
inline constexpr SenseCode kWriteProtected{0x07, 0x27, 0x00};
inline constexpr SenseCode kEndOfData{0x08, 0x00, 0x05};
inline constexpr SenseCode kVolumeOverflow{0x0D, 0x00, 0x02};
inline constexpr SenseCode kEarlyWarning{0x00, 0x00, 0x02};
inline constexpr SenseCode kFilemarkDetected{0x00, 0x00, 0x01};
inline constexpr SenseCode kBeginningOfMedium{0x00, 0x00, 0x04};
}  // namespace sense

struct SenseFlags {
    bool filemark = false;
    bool endOfMedium = false;
    bool incorrectLength = false;
    std::optional<std::int32_t> information;
};

class Command {
public:
    explicit Command(const platform::ScsiRequest& request) : request_(request) {}

    std::uint8_t opcode() const { return byte(0); }
    std::uint8_t byte(std::size_t i) const { return i < request_.cdb.size() ? request_.cdb[i] : 0; }
    std::uint32_t bytes24(std::size_t i) const { return (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2); }
    std::uint16_t bytes16(std::size_t i) const { return std::uint16_t((byte(i) << 8) | byte(i + 1)); }
    std::uint32_t bytes32(std::size_t i) const { return (std::uint32_t(byte(i)) << 24) | bytes24(i + 1); }

    // Data-in: sends at most allocation bytes (and no more than the buffer holds).
    void sendData(std::span<const std::uint8_t> bytes, std::size_t allocation);
    // Data-in: adds the bytes after those already sent, straight into the
    // initiator's buffer (as far as it holds them), so a transfer made of
    // many blocks needs no buffer of its own.
    void appendData(std::span<const std::uint8_t> bytes);
    // Data-out: the parameter bytes the CDB announces, or nothing when the
    // initiator sent fewer (the command then fails with a parameter-list error).
    std::optional<std::span<const std::uint8_t>> receiveData(std::size_t length);

    void checkCondition(const SenseCode& code, const SenseFlags& flags = {});
    void failStatus(std::uint8_t status) { result_.status = status; }
    void hostFailure(std::uint8_t hostStatus);
    void transportFailure() { result_.transportError = true; }

    bool good() const { return !result_.transportError && result_.status == kStatusGood; }
    platform::ScsiResult take();

private:
    const platform::ScsiRequest& request_;
    platform::ScsiResult result_;
    std::size_t transferred_ = 0;
};

}  // namespace emu
