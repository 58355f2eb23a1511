/*
 * Builds an emulated host from a device set file. The file is read and parsed, and each described
 * unit becomes a Device whose saved settings are written back into the same file. Units sharing
 * port, bus and target are told each other's LUNs, so REPORT LUNS on any of them lists the whole
 * target.
 */
#include "emulator/device_set.h"

#include "emulator/device.h"
#include "emulator/device_set_file.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace emu {
namespace {

// Firmware activations and saved mode settings go back into the file, one
// writer at a time. Held by
// the devices' listeners, so it lives as long as any unit of the set.
class RevisionWriter {
public:
    explicit RevisionWriter(std::string path) : path_(std::move(path)) {}

    // On a failed write, prints the settings as "key value" pairs with the error to stderr and
    // returns false. That false makes the device refuse a firmware activation.
    bool record(const platform::UnitAddress& address, const SavedSettings& settings)
    {
        std::lock_guard lock(mutex_);
        std::string error;
        if (writeSettings(path_, address, settings, &error))
            return true;
        std::string what;
        for (const auto& [key, value] : settings)
            what += (what.empty() ? "" : ", ") + key + " " + value;
        std::fprintf(stderr, "emulated device set: %s not saved: %s\n", what.c_str(), error.c_str());
        return false;
    }

private:
    std::mutex mutex_;
    std::string path_;
};

bool sameTarget(const platform::UnitAddress& a, const platform::UnitAddress& b)
{
    return a.port == b.port && a.bus == b.bus && a.target == b.target;
}

class EmulatedHost final : public platform::Host {
public:
    EmulatedHost(const std::string& path, DeviceSetDescription description)
        : ports_(std::move(description.ports))
    {
        auto writer = std::make_shared<RevisionWriter>(path);
        for (auto& u : description.units) {
            auto device = std::make_shared<Device>(u.config);
            // The address is captured by value, so each listener records into its own unit's
            // section.
            device->setSaveListener([writer, address = u.address](const SavedSettings& settings) {
                return writer->record(address, settings);
            });
            platform::UnitEntry entry;
            entry.address = u.address;
            entry.unit = device;
            entry.claimed = u.claimed;
            entry.deviceName = u.deviceName;
            entry.hasScsiAddress = u.hasScsiAddress;
            entry.inUse = u.inUse;
            entry.linuxNodes = u.linuxNodes;
            entry.linuxAddress = u.linuxAddress;
            units_.push_back(std::move(entry));
        }
        // Runs only after every unit exists. Each unit gets the sorted LUNs of all units on its
        // port, bus and target, itself included, so 0:0:2:0 and 0:0:2:1 both get {0, 1}.
        for (auto& entry : units_) {
            std::vector<int> luns;
            for (const auto& other : units_)
                if (sameTarget(other.address, entry.address))
                    luns.push_back(other.address.lun);
            std::sort(luns.begin(), luns.end());
            // The cast holds because every entry's unit was created as a Device above.
            std::static_pointer_cast<Device>(entry.unit)->setTargetLuns(std::move(luns));
        }
    }

    std::vector<platform::PortInfo> ports() const override { return ports_; }
    // Returns copies of the entries, which still point at the same Device objects.
    std::vector<platform::UnitEntry> units() const override { return units_; }

private:
    std::vector<platform::PortInfo> ports_;
    std::vector<platform::UnitEntry> units_;
};

}  // namespace

std::unique_ptr<platform::Host> loadDeviceSet(const std::string& path, std::string* error)
{
    // Returns null, with *error filled by the reader or the parser, when the file cannot be read
    // or parsed. removeStaleTemporaries runs only after a successful parse.
    std::optional<std::string> text = readDeviceSetFile(path, error);
    if (!text)
        return nullptr;
    auto description = parseDeviceSet(*text, path, error);
    if (!description)
        return nullptr;
    removeStaleTemporaries(path);
    return std::make_unique<EmulatedHost>(path, std::move(*description));
}

}  // namespace emu
