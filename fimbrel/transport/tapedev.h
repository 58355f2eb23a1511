// The device record of the update tool and the process-wide device list
// (filled by the walk in enumerate/).
#pragma once

#include <cstddef>

#include "platform/win32.h"

struct devsection;
struct updatealg;

// tapedev flags.
inline constexpr unsigned TD_ASPI = 0x01;
inline constexpr unsigned TD_PASSTHROUGH = 0x02;
inline constexpr unsigned TD_CLAIMED = 0x04;
inline constexpr unsigned TD_RESIDUAL = 0x10;
inline constexpr unsigned TD_ATAPI = 0x20;
inline constexpr unsigned TD_NO_VPD = 0x40;

// Inaccessible reasons.
enum : int {
    // Reasons 1 and 2 carry an OS error code, and reason 4 carries last_error's detail. Reason 5
    // carries nothing and reports only a missing name.
    INACC_OPEN_FAILED = 1,
    INACC_IN_USE = 2,
    INACC_COMMAND_FAILED = 4,
    INACC_NAME_UNKNOWN = 5,
};

// scsienumerate / scsienum_device modes.
inline constexpr unsigned SE_SCAN = 0x01;
inline constexpr unsigned SE_CHANGERS_LAST = 0x02;
inline constexpr unsigned SE_STATUS = 0x04;
inline constexpr unsigned SE_LIST = 0x08;
inline constexpr unsigned SE_COLLECT = SE_CHANGERS_LAST | SE_STATUS | SE_LIST;
inline constexpr unsigned SE_SIMULATE = 0x10;
inline constexpr unsigned SE_ADAPTER = 0x20;

// The largest 32-bit long, used as "no transfer limit".
inline constexpr long TD_NO_MAX_TRANSFER = 2147483647L;

// One device found by the walk. next links the records in enum_state.list.
struct tapedev {
    tapedev* next;
    devsection* section;
    unsigned flags;
    int number;
    // In a tapedev_dup copy, label and path point into the record's own allocation.
    char* label;
    char* path;
    // Used only for pass-through devices. It is INVALID_HANDLE_VALUE while closed.
    HANDLE handle;
    // 0 while the device is reachable, otherwise an INACC_ reason. saved_kind, saved_code and
    // saved_sense keep the error to replay.
    int inaccessible;
    unsigned saved_kind;
    unsigned saved_code;
    // The first SENSE_BYTES of the sense are copied here when the saved kind is EK_SCSI.
    unsigned char saved_sense[72];
    int port;
    int bus;
    int target;
    int lun;
    int bus_kind;
    int fw_state;
    int update_outcome;
    // The INQUIRY data. Bytes 8–31 are compared on every open. inquiry_length bounds the registry
    // copy.
    unsigned char inquiry[256];
    int inquiry_length;
    char oem_code[4];
    // vpd_serial fills in at most 16 characters.
    char serial[25];
    char current_revision[5];
    char revision_before_update[5];
    char new_version[5];
    char auto_file_version[9];
    char compare_control[5];
    int device_class;
    const updatealg* algorithm;
    unsigned alignment_mask;
    // TD_NO_MAX_TRANSFER until a limit is known.
    long max_transfer;
};

struct enum_state_record {
    tapedev* list;
    int count;
    int changers;
    int type_counter[32];
    int next_number;
};
extern enum_state_record enum_state;

// Frees the list and clears the counters (tests).
void enum_reset();

void tapedev_init(tapedev* dev);
tapedev* tapedev_dup(const tapedev* dev);
void tapedev_free(tapedev* dev);
int tapedev_open(unsigned options, tapedev* dev);
void tapedev_save_inaccessible(tapedev* dev, int reason);
void tapedev_report_inaccessible(tapedev* dev);
tapedev* tapedev_find(int port, int bus, int target, int lun);
const char* tapedev_label(const tapedev* dev, char* buffer = nullptr, std::size_t size = 0);
const char* tapedev_identity(const tapedev* dev);
const char* inquiry_revision(const unsigned char* inquiry);
// Serial of VPD page 0x80 and OEM code of page 0xC0 (length = bytes read).
char* vpd_serial(const unsigned char* page, int length, char* out, std::size_t size);
char* vpd_oem_code(const unsigned char* page, int length, char* out, std::size_t size);

int scsienum_update_registry(const tapedev* dev);
void delay_with_progress(unsigned seconds);
