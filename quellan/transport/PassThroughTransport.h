// The transport of the Windows NT family: SCSI pass-through requests on the
// device handle of the target.
#pragma once

#include "transport/ScsiTransport.h"

class PassThroughTransport : public ScsiTransport {
public:
    [[nodiscard]] ScsiOutcome ExecuteNoData(const ScsiTarget& device, const std::uint8_t* cdb,
                                            int cdbLength) override;
    [[nodiscard]] ScsiOutcome ExecuteDataIn(const ScsiTarget& device, const std::uint8_t* cdb, int cdbLength,
                                            std::uint8_t* buffer, std::int32_t length) override;
    [[nodiscard]] ScsiOutcome ExecuteDataOut(const ScsiTarget& device, const std::uint8_t* cdb, int cdbLength,
                                             const std::uint8_t* buffer, std::int32_t length) override;
    // The SCSI address behind the device's handle; false for a device without one
    // (USB-attached), leaving the outputs untouched.
    [[nodiscard]] virtual bool GetAddress(HANDLE handle, std::int32_t* port, std::int32_t* bus,
                            std::int32_t* target, std::int32_t* lun);

private:
    // The sense of a failed request is kept even when the call itself failed,
    // as the not-ready and park reports have always read it.
    static ScsiOutcome Failure(bool delivered, std::uint8_t status, const std::uint8_t* sense, int senseLength);
};
