// Discovery on Windows 9x: every logical unit of every target of every ASPI
// host adapter, with the lun walk of a target ending at its first gap.
#pragma once

#include "devices/DeviceList.h"

class AspiTransport;

class AspiDeviceList : public DeviceList {
public:
    static constexpr int kLunsPerTarget = 32;

    explicit AspiDeviceList(AspiTransport& transport) : transport_(transport) {}

    // False when a host adapter cannot be inquired; devices found before stay listed.
    bool Discover(DriveCommandSet& commandSet, bool includeChangers) override;

private:
    void WalkTarget(DriveCommandSet& commandSet, int adapter, int target);

    AspiTransport& transport_;
};
