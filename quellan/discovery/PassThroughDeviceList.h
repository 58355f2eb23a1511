// Discovery on the Windows NT family: the tape and changer class devices in
// order until the first missing one, then the units on the SCSI ports that no
// class driver holds.
#pragma once

#include <cstdint>

#include "devices/DeviceList.h"

class PassThroughTransport;

class PassThroughDeviceList : public DeviceList {
public:
    explicit PassThroughDeviceList(PassThroughTransport& transport) : transport_(transport) {}

    bool Discover(DriveCommandSet& commandSet, bool includeChangers) override;

private:
    void WalkClassDevices(DriveCommandSet& commandSet, const char* prefix, std::uint8_t deviceType,
                          bool allowChangers);
    void WalkPorts(DriveCommandSet& commandSet);

    PassThroughTransport& transport_;
};
