// The SCSI port interface: device-control codes and the structures passed with them.
// On Windows these come from the system; elsewhere they are declared here, laid out
// as the port drivers expect them.
//
// Pointer-sized fields follow the build: on a 64-bit build SCSI_PASS_THROUGH_DIRECT
// grows to 56 bytes (DataBuffer at 24, SenseInfoOffset at 32, Cdb at 36). The
// buffered SCSI_PASS_THROUGH carries an offset, not a pointer, and keeps its 44 bytes
// on every build.
#pragma once

#include "platform/win32.h"

#ifdef _WIN32
#include <ntddscsi.h>
#include <winioctl.h>
#else

#include <cstddef>

enum : DWORD {
    IOCTL_SCSI_PASS_THROUGH = 0x0004D004,
    IOCTL_SCSI_PASS_THROUGH_DIRECT = 0x0004D014,
    IOCTL_SCSI_GET_ADDRESS = 0x00041018,
    IOCTL_SCSI_GET_INQUIRY_DATA = 0x0004100C,
    IOCTL_SCSI_GET_CAPABILITIES = 0x00041010,
    IOCTL_STORAGE_QUERY_PROPERTY = 0x002D1400,
    IOCTL_STORAGE_MCN_CONTROL = 0x002D0944,
};

enum : UCHAR { SCSI_IOCTL_DATA_OUT = 0, SCSI_IOCTL_DATA_IN = 1, SCSI_IOCTL_DATA_UNSPECIFIED = 2 };

struct SCSI_PASS_THROUGH {
    USHORT Length;
    UCHAR ScsiStatus;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR CdbLength;
    UCHAR SenseInfoLength;
    UCHAR DataIn;
    ULONG DataTransferLength;
    ULONG TimeOutValue;
    ULONG DataBufferOffset;  // from the start of this structure
    ULONG SenseInfoOffset;   // from the start of this structure
    UCHAR Cdb[16];
};
static_assert(sizeof(SCSI_PASS_THROUGH) == 44);
static_assert(offsetof(SCSI_PASS_THROUGH, ScsiStatus) == 2);
static_assert(offsetof(SCSI_PASS_THROUGH, DataIn) == 8);
static_assert(offsetof(SCSI_PASS_THROUGH, DataTransferLength) == 12);
static_assert(offsetof(SCSI_PASS_THROUGH, TimeOutValue) == 16);
static_assert(offsetof(SCSI_PASS_THROUGH, DataBufferOffset) == 20);
static_assert(offsetof(SCSI_PASS_THROUGH, SenseInfoOffset) == 24);
static_assert(offsetof(SCSI_PASS_THROUGH, Cdb) == 28);

struct SCSI_PASS_THROUGH_DIRECT {
    USHORT Length;
    UCHAR ScsiStatus;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR CdbLength;
    UCHAR SenseInfoLength;
    UCHAR DataIn;
    ULONG DataTransferLength;
    ULONG TimeOutValue;
    void* DataBuffer;
    ULONG SenseInfoOffset;   // from the start of this structure
    UCHAR Cdb[16];
};
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength) == 12);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, TimeOutValue) == 16);
static_assert(sizeof(void*) == 8 ? (sizeof(SCSI_PASS_THROUGH_DIRECT) == 56 &&
                                    offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 24 &&
                                    offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == 32 &&
                                    offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == 36)
                                 : (sizeof(SCSI_PASS_THROUGH_DIRECT) == 44 &&
                                    offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 20 &&
                                    offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == 24 &&
                                    offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == 28));

struct SCSI_ADDRESS {
    ULONG Length;
    UCHAR PortNumber;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
};
static_assert(sizeof(SCSI_ADDRESS) == 8);

// IOCTL_SCSI_GET_INQUIRY_DATA answers with one SCSI_ADAPTER_BUS_INFO followed by the
// SCSI_INQUIRY_DATA records; every offset counts from the start of the output buffer.
struct SCSI_BUS_DATA {
    UCHAR NumberOfLogicalUnits;
    UCHAR InitiatorBusId;
    ULONG InquiryDataOffset;  // first unit of the bus, 0 when none
};
static_assert(sizeof(SCSI_BUS_DATA) == 8);
static_assert(offsetof(SCSI_BUS_DATA, InquiryDataOffset) == 4);

struct SCSI_ADAPTER_BUS_INFO {
    UCHAR NumberOfBuses;
    SCSI_BUS_DATA BusData[1];
};
static_assert(sizeof(SCSI_ADAPTER_BUS_INFO) == 12);
static_assert(offsetof(SCSI_ADAPTER_BUS_INFO, BusData) == 4);

struct SCSI_INQUIRY_DATA {
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR DeviceClaimed;
    ULONG InquiryDataLength;
    ULONG NextInquiryDataOffset;  // next unit of the same bus, 0 at the end
    UCHAR InquiryData[1];
};
static_assert(offsetof(SCSI_INQUIRY_DATA, InquiryDataLength) == 4);
static_assert(offsetof(SCSI_INQUIRY_DATA, NextInquiryDataOffset) == 8);
static_assert(offsetof(SCSI_INQUIRY_DATA, InquiryData) == 12);

struct IO_SCSI_CAPABILITIES {
    ULONG Length;
    ULONG MaximumTransferLength;
    ULONG MaximumPhysicalPages;
    ULONG SupportedAsynchronousEvents;
    ULONG AlignmentMask;
    UCHAR TaggedQueuing;
    UCHAR AdapterScansDown;
    UCHAR AdapterUsesPio;
};
static_assert(sizeof(IO_SCSI_CAPABILITIES) == 24);

enum : DWORD { StorageDeviceProperty = 0, StorageAdapterProperty = 1 };
enum : DWORD { PropertyStandardQuery = 0, PropertyExistsQuery = 1 };

struct STORAGE_PROPERTY_QUERY {
    DWORD PropertyId;
    DWORD QueryType;
    UCHAR AdditionalParameters[1];
};
static_assert(sizeof(STORAGE_PROPERTY_QUERY) == 12);

struct STORAGE_ADAPTER_DESCRIPTOR {
    ULONG Version;
    ULONG Size;
    ULONG MaximumTransferLength;
    ULONG MaximumPhysicalPages;
    ULONG AlignmentMask;
    UCHAR AdapterUsesPio;
    UCHAR AdapterScansDown;
    UCHAR CommandQueueing;
    UCHAR AcceleratedTransfer;
    UCHAR BusType;
    USHORT BusMajorVersion;
    USHORT BusMinorVersion;
};
static_assert(sizeof(STORAGE_ADAPTER_DESCRIPTOR) == 32);
static_assert(offsetof(STORAGE_ADAPTER_DESCRIPTOR, BusType) == 24);
static_assert(offsetof(STORAGE_ADAPTER_DESCRIPTOR, BusMajorVersion) == 26);

// IOCTL_STORAGE_MCN_CONTROL input: 1 turns media-change notification off.
struct PREVENT_MEDIA_REMOVAL {
    UCHAR PreventMediaRemoval;
};

#endif  // _WIN32
