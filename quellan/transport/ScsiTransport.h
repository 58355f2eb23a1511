// The one path of every SCSI command of the diagnostics program: one CDB, an
// optional data phase, and the sense data of the last failure.
#pragma once

#include <cstdint>

class TapeDevice;

class ScsiTransport {
public:
    static constexpr std::int32_t kSenseCapacity = 32;
    // Largest data phase a request may carry.
    static constexpr std::int32_t kMaxTransferLength = 65536;

    virtual ~ScsiTransport() = default;

    // Each returns true only on good completion; after false, CopySense gives the reason.
    virtual bool ExecuteNoData(const TapeDevice& device, const std::uint8_t* cdb, int cdbLength) = 0;
    virtual bool ExecuteDataIn(const TapeDevice& device, const std::uint8_t* cdb, int cdbLength,
                               std::uint8_t* buffer, std::int32_t length) = 0;
    virtual bool ExecuteDataOut(const TapeDevice& device, const std::uint8_t* cdb, int cdbLength,
                                const std::uint8_t* buffer, std::int32_t length) = 0;
    // Copies min(length, 32) bytes of the last-sense buffer (all zero after a success).
    virtual void CopySense(std::uint8_t* destination, int length) const;
    virtual std::int32_t GetSenseLength() const;

protected:
    static bool ValidCdb(const std::uint8_t* cdb, int cdbLength);
    void ClearSense();
    // Copies count sense bytes into the start of the last-sense buffer; the rest keeps its content.
    void KeepSense(const std::uint8_t* sense, int count);

private:
    std::uint8_t lastSense_[kSenseCapacity] = {};
    std::int32_t senseCapacity_ = kSenseCapacity;
};
