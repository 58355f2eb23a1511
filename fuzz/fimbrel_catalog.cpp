// The update tool's message catalog: the reader over any file, the look-ups
// the programs make, and msgck's passes over the same file.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "report/messages.h"
#include "report/msg.h"
#include "support/fimbrel_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SilenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::WriteScratch("catalog.msg", data, size);
    fuzz::RunFimbrel([&] {
        msg_set_path(path.c_str());
        msg_rewind();
        msg_entry entry{};
        char text[512];
        while (msg_read_entry(&entry, text, sizeof text)) {
        }
        char buffer[256];
        for (const msg_declaration& declared : msg_declarations)
            msg_find_into(declared.number, buffer, sizeof buffer);
        unsigned long number = 0;
        while (msg_next(0xFFFF, &number) && number < 0xFFFF) {
        }
        for (int type = 0; type < 32; ++type)
            device_type_name(type);
        unsigned long unfit = 0;
        char reason[256];
        msg_find_unfit(&unfit, reason, sizeof reason);
        std::FILE* out = std::fopen("/dev/null", "w");
        msgck_run(out);
        std::fclose(out);
    });
    std::remove(path.c_str());
    return 0;
}
