// The discovered devices in discovery order; the list owns its records. The
// walks of each transport derive from it and override Discover.
#pragma once

#include <array>
#include <memory>

#include "devices/TapeDevice.h"

class DriveCommandSet;

class DeviceList {
public:
    static constexpr int kMaxDevices = 1024;

    DeviceList();
    virtual ~DeviceList();

    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    // The base list finds nothing.
    virtual bool Discover(DriveCommandSet& commandSet, bool includeChangers);

    int Count() const { return count_; }
    // nullptr for an index outside 0 .. Count()-1.
    TapeDevice* Get(int index) const;
    // A full list refuses the record, which is then destroyed.
    bool Add(std::unique_ptr<TapeDevice> device);

private:
    int count_ = 0;
    std::array<std::unique_ptr<TapeDevice>, kMaxDevices> devices_;
};
