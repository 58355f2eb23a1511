#include "transport/ScsiOutcome.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kFlagsByte = 2;
constexpr int kAscByte = 12;
constexpr int kAscqByte = 13;
constexpr int kVendorByte16 = 16;
constexpr int kVendorByte17 = 17;
constexpr std::uint8_t kFilemarkBit = 0x80;
constexpr std::uint8_t kEndOfMediumBit = 0x40;
constexpr std::uint8_t kIllegalLengthBit = 0x20;
constexpr std::uint8_t kKeyMask = 0x0F;

}  // namespace

SenseFields DecodeSense(const std::uint8_t* sense, int length)
{
    const auto at = [sense, length](int index) -> std::uint8_t {
        return sense != nullptr && index < length ? sense[index] : 0;
    };
    SenseFields fields;
    fields.flagsAndKey = at(kFlagsByte);
    fields.key = fields.flagsAndKey & kKeyMask;
    fields.asc = at(kAscByte);
    fields.ascq = at(kAscqByte);
    fields.vendor16 = at(kVendorByte16);
    fields.vendor17 = at(kVendorByte17);
    fields.filemark = (fields.flagsAndKey & kFilemarkBit) != 0;
    fields.endOfMedium = (fields.flagsAndKey & kEndOfMediumBit) != 0;
    fields.illegalLength = (fields.flagsAndKey & kIllegalLengthBit) != 0;
    return fields;
}

ScsiOutcome ScsiOutcome::Failed(std::uint8_t status, const std::uint8_t* sense, int length)
{
    const int kept = sense == nullptr ? 0 : std::clamp(length, 0, kSenseCapacity);
    const bool hasSense = kept > kFlagsByte && sense[kFlagsByte] != 0;
    const bool checkCondition = status == kStatusCheckCondition || (status == kStatusGood && hasSense);
    ScsiOutcome outcome(checkCondition ? ScsiCategory::CheckCondition : ScsiCategory::OtherStatus, status);
    if (kept > 0) {
        std::memcpy(outcome.sense_.data(), sense, std::size_t(kept));
    }
    return outcome;
}
