// The machine's own SCSI devices: ports from /sys/class/scsi_host, units from
// /sys/bus/scsi/devices, CDBs through SG_IO on each unit's sg node (or its st or
// ch node when it has none). The device nodes are reached through DeviceNodes so
// that tests can run the host over a sysfs tree in their data and a scripted ioctl.
#pragma once

#include "platform/host.h"

#include <scsi/sg.h>

#include <functional>
#include <memory>
#include <string>

namespace platform {

class DeviceNodes {
public:
    virtual ~DeviceNodes() = default;
    // Opens the node for reading and writing; a descriptor, or -errno.
    virtual int open(const std::string& path, bool exclusive) = 0;
    virtual void close(int fd) = 0;
    // The SG_IO ioctl: 0, or -errno when the request was not run.
    virtual int sgIo(int fd, sg_io_hdr_t* header) = 0;
    // The group that owns the node, empty when unknown.
    virtual std::string groupOf(const std::string& path) = 0;
};

// The real nodes of this machine.
std::shared_ptr<DeviceNodes> systemDeviceNodes();

struct LinuxHostSetup {
    std::string sysfsRoot = "/sys";
    std::string devRoot = "/dev";
    std::shared_ptr<DeviceNodes> nodes;             // null: systemDeviceNodes()
    std::function<void(const std::string&)> report; // null: one line on standard error
};

std::unique_ptr<Host> makeLinuxHost(const LinuxHostSetup& setup);

// SG_IO's answer as the programs see it: status, sense, residual, host status.
ScsiResult resultOfSgIo(const sg_io_hdr_t& header);

}  // namespace platform
