// The one path of every SCSI command of the diagnostics program: one CDB, an
// optional data phase, and how it ended. The sense data of the last failure is
// kept as well, for the failure lines written after the fact.
#pragma once

#include <cstdint>

#include "transport/ScsiOutcome.h"
#include "transport/ScsiTarget.h"

class ScsiTransport {
public:
    static constexpr std::int32_t kSenseCapacity = 32;
    static_assert(kSenseCapacity == ScsiOutcome::kSenseCapacity, "an outcome carries all the sense a request keeps");
    // Largest data phase a request may carry.
    static constexpr std::int32_t kMaxTransferLength = 65536;

    virtual ~ScsiTransport() = default;

    // Each is Ok() only on good completion; after a failure CopySense gives the same sense bytes.
    [[nodiscard]] virtual ScsiOutcome ExecuteNoData(const ScsiTarget& device, const std::uint8_t* cdb,
                                                    int cdbLength) = 0;
    [[nodiscard]] virtual ScsiOutcome ExecuteDataIn(const ScsiTarget& device, const std::uint8_t* cdb, int cdbLength,
                                                    std::uint8_t* buffer, std::int32_t length) = 0;
    [[nodiscard]] virtual ScsiOutcome ExecuteDataOut(const ScsiTarget& device, const std::uint8_t* cdb,
                                                     int cdbLength, const std::uint8_t* buffer,
                                                     std::int32_t length) = 0;
    // Copies min(length, 32) bytes of the last-sense buffer (all zero after a success).
    virtual void CopySense(std::uint8_t* destination, int length) const;
    virtual std::int32_t GetSenseLength() const;

protected:
    static bool ValidCdb(const std::uint8_t* cdb, int cdbLength);
    void ClearSense();
    // Copies count sense bytes into the start of the last-sense buffer; the rest keeps its content.
    void KeepSense(const std::uint8_t* sense, int count);
    // The failure of a completed request: its sense is kept and carried by the outcome.
    ScsiOutcome KeepFailure(std::uint8_t status, const std::uint8_t* sense, int count);

private:
    std::uint8_t lastSense_[kSenseCapacity] = {};
    std::int32_t senseCapacity_ = kSenseCapacity;
};
