// The emulated devices of a device-set text on a host of their own, each
// behind the unit the caller wraps it in (a recorder, a timer, a script), for
// tests, fuzz targets and benchmarks that watch what a program sends.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "emulator/device.h"
#include "emulator/device_set_file.h"
#include "support/platform/fake_host.h"

namespace fake {

// The unit the host hands out for one emulated device.
using UnitWrapper = std::function<std::shared_ptr<platform::Unit>(std::shared_ptr<emu::Device>)>;

struct EmulatedSet {
    std::shared_ptr<Host> host;
    std::vector<std::shared_ptr<emu::Device>> devices;  // in the order of the text's units
};

// Empty, with the parser's reason in error, when the text is not a device set.
// Without a wrapper the host hands out the devices themselves.
inline std::optional<EmulatedSet> emulatedSet(std::string_view text, const std::string& fileName, std::string* error,
                                              const UnitWrapper& wrap = {})
{
    auto description = emu::parseDeviceSet(text, fileName, error);
    if (!description)
        return std::nullopt;
    EmulatedSet set;
    std::vector<platform::UnitEntry> units;
    for (auto& unit : description->units) {
        auto device = std::make_shared<emu::Device>(unit.config);
        set.devices.push_back(device);
        platform::UnitEntry entry;
        entry.address = unit.address;
        entry.unit = wrap ? wrap(device) : device;
        entry.claimed = unit.claimed;
        entry.deviceName = unit.deviceName;
        entry.hasScsiAddress = unit.hasScsiAddress;
        entry.inUse = unit.inUse;
        entry.linuxNodes = unit.linuxNodes;
        entry.linuxAddress = unit.linuxAddress;
        units.push_back(std::move(entry));
    }
    set.host = std::make_shared<Host>(std::move(description->ports), std::move(units));
    return set;
}

// One SCSI port with one unit of the personality at 0:0:2:0, claimed by the
// class driver as a tape (or, for a loader, a changer), as a device-set file says it.
inline std::string singleUnitSet(const std::string& personality, const std::string& extra = "")
{
    const bool loader = personality.find("loader") != std::string::npos;
    return "[port 0]\ndriver = aic78xx\n\n[unit 0:0:2:0]\npersonality = " + personality +
           "\nclaimed = " + (loader ? "Changer0" : "Tape0") + "\n" + extra;
}

}  // namespace fake
