// Builds Intel HEX text for the tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Builds one Intel HEX record: a colon, then count, 16-bit address and type as hex, then the data
// bytes and the checksum. The checksum is the two's complement of the low byte of the sum, so all
// the record's bytes add up to 0 mod 256. For example, hex_end sums to 1 and yields
// ":00000001FF\n".
inline std::string hex_record(unsigned address, unsigned type, const std::vector<unsigned char>& data)
{
    unsigned sum = unsigned(data.size()) + (address >> 8) + (address & 0xFF) + type;
    // Holds the 9-character header plus terminator; the later writes need only 2 or 3 characters.
    char text[16];
    std::snprintf(text, sizeof text, ":%02X%04X%02X", unsigned(data.size()), address & 0xFFFF, type);
    std::string record = text;
    for (unsigned char b : data) {
        std::snprintf(text, sizeof text, "%02X", b);
        record += text;
        sum += b;
    }
    std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return record + text;
}

inline std::string hex_end() { return hex_record(0, 1, {}); }

// The whole image in 16-byte records, with a segment record before every 64 KiB.
inline std::string hex_image(const std::vector<unsigned char>& image)
{
    std::string text;
    for (std::size_t pos = 0; pos < image.size(); pos += 16) {
        // Writes an extended segment address record at each 64 KiB boundary after the first. The
        // base is segment * 16, so pos 0x10000 gives segment 0x1000, written as bytes {0x10,
        // 0x00}.
        if (pos % 0x10000 == 0 && pos != 0) {
            unsigned segment = unsigned(pos >> 4);
            text += hex_record(0, 2, {static_cast<unsigned char>(segment >> 8), static_cast<unsigned char>(segment)});
        }
        // The last record carries whatever is left, which may be fewer than 16 bytes.
        std::size_t n = std::min<std::size_t>(16, image.size() - pos);
        text += hex_record(unsigned(pos & 0xFFFF), 0,
                           std::vector<unsigned char>(image.begin() + long(pos), image.begin() + long(pos + n)));
    }
    return text + hex_end();
}
