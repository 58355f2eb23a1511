// The device-set file: a plain text description of emulated ports and units
// (format in emulator/README.md), and the write-back of what a unit keeps.
#pragma once

#include "emulator/device.h"
#include "platform/host.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

struct UnitDescription {
    platform::UnitAddress address;
    bool claimed = false;
    std::string deviceName;
    bool hasScsiAddress = true;
    bool inUse = false;
    // As a Linux machine would name the unit (nodes, H:C:T:L); empty: not known.
    std::vector<std::string> linuxNodes;
    std::string linuxAddress;
    DeviceConfig config;
};

struct DeviceSetDescription {
    std::vector<platform::PortInfo> ports;
    std::vector<UnitDescription> units;
};

// The most a device-set file may hold; a larger one (or an endless device such
// as /dev/zero) is refused before it can fill the memory.
constexpr std::size_t kMaxDeviceSetFileBytes = 4 * 1024 * 1024;

// The text of the device-set file at path, at most kMaxDeviceSetFileBytes.
// Errors read "<path>: <reason>".
std::optional<std::string> readDeviceSetFile(const std::string& path, std::string* error);

// Parses the text of a device-set file. Errors read "<fileName>:<line>: <reason>".
std::optional<DeviceSetDescription> parseDeviceSet(std::string_view text, const std::string& fileName,
                                                   std::string* error);

// The text with one setting of the unit set: the value the reader takes is
// replaced (or a line is added after the section heading); every other byte
// stays as it was.
std::optional<std::string> withSetting(std::string_view text, const platform::UnitAddress& address,
                                       std::string_view key, const std::string& value);

// The text with the unit's revision set (the line replaced, or added after the
// section heading); every other line, comments included, stays as it was.
std::optional<std::string> withRevision(std::string_view text, const platform::UnitAddress& address,
                                        const std::string& revision);

// Rewrites the file with the unit's new revision, as writeSettings does.
bool writeRevision(const std::string& path, const platform::UnitAddress& address, const std::string& revision,
                   std::string* error);

// Rewrites the file with the unit's settings. Processes sharing the file take
// turns (a lock around re-reading, editing and replacing it), so no one's
// change is lost; the new text goes to a temporary beside the file that then
// replaces it, so readers see the old text or the new, never half. A symbolic
// link is written through to its target. A read-only file, or one in a
// read-only folder, is not replaced: false, with the reason.
bool writeSettings(const std::string& path, const platform::UnitAddress& address, const SavedSettings& settings,
                   std::string* error);

// Removes what a write-back killed before its replace left beside the file.
void removeStaleTemporaries(const std::string& path);

}  // namespace emu
