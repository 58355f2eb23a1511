// Intel HEX decoding: ":" count address type data checksum, two hexadecimal
// digits per byte.
#include "download/ihex.h"

#include <cerrno>
#include <cstring>

#include "base/state_reset.h"
#include "console/textutil.h"
#include "report/report.h"

ihex_state ihex = {nullptr, {}, {}, -1, 1, 0, {}, 0, 0, 0, 0, 0};

namespace {

// Types 0 to 3 are accepted, and type 3 is read and then ignored; any other type is a sequence
// error.
enum : int { REC_DATA = 0, REC_END = 1, REC_SEGMENT = 2, REC_START_SEGMENT = 3 };

// A pushed-back character comes first. Line feeds are counted here so that errors can name the
// line they were found on.
int next_char()
{
    int c;
    if (ihex.pushback >= 0) {
        c = ihex.pushback;
        ihex.pushback = -1;
    } else {
        c = std::getc(ihex.file);
    }
    if (c == '\n')
        ++ihex.line;
    return c;
}

// Sets the program error code before reporting, so err_detail can describe it, and always returns
// -1 so callers can return it directly.
int fail(unsigned long message, int code)
{
    set_program_error(code);
    char text[DETAIL_SIZE];
    err_msg(message, ihex.path, ihex.line, err_detail(EK_PROGRAM, text, sizeof text));
    return -1;
}

int record_error(int code) { return fail(MSG_HEX_RECORD_ERROR, code); }
int sequence_error(int code) { return fail(MSG_HEX_SEQUENCE_ERROR, code); }

int digit(int c)
{
    // Any value of 16 or more from hex_digit_value counts as "not a hex digit".
    int value = hex_digit_value(c);
    return value < 16 ? value : -1;
}

// One byte as two hexadecimal digits, added to the checksum; -1 when bad.
int read_byte()
{
    int hi = digit(next_char());
    if (hi < 0)
        return -1;
    int lo = digit(next_char());
    if (lo < 0)
        return -1;
    // For example "3F" gives 3 * 16 + 15 = 63.
    int value = hi * 16 + lo;
    // Every byte of a record goes into the sum: count, address, type, data and the checksum byte
    // itself. A good record therefore sums to 0 modulo 256.
    ihex.checksum += unsigned(value);
    return value;
}

// Skips to the next ':'; 0, or -1 at the end of the file.
int find_record_start()
{
    // Any text before a ':' is skipped, so blank lines and stray characters between records do no
    // harm.
    for (;;) {
        int c = next_char();
        if (c == EOF)
            return -1;
        if (c == ':')
            return 0;
    }
}

int record_end()
{
    int c = next_char();
    // Any run of carriage returns may come before the line feed; anything else after the checksum
    // counts as trailing junk.
    while (c == '\r')
        c = next_char();
    if (c == '\n' || c == EOF) {
        if (c == '\n')
            --ihex.line;   // errors found after the record still name its line
        return 0;
    }
    return -1;
}

int accept_record(int type, int count, unsigned address, const unsigned char* bytes)
{
    switch (type) {
    case REC_DATA:
        // The absolute address is address + 16 * segment_base. For example, segment 0x1000 and
        // address 0x0010 give 0x10010, and that must equal the number of bytes delivered so far.
        // This means the image must start at 0 and have no gaps or overlaps.
        if (address + 16 * ihex.segment_base != ihex.delivered)
            return sequence_error(PE_HEX_NOT_CONTIGUOUS);
        // Overwriting is only reached once the previous record has been fully handed out, because
        // ihex_read reads a record only when data_next has caught up with data_length.
        std::memcpy(ihex.data, bytes, std::size_t(count));
        ihex.data_length = std::size_t(count);
        ihex.data_next = 0;
        return 0;
    case REC_END:
        if (count != 0)
            return sequence_error(PE_HEX_END_WITH_DATA);
        ihex.end_seen = 1;
        return 0;
    case REC_SEGMENT:
        if (count != 2)
            return sequence_error(PE_HEX_SEGMENT_LENGTH);
        // The segment is stored high byte first: 0x12 0x34 gives 0x1234.
        ihex.segment_base = bytes[0] * 256UL + bytes[1];
        return 0;
    case REC_START_SEGMENT:
        return 0;
    default:
        return sequence_error(PE_HEX_RECORD_TYPE);
    }
}

int read_record()
{
    if (find_record_start() < 0)
        return record_error(PE_HEX_EOF);
    // The sum restarts at the count byte, so the ':' and earlier records play no part in it.
    ihex.checksum = 0;
    int count = read_byte();
    if (count < 0)
        return record_error(PE_HEX_COUNT);
    int hi = read_byte();
    // The low address byte is read only if the high byte was good; either failure is reported as
    // an address error.
    int lo = hi < 0 ? -1 : read_byte();
    if (lo < 0)
        return record_error(PE_HEX_ADDRESS);
    int type = read_byte();
    if (type < 0)
        return record_error(PE_HEX_TYPE);
    // The count is a single byte, so at most 255 data bytes.
    unsigned char bytes[255];
    for (int i = 0; i < count; ++i) {
        int b = read_byte();
        if (b < 0)
            return record_error(PE_HEX_DATA);
        bytes[i] = static_cast<unsigned char>(b);
    }
    if (read_byte() < 0)
        return record_error(PE_HEX_CHECKSUM_BYTE);
    // Trailing characters are rejected before the checksum is compared, so a damaged line end is
    // reported as such even when the sum is also wrong.
    int ended = record_end();
    if (ended < 0)
        return record_error(PE_HEX_TRAILING);
    if ((ihex.checksum & 0xFF) != 0)
        return record_error(PE_HEX_CHECKSUM);
    // The address is big-endian (0x01, 0x00 gives 256). accept_record runs before the line count
    // goes back up, so its sequence errors name the record's own line.
    int result = accept_record(type, count, unsigned(hi * 256 + lo), bytes);
    ++ihex.line;   // the line feed that ended the record
    return result;
}

}  // namespace

int ihex_open(const char* path)
{
    ihex_close();
    ihex.file = std::fopen(path, "rb");
    if (ihex.file == nullptr)
        return set_errno_error(errno);
    // The stdio buffer lives inside ihex, which outlives the FILE until ihex_close.
    std::setvbuf(ihex.file, ihex.file_buffer, _IOFBF, sizeof ihex.file_buffer);
    copy_bounded(ihex.path, path, sizeof ihex.path);
    return 0;
}

long ihex_read(unsigned char* buffer, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        // Buffered record bytes go out first. delivered grows only here, and it is the position
        // that the contiguity test in accept_record compares against.
        if (ihex.data_next < ihex.data_length) {
            std::size_t n = ihex.data_length - ihex.data_next;
            if (n > count - done)
                n = count - done;
            std::memcpy(buffer + done, ihex.data + ihex.data_next, n);
            ihex.data_next += n;
            ihex.delivered += n;
            done += n;
            continue;
        }
        // After the end record, or with no file open, the loop returns what it has. Once the image
        // has been used up, a call returns 0.
        if (ihex.end_seen || ihex.file == nullptr)
            break;
        // A bad record makes the whole call return -1, even if bytes were already copied into
        // buffer during this call.
        if (read_record() < 0)
            return -1;
    }
    return long(done);
}

void ihex_close()
{
    if (ihex.file)
        std::fclose(ihex.file);
    ihex.file = nullptr;
    ihex.path[0] = '\0';
    ihex.pushback = -1;
    ihex.line = 1;
    ihex.checksum = 0;
    ihex.data_length = ihex.data_next = 0;
    ihex.segment_base = 0;
    ihex.delivered = 0;
    ihex.end_seen = 0;
}

namespace {
// Registers ihex_close with the download state layer, so a reset of that layer closes any open HEX
// file and clears the reader.
const state_reset_registration ihex_close_registration(state_layer::download, ihex_close);
}
