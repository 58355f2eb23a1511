// The one path of every SCSI command of the diagnostics program: one CDB, an
// optional data phase, and how it ended: the outcome carries the request's own
// sense, so nothing of an earlier request is kept here.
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

    // Each is Ok() only on good completion; a failure's outcome carries its sense bytes.
    [[nodiscard]] virtual ScsiOutcome ExecuteNoData(const ScsiTarget& device, const std::uint8_t* cdb,
                                                    int cdbLength) = 0;
    [[nodiscard]] virtual ScsiOutcome ExecuteDataIn(const ScsiTarget& device, const std::uint8_t* cdb, int cdbLength,
                                                    std::uint8_t* buffer, std::int32_t length) = 0;
    [[nodiscard]] virtual ScsiOutcome ExecuteDataOut(const ScsiTarget& device, const std::uint8_t* cdb,
                                                     int cdbLength, const std::uint8_t* buffer,
                                                     std::int32_t length) = 0;

protected:
    static bool ValidCdb(const std::uint8_t* cdb, int cdbLength);
};
