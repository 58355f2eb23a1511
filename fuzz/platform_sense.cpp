// Sense data a device or target sends, as the linux and iSCSI hosts hand it
// on: any bytes through the conversion to fixed format.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sense_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> fixed = platform::fixedFormatSense(std::span(data, size));
    const bool descriptor = size > 0 && ((data[0] & 0x7F) == 0x72 || (data[0] & 0x7F) == 0x73);
    // Descriptor sense becomes 18 bytes of fixed sense, which passes unchanged again.
    if (descriptor && (fixed.size() != 18 || (fixed[0] & 0x7E) != 0x70))
        __builtin_trap();
    if (platform::fixedFormatSense(fixed) != fixed)
        __builtin_trap();
    return 0;
}
