// Device handles: a SCSI port ("\\.\Scsi2:") or one class device ("\\.\Tape0").
#pragma once

#include "objects.h"
#include "platform/hosts.h"

#include <optional>

namespace platform::detail {

struct DeviceObject final : KernelObject {
    std::shared_ptr<const Topology> topology;
    PortInfo port;
    std::optional<UnitEntry> unit;  // set for a class device
    bool exclusive = false;
    bool mediaChangeNotifyOff = false;
    ~DeviceObject() override;
};

}  // namespace platform::detail
