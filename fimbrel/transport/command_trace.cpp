/*
 * Writes the log lines that follow a command's CDB and decides what the status means.
 * trace_data_out dumps outgoing parameter data, but only for a fixed set of opcodes. finish_status
 * records a non-GOOD status and its sense in last_error and logs them. On GOOD it calls
 * trace_data_in, which dumps only as many incoming bytes as were both asked for and reported
 * available by the device. When the device has more data than was asked for, it adds a note.
 */
#include "transport/command_trace.h"

#include <cstring>

#include "console/textutil.h"
#include "report/decode.h"
#include "report/report.h"
#include "report/scsi_outcome.h"
#include "transport/transport.h"

namespace {

// Big-endian fields, as SCSI CDBs and parameter data carry them.
unsigned be16(const unsigned char* p) { return (unsigned(p[0]) << 8) | p[1]; }
unsigned be24(const unsigned char* p) { return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2]; }

// Splits the data into lines of at most 16 bytes, each formatted by hex_dump_line and logged
// through format. For example, n = 40 gives lines of 16, 16 and 8 bytes.
void trace_bytes(const char* format, unsigned dump_flags, const unsigned char* data, long n)
{
    char line[160];
    for (long offset = 0; offset < n; offset += 16) {
        long count = n - offset < 16 ? n - offset : 16;
        hex_dump_line(dump_flags, data + offset, static_cast<std::size_t>(count), line, sizeof line);
        log_printf(format, line);
    }
}

// Allocation length asked for and length the device says it has, for the
// commands whose answer is traced; false for the others.
bool din_lengths(const unsigned char* cdb, const unsigned char* data, long length, long* asked,
                 long* available)
{
    // A field the buffer does not hold cannot tell the available length.
    auto field = [&](long offset, long size, unsigned value, long add) {
        // Available length = the length field + the header bytes the field does not count, but
        // only when the field lies inside the bytes received. Otherwise the asked length stands in
        // for it. For example, INQUIRY standard data with byte 4 = 31 gives 31 + 5 = 36.
        return offset + size <= length ? static_cast<long>(value) + add : *asked;
    };
    // Each case reads the allocation length from its CDB and the available length from the
    // returned data. Opcodes without a case are not traced at all.
    switch (cdb[0]) {
    case 0x03:
        *asked = cdb[4];
        *available = field(7, 1, length > 7 ? data[7] : 0, 8);
        return true;
    case 0x05:
        *asked = *available = 6;
        return true;
    case 0x12:
        *asked = cdb[4];
        // INQUIRY with the EVPD bit set returns a page whose length is in byte 3 after a 4-byte
        // header. Standard data keeps its additional length in byte 4 after 5 bytes.
        if (cdb[1] & 1)
            *available = field(3, 1, length > 3 ? data[3] : 0, 4);
        else
            *available = field(4, 1, length > 4 ? data[4] : 0, 5);
        return true;
    case 0x1A:
        *asked = cdb[4];
        *available = field(0, 1, length > 0 ? data[0] : 0, 1);
        return true;
    case 0x1C:
        *asked = be16(cdb + 3);
        *available = 16;
        return true;
    case 0x34:
        *asked = *available = (cdb[1] & 2) ? 32 : 20;
        return true;
    case 0x4D:
        *asked = be16(cdb + 7);
        *available = field(2, 2, length > 3 ? be16(data + 2) : 0, 4);
        return true;
    case 0x5A:
        *asked = be16(cdb + 7);
        *available = field(0, 2, length > 1 ? be16(data) : 0, 2);
        return true;
    case 0xB8:
        *asked = be24(cdb + 7);
        *available = field(5, 3, length > 7 ? be24(data + 5) : 0, 8);
        return true;
    default:
        return false;
    }
}

void trace_data_in(const unsigned char* cdb, const unsigned char* data, long length)
{
    long asked = 0, available = 0;
    if (data == nullptr || !din_lengths(cdb, data, length, &asked, &available))
        return;
    // Dumps min(asked, available, received). For example, asked 255 and available 36 dumps 36
    // bytes.
    long n = asked < available ? asked : available;
    if (n > length)
        n = length;
    // INQUIRY data is dumped with its characters as well, since it holds text fields.
    trace_bytes("DIN:  %s\n", cdb[0] == 0x12 ? HEXDUMP_CHARS : 0, data, n);
    if (available > asked)
        log_printf("# DIN: NOTE: %ld additional unrequested bytes available\n", available - asked);
}

}  // namespace

void trace_data_out(const unsigned char* cdb, const unsigned char* data, long length)
{
    // Only these opcodes have their outgoing data logged. For any other command the log shows only
    // the CDB.
    static const unsigned char traced[] = {0x15, 0x18, 0x1D, 0x39, 0x3A, 0x4C, 0x55};
    for (unsigned char opcode : traced)
        if (cdb[0] == opcode) {
            trace_bytes("DOUT: %s\n", 0, data, length);
            return;
        }
}

int finish_status(unsigned status, const unsigned char* sense, const unsigned char* cdb,
                  const unsigned char* data, long length)
{
    // Any status other than GOOD is recorded in last_error first. Every non-CHECK CONDITION status
    // fails at once, without sense.
    if (status != SCSI_GOOD) {
        last_error.kind = EK_SCSI;
        last_error.scsi_status = status;
        log_printf("STAT: %02x # %s\n", status, scsi_status_name(status));
        if (status != SCSI_CHECK_CONDITION)
            return -1;
        // The sense is cleared before anything else, so a CHECK CONDITION without sense never
        // leaves an earlier command's sense in last_error.
        std::memset(last_error.sense, 0, sizeof last_error.sense);
        if (sense == nullptr) {
            log_printf("SENSE: Data unavailable\n");
            return -1;
        }
        std::memcpy(last_error.sense, sense, SENSE_BYTES);
        const scsi_outcome outcome = scsi_outcome_of(status, sense);
        char line[160];
        const int sense_length = static_cast<int>(outcome.sense_length);
        // When the sense says it is longer than the SENSE_BYTES held, only those bytes are dumped,
        // with a note giving how many more there were.
        if (sense_length > static_cast<int>(SENSE_BYTES)) {
            hex_dump_line(0, sense, SENSE_BYTES, line, sizeof line);
            log_printf("SENSE: %s # NOTE: %d additional unrequested bytes were available\n", line,
                       sense_length - static_cast<int>(SENSE_BYTES));
        } else {
            hex_dump_line(0, sense, static_cast<std::size_t>(sense_length), line, sizeof line);
            log_printf("SENSE: %s\n", line);
        }
        // A CHECK CONDITION whose sense reports nothing counts as success. last_error still keeps
        // the status and the sense recorded above.
        if (outcome.sense_is_empty()) {
            log_printf("# SENSE: NOTE: NO-SENSE treated as GOOD\n");
            return 0;
        }
        return -1;
    }
    // Incoming data is traced only after GOOD. Failed commands log no DIN lines.
    trace_data_in(cdb, data, length);
    log_printf("STAT: %02x # %s\n", 0u, scsi_status_name(0));
    return 0;
}
