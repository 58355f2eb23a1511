// What sysfs tells about the SCSI hosts and devices of the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::sysfs {

struct ScsiHost {
    int number = 0;          // N of hostN
    std::string procName;    // the driver
    int thisId = -1;         // the adapter's own id, -1 when it has none
};

struct ScsiDevice {
    int host = 0, channel = 0, target = 0, lun = 0;
    std::vector<std::uint8_t> inquiry;  // at least 36 bytes
    std::string sgNode;      // "sg3", empty when none
    std::string tapeNode;    // "nst0" (non-rewinding), empty when not claimed by st
    std::string changerNode; // "sch0", empty when not claimed by ch
    int tapeNumber = -1;
    int changerNumber = -1;
};

std::vector<ScsiHost> scsiHosts(const std::string& sysfsRoot);
std::vector<ScsiDevice> scsiDevices(const std::string& sysfsRoot);

}  // namespace platform::sysfs
