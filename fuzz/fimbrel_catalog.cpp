// The update tool's message catalog: msgck's passes, the look-ups the
// program makes and start-up's load, all over any file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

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
        // Closed however msgck ends: a fatal report leaves it by an exception.
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen("/dev/null", "w"), std::fclose);
        msgck_run(out.get());
        unsigned long unfit = 0;
        char reason[256];
        msg_find_unfit(&unfit, reason, sizeof reason);
        for (int type = 0; type < 32; ++type)
            device_type_name(type);
        msg_rewind();
        unsigned long number = 0;
        while (msg_next(0xFFFF, &number)) {
        }
        // Start-up's reading: the whole file, then the version entry.
        msg_load(path.c_str());
        msg_get(MSG_CATALOG_VERSION);
    });
    std::remove(path.c_str());
    return 0;
}
