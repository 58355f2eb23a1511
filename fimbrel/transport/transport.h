// The one path of every SCSI command of the update tool: the SCSI port
// pass-through (NT family) or the ASPI manager (Windows 9x), with the trace
// lines each command leaves in the log.
#pragma once

#include <cstddef>

#include "platform/aspi.h"
#include "platform/win32.h"

struct tapedev;

// do_cdb data direction.
inline constexpr unsigned CDB_DATA_IN = 0x400;
inline constexpr unsigned CDB_DATA_OUT = 0x800;

inline constexpr unsigned char SCSI_GOOD = 0x00;
inline constexpr unsigned char SCSI_CHECK_CONDITION = 0x02;

// Program errors of the ASPI completion wait.
inline constexpr int PE_REQUEST_TIMEOUT = 16;
inline constexpr int PE_WAIT_ABANDONED = 17;
inline constexpr int PE_WAIT_FAILED = 18;

enum : int { TRANSPORT_PASSTHROUGH = 2, TRANSPORT_ASPI = 1 };

// hainfo flags.
inline constexpr unsigned HA_ATAPI = 0x04;
inline constexpr unsigned HA_RESIDUAL = 0x08;

struct hainfo {
    unsigned flags;
    int adapter;
    int scsi_id;
    int targets;
    int luns;
    int bus_kind;
    unsigned short alignment_mask;
    unsigned long max_transfer;
    char manager[17];
    char identifier[17];
};

struct transport_state_record {
    int kind;                      // TRANSPORT_PASSTHROUGH or TRANSPORT_ASPI
    int adapter_count;
    HKEY scsi_key;                 // "HARDWARE\DEVICEMAP\Scsi", kept open for the walk
    HMODULE aspi_module;
    HANDLE completion_event;
    GetASPI32SupportInfoFn get_support_info;
    SendASPI32CommandFn send_command;
    GetASPI32BufferFn get_buffer;
    FreeASPI32BufferFn free_buffer;
    TranslateASPI32AddressFn translate_address;
    SRB_ExecSCSICmd* request;      // the block every command reuses
    int abandoned_requests;        // blocks left with the manager after a time-out
};
extern transport_state_record transport_state;

// Bus filter shared with the enumeration: bit 1 SCSI/FC, bit 2 ATAPI/IDE.
extern unsigned bus_filter;
const char* bus_filter_name(unsigned mask);

// Chooses the transport from the operating system (tests set it directly)
// and forgets every handle, module and request block.
void transport_reset();

int scsihook();
int aspi_ha_inquiry(int adapter, hainfo* info);
int aspiio(SRB_ExecSCSICmd* request, unsigned timeout_seconds);
int do_cdb(tapedev* dev, unsigned flags, const unsigned char* cdb, void* data, long length,
           unsigned timeout_seconds);
int tp_inquiry(tapedev* dev, unsigned page, unsigned char* buffer, long length);
int tp_test_unit_ready(tapedev* dev);
int tp_write_firmware(tapedev* dev, unsigned mode, unsigned long address, const void* data,
                      long length, unsigned timeout_seconds);
void tapedev_close(tapedev* dev);

// CDB length by group code.
std::size_t cdb_length(unsigned opcode);
