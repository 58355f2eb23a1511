// The image side of the download procedure: the check and size modes read
// the whole image through one transfer-sized buffer and apply the size rules
// of the update algorithm. The write mode, which needs a device, is
// download_write (update/firmware_write.h).
#include "download/download.h"

#include <cstdlib>

#include "base/tool_state.h"
#include "download/image.h"
#include "report/messages.h"
#include "report/msg.h"
#include "report/report.h"

const unsigned char data_header_magic[DATA_HEADER_MAGIC_SIZE] = {
    0xDE, 0xAD, 0xBE, 0xEF, '@', '(', '#', ')', 'D', 'a', 't',
    'a',  ' ',  'H',  'd',  'r', ' ', 'A', '.', '0', '2', '.',
};

namespace {

long count_image(image_reader* image, unsigned char* buffer, std::size_t size)
{
    long total = 0;
    for (long n = 1; n > 0; total += n) {   // only the count matters
        n = image_fill(image, buffer, size, -1);
        if (n < 0)
            return -1;
    }
    return total;
}

// A row this build cannot send (one command of more than 64 KiB): in size
// mode that ends the update, unless the run only simulates.
int size_mode_needs_dos(const updatealg* row)
{
    if (!needs_dos(row))
        return 0;
    unsigned long number = nt_platform ? MSG_NEEDS_DOS_HINT : MSG_NEEDS_DOS;
    if (simulate) {
        log_printf("\n%s IGNORE: %s\n", "fimbrel", msg_get(number));
        return 0;
    }
    err_msg(number);
    return -1;
}

}  // namespace

long download(tapedev*, int mode, const updatealg* row, const char* path, long, int, int)
{
    if ((mode != DNL_CHECK && mode != DNL_SIZE) || row == nullptr) {
        err_report(0, "%s: mode %d: Sent through download_write", "download", mode);
        return -1;
    }
    image_reader image;
    if (image_open(&image, row, path) < 0)
        return -1;
    std::size_t size = std::size_t(row->ua_wrbuf_size != 0 ? row->ua_wrbuf_size : 4096);
    auto* buffer = static_cast<unsigned char*>(std::calloc(1, size));
    long result = -1;
    if (buffer == nullptr)
        err_msg(MSG_IMAGE_NO_MEMORY, long(size / 1024));
    else
        result = count_image(&image, buffer, size);
    if (result >= 0 && image_check_size_rules(row, path, result) < 0)
        result = -1;
    if (result >= 0 && mode == DNL_SIZE && size_mode_needs_dos(row) < 0)
        result = -1;
    std::free(buffer);
    image_close(&image);
    return result;
}
