// Discovery on the Windows NT family: the tape and changer class devices in
// order until the first missing one, then the units on the SCSI ports that no
// class driver holds. A class device that cannot be opened because another
// program holds it is skipped (and remembered), not taken as the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/DeviceList.h"

class PassThroughTransport;

class PassThroughDeviceList : public DeviceList {
public:
    explicit PassThroughDeviceList(PassThroughTransport& transport) : transport_(transport) {}

    bool Discover(DriveCommandSet& commandSet, bool includeChangers) override;

    struct UnopenedDevice {
        std::string name;  // "TAPE1"
        bool inUse;        // another program holds it; otherwise it is closed to this user
        int position;      // how many devices of the list were found before it
    };
    // The class devices that exist but could not be opened, in walk order.
    const std::vector<UnopenedDevice>& UnopenedClassDevices() const { return unopened_; }

private:
    void WalkClassDevices(DriveCommandSet& commandSet, const char* prefix, std::uint8_t deviceType,
                          bool allowChangers);
    void WalkPorts(DriveCommandSet& commandSet);

    PassThroughTransport& transport_;
    std::vector<UnopenedDevice> unopened_;
};
