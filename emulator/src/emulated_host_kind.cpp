// Registers "emulated:PATH" as a kind of host, so that the host loader of the
// platform library can build device sets without knowing the emulator.
#include "emulator/device_set.h"
#include "platform/host_kinds.h"

namespace {

const bool registered = platform::registerHostKind(
    {"emulated", "emulated:PATH", true,
     [](const std::string& path, std::string* error) -> std::unique_ptr<platform::Host> {
         std::unique_ptr<platform::Host> host = emu::loadDeviceSet(path, error);
         if (!host && error->empty())
             *error = path;
         return host;
     }});

}  // namespace
