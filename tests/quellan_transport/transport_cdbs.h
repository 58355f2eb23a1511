// The commands the transport suites send.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t kTestUnitReady[6] = {0x00, 0, 0, 0, 0, 0};
inline constexpr std::uint8_t kInquiry[6] = {0x12, 0, 0, 0, 36, 0};
