// The walk over adapters and devices: the registry device map and the port
// drivers (NT family), the ASPI adapters (Windows 9x), or the profile's
// device sections (simulation).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/tool_state.h"
#include "console/textutil.h"
#include "enumerate/enumerate.h"
#include "platform/scsi_port.h"
#include "profile/devsection.h"
#include "profile/inquiry.h"
#include "profile/pattern.h"
#include "profile/profile.h"
#include "report/decode.h"
#include "report/messages.h"
#include "report/msg.h"
#include "report/report.h"
#include "transport/tapedev.h"
#include "transport/transport.h"

namespace {

// The first buffer for a port's inquiry table, and the most it may grow to
// (far beyond 8 buses of 128 targets with a unit each).
constexpr DWORD INQUIRY_TABLE_FIRST_SIZE = 2048;
// Doubling from 2048 reaches this size on the 12th try (2048 * 2^11 = 4194304), after which
// read_inquiry_table gives up.
constexpr DWORD INQUIRY_TABLE_LARGEST_SIZE = 4 * 1024 * 1024;

const char* storage_bus_name(unsigned type)
{
    // Indexed by the storage bus type number; values past the table give "UNDEFINED".
    static const char* const names[] = {"UNKNOWN", "SCSI", "ATAPI", "ATA", "1394", "SSA", "FIBRE", "USB", "RAID"};
    return type < sizeof names / sizeof names[0] ? names[type] : "UNDEFINED";
}

const char* type_name(const unsigned char* inquiry)
{
    // The peripheral device type is the low five bits of inquiry byte 0.
    return builtin_device_type_name(inquiry[0] & 0x1F);
}

// Labels such as Tape0, Changer1: by device type, counted over the run.
void counted_label(tapedev* dev, char* buffer, std::size_t size)
{
    int type = dev->inquiry[0] & 0x1F;
    // Each type has its own counter, read before it is incremented, so the first device of a type
    // in a run gets 0. The counters live in enum_state for the whole run.
    std::snprintf(buffer, size, "%s%d", builtin_device_type_name(static_cast<unsigned>(type)),
                  enum_state.type_counter[type]++);
    // Label and path both point into the caller's buffer, so that buffer must stay alive as long
    // as they are used.
    dev->label = buffer;
    dev->path = buffer;
}

void adapter_identity(tapedev* dev, const char* name)
{
    // Type 31 marks the entry as an adapter rather than a unit. An additional length of 31 makes
    // the standard 36 bytes, and the driver or identifier name is padded into the identity area
    // from byte 8.
    dev->inquiry[0] = 31;
    dev->inquiry[4] = 31;
    copy_padded(reinterpret_cast<char*>(dev->inquiry + 8), name, INQ_IDENTITY_LENGTH);
    dev->inquiry_length = INQ_STD_LENGTH;
}

// Per-port facts that walk_port_bus copies into every device found on the port.
struct port_facts {
    int number;
    char name[32];          // \\.\ScsiN:
    char driver[64];
    int bus_kind;
    unsigned alignment_mask;
    long max_transfer;
    HANDLE handle;
};

void read_driver(const char* key_name, char* driver, std::size_t size)
{
    driver[0] = '\0';
    HKEY port = nullptr;
    if (RegOpenKeyExA(transport_state.scsi_key, key_name, 0, KEY_READ, &port) != ERROR_SUCCESS)
        return;
    // One byte is kept back so that the terminator always fits.
    DWORD type = 0, length = static_cast<DWORD>(size - 1);
    if (RegQueryValueExA(port, "Driver", nullptr, &type, reinterpret_cast<BYTE*>(driver), &length) != ERROR_SUCCESS ||
        type != REG_SZ)
        length = 0;
    // Terminates at the returned length, clipped to the buffer. A missing key, a failed query or a
    // non-string value gives an empty string.
    driver[length < size ? length : size - 1] = '\0';
    RegCloseKey(port);
}

void query_adapter(port_facts* port)
{
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageAdapterProperty;
    query.QueryType = PropertyStandardQuery;
    STORAGE_ADAPTER_DESCRIPTOR d{};
    DWORD returned = 0;
    // The storage descriptor is tried first, because it alone reports a bus type.
    if (DeviceIoControl(port->handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &d, sizeof d, &returned,
                        nullptr)) {
        log_printf("%s: STORAGE_ADAPTER_DESCRIPTOR: bufsize %d, nreturned %d\n  Version=%d Size=%d\n"
                   "  MaximumTransferLength=%d MaximumPhysicalPages=%d AlignmentMask=0x%x\n"
                   "  AdapterUsesPio=%d AdapterScansDown=%d CommandQueueing=%d AcceleratedTransfer=%d\n"
                   "  BusType=%d:%s BusMajorVersion=%d BusMinorVersion=%d\n",
                   "scsienumerate", static_cast<int>(sizeof d), static_cast<int>(returned), int(d.Version),
                   int(d.Size), int(d.MaximumTransferLength), int(d.MaximumPhysicalPages), unsigned(d.AlignmentMask),
                   d.AdapterUsesPio, d.AdapterScansDown, d.CommandQueueing, d.AcceleratedTransfer, d.BusType,
                   storage_bus_name(d.BusType), d.BusMajorVersion, d.BusMinorVersion);
        // An IDE port driver may call its bus ATAPI as well as ATA.
        port->bus_kind = (d.BusType == 2 || d.BusType == 3) ? BUS_IDE : BUS_SCSI;
        port->alignment_mask = d.AlignmentMask;
        port->max_transfer = static_cast<long>(d.MaximumTransferLength);
        return;
    }
    // The fallback reports no bus type, so bus_kind keeps the guess that walk_port made from the
    // driver name.
    IO_SCSI_CAPABILITIES c{};
    if (DeviceIoControl(port->handle, IOCTL_SCSI_GET_CAPABILITIES, nullptr, 0, &c, sizeof c, &returned, nullptr)) {
        log_printf("%s: IO_SCSI_CAPABILITIES: bufsize %d, nreturned=%d\n  Length=%d MaximumTransferLength=%d "
                   "MaximumPhysicalPages=%d\n  SupportedAsynchronousEvents=%d AlignmentMask=%d\n"
                   "  TaggedQueuing=%d AdapterScansDown=%d AdapterUsesPio=%d\n",
                   "scsienumerate", static_cast<int>(sizeof c), static_cast<int>(returned), int(c.Length),
                   int(c.MaximumTransferLength), int(c.MaximumPhysicalPages), int(c.SupportedAsynchronousEvents),
                   int(c.AlignmentMask), c.TaggedQueuing, c.AdapterScansDown, c.AdapterUsesPio);
        port->alignment_mask = c.AlignmentMask;
        port->max_transfer = static_cast<long>(c.MaximumTransferLength);
    } else {
        // If both queries fail, alignment and maximum transfer keep the values walk_port set.
        err_report(RF_LOG_ONLY | EK_OSERROR, "%s: \"%s\": IOCTL_SCSI_GET_CAPABILITIES error", "scsienumerate",
                   port->name);
    }
}

// The adapter's own id on a bus, from "Initiator Id N" in the device map; -1 unknown.
int initiator_id(int port, int bus)
{
    char name[64];
    std::snprintf(name, sizeof name, "Scsi Port %d\\Scsi Bus %d", port, bus);
    HKEY key = nullptr;
    if (RegOpenKeyExA(transport_state.scsi_key, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return -1;
    int id = -1;
    // The loop ends at the first "Initiator Id" subkey or when enumeration fails. For example,
    // "Initiator Id 7" gives 7.
    for (DWORD index = 0; id < 0; ++index) {
        char sub[128];
        DWORD size = sizeof sub;
        if (RegEnumKeyExA(key, index, sub, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        if (prefix_equal_nocase(sub, "Initiator Id"))
            id = static_cast<int>(trailing_number(sub));
    }
    RegCloseKey(key);
    return id;
}

void hand_adapter_entry(unsigned mode, tapedev* adapter, char* label, std::size_t size)
{
    // For example "HBA:2.0/7.0": port, bus, initiator id, LUN 0.
    std::snprintf(label, size, "HBA:%d.%d/%d.%d", adapter->port, adapter->bus, adapter->target, adapter->lun);
    adapter->label = label;
    scsienum_device(mode | SE_ADAPTER, adapter);
    // A target of -1 marks the adapter as already listed, so the checks in walk_port_bus list it
    // only once per bus.
    adapter->target = -1;
}

// One inquiry entry of the port driver's table; false when it does not fit the buffer.
const SCSI_INQUIRY_DATA* inquiry_entry(const unsigned char* buffer, DWORD returned, ULONG offset)
{
    // An offset of 0 ends the chain. An entry is used only if its fixed part, up to the inquiry
    // bytes, lies inside the returned data.
    if (offset == 0 || offset + offsetof(SCSI_INQUIRY_DATA, InquiryData) > returned)
        return nullptr;
    return reinterpret_cast<const SCSI_INQUIRY_DATA*>(buffer + offset);
}

DWORD entry_length(const SCSI_INQUIRY_DATA* entry, const unsigned char* buffer, DWORD returned)
{
    // The data length is clipped to what the buffer still holds after the entry's inquiry bytes
    // begin.
    DWORD start = static_cast<DWORD>(entry->InquiryData - buffer);
    DWORD room = returned > start ? returned - start : 0;
    return entry->InquiryDataLength < room ? entry->InquiryDataLength : room;
}

void log_inquiry_table(const unsigned char* buffer, DWORD size, DWORD returned, int buses)
{
    log_printf("%s: IOCTL_SCSI_GET_INQUIRY_DATA: bufsize %d, %d bytes\n", "scsienumerate", int(size), int(returned));
    log_printf("  Bus TID LUN Claimed Inquiry Header          String\n");
    log_printf("  --- --- --- ------- ----------------------- ----------------------------\n");
    for (int b = 0; b < buses; ++b) {
        SCSI_BUS_DATA bus;
        // The table starts with a 4-byte header, followed by one 8-byte bus record per bus; each
        // record holds the offset of that bus's first entry.
        std::memcpy(&bus, buffer + 4 + 8 * b, sizeof bus);
        int guard = 0;
        // At most 256 entries are followed per bus.
        for (auto* e = inquiry_entry(buffer, returned, bus.InquiryDataOffset); e && guard < 256;
             e = inquiry_entry(buffer, returned, e->NextInquiryDataOffset), ++guard) {
            // Up to 36 bytes are logged, zero-filled when the entry is shorter.
            unsigned char inq[36] = {};
            std::memcpy(inq, e->InquiryData, entry_length(e, buffer, returned) < 36 ? entry_length(e, buffer, returned) : 36);
            char hex[40], text[29];
            hex_dump_line(0, inq, 8, hex, sizeof hex);
            std::memcpy(text, inq + 8, 28);
            text[28] = '\0';
            log_printf("  %3d %3d %3d   %-3s   %s %-28.28s %s\n", e->PathId, e->TargetId, e->Lun,
                       e->DeviceClaimed ? "Yes" : "No", hex, text, type_name(inq));
        }
    }
}

void walk_port_bus(unsigned mode, port_facts* port, const unsigned char* buffer, DWORD returned, int bus_index)
{
    SCSI_BUS_DATA bus;
    std::memcpy(&bus, buffer + 4 + 8 * bus_index, sizeof bus);
    if (mode & SE_SCAN)
        out_msg(MSG_SCAN_PORT_BUS, port->number, bus_index, port->driver);
    // An adapter entry is built from the port's facts and driver name, at the initiator id read
    // from the registry.
    tapedev adapter;
    tapedev_init(&adapter);
    adapter.flags = TD_PASSTHROUGH;
    adapter.bus_kind = port->bus_kind;
    adapter.port = port->number;
    adapter.bus = bus_index;
    adapter.lun = 0;
    adapter.path = port->name;
    adapter.label = port->name;
    adapter_identity(&adapter, port->driver);
    adapter.target = initiator_id(port->number, bus_index);
    char adapter_label[64];
    int guard = 0;
    for (auto* e = inquiry_entry(buffer, returned, bus.InquiryDataOffset); e && guard < 256;
         e = inquiry_entry(buffer, returned, e->NextInquiryDataOffset), ++guard) {
        // With the LUN-0-only option, other LUNs are skipped before anything is built for them.
        if (tool_options.lun0_only && e->Lun != 0)
            continue;
        tapedev dev;
        tapedev_init(&dev);
        dev.flags = TD_PASSTHROUGH | (e->DeviceClaimed ? TD_CLAIMED : 0);
        DWORD length = entry_length(e, buffer, returned);
        if (length > sizeof dev.inquiry)
            length = sizeof dev.inquiry;
        std::memcpy(dev.inquiry, e->InquiryData, length);
        dev.inquiry_length = static_cast<int>(length);
        // If the additional-length byte claims less than was copied, it is raised to match. For
        // example, with 56 bytes copied and byte 4 = 31, byte 4 becomes 51.
        if (length > 4 && dev.inquiry[4] + 5 < static_cast<int>(length))
            dev.inquiry[4] = static_cast<unsigned char>(length - 5);
        char label[64];
        std::snprintf(label, sizeof label, "%s:%d.%d/%d.%d", type_name(dev.inquiry), port->number, e->PathId,
                      e->TargetId, e->Lun);
        dev.label = label;
        dev.path = port->name;
        dev.handle = port->handle;
        dev.bus_kind = port->bus_kind;
        dev.port = port->number;
        dev.bus = e->PathId;
        dev.target = e->TargetId;
        dev.lun = e->Lun;
        dev.alignment_mask = port->alignment_mask;
        dev.max_transfer = port->max_transfer;
        // The adapter is placed before the first unit at or above its own target, which keeps the
        // list in target order; once handed on, its target is -1 and this test fails.
        if (adapter.target >= 0 && dev.target >= adapter.target)
            hand_adapter_entry(mode, &adapter, adapter_label, sizeof adapter_label);
        scsienum_portdevice(mode, &dev);
    }
    // If no unit reached the initiator id, the adapter goes last. With an unknown id (-1) no
    // adapter entry is listed at all.
    if (adapter.target >= 0)
        hand_adapter_entry(mode, &adapter, adapter_label, sizeof adapter_label);
}

// The port driver's inquiry table, in a buffer that grows until the table fits:
// 2048 bytes hold 42 units. The buffer (to be freed) and its size, or null
// with the last error set.
unsigned char* read_inquiry_table(HANDLE port, DWORD* size, DWORD* returned)
{
    for (DWORD room = INQUIRY_TABLE_FIRST_SIZE;; room *= 2) {
        auto* buffer = static_cast<unsigned char*>(checked_alloc(room, "scsienumerate"));
        if (DeviceIoControl(port, IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0, buffer, room, returned, nullptr)) {
            *size = room;
            return buffer;
        }
        // The error is kept across free so that the caller's report sees it.
        const DWORD error = GetLastError();
        std::free(buffer);
        SetLastError(error);
        // Any error other than "buffer too small", or reaching the largest size, ends the
        // attempts.
        if ((error != ERROR_INSUFFICIENT_BUFFER && error != ERROR_MORE_DATA) || room >= INQUIRY_TABLE_LARGEST_SIZE)
            return nullptr;
    }
}

void walk_port(unsigned mode, const char* key_name)
{
    port_facts port{};
    // For example, "Scsi Port 2" gives port 2.
    port.number = static_cast<int>(trailing_number(key_name));
    read_driver(key_name, port.driver, sizeof port.driver);
    // A first guess from the driver name; query_adapter replaces it when the storage descriptor
    // answers.
    port.bus_kind = prefix_equal_nocase(port.driver, "atapi") ? BUS_IDE : BUS_SCSI;
    port.max_transfer = TD_NO_MAX_TRANSFER;
    std::snprintf(port.name, sizeof port.name, "\\\\.\\Scsi%d:", port.number);
    port.handle = CreateFileA(port.name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (port.handle == INVALID_HANDLE_VALUE) {
        err_report(RF_LOG_ONLY | EK_OSERROR, "%s: \"%s\": CreateFile error", "scsienumerate", port.name);
        return;
    }
    query_adapter(&port);
    // bus_filter holds bit masks for the bus kinds. A port outside it is closed and skipped.
    if (!(static_cast<unsigned>(port.bus_kind) & bus_filter)) {
        log_printf("%s: \"%s\": %s: Wrong bus: Controller skipped\n", "scsienumerate", port.name,
                   bus_filter_name(static_cast<unsigned>(port.bus_kind)));
        CloseHandle(port.handle);
        return;
    }
    // A zero or negative limit from the driver means no known maximum.
    if (port.max_transfer < 1)
        port.max_transfer = TD_NO_MAX_TRANSFER;
    DWORD size = 0;
    DWORD returned = 0;
    unsigned char* buffer = read_inquiry_table(port.handle, &size, &returned);
    if (buffer == nullptr) {
        err_report(RF_LOG_ONLY | EK_OSERROR, "%s: \"%s\": IOCTL_SCSI_GET_INQUIRY_DATA error", "scsienumerate",
                   port.name);
        CloseHandle(port.handle);
        return;
    }
    // Returned is clipped to the buffer before any offset is trusted.
    if (returned > size)
        returned = size;
    // Byte 0 gives the number of buses. If the records would overrun, the count is cut: for
    // example, 20 bytes returned with a claimed 3 buses need 28, so (20 - 4) / 8 = 2 buses are
    // walked.
    int buses = returned >= 4 ? buffer[0] : 0;
    if (4 + 8 * buses > static_cast<int>(returned))
        buses = returned >= 4 ? static_cast<int>((returned - 4) / 8) : 0;
    log_inquiry_table(buffer, size, returned, buses);
    for (int b = 0; b < buses; ++b)
        walk_port_bus(mode, &port, buffer, returned, b);
    std::free(buffer);
    CloseHandle(port.handle);
}

void passthrough_walk(unsigned mode)
{
    if (mode & SE_SCAN)
        out_msg(MSG_SCAN_SCSI_PORTS);
    // Without the registry's device map key there is nothing to walk.
    if (transport_state.scsi_key == nullptr)
        return;
    // Walks the subkeys until enumeration fails; only those beginning "Scsi Port" are ports.
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD size = sizeof name;
        if (RegEnumKeyExA(transport_state.scsi_key, index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        if (prefix_equal_nocase(name, "Scsi Port"))
            walk_port(mode, name);
    }
}

void aspi_walk(unsigned mode)
{
    if (mode & SE_SCAN)
        out_msg(MSG_SCAN_ASPI_ADAPTERS);
    for (int adapter = 0; adapter < transport_state.adapter_count; ++adapter) {
        hainfo ha;
        // An adapter that fails its inquiry is skipped.
        if (aspi_ha_inquiry(adapter, &ha) != 0)
            continue;
        if (!(static_cast<unsigned>(ha.bus_kind) & bus_filter)) {
            log_printf("%s: ha %d: %s: Wrong bus: Host adapter skipped\n", "scsienumerate", adapter,
                       bus_filter_name(static_cast<unsigned>(ha.bus_kind)));
            continue;
        }
        // With the LUN-0-only option, each target is probed at LUN 0 alone.
        int luns = tool_options.lun0_only ? 1 : ha.luns;
        if (mode & SE_SCAN)
            out_msg(MSG_SCAN_ADAPTER, adapter, ha.identifier, ha.manager);
        for (int target = 0; target < ha.targets; ++target) {
            for (int lun = 0; lun < luns; ++lun) {
                tapedev dev;
                tapedev_init(&dev);
                dev.flags = TD_ASPI | ((ha.flags & HA_ATAPI) ? TD_ATAPI : 0) | ((ha.flags & HA_RESIDUAL) ? TD_RESIDUAL : 0);
                dev.port = adapter;
                dev.target = target;
                dev.lun = lun;
                dev.bus_kind = ha.bus_kind;
                dev.alignment_mask = ha.alignment_mask;
                // A zero maximum leaves the value that tapedev_init set.
                if (ha.max_transfer)
                    dev.max_transfer = static_cast<long>(ha.max_transfer);
                // The adapter's own id gives one adapter entry, and no LUNs are probed there.
                if (target == ha.scsi_id) {
                    dev.label = ha.manager;
                    dev.path = ha.manager;
                    adapter_identity(&dev, ha.identifier);
                    scsienum_device(mode | SE_ADAPTER, &dev);
                    break;
                }
                char label[64];
                // The label buffer belongs to this iteration; counted_label fills it once the unit
                // answers.
                dev.label = dev.path = label;
                label[0] = '\0';
                int n = tp_inquiry(&dev, 0, dev.inquiry, INQ_STD_LENGTH);
                // A short inquiry answer or type 31 ends the LUN scan of this target.
                if (n < static_cast<int>(INQ_STD_LENGTH) || (dev.inquiry[0] & 0x1F) == 31)
                    break;
                dev.inquiry_length = n;
                counted_label(&dev, label, sizeof label);
                scsienum_device(mode, &dev);
            }
        }
    }
}

void simulation_walk(unsigned mode)
{
    // The current profile section is saved here and put back after the loop, which switches to
    // each device section in turn.
    const char* saved = prof_section(nullptr);
    prof_section(saved);
    int sequence = 0;
    for (devsection* section = devsection_list; section; section = section->next) {
        prof_section(section->name);
        tapedev dev;
        tapedev_init(&dev);
        std::size_t length = 0;
        // A bad InquiryStd is reported with EXIT_ERROR.
        if (inquiry_std_build(section->inquiry_std, dev.inquiry, sizeof dev.inquiry, &length) < 0)
            err_report(RF_PROFILE | EK_PROGRAM | EXIT_ERROR, "InquiryStd = \"%s\"", section->inquiry_std);
        dev.inquiry_length = static_cast<int>(length);
        char label[64];
        counted_label(&dev, label, sizeof label);
        // Targets are numbered by section order, starting at 0.
        dev.target = sequence++;
        dev.bus_kind = static_cast<int>(bus_filter);
        // The serial is the section name, bounded to 25 bytes, so a serial pattern can match on
        // section names.
        copy_bounded(dev.serial, section->name, 25);
        dev.section = section;
        scsienum_device(mode | SE_SIMULATE, &dev);
    }
    prof_section(saved);
}

// Applies -t and -s, counts, and with SE_CHANGERS_LAST moves changers behind the rest.
int finish_list(unsigned mode)
{
    tapedev* kept = nullptr;
    tapedev** kept_tail = &kept;
    tapedev* changers = nullptr;
    tapedev** changers_tail = &changers;
    // The counts are rebuilt from the devices that are kept.
    enum_state.count = 0;
    enum_state.changers = 0;
    tapedev* dev = enum_state.list;
    while (dev) {
        tapedev* next = dev->next;
        dev->next = nullptr;
        // A device is dropped when a device number was given and differs, or when a serial pattern
        // was given and does not match (pmatch <= 0).
        bool drop = (tool_options.device_number >= 0 && tool_options.device_number != dev->number) ||
                    (tool_options.serial_pattern && pmatch(tool_options.serial_pattern, dev->serial) <= 0);
        if (drop) {
            tapedev_free(dev);
        } else {
            ++enum_state.count;
            bool changer = (dev->inquiry[0] & 0x1F) == INQ_TYPE_CHANGER;
            if (changer)
                ++enum_state.changers;
            // Changers gather on their own chain, which is appended at the end. Order within each
            // group is kept, so Tape0, Changer0, Tape1 becomes Tape0, Tape1, Changer0.
            if (changer && (mode & SE_CHANGERS_LAST)) {
                *changers_tail = dev;
                changers_tail = &dev->next;
            } else {
                *kept_tail = dev;
                kept_tail = &dev->next;
            }
        }
        dev = next;
    }
    *kept_tail = changers;
    // The list, with the changers appended by the line above.
    enum_state.list = kept;
    return enum_state.count;
}

}  // namespace

tapedev* scsienum_portdevice(unsigned mode, tapedev* dev)
{
    dev->inaccessible = 0;
    dev->saved_kind = 0;
    // An unclaimed unit is reached through the port handle it already has.
    if (!(dev->flags & TD_CLAIMED))
        return scsienum_device(mode, dev);
    // A claimed unit is opened by its own device name. The work is done on a copy, so the caller's
    // dev keeps the port handle and address.
    tapedev copy = *dev;
    char key_name[128], name[64], path[80];
    std::snprintf(key_name, sizeof key_name, "Scsi Port %d\\Scsi Bus %d\\Target Id %d\\Logical Unit Id %d", dev->port,
                  dev->bus, dev->target, dev->lun);
    name[0] = '\0';
    HKEY unit = nullptr;
    DWORD type = 0, size = sizeof name - 1;
    bool named = false;
    if (RegOpenKeyExA(transport_state.scsi_key, key_name, 0, KEY_READ, &unit) == ERROR_SUCCESS) {
        named = RegQueryValueExA(unit, "DeviceName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
                    ERROR_SUCCESS &&
                type == REG_SZ;
        RegCloseKey(unit);
    }
    copy.handle = INVALID_HANDLE_VALUE;
    if (!named) {
        // Without a DeviceName the unit is still listed, marked inaccessible under a fixed label.
        copy.label = copy.path = const_cast<char*>("DeviceNameUnknown");
        tapedev_save_inaccessible(&copy, INACC_NAME_UNKNOWN);
        return scsienum_device(mode, &copy);
    }
    // Terminates at the returned size, since the stored value may lack a terminator.
    name[size < sizeof name ? size : sizeof name - 1] = '\0';
    char label[61];
    // The label is limited to 60 characters, so "\\.\" plus the label fits in path's 80 bytes.
    copy_bounded(label, name, sizeof label);
    std::snprintf(path, sizeof path, "\\\\.\\%s", label);
    copy.label = label;
    copy.path = path;
    // Opened with no sharing, unlike the port handle.
    copy.handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (copy.handle == INVALID_HANDLE_VALUE) {
        // The error code is kept across the report, so the inaccessible record sees the open
        // failure.
        DWORD error = GetLastError();
        err_report(RF_LOG_ONLY | EK_OSERROR, "%s: \"%s\": CreateFile error", "scsienum_portdevice", path);
        SetLastError(error);
        tapedev_save_inaccessible(&copy, INACC_OPEN_FAILED);
    } else {
        IO_SCSI_CAPABILITIES caps{};
        DWORD returned = 0;
        if (!DeviceIoControl(copy.handle, IOCTL_SCSI_GET_CAPABILITIES, nullptr, 0, &caps, sizeof caps, &returned,
                             nullptr))
            err_report(RF_LOG_ONLY | EK_OSERROR, "%s: \"%s\": IOCTL_SCSI_GET_CAPABILITIES error",
                       "scsienum_portdevice", path);
        SCSI_ADDRESS address{};
        returned = 0;
        if (!DeviceIoControl(copy.handle, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &address, sizeof address, &returned,
                             nullptr)) {
            err_report(RF_LOG_ONLY | EK_OSERROR, "%s: \"%s\": IOCTL_SCSI_GET_ADDRESS error", "scsienum_portdevice",
                       path);
        } else if (returned >= sizeof address) {
            // A unit without a SCSI address (USB-attached) answers with nothing:
            // the port's address stays.
            copy.port = address.PortNumber;
            copy.bus = address.PathId;
            copy.target = address.TargetId;
            copy.lun = address.Lun;
        }
    }
    tapedev* listed = scsienum_device(mode, &copy);
    // The unit's own handle is closed once the device has been handed on.
    if (copy.handle != INVALID_HANDLE_VALUE) {
        CloseHandle(copy.handle);
        copy.handle = INVALID_HANDLE_VALUE;
    }
    return listed;
}

int scsienumerate(unsigned mode)
{
    // Only the low two bits of the mask count, and no bits means both buses. For example, a mask
    // of 4 gives 0 and then 3.
    bus_filter = tool_options.bus_mask & 3;
    if (bus_filter == 0)
        bus_filter = 3;
    // Simulation builds the list from the profile alone and never hooks a transport.
    if (simulate || (mode & SE_SIMULATE)) {
        simulation_walk(mode);
        return finish_list(mode);
    }
    // If the transport cannot be set up, nothing is walked and the old list is left as it was.
    if (scsihook() != 0)
        return -1;
    if (mode & (SE_CHANGERS_LAST | SE_LIST))
        out_msg(MSG_SEARCHING_DEVICES, bus_filter_name(bus_filter));
    if (mode & SE_SCAN)
        out_msg(MSG_SCAN_ADAPTER_COUNT, transport_state.adapter_count);
    // ASPI adapters are probed target by target; otherwise the port drivers' inquiry tables are
    // read.
    if (transport_state.kind == TRANSPORT_ASPI)
        aspi_walk(mode);
    else
        passthrough_walk(mode);
    return finish_list(mode);
}
