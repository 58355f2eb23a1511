// Sense data as the Windows port drivers hand it to the programs: fixed format.
// Linux and iSCSI targets may answer in descriptor format instead.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// Descriptor-format sense (72h current, 73h deferred) converted to fixed format
// (70h, 71h): sense key, ASC and ASCQ, the filemark, end-of-medium and
// incorrect-length bits, information, command-specific information, FRU code
// and sense-key specific bytes. Any other sense is returned as it is.
std::vector<std::uint8_t> fixedFormatSense(std::span<const std::uint8_t> sense);

}  // namespace platform
