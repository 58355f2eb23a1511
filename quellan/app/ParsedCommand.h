// The result of parsing one command string.
#pragma once

#include <cstdint>

enum class CommandCode : std::int32_t {
    None = 0,
    Show = 1,
    ReadWriteTest = 2,
    CompressionTest = 3,
    Upgrade = 4,
    Trace = 5,
    SelfTest = 6,
    Park = 7,
    Unpark = 8,
    Set = 9,
    Get = 10,
    Eeprom = 11,
    CartridgeMemory = 12,
    EnableCompression = 13,
    DisableCompression = 14,
    CompressionStatus = 15,
    LogPages = 16,
    Retension = 17,
};

struct ParsedCommand {
    // Text options hold at most this many characters; longer values make the
    // command invalid rather than silently naming another file.
    static constexpr int kTextFieldSize = 1024;
    static constexpr int kMaxTextLength = kTextFieldSize - 1;

    CommandCode code = CommandCode::None;
    bool showSpeed = false;
    bool showCompressionMode = false;
    bool showLoadMode = false;
    std::int32_t speedValue = -1;
    std::int32_t compressionMode = -1;
    std::int32_t loadMode = -1;
    std::uint32_t testSizeMb = 0;
    char outputFile[kTextFieldSize] = {};
    bool retensionOnLoad = false;

    // Accepted by the grammar but read by no operation: the drive is always
    // the one of the active page.
    char noVersionText[kTextFieldSize] = {};
    bool nrOption = false;
    char serialText[kTextFieldSize] = {};
    char controllerFile[kTextFieldSize] = {};
    char robotFile[kTextFieldSize] = {};
    char otherText[kTextFieldSize] = {};
    std::int32_t deviceIndex = -1;     // -getByIndex:
    bool anyDeviceId = false;          // -id:x
    std::int32_t deviceId[4] = {-1, -1, -1, -1};  // -id:a[:b[:c[:d]]]
};
