// An emulated tape drive or medium changer: a personality, the state it
// keeps, and a dispatch table per operation code.
#pragma once

#include "emulator/faults.h"
#include "emulator/personality.h"
#include "platform/host.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace emu {

enum class MediumState {
    Absent,   // no cartridge
    Ejected,  // cartridge in the drive, not loaded (after an unload)
    Loaded,
};

// Settings a unit keeps across power-on, as device-set keys and values.
using SavedSettings = std::vector<std::pair<std::string, std::string>>;

struct CounterSetting {
    std::uint8_t page = 0;
    std::uint16_t code = 0;
    double value = 0;  // start value, or growth per megabyte for a rate
};

// A personality plus what one device-set entry changes about it.
struct DeviceConfig {
    const Personality* personality = nullptr;
    std::optional<std::string> vendor, product, revision, serial;
    bool writeProtected = false;
    bool readOnlyMedium = false;   // a tape of a type the drive can read but not write
    MediumState medium = MediumState::Loaded;
    std::optional<std::uint32_t> blockLength;
    std::optional<std::uint32_t> capacityMb;
    std::optional<bool> compression;
    double dataRateMbPerSecond = 0;      // 0: transfers take no time
    std::optional<std::uint32_t> restartMs;
    std::uint32_t becomingReadyMs = 0;   // not ready for this long after start
    // The trace length the drive reports; the area holds at most 1 MB of it.
    std::optional<std::uint32_t> traceLength;
    // Settings a MODE SELECT saves: header speed, compression-control default
    // (page 21h byte 7), load behaviour (page 0Ah byte 5, bits 0-2).
    std::optional<std::uint8_t> speed, compressionControl, loadMode;
    std::vector<CounterSetting> counters;
    std::vector<CounterSetting> errorRates;  // 02h grows on writes, 03h on reads, others on both
    std::vector<FaultRule> faults;
    bool attentionAtPowerOn = false;  // the first command reports a reset (06/29/00)
    bool identificationPage = true;  // VPD page 83h listed and answered, as real drives do
};

struct DeviceState;

class Device final : public platform::Unit {
public:
    explicit Device(const DeviceConfig& config);
    ~Device() override;

    std::vector<std::uint8_t> bootInquiry() const override;
    platform::ScsiResult execute(const platform::ScsiRequest& request) override;

    // Called (under the unit's lock) with the new revision when firmware is activated.
    void setFirmwareListener(std::function<void(const std::string& revision)> listener);
    // Called (under the unit's lock) with what the unit keeps across power-on
    // whenever it changes: "revision" after a firmware activation, "speed",
    // "compression-control" and "load-mode" after a MODE SELECT. It answers
    // whether they were saved: a unit that cannot save them fails the MODE
    // SELECT or the activation with a hardware error and keeps what it had.
    void setSaveListener(std::function<bool(const SavedSettings&)> listener);

    // Operator actions and observations, for tests and demos.
    std::string revision() const;
    MediumState medium() const;
    // Loading a cartridge this way is an operator's insertion: the unit
    // reports it (06/28/00) to the next command.
    void setMedium(MediumState medium);
    // The LUNs of this unit's target, for REPORT LUNS (default: LUN 0).
    void setTargetLuns(std::vector<int> luns);
    void setWriteProtected(bool on);
    void addFault(const FaultRule& rule);
    std::uint64_t logCounter(std::uint8_t page, std::uint16_t code) const;
    const Personality& personality() const;

private:
    mutable std::mutex mutex_;
    std::unique_ptr<DeviceState> state_;
};

}  // namespace emu
