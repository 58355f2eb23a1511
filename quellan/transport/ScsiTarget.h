// Where a request goes: the open handle and the SCSI address behind it. A
// plain value, so the transports need nothing of the device records.
#pragma once

#include <cstdint>

#include "platform/win32.h"

struct ScsiTarget {
    HANDLE handle = nullptr;
    std::int32_t port = 0;
    std::int32_t bus = 0;
    std::int32_t target = 0;
    std::int32_t lun = 0;
};
