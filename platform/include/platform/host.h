// The SCSI world a process sees: ports with buses, targets and logical units.
// Real devices (sysfs + SG_IO), iSCSI targets and emulated device sets are all
// hosts; the Windows-style calls of this library are answered from them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

enum class DataDirection { None, In, Out };

struct ScsiRequest {
    std::span<const std::uint8_t> cdb;
    DataDirection direction = DataDirection::None;
    // In: the buffer to fill (its size is the allocation). Out: the bytes to send.
    std::span<std::uint8_t> data;
    std::uint32_t timeoutSeconds = 0;
};

// Host-adapter status values, as an adapter reports them.
enum : std::uint8_t {
    kHostOk = 0x00,
    kHostProcessTimeout = 0x09,    // the request's own time-out ran out
    kHostAdapterTimeout = 0x0B,
    kHostBusReset = 0x0E,
    kHostParityError = 0x0F,
    kHostSelectionTimeout = 0x11,
    kHostDataOverrun = 0x12,
    kHostBusFree = 0x13,
    kHostPhaseError = 0x14,
};

struct ScsiResult {
    // True when the request never reached the device or did not complete
    // (unit gone, time-out, adapter failure): status and sense are then invalid.
    bool transportError = false;
    std::uint8_t hostStatus = kHostOk;
    std::uint8_t status = 0;               // SCSI status byte
    std::vector<std::uint8_t> sense;       // fixed-format sense data; empty when none
    std::uint32_t residual = 0;            // bytes of the data phase not transferred
    // With transportError: the Windows error the failed call reports instead of
    // the one the host status implies (ERROR_ACCESS_DENIED, ERROR_BUSY ...); 0 for none.
    std::uint32_t osError = 0;
};

// One logical unit: what the port driver learned at start and one operation.
class Unit {
public:
    virtual ~Unit() = default;
    // Standard inquiry data as the port driver saw it when the bus was scanned.
    virtual std::vector<std::uint8_t> bootInquiry() const = 0;
    virtual ScsiResult execute(const ScsiRequest& request) = 0;
    // A program opens the unit's class device, exclusively or shared: 0, or the
    // Windows error the open fails with (busy, sharing violation, access denied).
    virtual std::uint32_t openClassDevice(bool /*exclusive*/) { return 0; }
};

struct UnitAddress {
    int port = 0;
    int bus = 0;     // path id
    int target = 0;
    int lun = 0;
};

struct UnitEntry {
    UnitAddress address;
    std::shared_ptr<Unit> unit;
    bool claimed = false;          // a class driver (tape, changer) owns the unit
    std::string deviceName;        // class device name such as "Tape0"; may be empty
    bool hasScsiAddress = true;    // false: IOCTL_SCSI_GET_ADDRESS answers short (USB-like)
    bool inUse = false;            // another process holds it open: opening fails busy
    // Where the host knows them: the unit's device nodes as users name them
    // ("/dev/nst0", "/dev/st0", "/dev/sg3") and its Linux address H:C:T:L.
    std::vector<std::string> linuxNodes;
    std::string linuxAddress;
};

struct PortInfo {
    int number = 0;
    std::string driver;            // registry "Driver" value, e.g. "aic78xx", "atapi"
    int busCount = 1;
    std::vector<int> initiatorIds; // per bus
    std::uint32_t maxTransferLength = 0x10000;
    std::uint32_t alignmentMask = 0;
    std::uint8_t busType = 1;      // storage bus type: 1 SCSI, 3 ATAPI, 7 USB, 9 iSCSI
};

class Host {
public:
    virtual ~Host() = default;
    virtual std::vector<PortInfo> ports() const = 0;
    virtual std::vector<UnitEntry> units() const = 0;
};

}  // namespace platform
