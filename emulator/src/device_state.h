// Everything an emulated device remembers, split by concern: mode
// parameters, log counters, READ BUFFER areas, the firmware buffer, the tape.
#pragma once

#include "command.h"
#include "emulator/device.h"
#include "emulator/tape.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace emu {

class ModeParameters {
public:
    ModeParameters(const Personality& personality, const DeviceConfig& config);

    struct Header {
        std::uint8_t mediumType = 0;
        bool writeProtected = false;
    };
    // MODE SENSE(6) data for a page (00h: header and descriptor only, 3Fh: all);
    // control 1 gives the changeable masks. Nothing for a page the device lacks.
    std::optional<std::vector<std::uint8_t>> sense(std::uint8_t page, std::uint8_t control, bool blockDescriptor,
                                                   const Header& header) const;
    // Applies MODE SELECT(6) parameter data; the sense code of a refusal otherwise.
    std::optional<SenseCode> select(std::span<const std::uint8_t> data);

    // The settings a real drive keeps across power-on, as device-set keys and values.
    SavedSettings saved() const;

    std::uint32_t blockLength() const { return blockLength_; }
    std::uint8_t density() const { return density_; }
    std::uint8_t speed() const { return speed_; }
    bool compression() const;

private:
    const Personality& personality_;
    std::vector<ModePage> pages_;
    std::uint32_t blockLength_;
    std::uint8_t density_;
    std::uint8_t speed_;
};

class LogCounters {
public:
    LogCounters(const Personality& personality, const DeviceConfig& config);

    // LOG SENSE data for a page, starting at the parameter pointer.
    std::optional<std::vector<std::uint8_t>> sense(std::uint8_t page, std::uint16_t pointer,
                                                   const std::string& serial) const;
    void resetAll();
    std::optional<SenseCode> select(std::span<const std::uint8_t> data);
    void recordTransfer(bool write, std::uint64_t bytes);
    std::uint64_t value(std::uint8_t page, std::uint16_t code) const;

private:
    struct Counter {
        std::uint64_t value = 0;
        double fraction = 0;
        double perMbWritten = 0;
        double perMbRead = 0;
    };
    static std::uint32_t key(std::uint8_t page, std::uint16_t code) { return (std::uint32_t(page) << 16) | code; }
    const Personality& personality_;
    std::map<std::uint32_t, Counter> counters_;
};

// The areas are made on the first READ BUFFER that asks for one: a large
// device set then costs nothing for dumps nobody reads.
class DataAreas {
public:
    DataAreas(const Personality& personality, const std::string& serial, std::optional<std::uint32_t> traceLength);
    // The area READ BUFFER reads for a mode and buffer id, or nullptr.
    const std::vector<std::uint8_t>* find(std::uint8_t mode, std::uint8_t bufferId);
    static constexpr std::uint8_t kCartridgeMemory = 0x54;
    static constexpr std::uint8_t kEeprom = 0x55;
    static constexpr std::uint8_t kTrace = 0x07;

private:
    void make();

    const Personality& personality_;
    std::string serial_;
    std::optional<std::uint32_t> traceLength_;
    bool made_ = false;
    std::vector<std::uint8_t> eeprom_, cartridgeMemory_, trace_;
};

class FirmwareBuffer {
public:
    explicit FirmwareBuffer(const FirmwareLayout& layout) : layout_(layout) {}
    // Stores a WRITE BUFFER transfer; false when it falls outside the buffer.
    bool store(std::uint32_t address, std::span<const std::uint8_t> data);
    // The revision a complete image for this device carries, or nothing.
    std::optional<std::string> validImageRevision() const;
    void clear();
    bool empty() const { return extent_ == 0; }

private:
    const FirmwareLayout& layout_;
    std::vector<std::uint8_t> bytes_;
    std::vector<bool> filled_;
    std::size_t extent_ = 0;
};

struct DeviceState;
using Handler = void (*)(DeviceState&, Command&);

struct DeviceState {
    DeviceState(const DeviceConfig& config);

    const Personality& personality;
    std::string vendor, product, revision, serial;
    MediumState medium;
    bool writeProtected;
    bool readOnlyMedium;
    bool parked = false;
    Tape tape;
    ModeParameters mode;
    LogCounters logs;
    DataAreas areas;
    FirmwareBuffer firmware;
    FaultScript faults;
    double dataRateMbPerSecond;
    std::uint32_t restartMs;
    std::uint64_t readyAtMs = 0;
    std::optional<SenseCode> attention;  // a unit attention waiting for the next command
    std::vector<int> targetLuns{0};      // what REPORT LUNS lists
    bool identificationPage;
    // Posts a unit attention; a reset outranks any other waiting condition.
    void postAttention(const SenseCode& code);
    std::optional<std::uint64_t> pendingCommitMs;  // a "download and save" awaits activation
    std::function<void(const std::string&)> firmwareListener;
    std::function<bool(const SavedSettings&)> saveListener;
    const std::array<Handler, 256>* handlers = nullptr;

    std::vector<std::uint8_t> inquiryData() const;
    std::string substitute(const std::string& text) const;
    bool notReady() const;
    // The new firmware runs: new revision, then not ready while it restarts.
    // False when it could not be saved: the old firmware keeps running.
    [[nodiscard]] bool activateFirmware(const std::string& newRevision, std::uint64_t startMs);
    void settlePendingCommit();
    // Lets transfer time pass at the configured data rate.
    void spendTransferTime(std::uint64_t bytes) const;
    void spendMs(std::uint32_t ms) const;
};

// Handlers, by concern.
void handleTestUnitReady(DeviceState&, Command&);
void handleRequestSense(DeviceState&, Command&);
void handleInquiry(DeviceState&, Command&);
void handleSendDiagnostic(DeviceState&, Command&);
void handleInitializeElementStatus(DeviceState&, Command&);
void handleReportLuns(DeviceState&, Command&);

void handleRewind(DeviceState&, Command&);
void handleReadBlockLimits(DeviceState&, Command&);
void handleRead(DeviceState&, Command&);
void handleWrite(DeviceState&, Command&);
void handleWriteFilemarks(DeviceState&, Command&);
void handleSpace(DeviceState&, Command&);
void handleErase(DeviceState&, Command&);
void handleLoadUnload(DeviceState&, Command&);
void handleLocate(DeviceState&, Command&);
void handleReadPosition(DeviceState&, Command&);
void handlePark(DeviceState&, Command&);

void handleModeSense(DeviceState&, Command&);
void handleModeSelect(DeviceState&, Command&);

void handleLogSense(DeviceState&, Command&);
void handleLogSelect(DeviceState&, Command&);

void handleReadBuffer(DeviceState&, Command&);
void handleWriteBuffer(DeviceState&, Command&);

}  // namespace emu
