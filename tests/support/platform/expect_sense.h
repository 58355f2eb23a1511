// One check of the sense a request ended with: key, additional sense code and
// qualifier of fixed-format sense data, reported at the caller's line as
// "KK/AA/QQ" against what was expected.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <source_location>
#include <span>
#include <string>

#include "platform/host.h"

namespace fake {

inline std::string senseTriple(unsigned key, unsigned asc, unsigned ascq)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02X/%02X/%02X", key & 0xFFu, asc & 0xFFu, ascq & 0xFFu);
    return text;
}

}  // namespace fake

// The key is the low four bits of byte 2; the flags beside it are not compared.
inline void ExpectSense(std::span<const std::uint8_t> sense, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                        std::source_location where = std::source_location::current())
{
    const std::string expected = fake::senseTriple(key, asc, ascq);
    if (sense.size() < 14) {
        ADD_FAILURE_AT(where.file_name(), int(where.line()))
            << "sense of " << sense.size() << " bytes, expected " << expected;
        return;
    }
    const std::string actual = fake::senseTriple(sense[2] & 0x0Fu, sense[12], sense[13]);
    if (actual != expected)
        ADD_FAILURE_AT(where.file_name(), int(where.line())) << "sense " << actual << ", expected " << expected;
}

inline void ExpectSense(const platform::ScsiResult& result, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                        std::source_location where = std::source_location::current())
{
    ExpectSense(std::span<const std::uint8_t>(result.sense), key, asc, ascq, where);
}
