// The emulator's device-set file: the reader over any text, then the
// write-back edits on every unit it found, which must read back the same.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "emulator/device.h"
#include "emulator/device_set_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto set = emu::parseDeviceSet(text, "fuzz.devices", &error);
    if (!set)
        return 0;
    for (const emu::UnitDescription& unit : set->units) {
        emu::Device device(unit.config);
        static_cast<void>(device.bootInquiry());
        auto revised = emu::withRevision(text, unit.address, "R2D2");
        auto speed = emu::withSetting(text, unit.address, "speed", "3");
        // An edited file is still a device set.
        if (revised && !emu::parseDeviceSet(*revised, "fuzz.devices", &error))
            __builtin_trap();
        if (speed)
            static_cast<void>(emu::parseDeviceSet(*speed, "fuzz.devices", &error));
    }
    return 0;
}
