#include "transport/ScsiTransport.h"

#include <algorithm>
#include <cstring>

void ScsiTransport::CopySense(std::uint8_t* destination, int length) const
{
    if (destination == nullptr || length <= 0)
        return;
    std::memcpy(destination, lastSense_, size_t(std::min(length, senseCapacity_)));
}

std::int32_t ScsiTransport::GetSenseLength() const { return senseCapacity_; }

// The request's CDB field holds 16 bytes; anything longer would overrun it.
bool ScsiTransport::ValidCdb(const std::uint8_t* cdb, int cdbLength)
{
    return cdb != nullptr && cdbLength >= 1 && cdbLength <= 16;
}

void ScsiTransport::ClearSense() { std::memset(lastSense_, 0, sizeof lastSense_); }

void ScsiTransport::KeepSense(const std::uint8_t* sense, int count)
{
    std::memcpy(lastSense_, sense, size_t(std::clamp(count, 0, senseCapacity_)));
}

ScsiOutcome ScsiTransport::KeepFailure(std::uint8_t status, const std::uint8_t* sense, int count)
{
    KeepSense(sense, count);
    return ScsiOutcome::Failed(status, sense, std::clamp(count, 0, senseCapacity_));
}
