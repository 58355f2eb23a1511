// The transport of the Windows NT family: SCSI pass-through requests on the
// device handle that the TapeDevice holds.
#pragma once

#include "transport/ScsiTransport.h"

class PassThroughTransport : public ScsiTransport {
public:
    bool ExecuteNoData(const TapeDevice& device, const std::uint8_t* cdb, int cdbLength) override;
    bool ExecuteDataIn(const TapeDevice& device, const std::uint8_t* cdb, int cdbLength,
                       std::uint8_t* buffer, std::int32_t length) override;
    bool ExecuteDataOut(const TapeDevice& device, const std::uint8_t* cdb, int cdbLength,
                        const std::uint8_t* buffer, std::int32_t length) override;
    // The SCSI address behind the device's handle; false for a device without one
    // (USB-attached), leaving the outputs untouched.
    virtual bool GetAddress(const TapeDevice& device, std::int32_t* port, std::int32_t* bus,
                            std::int32_t* target, std::int32_t* lun);
};
