// The update tool's readers of device answers: the walk (inquiry, device
// class, firmware state against the shipped profile) and the inquiry
// listing with its VPD walk, against one emulated unit whose answers the
// input scripts (support/scripted_unit.h). The first byte picks the model,
// the second the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/tool_state.h"
#include "enumerate/enumerate.h"
#include "main/device_commands.h"
#include "platform/hosts.h"
#include "platform/virtual_clock.h"
#include "profile/devsection.h"
#include "support/fimbrel_fuzz.h"
#include "support/scripted_unit.h"
#include "transport/tapedev.h"
#include "transport/transport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SilenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    platform::VirtualClock clock;
    platform::ScopedClock installed(clock);
    fuzz::AnswerScript script(data + 2, size - 2);
    platform::setHostsForTesting({fuzz::ScriptedHostFor(data[0], script)});
    fuzz::RunFimbrel([&] {
        nt_platform = data[1] & 0x10 ? 0 : 1;
        transport_reset();  // the transport kind follows the platform
        std::snprintf(tool_options.profile_file, sizeof tool_options.profile_file, "%s", FIMBREL_PROFILE);
        prof_preload();
        switch (data[1] % 4) {
        case 0:
            inquiry_command(0, nullptr);
            break;
        case 1:
            scsienumerate(SE_STATUS);
            break;
        case 2:
            scsienumerate(SE_SCAN);
            break;
        default:
            scsienumerate(SE_COLLECT);
            break;
        }
    });
    platform::resetHostsForTesting();
    return 0;
}
