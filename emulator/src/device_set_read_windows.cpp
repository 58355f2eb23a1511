// Reading a device-set file on Windows: a plain file read (a named pipe as the set
// is not supported there).
#include "emulator/device_set_file.h"
#include "platform/interruption.h"

#include <cstdio>
#include <memory>

namespace emu {

std::optional<std::string> readDeviceSetFile(const std::string& path, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error)
            *error = path + ": " + why;
        return std::nullopt;
    };
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return fail("cannot open the emulated device set");
    const std::string tooLarge =
        "more than " + std::to_string(kMaxDeviceSetFileBytes / (1024 * 1024)) + " MB: not an emulated device set";
    // Read one byte past the limit, so that a set that grows while it is read is found out too.
    std::string text;
    char chunk[65536];
    for (;;) {
        if (platform::interruptRequested())
            return fail("reading the emulated device set was interrupted");
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        if (n == 0 && std::ferror(file.get()))
            return fail("cannot read the emulated device set");
        if (n == 0)
            return text;
        text.append(chunk, n);
        if (text.size() > kMaxDeviceSetFileBytes)
            return fail(tooLarge);
    }
}

}  // namespace emu
