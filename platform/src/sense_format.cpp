/*
 * Rewrites descriptor-format sense data into the 18-byte fixed format. fixedFormatSense copies the
 * sense key, ASC and ASCQ from the eight-byte header. It then walks the descriptors counted by the
 * additional-length byte, and applyDescriptor copies each known one into its fixed-format place.
 * Empty input, or any response code other than 72h or 73h, passes through unchanged.
 */
#include "sense_format.h"

#include <algorithm>

namespace platform {
namespace {

constexpr std::uint8_t kDescriptorCurrent = 0x72;
constexpr std::uint8_t kDescriptorDeferred = 0x73;
constexpr std::uint8_t kFixedCurrent = 0x70;
constexpr std::uint8_t kFixedDeferred = 0x71;
constexpr std::uint8_t kValid = 0x80;
constexpr std::size_t kFixedLength = 18;
constexpr std::size_t kDescriptorHeader = 8;

enum : std::uint8_t {
    kInformation = 0x00,
    kCommandSpecific = 0x01,
    kSenseKeySpecific = 0x02,
    kFieldReplaceableUnit = 0x03,
    kStreamCommands = 0x04,
    kBlockCommands = 0x05,
};

// Byte 2 of fixed sense: filemark, end-of-medium and incorrect length.
constexpr std::uint8_t kStreamBits = 0xE0;
constexpr std::uint8_t kIncorrectLength = 0x20;

// The low four bytes of an eight-byte field, when its value fits in them.
bool fitsInFourBytes(std::span<const std::uint8_t> field)
{
    return std::all_of(field.begin(), field.begin() + 4, [](std::uint8_t b) { return b == 0; });
}

void copyFourBytes(std::span<const std::uint8_t> field, std::uint8_t* to)
{
    std::copy(field.begin() + 4, field.begin() + 8, to);
}

// One descriptor (type, additional length, body) into the fixed-format bytes.
void applyDescriptor(std::span<const std::uint8_t> d, std::vector<std::uint8_t>& fixed)
{
    const std::size_t length = d.size();
    switch (d[0]) {
    case kInformation:
        // Information needs its full eight-byte field, twelve bytes in all; it goes to fixed bytes
        // 3-6, and its valid bit goes to byte 0.
        if (length >= 12 && fitsInFourBytes(d.subspan(4, 8))) {
            copyFourBytes(d.subspan(4, 8), &fixed[3]);
            fixed[0] |= d[2] & kValid;
        }
        break;
    case kCommandSpecific:
        if (length >= 12 && fitsInFourBytes(d.subspan(4, 8)))
            copyFourBytes(d.subspan(4, 8), &fixed[8]);
        break;
    case kSenseKeySpecific:
        if (length >= 7)
            std::copy(d.begin() + 4, d.begin() + 7, &fixed[15]);
        break;
    case kFieldReplaceableUnit:
        if (length >= 4)
            fixed[14] = d[3];
        break;
    case kStreamCommands:
        if (length >= 4)
            fixed[2] |= d[3] & kStreamBits;
        break;
    case kBlockCommands:
        if (length >= 4)
            fixed[2] |= d[3] & kIncorrectLength;
        break;
    default: break;  // vendor and other descriptors have no place in fixed format
    }
}

}  // namespace

std::vector<std::uint8_t> fixedFormatSense(std::span<const std::uint8_t> sense)
{
    // Only the low seven bits are compared, so the top bit of byte 0 does not change which format
    // is seen.
    if (sense.empty() || ((sense[0] & 0x7F) != kDescriptorCurrent && (sense[0] & 0x7F) != kDescriptorDeferred))
        return {sense.begin(), sense.end()};
    std::vector<std::uint8_t> fixed(kFixedLength, 0);
    fixed[0] = (sense[0] & 0x7F) == kDescriptorCurrent ? kFixedCurrent : kFixedDeferred;
    fixed[2] = sense.size() > 1 ? sense[1] & 0x0F : 0;
    // Additional length 10: the eighteen fixed bytes less the eight up to and including byte 7.
    fixed[7] = kFixedLength - 8;
    fixed[12] = sense.size() > 2 ? sense[2] : 0;
    fixed[13] = sense.size() > 3 ? sense[3] : 0;
    if (sense.size() <= kDescriptorHeader)
        return fixed;
    // The descriptors the device says it sent, as far as they arrived.
    const std::size_t end = std::min(sense.size(), kDescriptorHeader + sense[7]);
    for (std::size_t at = kDescriptorHeader; at + 2 <= end;) {
        // For 20 bytes with byte 7 = 12, end is 20; a descriptor at 8 whose length byte is 10
        // takes 12 bytes and ends exactly at 20.
        const std::size_t length = 2 + std::size_t(sense[at + 1]);
        // A descriptor cut short stops the walk, but those before it are still applied.
        if (at + length > end)
            break;
        applyDescriptor(sense.subspan(at, length), fixed);
        at += length;
    }
    return fixed;
}

}  // namespace platform
