/*
 * Reads one firmware image for the download. image_open picks plain stdio or the shared Intel HEX
 * reader from the row's flags and the file's extension, image_fill pulls the data in chunks, and
 * image_close releases whichever source was used. The first chunk goes through first_read, which
 * checks the mark of a header image, re-reads from after its 1088 bytes, and then tests the row's
 * signature. bytes_read counts the data delivered over every fill, so a limit holds across calls.
 * The HEX path uses the one global ihex state, so only one HEX image can be open at a time.
 */
#include "download/image.h"

#include <cerrno>
#include <cstring>
#include <strings.h>

#include "console/textutil.h"
#include "download/download.h"
#include "download/ihex.h"
#include "report/messages.h"
#include "report/report.h"

namespace {

// Up to count bytes; -1 with the error pending.
long read_image(image_reader* image, unsigned char* buffer, std::size_t count)
{
    // HEX data comes from the global reader, which reports its own errors.
    if (image->hex)
        return ihex_read(buffer, count);
    std::size_t n = std::fread(buffer, 1, count, image->file);
    // A short read without a stream error is simply the end of the file. errno may still be 0
    // after a stream error, in which case EIO is reported.
    if (n < count && std::ferror(image->file)) {
        set_errno_error(errno ? errno : EIO);
        char text[DETAIL_SIZE];
        err_msg(MSG_IMAGE_READ, image->path, err_detail(EK_ERRNO, text, sizeof text));
        return -1;
    }
    return long(n);
}

bool signature_ok(int signature, const unsigned char* data, long length)
{
    // Data too short for the test fails it. SIG_NONE and any unknown value pass.
    switch (signature) {
    case SIG_EA_FIRST:
        return length >= 1 && data[0] == 0xEA;
    case SIG_0E00:
        return length >= 2 && data[0] == 0x0E && data[1] == 0x00;
    case SIG_EA_FOURTH:
        return length >= 4 && data[3] == 0xEA;
    default:
        return true;
    }
}

// The first read of a header image holds the header's mark; the image data
// starts at byte 1088 and is read again into the same place.
long skip_data_header(image_reader* image, unsigned char* buffer, std::size_t want, long first)
{
    // A read too short to hold the mark, a wrong mark, or a failed seek are all reported as a
    // signature error.
    if (first < long(DATA_HEADER_MAGIC_SIZE) ||
        std::memcmp(buffer, data_header_magic, DATA_HEADER_MAGIC_SIZE) != 0 ||
        std::fseek(image->file, long(DATA_HEADER_SIZE), SEEK_SET) != 0) {
        err_msg(MSG_IMAGE_SIGNATURE, image->path);
        return -1;
    }
    // The whole requested area is cleared, so a short re-read leaves zeros rather than header
    // bytes after the data.
    std::memset(buffer, 0, want);
    return read_image(image, buffer, want);
}

long first_read(image_reader* image, unsigned char* buffer, std::size_t want)
{
    // Set first so that every later fill goes straight to read_image, whatever happens on this
    // read.
    image->first_read_done = true;
    long n = read_image(image, buffer, want);
    // The header is stripped only from non-HEX ".frm" files of rows with DATAHDR. The flag is then
    // cleared, so it is never tried again on this image.
    if (n >= 0 && (image->flags & UA_DATAHDR) && !image->hex && extension_is(image->path, ".frm")) {
        n = skip_data_header(image, buffer, want, n);
        image->flags &= ~UA_DATAHDR;
    }
    // The signature is tested on the image data, after any header has been removed.
    if (n >= 0 && !signature_ok(image->signature, buffer, n)) {
        err_msg(MSG_IMAGE_SIGNATURE, image->path);
        return -1;
    }
    return n;
}

}  // namespace

bool extension_is(const char* path, const char* ext)
{
    const char* e = extension(path);
    return e != nullptr && strcasecmp(e, ext) == 0;
}

int image_open(image_reader* image, const updatealg* row, const char* path)
{
    *image = image_reader{path, row->flags, row->ua_fw_signature, nullptr, false, false, 0};
    // HEX decoding needs the ".hex" extension (case ignored) as well as the flag. For example, a
    // HEX row given "fw.bin" reads the file as raw binary.
    if (!extension_is(path, ".hex"))
        image->flags &= ~UA_HEX;
    image->hex = (image->flags & UA_HEX) != 0;
    if (image->hex) {
        if (ihex_open(path) == 0)
            return 0;
    } else {
        image->file = std::fopen(path, "rb");
        if (image->file != nullptr)
            return 0;
        // The hex branch needs no set_errno_error here, because ihex_open already sets it on
        // failure.
        set_errno_error(errno);
    }
    char text[DETAIL_SIZE];
    err_msg(MSG_IMAGE_OPEN, path, err_detail(EK_ERRNO, text, sizeof text));
    return -1;
}

void image_close(image_reader* image)
{
    if (image->hex)
        ihex_close();
    if (image->file)
        std::fclose(image->file);
    image->file = nullptr;
    image->hex = false;
}

long image_fill(image_reader* image, unsigned char* buffer, std::size_t room, long limit)
{
    std::size_t filled = 0;
    while (filled < room) {
        std::size_t want = room - filled;
        if (want > DNL_READ_MAX)
            want = DNL_READ_MAX;
        // The limit counts across calls. For example, with limit 1000 and bytes_read 900, want is
        // cut to 100.
        if (limit >= 0 && long(want) > limit - image->bytes_read)
            want = std::size_t(limit - image->bytes_read);
        // The limit has been reached, or room was 0.
        if (want == 0)
            break;
        long n = image->first_read_done ? read_image(image, buffer + filled, want)
                                        : first_read(image, buffer + filled, want);
        if (n < 0)
            return -1;
        // End of the image; the bytes gathered so far are returned.
        if (n == 0)
            break;
        filled += std::size_t(n);
        image->bytes_read += n;
    }
    return long(filled);
}

int image_check_size_rules(const updatealg* row, const char* path, long total)
{
    // The fixed size is checked first and has its own message; the page, minimum and maximum rules
    // share one message.
    if (row->ua_image_fixedsize != 0 && total != row->ua_image_fixedsize) {
        err_msg(MSG_IMAGE_FIXED_SIZE, path, total, row->ua_image_fixedsize);
        return -1;
    }
    // A rule whose value is 0 is off. For example, page size 4096 with total 10000 fails, since
    // 10000 % 4096 = 1808.
    if ((row->ua_image_pagesize != 0 && total % row->ua_image_pagesize != 0) ||
        (row->ua_image_minsize != 0 && total < row->ua_image_minsize) ||
        (row->ua_image_maxsize != 0 && total > row->ua_image_maxsize)) {
        err_msg(MSG_IMAGE_SIZE_RULE, path, total);
        return -1;
    }
    return 0;
}
