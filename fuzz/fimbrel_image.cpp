// Firmware images: the Intel HEX reader on its own, then the image checks of
// every update algorithm (data header, signature, size rules) on the same
// bytes. The first byte picks the algorithm and whether the file is HEX.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "download/download.h"
#include "download/ihex.h"
#include "download/updatealg.h"
#include "support/fimbrel_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SilenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const updatealg* row = &updatealg_table[(data[0] & 0x7F) % updatealg_count];
    const bool hex = (data[0] & 0x80) != 0;
    const std::string path = fuzz::WriteScratch(hex ? "image.hex" : "image.bin", data + 1, size - 1);
    fuzz::RunFimbrel([&] {
        if (hex && ihex_open(path.c_str()) == 0) {
            unsigned char chunk[700];
            while (ihex_read(chunk, sizeof chunk) > 0) {
            }
            ihex_close();
        }
        download(nullptr, DNL_CHECK, row, path.c_str(), 0, 0, -1);
    });
    std::remove(path.c_str());
    return 0;
}
