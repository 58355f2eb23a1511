/*
 * Turns fixed-format sense bytes into named fields and a category, and builds the outcome values
 * the transports return. DecodeSense reads fixed offsets through a bounds-checked accessor, so a
 * short or null buffer decodes to zeros. The category comes from the key, and for NOT READY from
 * ASC and ASCQ as well. The factories copy at most 32 sense bytes into the outcome through
 * WithSense. Failed chooses between CHECK CONDITION and another status from the status byte and
 * whether sense byte 2 is set.
 */
#include "transport/ScsiOutcome.h"

#include <algorithm>
#include <cstring>
#include <utility>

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

constexpr std::uint8_t kKeyNoSense = 0x0;
constexpr std::uint8_t kKeyNotReady = 0x2;
constexpr std::uint8_t kKeyMediumError = 0x3;
constexpr std::uint8_t kKeyHardwareError = 0x4;
constexpr std::uint8_t kKeyIllegalRequest = 0x5;
constexpr std::uint8_t kKeyUnitAttention = 0x6;
constexpr std::uint8_t kKeyAbortedCommand = 0xB;
constexpr std::uint8_t kAscNotReady = 0x04;
constexpr std::uint8_t kAscqBecomingReady = 0x01;
constexpr std::uint8_t kAscMediumNotPresent = 0x3A;

SenseCategory NotReadyCategory(std::uint8_t asc, std::uint8_t ascq)
{
    // For example, ASC 04 with ASCQ 01 is becoming ready, ASC 04 with any other qualifier falls to
    // NotReady, and ASC 3A is NoMedium whatever its qualifier.
    if (asc == kAscNotReady && ascq == kAscqBecomingReady) {
        return SenseCategory::BecomingReady;
    }
    return asc == kAscMediumNotPresent ? SenseCategory::NoMedium : SenseCategory::NotReady;
}

SenseCategory CategoryOf(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
{
    switch (key) {
    case kKeyNoSense: return SenseCategory::None;
    case kKeyNotReady: return NotReadyCategory(asc, ascq);
    case kKeyMediumError:
    case kKeyHardwareError: return SenseCategory::MediumOrHardwareError;
    case kKeyIllegalRequest: return SenseCategory::IllegalRequest;
    case kKeyUnitAttention: return SenseCategory::UnitAttention;
    case kKeyAbortedCommand: return SenseCategory::Aborted;
    default: return SenseCategory::Other;
    }
}

}  // namespace

SenseFields DecodeSense(const std::uint8_t* sense, int length)
{
    // For example, a 3-byte buffer with byte 2 = 0x82 gives key 2 with the filemark set and ASC
    // and ASCQ read as 0, so the category is NotReady.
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
    fields.category = CategoryOf(fields.key, fields.asc, fields.ascq);
    return fields;
}

ScsiOutcome ScsiOutcome::Failed(std::uint8_t status, const std::uint8_t* sense, int length)
{
    // Status 0x08 with sense gives OtherStatus with the sense kept; status 0x00 with byte 2
    // nonzero gives CheckCondition; status 0x00 with no sense gives OtherStatus.
    const int kept = sense == nullptr ? 0 : std::clamp(length, 0, kSenseCapacity);
    const bool hasSense = kept > kFlagsByte && sense[kFlagsByte] != 0;
    const bool checkCondition = status == kStatusCheckCondition || (status == kStatusGood && hasSense);
    return ScsiOutcome(checkCondition ? ScsiCategory::CheckCondition : ScsiCategory::OtherStatus, status)
        .WithSense(sense, kept);
}

ScsiOutcome ScsiOutcome::NotDelivered(const std::uint8_t* sense, int length)
{
    // The status is recorded as good because none came back, and WithSense does the clamping.
    return ScsiOutcome(ScsiCategory::NotDelivered, kStatusGood).WithSense(sense, length);
}

ScsiOutcome ScsiOutcome::GoodWithSense(const std::uint8_t* sense, int length)
{
    return ScsiOutcome(ScsiCategory::Good, kStatusGood).WithSense(sense, length);
}

ScsiOutcome ScsiOutcome::WithSense(const std::uint8_t* sense, int length) &&
{
    // A negative length copies nothing and a length over 32 keeps only the first 32 bytes; the
    // tail stays zero from the array's initializer.
    const int kept = sense == nullptr ? 0 : std::clamp(length, 0, kSenseCapacity);
    if (kept > 0) {
        std::memcpy(sense_.data(), sense, std::size_t(kept));
    }
    // It is rvalue-qualified, so it only runs on a freshly built outcome, which it moves out as
    // the result.
    return std::move(*this);
}
