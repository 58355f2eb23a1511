// What an emulated device is: identity, pages, buffers and timings, as data.
// A device built from a personality answers CDBs the way that model does.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

struct SenseCode {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
};

// Bytes placed at an offset of a page. "{revision}" and "{serial}" in the text
// are replaced with the device's current values, so a firmware change shows.
struct ByteField {
    std::uint16_t offset = 0;
    std::string text;
};

// A vital product data page: page length (bytes after the 4-byte header) and
// its contents, laid out from the page's byte 0.
struct VpdPage {
    std::uint8_t code = 0;
    std::uint8_t length = 0;
    std::vector<ByteField> fields;
};

// A mode page from its byte 0 (page code) on; changeable marks the bits a
// MODE SELECT may alter.
struct ModePage {
    std::vector<std::uint8_t> current;
    std::vector<std::uint8_t> changeable;
};

enum class LogValue {
    Counter,  // big-endian counter that the medium moves and LOG SELECT resets
    Serial,   // the unit's serial number, as text
};

struct LogParameter {
    std::uint16_t code = 0;
    std::uint8_t length = 4;
    LogValue kind = LogValue::Counter;
    double perMbWritten = 0;  // growth for each megabyte written
    double perMbRead = 0;     // growth for each megabyte read
};

struct LogPage {
    std::uint8_t code = 0;
    std::vector<LogParameter> parameters;
};

// How a WRITE BUFFER address (CDB bytes 2-5) maps to a position in the image.
enum class Addressing {
    Linear,         // buffer id in byte 2, then a 24-bit offset minus the base
    SegmentOffset,  // all four bytes: (address - base) read as segment:offset
    Append,         // buffer id in byte 2; every transfer follows the previous one
};

struct FirmwareLayout {
    std::string imageKey;          // images carry "FWIMG/<key>/<revision>/"
    std::uint32_t base = 0;        // address of image byte 0
    Addressing addressing = Addressing::Linear;
    std::uint32_t capacity = 4u << 20;
    std::uint32_t restartMs = 15000;
    std::uint8_t bufferId = 0;     // the only buffer id taken (not checked under SegmentOffset)
    // Download-and-save transfers (mode 05h) are collected and the image runs
    // once the transfers are over, as with mode 07h.
    bool saveWhenTransfersEnd = false;
};

struct Personality {
    std::string key;       // name used in device-set files
    std::string summary;
    std::uint8_t deviceType = 0x01;  // 01h sequential access, 08h medium changer
    std::string vendor, product, revision, serial;
    std::uint8_t inquiryLength = 56;
    std::vector<ByteField> inquiryFields;  // bytes beyond the revision field
    bool hasVpd = true;
    std::vector<VpdPage> vpdPages;  // besides 00h and 80h, which every VPD device has

    // Mode parameters.
    std::vector<ModePage> modePages;
    std::uint8_t densityCode = 0;
    std::vector<std::uint8_t> otherDensities;  // older formats a MODE SELECT may choose
    std::uint32_t maxRecordLength = 0xFFFFFF;  // READ BLOCK LIMITS; WRITE refuses longer records
    std::uint32_t blockLength = 0;        // 0: variable-length records
    std::uint8_t mediumType = 0;          // header byte 1 for a writable tape
    std::uint8_t mediumTypeReadOnly = 0;  // ... for a tape the drive only reads
    std::vector<std::uint8_t> speeds;     // valid header speed values; empty: fixed
    std::uint8_t speed = 0;

    std::vector<LogPage> logPages;  // 00h is built from this list

    std::uint32_t capacityMb = 0;
    bool canPark = false;
    SenseCode mediumPresentSense{0x02, 0x3A, 0x03};  // park refused: cartridge in drive
    bool hasCompression = false;

    std::uint32_t eepromSize = 0;
    std::uint32_t cartridgeMemorySize = 0;
    std::uint32_t traceSize = 0;

    FirmwareLayout firmware;
    std::uint32_t loadMs = 0;
    std::uint32_t retensionMs = 0;
    std::uint32_t selfTestMs = 0;
};

std::span<const Personality> personalities();
const Personality* findPersonality(std::string_view key);

}  // namespace emu
