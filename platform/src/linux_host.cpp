// The "linux" host: sysfs for the topology, SG_IO for the commands.
#include "platform/linux_host.h"

#include "linux_sysfs.h"
#include "platform/host_kinds.h"
#include "platform/win32.h"
#include "sense_format.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace platform {
namespace {

// Used when a request's timeoutSeconds is 0. SG_IO takes milliseconds, so execute then sends
// 600000.
constexpr std::uint32_t kDefaultTimeoutSeconds = 600;  // a request that names no time-out
// Size of the sense buffer handed to SG_IO; this is also the largest sense length resultOfSgIo
// will read.
constexpr unsigned kSenseBytes = 64;
// Initiator id for an adapter whose sysfs this_id is missing, which scsiHosts reports as -1.
constexpr int kDefaultInitiatorId = 7;

// Linux host (DID_*) and driver (DRIVER_*) codes.
enum : std::uint16_t {
    kDidOk = 0x00, kDidNoConnect = 0x01, kDidBusBusy = 0x02, kDidTimeOut = 0x03, kDidBadTarget = 0x04,
    kDidAbort = 0x05, kDidParity = 0x06, kDidReset = 0x08, kDidSoftError = 0x0B, kDidImmRetry = 0x0C,
    kDidRequeue = 0x0D, kDidTransportDisrupted = 0x0E, kDidTransportFailfast = 0x0F,
};
enum : std::uint16_t { kDriverOk = 0x00, kDriverBusy = 0x01, kDriverSoft = 0x02, kDriverTimeout = 0x06,
                       kDriverSense = 0x08 };

// Host status as an adapter reports it to the programs, for a Linux host code.
std::uint8_t adapterStatusOf(std::uint16_t did)
{
    switch (did) {
    case kDidNoConnect:
    case kDidBadTarget:
    case kDidTransportDisrupted:
    case kDidTransportFailfast:
        return kHostSelectionTimeout;
    case kDidBusBusy:
        return kHostBusFree;
    case kDidTimeOut:
        return kHostProcessTimeout;
    case kDidAbort:
        return kHostAdapterTimeout;
    case kDidParity:
        return kHostParityError;
    case kDidReset:
    case kDidSoftError:
    case kDidImmRetry:
    case kDidRequeue:
        return kHostBusReset;
    default:
        return kHostPhaseError;
    }
}

// Maps an errno from open or SG_IO to a Windows error code. Codes meaning the node or unit is gone
// become ERROR_SEM_TIMEOUT, which execute turns into a selection time-out; any unlisted errno
// becomes ERROR_IO_DEVICE.
std::uint32_t windowsErrorOf(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EBUSY:
        return ERROR_BUSY;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
    case EOVERFLOW:
        return ERROR_INVALID_PARAMETER;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return ERROR_SEM_TIMEOUT;  // the unit has gone
    default:
        return ERROR_IO_DEVICE;
    }
}

// The real device-node operations behind DeviceNodes. open and sgIo return failures as negative
// errno values, so a caller can tell them apart from a descriptor or a 0 success.
class SystemNodes final : public DeviceNodes {
public:
    int open(const std::string& path, bool exclusive) override
    {
        // With O_NONBLOCK, an O_EXCL open of a node that is in use fails with EBUSY instead of
        // waiting; openClassDevice reports that EBUSY as a sharing violation.
        int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | (exclusive ? O_EXCL : 0));
        return fd >= 0 ? fd : -errno;
    }
    void close(int fd) override { ::close(fd); }
    int sgIo(int fd, sg_io_hdr_t* header) override { return ::ioctl(fd, SG_IO, header) == 0 ? 0 : -errno; }
    std::string groupOf(const std::string& path) override
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return {};
        struct group* g = ::getgrgid(st.st_gid);
        // Returns empty when the node cannot be stat'ed or its group id has no name entry.
        return g ? g->gr_name : "";
    }
};

// Says once per node what is missing when this user may not open it.
void reportNoPermission(const LinuxHostSetup& setup, DeviceNodes& nodes, const std::string& path)
{
    // The set is shared by every unit and thread, so the mutex guards it. Keys join sysfsRoot and
    // path, so the same node under two different setups is reported once for each.
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.insert(setup.sysfsRoot + "|" + path).second)
            return;
    }
    std::string group = nodes.groupOf(path);
    // Without a usable group name, the message falls back to "disk" for sg nodes and "tape" for
    // all other nodes.
    if (group.empty() || group == "root")
        group = path.find("/sg") != std::string::npos ? "disk" : "tape";
    std::string line = "SCSI_HOSTS: linux: " + path +
                       ": permission denied: needs read and write access (member of group \"" + group +
                       "\", or root)";
    if (setup.report)
        setup.report(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

// One SCSI unit reached through a single device node. The node is opened on first use and stays
// open until destruction, and mutex_ serializes opening and commands so two requests never use the
// descriptor at the same time.
class LinuxUnit final : public Unit {
public:
    LinuxUnit(LinuxHostSetup setup, std::shared_ptr<DeviceNodes> nodes, std::string node,
              std::vector<std::uint8_t> inquiry)
        : setup_(std::move(setup)), nodes_(std::move(nodes)), node_(std::move(node)), inquiry_(std::move(inquiry))
    {
    }
    ~LinuxUnit() override
    {
        if (fd_ >= 0)
            nodes_->close(fd_);
    }

    std::vector<std::uint8_t> bootInquiry() const override { return inquiry_; }

    std::uint32_t openClassDevice(bool exclusive) override
    {
        std::lock_guard lock(mutex_);
        int error = ensureOpen(exclusive);
        // On an exclusive open, EBUSY means another holder has the node; on a shared open it means
        // the device is busy.
        if (error == EBUSY)
            return exclusive ? ERROR_SHARING_VIOLATION : ERROR_BUSY;
        return error ? windowsErrorOf(error) : 0;
    }

    // Wraps the caller's CDB and buffer in an SG_IO header and sends it on the unit's descriptor.
    // A failure of the ioctl itself is a transport error; any other outcome is decoded by
    // resultOfSgIo.
    ScsiResult execute(const ScsiRequest& request) override
    {
        std::lock_guard lock(mutex_);
        ScsiResult result;
        // A failed open becomes a transport error with the mapped OS error and no SCSI status.
        if (int error = ensureOpen(false)) {
            result.transportError = true;
            result.osError = windowsErrorOf(error);
            return result;
        }
        std::uint8_t sense[kSenseBytes] = {};
        sg_io_hdr_t h{};
        h.interface_id = 'S';
        h.dxfer_direction = request.direction == DataDirection::In    ? SG_DXFER_FROM_DEV
                            : request.direction == DataDirection::Out ? SG_DXFER_TO_DEV
                                                                      : SG_DXFER_NONE;
        h.cmd_len = std::uint8_t(request.cdb.size());
        h.cmdp = const_cast<unsigned char*>(request.cdb.data());
        // With no data phase, both the length and the pointer are cleared, even if the request
        // carries a buffer.
        h.dxfer_len = request.direction == DataDirection::None ? 0 : unsigned(request.data.size());
        h.dxferp = request.direction == DataDirection::None ? nullptr : request.data.data();
        h.mx_sb_len = sizeof sense;
        h.sbp = sense;
        h.timeout = (request.timeoutSeconds ? request.timeoutSeconds : kDefaultTimeoutSeconds) * 1000;
        if (int rc = nodes_->sgIo(fd_, &h); rc < 0) {
            result.transportError = true;
            result.osError = windowsErrorOf(-rc);
            // A vanished node (ENOENT, ENODEV or ENXIO) is reported like an unanswered selection,
            // with osError cleared, rather than as an OS error.
            if (result.osError == ERROR_SEM_TIMEOUT) {
                result.osError = 0;
                result.hostStatus = kHostSelectionTimeout;
            }
            return result;
        }
        return resultOfSgIo(h);
    }

private:
    // 0, or the errno of opening the node.
    int ensureOpen(bool exclusive)
    {
        // Once open, the descriptor is reused, so the exclusive flag counts only on the call that
        // opens it; an exclusive request on a unit that is already open gets 0.
        if (fd_ >= 0)
            return 0;
        const std::string path = setup_.devRoot + "/" + node_;
        // Only nodes whose name starts with "sg" are opened exclusively; tape and changer nodes
        // ignore the flag.
        int fd = nodes_->open(path, exclusive && node_.rfind("sg", 0) == 0);
        // Permission errors are reported before the errno is returned, so the user learns which
        // group is needed.
        if (fd == -EACCES || fd == -EPERM)
            reportNoPermission(setup_, *nodes_, path);
        if (fd < 0)
            return -fd;
        fd_ = fd;
        return 0;
    }

    LinuxHostSetup setup_;
    std::shared_ptr<DeviceNodes> nodes_;
    std::string node_;
    std::vector<std::uint8_t> inquiry_;
    std::mutex mutex_;
    int fd_ = -1;
};

// Holds the ports and units found by makeLinuxHost. Both lists are returned by copy and never
// change after construction.
class LinuxHost final : public Host {
public:
    LinuxHost(std::vector<PortInfo> ports, std::vector<UnitEntry> units)
        : ports_(std::move(ports)), units_(std::move(units))
    {
    }
    std::vector<PortInfo> ports() const override { return ports_; }
    std::vector<UnitEntry> units() const override { return units_; }

private:
    std::vector<PortInfo> ports_;
    std::vector<UnitEntry> units_;
};

// Both arguments are ignored; this host kind always scans the default setup.
std::unique_ptr<Host> makeFromEnvironment(const std::string&, std::string*)
{
    return makeLinuxHost({});
}

// Registers this host kind, with makeFromEnvironment as its factory, during static initialization.
const bool registered = registerHostKind({"linux", "linux", false, makeFromEnvironment});

}  // namespace

std::shared_ptr<DeviceNodes> systemDeviceNodes() { return std::make_shared<SystemNodes>(); }

// Checks proceed in a fixed order: first a host code, then a driver time-out, then any driver code
// other than OK or sense. SCSI status, sense and residual are filled only when all three checks
// pass.
ScsiResult resultOfSgIo(const sg_io_hdr_t& h)
{
    ScsiResult result;
    // Only the low four bits of driver_status are compared with the kDriver codes.
    const std::uint16_t driver = h.driver_status & 0x0F;
    if (h.host_status != kDidOk) {
        result.transportError = true;
        result.hostStatus = adapterStatusOf(h.host_status);
        return result;
    }
    if (driver == kDriverTimeout) {
        result.transportError = true;
        result.hostStatus = kHostProcessTimeout;
        return result;
    }
    if (driver != kDriverOk && driver != kDriverSense) {
        result.transportError = true;
        // Busy and soft driver codes read as a bus reset; any other code reads as a phase error.
        result.hostStatus = driver == kDriverBusy || driver == kDriverSoft ? kHostBusReset : kHostPhaseError;
        return result;
    }
    result.status = h.status;
    // The written sense length is clipped to the buffer size before conversion, so a count above
    // mx_sb_len never reads past the buffer.
    if (h.sb_len_wr > 0 && h.sbp)
        result.sense = fixedFormatSense({h.sbp, std::min<unsigned>(h.sb_len_wr, h.mx_sb_len)});
    if (h.resid < 0)
        result.hostStatus = kHostDataOverrun;  // the device offered more than asked for
    else
        result.residual = std::min<std::uint32_t>(std::uint32_t(h.resid), h.dxfer_len);
    return result;
}

namespace {

// The nodes a user may name the unit by, the non-rewinding tape node first.
std::vector<std::string> userNodesOf(const sysfs::ScsiDevice& d)
{
    std::vector<std::string> names;
    if (!d.tapeNode.empty()) {
        names.push_back("/dev/" + d.tapeNode);
        if (d.tapeNode.rfind("n", 0) == 0)
            names.push_back("/dev/" + d.tapeNode.substr(1));
    }
    if (!d.changerNode.empty())
        names.push_back("/dev/" + d.changerNode);
    if (!d.sgNode.empty())
        names.push_back("/dev/" + d.sgNode);
    return names;
}

}  // namespace

// Scans hosts and then devices under setup.sysfsRoot. Each adapter gets a port number, and each
// device that can take commands becomes a UnitEntry addressed by port, channel, target and LUN.
std::unique_ptr<Host> makeLinuxHost(const LinuxHostSetup& given)
{
    LinuxHostSetup setup = given;
    // All units of one host share a single DeviceNodes: the one given in the setup, or else the
    // system's.
    std::shared_ptr<DeviceNodes> nodes = setup.nodes ? setup.nodes : systemDeviceNodes();
    std::map<int, int> portOfHost;  // Linux host number -> port, numbered from 0 without gaps
    std::vector<PortInfo> ports;
    for (const sysfs::ScsiHost& h : sysfs::scsiHosts(setup.sysfsRoot)) {
        PortInfo port;
        // Ports are numbered in host order from 0 without gaps, so hosts 0, 3 and 5 become ports
        // 0, 1 and 2.
        port.number = int(ports.size());
        port.driver = h.procName;
        port.initiatorIds = {h.thisId >= 0 ? h.thisId : kDefaultInitiatorId};
        // Drivers whose name starts with "ata" get 3, usb-storage gets 7, and all others get 1;
        // the value 7 also clears hasScsiAddress below.
        port.busType = h.procName.rfind("ata", 0) == 0 ? 3 : h.procName == "usb-storage" ? 7 : 1;
        portOfHost[h.number] = port.number;
        ports.push_back(port);
    }
    std::vector<UnitEntry> units;
    for (const sysfs::ScsiDevice& d : sysfs::scsiDevices(setup.sysfsRoot)) {
        auto port = portOfHost.find(d.host);
        // For commands, an sg node is preferred, then the tape node, then the changer node.
        std::string node = !d.sgNode.empty() ? d.sgNode : !d.tapeNode.empty() ? d.tapeNode : d.changerNode;
        if (port == portOfHost.end() || node.empty() || d.target > 255 || d.lun > 255 || d.channel > 255)
            continue;  // no way to send it a command, or an address the programs cannot name
        PortInfo& p = ports[size_t(port->second)];
        // A port's bus count follows the highest channel seen, and each new bus copies the first
        // initiator id. For example, channel 2 with id 7 gives three buses with ids {7, 7, 7}.
        p.busCount = std::max(p.busCount, d.channel + 1);
        p.initiatorIds.resize(size_t(p.busCount), p.initiatorIds.front());
        UnitEntry entry;
        entry.address = {port->second, d.channel, d.target, d.lun};
        // Each unit gets its own copy of the setup and its own descriptor, but shares the node
        // operations with the other units.
        entry.unit = std::make_shared<LinuxUnit>(setup, nodes, node, d.inquiry);
        // Units bound to st or ch are marked claimed and named Tape<N> or Changer<N>, using the
        // kernel's number.
        if (d.tapeNumber >= 0) {
            entry.claimed = true;
            entry.deviceName = "Tape" + std::to_string(d.tapeNumber);
        } else if (d.changerNumber >= 0) {
            entry.claimed = true;
            entry.deviceName = "Changer" + std::to_string(d.changerNumber);
        }
        entry.hasScsiAddress = p.busType != 7;
        entry.linuxNodes = userNodesOf(d);
        // This is the kernel's own H:C:T:L, which uses the Linux host number rather than the port
        // number.
        entry.linuxAddress = std::to_string(d.host) + ":" + std::to_string(d.channel) + ":" + std::to_string(d.target) +
                             ":" + std::to_string(d.lun);
        units.push_back(std::move(entry));
    }
    return std::make_unique<LinuxHost>(std::move(ports), std::move(units));
}

}  // namespace platform
