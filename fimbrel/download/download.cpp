// The image side of the download procedure: opening, decoding, header and
// signature tests and the size rules of the update algorithm.
#include "download/download.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "console/textutil.h"
#include "download/ihex.h"
#include "report/messages.h"
#include "report/report.h"

const unsigned char data_header_magic[DATA_HEADER_MAGIC_SIZE] = {
    0xDE, 0xAD, 0xBE, 0xEF, '@', '(', '#', ')', 'D', 'a', 't',
    'a',  ' ',  'H',  'd',  'r', ' ', 'A', '.', '0', '2', '.',
};

namespace {

// One image being read: through the Intel HEX reader or as a plain file.
struct image_reader {
    const char* path;
    unsigned flags;
    std::FILE* file;
    bool hex;
};

bool extension_is(const char* path, const char* ext)
{
    const char* e = extension(path);
    return e != nullptr && strcasecmp(e, ext) == 0;
}

int open_image(image_reader* image)
{
    if (image->hex) {
        if (ihex_open(image->path) == 0)
            return 0;
    } else {
        image->file = std::fopen(image->path, "rb");
        if (image->file != nullptr)
            return 0;
        set_errno_error(errno);
    }
    char text[DETAIL_SIZE];
    err_msg(MSG_IMAGE_OPEN, image->path, err_detail(EK_ERRNO, text, sizeof text));
    return -1;
}

void close_image(image_reader* image)
{
    if (image->hex)
        ihex_close();
    if (image->file)
        std::fclose(image->file);
    image->file = nullptr;
}

// Up to count bytes; -1 with the error pending.
long read_image(image_reader* image, unsigned char* buffer, std::size_t count)
{
    if (image->hex)
        return ihex_read(buffer, count);
    std::size_t n = std::fread(buffer, 1, count, image->file);
    if (n < count && std::ferror(image->file)) {
        set_errno_error(errno ? errno : EIO);
        char text[DETAIL_SIZE];
        err_msg(MSG_IMAGE_READ, image->path, err_detail(EK_ERRNO, text, sizeof text));
        return -1;
    }
    return long(n);
}

// Fills the buffer with reads of at most 16 KiB until it is full or the
// image ends; the bytes read, or -1.
long fill_buffer(image_reader* image, unsigned char* buffer, std::size_t size)
{
    std::size_t filled = 0;
    while (filled < size) {
        std::size_t want = size - filled;
        if (want > DNL_READ_MAX)
            want = DNL_READ_MAX;
        long n = read_image(image, buffer + filled, want);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        filled += std::size_t(n);
    }
    return long(filled);
}

bool signature_ok(int signature, const unsigned char* data, long length)
{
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

// Skips the data header of a header image: the first bytes must be the
// header's mark; the buffer is then refilled from the image data.
long skip_data_header(image_reader* image, unsigned char* buffer, std::size_t size, long first)
{
    if (first < long(DATA_HEADER_MAGIC_SIZE) ||
        std::memcmp(buffer, data_header_magic, DATA_HEADER_MAGIC_SIZE) != 0 ||
        std::fseek(image->file, long(DATA_HEADER_SIZE), SEEK_SET) != 0) {
        err_msg(MSG_IMAGE_SIGNATURE, image->path);
        return -1;
    }
    std::memset(buffer, 0, size);
    return fill_buffer(image, buffer, size);
}

int check_size_rules(const updatealg* row, const char* path, long total)
{
    if (row->ua_image_fixedsize != 0 && total != row->ua_image_fixedsize) {
        err_msg(MSG_IMAGE_FIXED_SIZE, path, total, row->ua_image_fixedsize);
        return -1;
    }
    if ((row->ua_image_pagesize != 0 && total % row->ua_image_pagesize != 0) ||
        (row->ua_image_minsize != 0 && total < row->ua_image_minsize) ||
        (row->ua_image_maxsize != 0 && total > row->ua_image_maxsize)) {
        err_msg(MSG_IMAGE_SIZE_RULE, path, total);
        return -1;
    }
    return 0;
}

long check_image(image_reader* image, const updatealg* row, unsigned char* buffer, std::size_t size)
{
    long n = fill_buffer(image, buffer, size);
    if (n >= 0 && (image->flags & UA_DATAHDR) && extension_is(image->path, ".frm"))
        n = skip_data_header(image, buffer, size, n);
    if (n < 0)
        return -1;
    if (!signature_ok(row->ua_fw_signature, buffer, n)) {
        err_msg(MSG_IMAGE_SIGNATURE, image->path);
        return -1;
    }
    long total = n;
    while (n > 0) {   // only the count matters from here on
        n = fill_buffer(image, buffer, size);
        if (n < 0)
            return -1;
        total += n;
    }
    return check_size_rules(row, image->path, total) < 0 ? -1 : total;
}

}  // namespace

long download(tapedev*, int mode, const updatealg* row, const char* path, long, int, int)
{
    if (mode != DNL_CHECK || row == nullptr) {
        err_report(0, "%s: mode %d: Not available in this build", "download", mode);
        return -1;
    }
    image_reader image{path, row->flags, nullptr, false};
    if (!extension_is(path, ".hex"))
        image.flags &= ~UA_HEX;
    image.hex = (image.flags & UA_HEX) != 0;
    if (open_image(&image) < 0)
        return -1;

    std::size_t size = std::size_t(row->ua_wrbuf_size != 0 ? row->ua_wrbuf_size : 4096);
    auto* buffer = static_cast<unsigned char*>(std::calloc(1, size));
    long result = -1;
    if (buffer == nullptr)
        err_msg(MSG_IMAGE_NO_MEMORY, long(size / 1024));
    else
        result = check_image(&image, row, buffer, size);
    std::free(buffer);
    close_image(&image);
    return result;
}
