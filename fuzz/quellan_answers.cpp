// Quellan's readers of device answers: discovery (inquiry, identification),
// the identity, revision, serial and loader readers, health, and the
// operations that read log and mode pages, against one emulated unit whose
// answers the input scripts (support/scripted_unit.h). The first byte picks the model, the
// second the operation run after discovery.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandEngine.h"
#include "app/OutputControls.h"
#include "devices/DeviceList.h"
#include "devices/TapeDevice.h"
#include "drive/DriveCommandSet.h"
#include "drive/DriveHealth.h"
#include "platform/hosts.h"
#include "platform/virtual_clock.h"
#include "startup/DiagnosticsApplication.h"
#include "support/quellan/operator_fakes.h"
#include "support/scripted_unit.h"

namespace {

const char* const kCommands[] = {"logpages", "compstatus", "get;-speed;-compdefault;-load", "show"};

void ReadEverything(DriveCommandSet& commandSet, TapeDevice& drive)
{
    commandSet.ReadIdentity(drive);
    commandSet.ReadRevisionDetails(drive);
    commandSet.ReadSerialNumber(drive);
    if (commandSet.HasExtendedIdentity(drive))
        commandSet.ReadExtendedIdentity(drive);
    commandSet.ReadLoaderOptions(drive);
    static_cast<void>(commandSet.ReadBlockLength(drive));
    std::uint8_t page[4096];
    if (commandSet.LogSense(drive, 0x02, page, sizeof page).Ok()) {
        for (std::uint16_t code = 0; code < 8; ++code)
            static_cast<void>(DriveCommandSet::GetLogParameter(page, sizeof page, code));
    }
    static_cast<void>(ReadDriveHealth(commandSet, drive));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    platform::VirtualClock clock;
    platform::ScopedClock installed(clock);
    fuzz::AnswerScript script(data + 2, size - 2);
    platform::setHostsForTesting({fuzz::ScriptedHostFor(data[0], script)});
    {
        FakeOperator quiet;
        FakeList list;
        FakeBar writeBar, readBar;
        DiagnosticsApplication application(quiet.dialogs, quiet.beeper);
        if (application.Start(kPlatformNt, quiet.messages) == StartupResult::DevicesFound) {
            CommandEngine& engine = *application.Engine();
            engine.SetSheet(&quiet.sheet);
            engine.SetOutputWindows(&list, &writeBar, &readBar);
            engine.RunCommand(kCommands[data[1] % std::size(kCommands)]);
            engine.WaitForCommand();
            DeviceList& devices = *application.Devices();
            for (int i = 0; i < devices.Count(); ++i)
                ReadEverything(application.CommandSet(), *devices.Get(i));
        }
    }
    platform::resetHostsForTesting();
    return 0;
}
