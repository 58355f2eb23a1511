// Every drive request of the diagnostics as a CDB on the one transport of the
// program, with the retry count of each request and the family differences of
// the few commands that have them. Besides the transport it keeps no state, so
// discovery and every operation share one instance.
#pragma once

#include <cstddef>
#include <cstdint>

#include "family/DriveFamily.h"
// Sleep is a Windows call that the platform routes by name on Windows; every
// file sees the member under that one name.
#include "platform/win32.h"
#include "transport/ScsiOutcome.h"

class ScsiTransport;
class TapeDevice;

class DriveCommandSet {
public:
    static constexpr int kTestUnitReadyAttempts = 3;
    static constexpr int kBlockLengthAttempts = 5;
    static constexpr std::uint32_t kDefaultBlockLength = 512;
    static constexpr std::uint32_t kFirmwareChunk = 16384;
    static constexpr unsigned kParkPauseMs = 1000;

    DriveCommandSet() = default;
    explicit DriveCommandSet(ScsiTransport& transport) : transport_(&transport) {}

    DriveCommandSet(const DriveCommandSet&) = delete;
    DriveCommandSet& operator=(const DriveCommandSet&) = delete;

    // Set once at start-up; every request fails until then.
    void SetTransport(ScsiTransport& transport) { transport_ = &transport; }
    ScsiTransport* Transport() const { return transport_; }

    [[nodiscard]] ScsiOutcome TestUnitReady(const TapeDevice& drive);
    // Repeats TEST UNIT READY while the drive reports that it is becoming ready.
    void WaitReady(const TapeDevice& drive);
    // Waits for the drive after a successful load only.
    [[nodiscard]] ScsiOutcome Load(const TapeDevice& drive, bool retension);
    // Always true: a refused unload leaves nothing for the caller to do.
    bool Unload(const TapeDevice& drive);
    [[nodiscard]] ScsiOutcome Rewind(const TapeDevice& drive);
    [[nodiscard]] ScsiOutcome WriteFilemark(const TapeDevice& drive);
    [[nodiscard]] ScsiOutcome ReadPosition(const TapeDevice& drive);
    [[nodiscard]] ScsiOutcome Inquiry(const TapeDevice& drive, std::uint8_t* buffer, int length);
    [[nodiscard]] ScsiOutcome InquiryPage(const TapeDevice& drive, std::uint8_t page, std::uint8_t* buffer, int length);
    [[nodiscard]] ScsiOutcome ModeSense(const TapeDevice& drive, std::uint8_t page, std::uint8_t* buffer, int length);
    [[nodiscard]] ScsiOutcome ModeSelect(const TapeDevice& drive, std::uint8_t listLength, const std::uint8_t* buffer, int length);
    [[nodiscard]] ScsiOutcome LogSense(const TapeDevice& drive, std::uint8_t page, std::uint8_t* buffer, int length);
    [[nodiscard]] ScsiOutcome LogSelectReset(const TapeDevice& drive);
    // The current block length from the first block descriptor; 512 when the
    // drive does not report it, 0 for variable-length records.
    std::uint32_t ReadBlockLength(const TapeDevice& drive);
    [[nodiscard]] ScsiOutcome WriteData(const TapeDevice& drive, std::uint32_t blockLength, const std::uint8_t* buffer, int length);
    [[nodiscard]] ScsiOutcome ReadData(const TapeDevice& drive, std::uint32_t blockLength, std::uint8_t* buffer, int length);
    [[nodiscard]] ScsiOutcome SelfTest(const TapeDevice& drive);
    [[nodiscard]] ScsiOutcome ParkArm(const TapeDevice& drive, bool park);
    void PrepareForUpgrade(const TapeDevice& drive);
    // The outcome of the request that ended the download: its last, or the first refused.
    [[nodiscard]] ScsiOutcome DownloadFirmware(const TapeDevice& drive, const std::uint8_t* image, std::size_t size);
    void Sleep(unsigned milliseconds);

    // A parameter's value from LOG SENSE data; 0 when the page does not hold
    // it, or holds it with a length outside 1 to 8 bytes.
    static std::uint64_t GetLogParameter(const std::uint8_t* pageData, std::size_t dataLength, std::uint16_t code);

    // Identification readers: fill the record's texts and flags, never fail visibly.
    void ReadIdentity(TapeDevice& drive);
    void ReadRevisionDetails(TapeDevice& drive);
    void ReadSerialNumber(TapeDevice& drive);
    [[nodiscard]] bool HasExtendedIdentity(const TapeDevice& drive);
    // The identity text of vital product data page DCh; false when unreadable.
    bool ReadExtendedIdentity(TapeDevice& drive);
    void ReadLoaderOptions(TapeDevice& drive);

private:
    ScsiOutcome NoData(const TapeDevice& drive, const std::uint8_t* cdb, int cdbLength);
    ScsiOutcome DataIn(const TapeDevice& drive, const std::uint8_t* cdb, int cdbLength, std::uint8_t* buffer, int length);
    ScsiOutcome DataOut(const TapeDevice& drive, const std::uint8_t* cdb, int cdbLength, const std::uint8_t* buffer,
                 int length);
    ScsiOutcome WriteBuffer(const TapeDevice& drive, std::uint8_t mode, std::uint32_t offset, const std::uint8_t* data,
                     std::uint32_t length);
    bool InquiryAttempts(const TapeDevice& drive, std::uint8_t* buffer, int length, int attempts);
    bool InquiryPageAttempts(const TapeDevice& drive, std::uint8_t page, std::uint8_t* buffer, int length,
                             int attempts);

    ScsiTransport* transport_ = nullptr;
};
