// The device-set file: a plain text description of emulated ports and units
// (format in emulator/README.md), and the write-back of firmware changes.
#pragma once

#include "emulator/device.h"
#include "platform/host.h"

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

// Rewrites the file with the unit's new revision, atomically (temporary file, then rename).
bool writeRevision(const std::string& path, const platform::UnitAddress& address, const std::string& revision,
                   std::string* error);

// Rewrites the file with the unit's settings, atomically, as writeRevision does.
bool writeSettings(const std::string& path, const platform::UnitAddress& address, const SavedSettings& settings,
                   std::string* error);

}  // namespace emu
