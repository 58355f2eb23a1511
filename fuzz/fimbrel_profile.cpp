// The update tool's profile: locating and loading any file as the profile,
// the device sections and their checks (inick), and the value syntax of the
// keys the program reads.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/tool_state.h"
#include "profile/devsection.h"
#include "profile/inick.h"
#include "profile/profile.h"
#include "support/fimbrel_fuzz.h"

namespace {

// Keys the program reads, each sent through every value reader in each section.
const char* const kKeys[] = {"InquiryStd", "Description", "UpdateAlgorithm", "AutoFileName", "AutoFileVersion",
                             "ReferenceName", "magic", "devices00", "Serial", "Ignore"};

void ReadSection(const char* name)
{
    // The previous section is kept so that it can be made current again at the end, leaving the
    // caller's section as it was.
    const char* previous = prof_section(name);
    char buffer[PROF_VALUE_SIZE * 4];
    prof_string(name, nullptr, "", buffer, sizeof buffer, prof_path());
    for (const char* key : kKeys) {
        prof_value(0, key, buffer, sizeof buffer);
        prof_value(1, key, buffer, sizeof buffer);
        char* items[16];
        // At most 16 items are split out of the list, into the same buffer the other readers use.
        prof_list(0, key, items, 16, buffer, sizeof buffer);
        prof_number(key, -1);
        prof_has_key(key);
    }
    prof_section(previous);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SilenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::WriteScratch("fimbrel.ini", data, size);
    fuzz::RunFimbrel([&] {
        std::snprintf(tool_options.profile_file, sizeof tool_options.profile_file, "%s", path.c_str());
        // The tool's own section is read before the profile is preloaded, and each device section
        // after.
        ReadSection("fimbrel");
        prof_preload();
        // Walks the device sections that the preload built from the file.
        for (devsection* section = devsection_list; section; section = section->next)
            ReadSection(section->name);
        inick_command(0, nullptr);
    });
    // The scratch file is removed after each input.
    std::remove(path.c_str());
    return 0;
}
