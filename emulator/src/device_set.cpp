#include "emulator/device_set.h"

namespace emu {

std::unique_ptr<platform::Host> loadDeviceSet(const std::string& path, std::string* error)
{
    if (error)
        *error = path + ": emulated device sets are not available in this build yet";
    return nullptr;
}

}  // namespace emu
