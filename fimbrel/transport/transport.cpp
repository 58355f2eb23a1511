/*
 * Sends SCSI commands to devices, either through the ASPI manager library or through the NT
 * pass-through control on each device's handle. do_cdb is the single entry point. It works out the
 * data direction and the CDB length, logs the CDB, traces outgoing data, then sends the command by
 * the path given by the device's TD_ASPI flag. Both paths finish in finish_status. scsihook must
 * run first: it loads the manager or counts the SCSI ports in the registry, and its results live
 * in transport_state. On the ASPI path, aspiio waits on a completion event and, after a timeout,
 * leaves the shared request block to the manager. transport_reset frees what was loaded and
 * installs the stubs again.
 */
#include "report/messages.h"
#include "transport/transport.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/state_reset.h"
#include "base/tool_state.h"
#include "console/textutil.h"
#include "platform/scsi_port.h"
#include "report/decode.h"
#include "report/msg.h"
#include "report/report.h"
#include "report/scsi_outcome.h"
#include "transport/command_trace.h"
#include "transport/tapedev.h"

transport_state_record transport_state;
// Both bus bits are set by default. bus_filter_name names only a mask with a single bit.
unsigned bus_filter = 3;

namespace {

const char* const aspi_library = "WNASPI32.DLL";
const char* const device_map_key = "HARDWARE\\DEVICEMAP\\Scsi";

// Blocks that the manager still owns after a time-out: never reused, never
// freed, so a late completion writes into memory nobody else uses. The list
// itself is never destroyed either: the manager may outlive static clean-up.
std::vector<SRB_ExecSCSICmd*>* const abandoned_blocks = new std::vector<SRB_ExecSCSICmd*>;

// Installed by transport_reset and scsihook until the manager is loaded. The send stub marks every
// request SS_FAILED_INIT.
DWORD stub_support_info() { return 0xE400; }

DWORD stub_send_command(void* srb)
{
    static_cast<SRB_Header*>(srb)->SRB_Status = SS_FAILED_INIT;
    return 0xE400;
}

// Before the manager is loaded every request fails as an uninitialised manager would.
DWORD manager_send(void* request)
{
    return transport_state.send_command ? transport_state.send_command(request) : stub_send_command(request);
}

bool opcode_in(unsigned opcode, const unsigned char* list, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (list[i] == opcode)
            return true;
    return false;
}

// After a GOOD status for one of these opcodes, aspi_cdb sends an ATAPI device a TEST UNIT READY.
const unsigned char atapi_confirmed[] = {0x01, 0x10, 0x11, 0x13, 0x18, 0x19,
                                         0x1B, 0x1D, 0x2B, 0x39, 0x3A, 0x41};

int passthrough_cdb(tapedev* dev, unsigned direction, const unsigned char* cdb, std::size_t cdb_len,
                    void* data, long length, unsigned timeout_seconds)
{
    // The sense area follows the header, wherever the build puts its end.
    struct request_block {
        SCSI_PASS_THROUGH_DIRECT sptd;
        UCHAR sense[24];
    } request{};
    request.sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    request.sptd.PathId = static_cast<UCHAR>(dev->bus);
    request.sptd.TargetId = static_cast<UCHAR>(dev->target);
    request.sptd.Lun = static_cast<UCHAR>(dev->lun);
    request.sptd.CdbLength = static_cast<UCHAR>(cdb_len);
    request.sptd.SenseInfoLength = SENSE_BYTES;
    request.sptd.DataIn = direction == CDB_DATA_IN    ? SCSI_IOCTL_DATA_IN
                          : direction == CDB_DATA_OUT ? SCSI_IOCTL_DATA_OUT
                                                      : SCSI_IOCTL_DATA_UNSPECIFIED;
    // Without a direction, no buffer and no length are passed.
    request.sptd.DataTransferLength = direction ? static_cast<ULONG>(length) : 0;
    request.sptd.TimeOutValue = timeout_seconds;
    request.sptd.DataBuffer = direction ? data : nullptr;
    request.sptd.SenseInfoOffset = offsetof(request_block, sense);
    std::memcpy(request.sptd.Cdb, cdb, cdb_len);
    DWORD returned = 0;
    // The same block is input and output, so ScsiStatus and the sense can be read from request
    // after the call.
    if (!DeviceIoControl(dev->handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request,
                         &request, sizeof request, &returned, nullptr)) {
        // The error code is captured before os_error_text and the log can change it, and is set
        // again for the caller.
        DWORD code = GetLastError();
        last_error.kind = EK_OSERROR;
        char text[256];
        os_error_text(code, text, sizeof text);
        log_printf("OSERROR: %u # %s\n", static_cast<unsigned>(code), text);
        SetLastError(code);
        return -1;
    }
    // Data is passed for tracing only on data-in commands.
    return finish_status(request.sptd.ScsiStatus, request.sense, cdb,
                         static_cast<const unsigned char*>(direction == CDB_DATA_IN ? data : nullptr),
                         length);
}

// One request block is allocated on first use and reused. After aspiio abandons it, the next call
// allocates a fresh one.
SRB_ExecSCSICmd* request_block()
{
    if (transport_state.request == nullptr)
        transport_state.request =
            static_cast<SRB_ExecSCSICmd*>(checked_alloc(sizeof(SRB_ExecSCSICmd), "do_cdb"));
    return transport_state.request;
}

// One ASPI command through the manager, up to the target status.
int aspi_exec(tapedev* dev, unsigned direction, const unsigned char* cdb, std::size_t cdb_len,
              void* data, long length, unsigned timeout_seconds, unsigned* target_status,
              const unsigned char** sense)
{
    SRB_ExecSCSICmd* srb = request_block();
    // The block is cleared for every command, so no field from the previous command carries over.
    std::memset(srb, 0, sizeof *srb);
    srb->SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb->SRB_HaId = static_cast<BYTE>(dev->port);
    srb->SRB_Target = static_cast<BYTE>(dev->target);
    srb->SRB_Lun = static_cast<BYTE>(dev->lun);
    srb->SRB_BufLen = direction ? static_cast<DWORD>(length) : 0;
    srb->SRB_BufPointer = direction ? static_cast<BYTE*>(data) : nullptr;
    srb->SRB_SenseLen = SENSE_BYTES;
    srb->SRB_CDBLen = static_cast<BYTE>(cdb_len);
    std::memcpy(srb->CDBByte, cdb, cdb_len);
    srb->SRB_Flags = direction == CDB_DATA_IN ? SRB_DIR_IN : direction == CDB_DATA_OUT ? SRB_DIR_OUT : SRB_DIR_NONE;
    if (aspiio(srb, timeout_seconds) != 0) {
        if (last_error.kind == EK_PROGRAM) {
            char text[DETAIL_SIZE];
            log_printf("MYERROR: %d # %s\n", last_error.program_error, err_detail(EK_PROGRAM, text, sizeof text));
        } else if (last_error.kind == EK_DRIVER) {
            log_printf("ASPISTAT: %04x # %s\n", last_error.srb_status, srb_status_name(last_error.srb_status));
        } else {
            log_printf("ERROR: non-codified aspio() error\n");
        }
        return -1;
    }
    unsigned ha_status = srb->SRB_HaStat;
    // A request still pending after aspiio succeeded is treated as a selection timeout. Apart from
    // that, only SS_COMP and SS_ERR go on. Every other status is a driver error.
    if (srb->SRB_Status == SS_PENDING) {
        ha_status = HASTAT_SEL_TO;
    } else if (srb->SRB_Status != SS_COMP && srb->SRB_Status != SS_ERR) {
        last_error.kind = EK_DRIVER;
        last_error.srb_status = srb->SRB_Status;
        log_printf("ASPISTAT: %02x # %s\n", srb->SRB_Status, srb_status_name(srb->SRB_Status));
        return -1;
    }
    // HASTAT_DO_DU is accepted only on data-in commands. Any other host status other than OK fails
    // the command.
    if (ha_status != HASTAT_OK && !(ha_status == HASTAT_DO_DU && direction == CDB_DATA_IN)) {
        last_error.kind = EK_HOST;
        last_error.ha_status = ha_status;
        log_printf("HASTAT: %02x # %s\n", ha_status, hastat_name(ha_status));
        return -1;
    }
    *target_status = srb->SRB_TargStat;
    // An ATAPI CHECK CONDITION whose sense area was never filled counts as GOOD.
    if ((dev->flags & TD_ATAPI) && *target_status == SCSI_CHECK_CONDITION && scsi_sense_unfilled(srb->SenseArea))
        *target_status = SCSI_GOOD;
    *sense = srb->SenseArea;
    return 0;
}

int aspi_cdb(tapedev* dev, unsigned direction, const unsigned char* cdb, std::size_t cdb_len,
             void* data, long length, unsigned timeout_seconds)
{
    unsigned status = 0;
    const unsigned char* sense = nullptr;
    // The status and sense come from the manager's block, which stays valid until the next command
    // is sent.
    if (aspi_exec(dev, direction, cdb, cdb_len, data, length, timeout_seconds, &status, &sense) != 0)
        return -1;
    // ATAPI drives may accept a medium command and fail it later: the
    // following TEST UNIT READY tells.
    if ((dev->flags & TD_ATAPI) && status == SCSI_GOOD &&
        opcode_in(cdb[0], atapi_confirmed, sizeof atapi_confirmed)) {
        // An all-zero 6-byte CDB, the same one tp_test_unit_ready sends. Its status and sense
        // replace the first command's. finish_status still gets the first command's CDB and data,
        // so the data trace stays correct.
        static const unsigned char tur[6] = {};
        if (aspi_exec(dev, 0, tur, sizeof tur, nullptr, 0, timeout_seconds, &status, &sense) != 0)
            return -1;
    }
    return finish_status(status, sense, cdb,
                         static_cast<const unsigned char*>(direction == CDB_DATA_IN ? data : nullptr),
                         length);
}

// Also called before each new registry walk, so scsi_key is never leaked when replaced.
void close_registry()
{
    if (transport_state.scsi_key != nullptr) {
        RegCloseKey(transport_state.scsi_key);
        transport_state.scsi_key = nullptr;
    }
}

// Counts the device-map subkeys whose name starts with "Scsi Port". scsi_key stays open for
// scsienum_update_registry. If the device map cannot be opened, the count is 0, and scsihook then
// reports that there are no adapters.
int hook_passthrough()
{
    close_registry();
    transport_state.adapter_count = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, device_map_key, 0, KEY_READ, &transport_state.scsi_key) !=
        ERROR_SUCCESS) {
        transport_state.scsi_key = nullptr;
        return 0;
    }
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD size = sizeof name;
        if (RegEnumKeyExA(transport_state.scsi_key, index, name, &size, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS)
            break;
        if (!prefix_equal_nocase(name, "Scsi Port"))
            continue;
        ++transport_state.adapter_count;
        HKEY port = nullptr;
        if (RegOpenKeyExA(transport_state.scsi_key, name, 0, KEY_READ, &port) == ERROR_SUCCESS) {
            char driver[64];
            DWORD type = 0, driver_size = sizeof driver;
            RegQueryValueExA(port, "Driver", nullptr, &type, reinterpret_cast<BYTE*>(driver), &driver_size);
            RegCloseKey(port);
        }
    }
    return transport_state.adapter_count;
}

// A library entry as the type it has. The way goes through the generic
// function type, as Windows' own FARPROC carries a return type of its own.
template <typename F>
F entry_as(FARPROC p)
{
    // The cast goes through a generic function pointer, so the conversion to F is a conversion
    // between function pointer types.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

template <typename F>
void resolve(F* slot, const char* name)
{
    // A missing entry leaves the slot as it was.
    if (FARPROC p = GetProcAddress(transport_state.aspi_module, name))
        *slot = entry_as<F>(p);
}

int hook_aspi_failed()
{
    err_msg(MSG_ASPI_UNUSABLE);
    return -1;
}

int hook_aspi()
{
    // The event auto-resets and is created once. It outlives later calls until transport_reset
    // closes it.
    if (transport_state.completion_event == nullptr) {
        transport_state.completion_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (transport_state.completion_event == nullptr) {
            err_report(RF_LOG_ONLY | EK_OSERROR, "%s: CreateEvent", "scsihook");
            return hook_aspi_failed();
        }
    }
    // The library is loaded only once. The first two entries are required, and each failure is
    // reported the same way. The last three are optional.
    if (transport_state.aspi_module == nullptr) {
        transport_state.aspi_module = LoadLibraryA(aspi_library);
        if (transport_state.aspi_module == nullptr) {
            err_report(RF_LOG_ONLY | EK_OSERROR, "%s: LoadLibrary(%s)", "scsihook", aspi_library);
            return hook_aspi_failed();
        }
        FARPROC support = GetProcAddress(transport_state.aspi_module, "GetASPI32SupportInfo");
        if (support == nullptr) {
            err_report(RF_LOG_ONLY | EK_OSERROR, "%s: GetProcAddress(%s)", "scsihook", "GetASPI32SupportInfo");
            return hook_aspi_failed();
        }
        transport_state.get_support_info = entry_as<GetASPI32SupportInfoFn>(support);
        FARPROC send = GetProcAddress(transport_state.aspi_module, "SendASPI32Command");
        if (send == nullptr) {
            err_report(RF_LOG_ONLY | EK_OSERROR, "%s: GetProcAddress(%s)", "scsihook", "SendASPI32Command");
            return hook_aspi_failed();
        }
        transport_state.send_command = entry_as<SendASPI32CommandFn>(send);
        resolve(&transport_state.get_buffer, "GetASPI32Buffer");
        resolve(&transport_state.free_buffer, "FreeASPI32Buffer");
        resolve(&transport_state.translate_address, "TranslateASPI32Address");
    }
    // Support info is asked on every hook: the status is in bits 8–15 and the adapter count in the
    // low byte. SS_NO_ADAPTERS passes here with a count of 0, and scsihook then reports that no
    // adapters were found.
    DWORD info = transport_state.get_support_info();
    unsigned status = (info >> 8) & 0xFF;
    if (status != SS_COMP && status != SS_NO_ADAPTERS) {
        last_error.kind = EK_DRIVER;
        last_error.srb_status = status;
        err_report(RF_LOG_ONLY | EK_DRIVER, "%s: GetASPISupportInfo()", "scsihook");
        return hook_aspi_failed();
    }
    transport_state.adapter_count = static_cast<int>(info & 0xFF);
    return transport_state.adapter_count;
}

// out must hold n + 1 bytes. Only trailing spaces are removed.
void trim_copy(char* out, const BYTE* text, std::size_t n)
{
    std::memcpy(out, text, n);
    out[n] = '\0';
    while (n > 0 && out[n - 1] == ' ')
        out[--n] = '\0';
}

}  // namespace

const char* bus_filter_name(unsigned mask)
{
    switch (mask & 3) {
    case 1:
        return "SCSI/FC ";
    case 2:
        return "ATAPI/IDE ";
    default:
        return "";
    }
}

// The group code, in the top three bits of the opcode, gives the length. For example, 0x12 is
// group 0 and has 6 bytes, 0x3B is group 1 and has 10, and 0xB8 is group 5 and has 12.
std::size_t cdb_length(unsigned opcode)
{
    static const std::size_t by_group[8] = {6, 10, 10, 6, 16, 12, 6, 10};
    return by_group[(opcode >> 5) & 7];
}

// Frees the library, the event and the current request block, then installs the stubs again and
// sets the transport kind from nt_platform. The blocks in abandoned_blocks are left alone.
void transport_reset()
{
    close_registry();
    if (transport_state.aspi_module != nullptr)
        FreeLibrary(transport_state.aspi_module);
    if (transport_state.completion_event != nullptr)
        CloseHandle(transport_state.completion_event);
    std::free(transport_state.request);
    transport_state = transport_state_record{};
    transport_state.kind = nt_platform ? TRANSPORT_PASSTHROUGH : TRANSPORT_ASPI;
    transport_state.get_support_info = stub_support_info;
    transport_state.send_command = stub_send_command;
    bus_filter = 3;
}

// The stubs and the kind are set here too, in case transport_reset has not run. A count of 0 is
// reported with the bus filter's name and fails like an error.
int scsihook()
{
    if (transport_state.get_support_info == nullptr) {
        transport_state.get_support_info = stub_support_info;
        transport_state.send_command = stub_send_command;
    }
    if (transport_state.kind == 0)
        transport_state.kind = nt_platform ? TRANSPORT_PASSTHROUGH : TRANSPORT_ASPI;
    int count = transport_state.kind == TRANSPORT_ASPI ? hook_aspi() : hook_passthrough();
    if (count < 0)
        return -1;
    if (count == 0) {
        err_msg(MSG_NO_HOST_ADAPTERS, bus_filter_name(bus_filter));
        return -1;
    }
    return 0;
}

// Fills hainfo from an HA inquiry. HA_Unique holds the alignment mask in bytes 0–1
// (little-endian), the residual bit in bit 1 of byte 2, the target count in byte 3 (0 means 8) and
// the maximum transfer in bytes 4–7 (little-endian). For example, bytes 4–7 = 00 00 01 00 give
// 65536.
int aspi_ha_inquiry(int adapter, hainfo* info)
{
    std::memset(info, 0, sizeof *info);
    SRB_HAInquiry srb{};
    srb.SRB_Cmd = SC_HA_INQUIRY;
    srb.SRB_HaId = static_cast<BYTE>(adapter);
    // Sent without an event and checked as soon as the call returns.
    manager_send(&srb);
    if (srb.SRB_Status != SS_COMP)
        return -1;
    const BYTE* unique = srb.HA_Unique;
    if (tool_options.debug_trace) {
        char hex[80];
        log_printf("HostAdapterInquiry: Status=0x%02x Id=%d Count=%d SCSI_ID=%d\n", srb.SRB_Status,
                   srb.SRB_HaId, srb.HA_Count, srb.HA_SCSI_ID);
        log_printf("  HA_Manager=[%.16s] HA_Identifier=[%.16s]\n",
                   reinterpret_cast<const char*>(srb.HA_ManagerId),
                   reinterpret_cast<const char*>(srb.HA_Identifier));
        log_printf("  HA_Unique= %s\n", hex_dump_line(0, unique, 16, hex, sizeof hex));
    }
    trim_copy(info->manager, srb.HA_ManagerId, 16);
    trim_copy(info->identifier, srb.HA_Identifier, 16);
    info->adapter = adapter;
    info->scsi_id = srb.HA_SCSI_ID;
    if (unique[2] & 2)
        info->flags |= HA_RESIDUAL;
    info->alignment_mask = static_cast<unsigned short>(unique[0] | (unique[1] << 8));
    info->max_transfer = unique[4] | (unique[5] << 8) | (unique[6] << 16) | (static_cast<unsigned long>(unique[7]) << 24);
    info->targets = unique[3] ? unique[3] : 8;
    if (tool_options.debug_trace)
        log_printf("  HA_Unique: alignmask=0x%04x dmaresidual=%d ntargs=%d maxxferlen=%ld\n",
                   info->alignment_mask, (info->flags & HA_RESIDUAL) ? 1 : 0, info->targets,
                   static_cast<long>(info->max_transfer));
    // These two identifiers mark an ATAPI adapter with one LUN per target (bus kind 2). Any other
    // adapter gets bus kind 1 and 8 LUNs.
    if (prefix_equal_nocase(info->identifier, "ESDI_506") || prefix_equal_nocase(info->identifier, "TPPIOSTB")) {
        info->flags |= HA_ATAPI;
        info->bus_kind = 2;
        info->luns = 1;
    } else {
        info->bus_kind = 1;
        info->luns = 8;
    }
    return 0;
}

int aspiio(SRB_ExecSCSICmd* request, unsigned timeout_seconds)
{
    // The event is reset before the send, so a signal left from an earlier command cannot end this
    // wait early.
    request->SRB_Status = SS_PENDING;
    request->SRB_Flags |= SRB_EVENT_NOTIFY;
    request->SRB_PostProc = transport_state.completion_event;
    ResetEvent(transport_state.completion_event);
    if (tool_options.debug_trace) {
        log_printf("%s: start SendASPICommand(haid=%d targid=%d CDB[0]=0x%02x)\n", "aspiio",
                   request->SRB_HaId, request->SRB_Target, request->CDBByte[0]);
        if (log_state.file)
            std::fflush(log_state.file);
    }
    DWORD result = manager_send(request);
    if (tool_options.debug_trace)
        log_printf("%s: %s SendASPICommand() = %#x\n", "aspiio", result ? "done" : "wait",
                   static_cast<unsigned>(result));
    // A non-zero return is final: SS_COMP means the command completed at once, and any other value
    // is a driver error. Zero means wait for the event.
    if (result != 0) {
        if (result == SS_COMP)
            return 0;
        last_error.kind = EK_DRIVER;
        last_error.srb_status = result;
        return -1;
    }
    if (tool_options.debug_trace) {
        log_printf("%s: start WaitForSingleObject()\n", "aspiio");
        if (log_state.file)
            std::fflush(log_state.file);
    }
    // The timeout is given in seconds and waited in milliseconds. For example, 60 waits 60000 ms.
    DWORD wait = WaitForSingleObject(transport_state.completion_event, timeout_seconds * 1000u);
    if (wait == WAIT_OBJECT_0)
        return 0;
    set_program_error(wait == WAIT_ABANDONED ? PE_WAIT_ABANDONED
                      : wait == WAIT_TIMEOUT ? PE_REQUEST_TIMEOUT
                                             : PE_WAIT_FAILED);
    // The manager still owns the block: the next command gets a fresh one.
    if (request == transport_state.request) {
        // Only the shared block is set aside. A caller's own block is not recorded.
        abandoned_blocks->push_back(request);
        transport_state.request = nullptr;
        ++transport_state.abandoned_requests;
    }
    char text[DETAIL_SIZE];
    log_printf("%s: WaitForSingleObject waitstatus %d: %s\n", "aspiio", static_cast<int>(wait),
               err_detail(EK_PROGRAM, text, sizeof text));
    return -1;
}

int do_cdb(tapedev* dev, unsigned flags, const unsigned char* cdb, void* data, long length,
           unsigned timeout_seconds)
{
    if (simulate)
        return 0;
    // A zero or negative length means no data phase. When the flags carry both directions, data-in
    // wins.
    unsigned direction = length > 0 ? (flags & (CDB_DATA_IN | CDB_DATA_OUT)) : 0;
    if (direction == (CDB_DATA_IN | CDB_DATA_OUT))
        direction = CDB_DATA_IN;
    // The CDB length comes from the opcode's group, not from the caller.
    const std::size_t cdb_len = cdb_length(cdb[0]);
    char line[160];
    hex_dump_line(0, cdb, cdb_len, line, sizeof line);
    log_printf("CDB: %s # %s %s\n", line, tapedev_label(dev), cdb_name(cdb[0]));
    if (direction == CDB_DATA_OUT)
        trace_data_out(cdb, static_cast<const unsigned char*>(data), length);
    // The device's TD_ASPI flag, not transport_state.kind, chooses the path.
    if (dev->flags & TD_ASPI)
        return aspi_cdb(dev, direction, cdb, cdb_len, data, length, timeout_seconds);
    return passthrough_cdb(dev, direction, cdb, cdb_len, data, length, timeout_seconds);
}

int tp_inquiry(tapedev* dev, unsigned page, unsigned char* buffer, long length)
{
    // The allocation length is one byte in the CDB, so the length is capped at 255.
    if (length > 255)
        length = 255;
    std::memset(buffer, 0, static_cast<std::size_t>(length > 0 ? length : 0));
    if (length > 0)
        buffer[0] = 0x1F;
    // Any of the low nine bits sets EVPD, and only the low byte goes into the CDB. For example,
    // page 0x100 asks with EVPD set for page 0.
    const bool evpd = (page & 0x1FF) != 0;
    // Devices flagged TD_NO_VPD are not sent the command. The failure is made up in last_error
    // with a fixed sense.
    if (evpd && (dev->flags & TD_NO_VPD)) {
        static const unsigned char illegal_request[SENSE_BYTES] = {0x70, 0, 5, 0, 0, 0, 0, 0x0A, 0,
                                                                   0,    0, 0, 0x24, 0, 0, 0, 0, 0};
        last_error.kind = EK_SCSI;
        last_error.scsi_status = SCSI_CHECK_CONDITION;
        std::memcpy(last_error.sense, illegal_request, SENSE_BYTES);
        return -1;
    }
    unsigned char cdb[6] = {0x12, static_cast<unsigned char>(evpd ? 1 : 0),
                            static_cast<unsigned char>(page & 0xFF), 0,
                            static_cast<unsigned char>(length), 0};
    if (do_cdb(dev, CDB_DATA_IN, cdb, buffer, length, 10) != 0)
        return -1;
    // Returns the bytes actually valid, capped at length. Standard data is byte 4 + 5 and a VPD
    // page is byte 3 + 4. For example, buffer[4] = 31 returns 36.
    long valid = evpd ? (length > 3 ? buffer[3] + 4 : length) : (length > 4 ? buffer[4] + 5 : length);
    return static_cast<int>(valid < length ? valid : length);
}

int tp_test_unit_ready(tapedev* dev)
{
    static const unsigned char cdb[6] = {};
    // Uses a 60-second timeout.
    return do_cdb(dev, 0, cdb, nullptr, 0, 60);
}

int tp_write_firmware(tapedev* dev, unsigned mode, unsigned long address, const void* data,
                      long length, unsigned timeout_seconds)
{
    log_printf("WriteBuffer(mode=0x%x, adrs=0x%08lx, length=0x%lx)\n", mode, address,
               static_cast<unsigned long>(length));
    // Byte 1 holds the low byte of the mode. Bytes 2–5 hold the address big-endian and bytes 6–8
    // the 24-bit length. Mode bit 0x100 sets 0x80 in byte 9. For example, address 0x00010000 and
    // length 0x8000 give bytes 2–5 = 00 01 00 00 and bytes 6–8 = 00 80 00.
    unsigned char cdb[10] = {0x3B,
                             static_cast<unsigned char>(mode & 0xFF),
                             static_cast<unsigned char>(address >> 24),
                             static_cast<unsigned char>(address >> 16),
                             static_cast<unsigned char>(address >> 8),
                             static_cast<unsigned char>(address),
                             static_cast<unsigned char>(length >> 16),
                             static_cast<unsigned char>(length >> 8),
                             static_cast<unsigned char>(length),
                             static_cast<unsigned char>((mode & 0x100) ? 0x80 : 0)};
    return do_cdb(dev, CDB_DATA_OUT, cdb, const_cast<void*>(data), length, timeout_seconds);
}

void tapedev_close(tapedev* dev)
{
    // Only an open pass-through handle is closed. ASPI devices have none.
    if (simulate || !(dev->flags & TD_PASSTHROUGH) || dev->handle == INVALID_HANDLE_VALUE)
        return;
    // errno and the OS error are saved and restored around the close, so a caller that reports
    // after closing sees the failure that caused it.
    const int saved_errno = errno;
    const DWORD saved_error = GetLastError();
    CloseHandle(dev->handle);
    dev->handle = INVALID_HANDLE_VALUE;
    SetLastError(saved_error);
    errno = saved_errno;
}

namespace {
// Makes transport_reset run with the other resets of the transport layer.
const state_reset_registration transport_reset_registration(state_layer::transport, transport_reset);
}
