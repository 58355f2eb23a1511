// ASPI for Win32: the request blocks, codes and entry points of the manager library
// (libwnaspi32 here), laid out as its callers build them.
//
// Fields up to the first pointer keep their offsets on every build. On a 64-bit
// build the pointers are 8 bytes, so SRB_ExecSCSICmd grows: SRB_BufPointer at 16,
// SRB_SenseLen 24, SRB_PostProc 32, CDBByte 64, SenseArea 80, 104 bytes in all.
// SRB_HAInquiry carries no pointer and is 60 bytes everywhere.
#pragma once

#include "platform/win32.h"

#include <cstddef>

enum : BYTE {
    SC_HA_INQUIRY = 0x00,
    SC_GET_DEV_TYPE = 0x01,
    SC_EXEC_SCSI_CMD = 0x02,
    SC_ABORT_SRB = 0x03,
    SC_RESET_DEV = 0x04,
};

// Request status (SRB_Status) and the status byte of GetASPI32SupportInfo.
enum : BYTE {
    SS_PENDING = 0x00,
    SS_COMP = 0x01,
    SS_ABORTED = 0x02,
    SS_ABORT_FAIL = 0x03,
    SS_ERR = 0x04,
    SS_INVALID_CMD = 0x80,
    SS_INVALID_HA = 0x81,
    SS_NO_DEVICE = 0x82,
    SS_INVALID_SRB = 0xE0,
    SS_BUFFER_ALIGN = 0xE1,
    SS_ILLEGAL_MODE = 0xE2,
    SS_NO_ASPI = 0xE3,
    SS_FAILED_INIT = 0xE4,
    SS_ASPI_IS_BUSY = 0xE5,
    SS_BUFFER_TO_BIG = 0xE6,
    SS_MISMATCHED_COMPONENTS = 0xE7,
    SS_NO_ADAPTERS = 0xE8,
    SS_INSUFFICIENT_RESOURCES = 0xE9,
};

// Host-adapter status (SRB_HaStat).
enum : BYTE {
    HASTAT_OK = 0x00,
    HASTAT_SEL_TO = 0x11,
    HASTAT_DO_DU = 0x12,
    HASTAT_BUS_FREE = 0x13,
    HASTAT_PHASE_ERR = 0x14,
};

// SRB_Flags.
enum : BYTE {
    SRB_POSTING = 0x01,
    SRB_ENABLE_RESIDUAL_COUNT = 0x04,
    SRB_DIR_IN = 0x08,
    SRB_DIR_OUT = 0x10,
    SRB_DIR_NONE = 0x18,  // both direction bits: no transfer
    SRB_EVENT_NOTIFY = 0x40,
};

constexpr int kAspiSenseAreaSize = 20;

struct SRB_Header {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
};
static_assert(sizeof(SRB_Header) == 8);

struct SRB_HAInquiry {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE HA_Count;
    BYTE HA_SCSI_ID;
    BYTE HA_ManagerId[16];
    BYTE HA_Identifier[16];
    // 0-1 buffer alignment mask, 2 residual support (bit 1), 3 maximum target count,
    // 4-7 maximum transfer length (little-endian).
    BYTE HA_Unique[16];
    WORD HA_Rsvd1;
};
static_assert(sizeof(SRB_HAInquiry) == 60);
static_assert(offsetof(SRB_HAInquiry, HA_Count) == 8);
static_assert(offsetof(SRB_HAInquiry, HA_ManagerId) == 10);
static_assert(offsetof(SRB_HAInquiry, HA_Identifier) == 26);
static_assert(offsetof(SRB_HAInquiry, HA_Unique) == 42);

struct SRB_ExecSCSICmd {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE SRB_Target;
    BYTE SRB_Lun;
    WORD SRB_Rsvd1;
    DWORD SRB_BufLen;
    BYTE* SRB_BufPointer;
    BYTE SRB_SenseLen;
    BYTE SRB_CDBLen;
    BYTE SRB_HaStat;
    BYTE SRB_TargStat;
    void* SRB_PostProc;  // event handle with SRB_EVENT_NOTIFY, function with SRB_POSTING
    void* SRB_Rsvd2;
    BYTE SRB_Rsvd3[16];
    BYTE CDBByte[16];
    BYTE SenseArea[kAspiSenseAreaSize];
};
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Target) == 8);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Lun) == 9);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufLen) == 12);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufPointer) == 16);
static_assert(sizeof(void*) == 8 ? (sizeof(SRB_ExecSCSICmd) == 104 &&
                                    offsetof(SRB_ExecSCSICmd, SRB_SenseLen) == 24 &&
                                    offsetof(SRB_ExecSCSICmd, SRB_CDBLen) == 25 &&
                                    offsetof(SRB_ExecSCSICmd, SRB_HaStat) == 26 &&
                                    offsetof(SRB_ExecSCSICmd, SRB_TargStat) == 27 &&
                                    offsetof(SRB_ExecSCSICmd, SRB_PostProc) == 32 &&
                                    offsetof(SRB_ExecSCSICmd, CDBByte) == 64 &&
                                    offsetof(SRB_ExecSCSICmd, SenseArea) == 80)
                                 : (sizeof(SRB_ExecSCSICmd) == 84 &&
                                    offsetof(SRB_ExecSCSICmd, SRB_SenseLen) == 20 &&
                                    offsetof(SRB_ExecSCSICmd, SRB_CDBLen) == 21 &&
                                    offsetof(SRB_ExecSCSICmd, SRB_HaStat) == 22 &&
                                    offsetof(SRB_ExecSCSICmd, SRB_TargStat) == 23 &&
                                    offsetof(SRB_ExecSCSICmd, SRB_PostProc) == 24 &&
                                    offsetof(SRB_ExecSCSICmd, CDBByte) == 48 &&
                                    offsetof(SRB_ExecSCSICmd, SenseArea) == 64));

struct ASPI32BUFF {
    BYTE* AB_BufPointer;
    DWORD AB_BufLen;
    DWORD AB_ZeroFill;
    DWORD AB_Reserved;
};

// Entry points, resolved with GetProcAddress by these names.
using GetASPI32SupportInfoFn = DWORD (*)();
using SendASPI32CommandFn = DWORD (*)(void* srb);
using GetASPI32BufferFn = BOOL (*)(ASPI32BUFF* buffer);
using FreeASPI32BufferFn = BOOL (*)(ASPI32BUFF* buffer);
using TranslateASPI32AddressFn = BOOL (*)(DWORD* path, DWORD* devNode);
