/*
 * Turns SCSI and ASPI status codes, command opcodes and device types into names for display. Each
 * look-up is a linear search of a fixed table that falls back to a name of its own for values not
 * listed; device types instead index a 32-entry table modulo 32.
 */
#include "report/decode.h"

#include <cstddef>

namespace {

struct name_entry {
    unsigned value;
    const char* name;
};

// Searches in table order and returns the first match, so opcode 0x2B gives LOCATE.
template <std::size_t N>
const char* lookup(const name_entry (&table)[N], unsigned value, const char* fallback)
{
    for (const name_entry& e : table) {
        if (e.value == value)
            return e.name;
    }
    return fallback;
}

// Values are opcode bytes, and the changer commands follow the general list.
const name_entry cdb_names[] = {
    {0x00, "TEST_UNIT_READY"}, {0x01, "REWIND"}, {0x03, "REQUEST_SENSE"},
    {0x05, "READ_BLOCK_LIMITS"}, {0x06, "PARK_UNPARK"}, {0x08, "READ"}, {0x0A, "WRITE"},
    {0x0B, "SET_CAPACITY"}, {0x0F, "READ_REVERSE"}, {0x10, "WRITE_FILEMARKS"}, {0x11, "SPACE"},
    {0x12, "INQUIRY"}, {0x13, "VERIFY"}, {0x14, "RECOVER_BUFFERED_DATA"},
    {0x15, "MODE_SELECT_6"}, {0x16, "RESERVE_UNIT"}, {0x17, "RELEASE_UNIT"}, {0x18, "COPY"},
    {0x19, "ERASE"}, {0x1A, "MODE_SENSE_6"}, {0x1B, "LOAD_UNLOAD"},
    {0x1C, "RECEIVE_DIAGNOSTIC_RESULTS"}, {0x1D, "SEND_DIAGNOSTIC"}, {0x1E, "PREVENT_ALLOW"},
    {0x2B, "LOCATE"}, {0x34, "READ_POSITION"}, {0x39, "COMPARE"}, {0x3A, "COPY_AND_VERIFY"},
    {0x3B, "WRITE_BUFFER"}, {0x3C, "READ_BUFFER"}, {0x40, "CHANGE_DEFINITION"},
    {0x44, "REPORT_DENSITY"}, {0x4C, "LOG_SELECT"}, {0x4D, "LOG_SENSE"},
    {0x55, "MODE_SELECT_10"}, {0x5A, "MODE_SENSE_10"}, {0xA0, "REPORT_LUNS"},
    {0x07, "INITIALIZE_ELEMENT_STATUS"}, {0x2B, "POSITION_TO_ELEMENT"}, {0xA5, "MOVE_MEDIUM"},
    {0xA6, "EXCHANGE_MEDIUM"}, {0xB5, "REQUEST_VOLUME_ELEMENT_ADDRESS"},
    {0xB6, "SEND_VOLUME_TAG"}, {0xB8, "READ_ELEMENT_STATUS"},
};

// Values are status bytes as given, not shifted.
const name_entry scsi_status_names[] = {
    {0x00, "GOOD"}, {0x02, "CHECK CONDITION"}, {0x04, "CONDITION MET"}, {0x08, "BUSY"},
    {0x10, "INTERMEDIATE"}, {0x14, "INTERMEDIATE-CONDITION MET"},
    {0x18, "RESERVATION CONFLICT"}, {0x22, "COMMAND TERMINATED"}, {0x28, "QUEUE FULL"},
};

// The sixteen entries cover every value the mask in sense_key_name can produce.
const name_entry sense_key_names[] = {
    {0, "NO SENSE"}, {1, "RECOVERED ERROR"}, {2, "NOT READY"}, {3, "MEDIUM ERROR"},
    {4, "HARDWARE ERROR"}, {5, "ILLEGAL REQUEST"}, {6, "UNIT ATTENTION"}, {7, "DATA PROTECT"},
    {8, "BLANK CHECK"}, {9, "VENDOR SPECIFIC"}, {10, "COPY ABORTED"}, {11, "ABORTED COMMAND"},
    {12, "EQUAL"}, {13, "VOLUME OVERFLOW"}, {14, "MISCOMPARE"}, {15, "RESERVED"},
};

const name_entry srb_status_names[] = {
    {0x00, "SRB busy"}, {0x01, "SRB done without error"}, {0x02, "SRB aborted"},
    {0x03, "Unable to abort SRB"}, {0x04, "SRB done with error"},
    {0x80, "Invalid ASPI command"}, {0x81, "Invalid host adapter number"},
    {0x82, "SCSI device not installed"}, {0xE0, "Invalid SRB parameter"},
    {0xE1, "Buffer alignment error"}, {0xE2, "Device access security violation"},
    {0xE3, "No ASPI manager loaded"}, {0xE4, "ASPI initialization error"},
    {0xE5, "ASPI manager busy"}, {0xE6, "Buffer too large"},
    {0xE7, "ASPI component version mismatch"}, {0xE8, "ASPI found no host adapters"},
    {0xE9, "ASPI resource allocation error during initialization"},
    {0xEA, "ASPI is sutdown"}, {0xEB, "ASPI component incorrectly installed"},
};

// Values not listed, such as 0x01, get the fallback name.
const name_entry hastat_names[] = {
    {0x00, "Error 0"}, {0x09, "Process timeout"}, {0x0B, "Adapter timeout"},
    {0x0D, "CDB rejected via MESSAGE REJECT"}, {0x0E, "SCSI bus reset detected"},
    {0x0F, "SCSI parity error"}, {0x10, "REQUEST SENSE retrival error"},
    {0x11, "Select timeout"}, {0x12, "DMA overrun/underrun"},
    {0x13, "SCSI unexpected bus free"}, {0x14, "SCSI bus phase sequence error"},
};

// Thirty-two entries, one for each result of the modulo in builtin_device_type_name.
const char* const device_type_names[32] = {
    "Disk", "Tape", "Printer", "Processor", "WORM", "CD-ROM", "Scanner", "Optical",
    "Changer", "Network", "GraphicsA", "GraphicsB", "Array", "Enclosure", "SimpleDisk",
    "CardReader", "Bridge", "Object", "Other", "Other", "Other", "Other", "Other", "Other",
    "Other", "Other", "Other", "Other", "Other", "Other", "Other", "Unknown",
};

}  // namespace

const char* cdb_name(unsigned opcode)
{
    return lookup(cdb_names, opcode, "UNKNOWN_CDB");
}

const char* scsi_status_name(unsigned status)
{
    return lookup(scsi_status_names, status, "Unknown SCSI status");
}

const char* sense_key_name(unsigned sense_key)
{
    // The mask keeps only the low four bits, so the fallback is never reached: 0x25 becomes 5,
    // ILLEGAL REQUEST.
    return lookup(sense_key_names, sense_key & 0x0F, "UNKNOWN SENSE KEY");
}

const char* srb_status_name(unsigned status)
{
    return lookup(srb_status_names, status, "Unrecognized driver error");
}

const char* hastat_name(unsigned status)
{
    return lookup(hastat_names, status, "Unrecognized host adapter status");
}

const char* builtin_device_type_name(unsigned type)
{
    // The modulo keeps every index in range: 0x1F gives Unknown and 0x21 gives Tape.
    return device_type_names[type % 32];
}
