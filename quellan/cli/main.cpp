// quellan-cli: the diagnostics' command engine without a window.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/CommandEngine.h"
#include "app/CommandParser.h"
#include "app/TerminalBeeper.h"
#include "cli/CliOptions.h"
#include "cli/Interruption.h"
#include "cli/TerminalFrontEnd.h"
#include "devices/DeviceCaption.h"
#include "devices/DeviceList.h"
#include "devices/TapeDevice.h"
#include "discovery/PassThroughDeviceList.h"
#include "platform/hosts.h"
#include "startup/DiagnosticsApplication.h"

namespace {

constexpr int kExitTrue = 0;
constexpr int kExitFalse = 1;
constexpr int kExitInvalid = 2;  // also: cancelled, interrupted, output lost
constexpr int kExitNoDevice = 3;

// Discovery as the program does it at start; false when there is nothing to work on.
// Hosts that give no port at all are usually a mistyped SCSI_HOSTS: name them
// before the no-device text.
void ReportHostsWithoutPorts()
{
    if (!platform::topology()->ports.empty()) {
        return;
    }
    const char* hosts = std::getenv("SCSI_HOSTS");
    if (hosts == nullptr) {
        std::fputs("quellan-cli: no SCSI port found; hosts tried: linux (SCSI_HOSTS is not set)\n", stderr);
    } else {
        std::fprintf(stderr, "quellan-cli: no SCSI port found; hosts tried: SCSI_HOSTS=%s\n",
                     platform::shownHostEntries(hosts).c_str());
    }
}

// The interruption line of a run stopped before its command was sent.
void ReportInterruptionBeforeCommand(const InterruptionWatch& watch)
{
    std::fprintf(stderr, "quellan-cli: interrupted by %s; nothing was sent to the drive\n", SignalName(watch.Signal()));
}

enum class StartOutcome { Ready, NoDevice, Interrupted };

// A stop signal while the hosts load (a login, a device-set read) or during
// discovery ends the run there, with the interruption line.
StartOutcome StartUp(DiagnosticsApplication& application, const InterruptionWatch& watch)
{
    platform::topology();
    if (watch.Signal() != 0) {
        return StartOutcome::Interrupted;
    }
    ReportHostsWithoutPorts();
    TerminalMessages messages(stdout);
    const StartupResult result = application.InitInstance(messages);
    if (watch.Signal() != 0) {
        return StartOutcome::Interrupted;
    }
    if (result == StartupResult::AspiUnavailable) {
        std::fputs("quellan-cli: the ASPI manager could not be started\n", stderr);
    }
    return result == StartupResult::DevicesFound ? StartOutcome::Ready : StartOutcome::NoDevice;
}

// A listing its reader never got is a failure: one line on standard error
// and the status of lost output.
int FinishOutput(int status)
{
    const int flushError = std::fflush(stdout) == 0 ? 0 : errno;
    if (!std::ferror(stdout)) {
        return status;
    }
    std::fprintf(stderr, "quellan-cli: cannot write standard output: %s\n",
                 std::strerror(flushError != 0 ? flushError : EIO));
    return kExitInvalid;
}

int List(DiagnosticsApplication& application)
{
    const DeviceList& devices = *application.Devices();
    for (int index = 0; index < devices.Count(); ++index) {
        const TapeDevice& device = *devices.Get(index);
        TextBuffer connection;
        TextBuffer identity;
        TextBuffer serial;
        device.Describe(application.PlatformCode(), connection, identity, serial);
        std::printf("%d: %s\n   %s\n   %s\n", index, TabCaption(device).CStr(), connection.CStr(), identity.CStr());
        if (!serial.IsEmpty()) {
            std::printf("   %s\n", serial.CStr());
        }
    }
    // The window shows only what it can open; a script should still learn of the rest.
    if (const auto* walk = dynamic_cast<const PassThroughDeviceList*>(&devices)) {
        for (const PassThroughDeviceList::UnopenedDevice& device : walk->UnopenedClassDevices()) {
            std::printf("-: %s %s\n", device.name.c_str(),
                        device.inUse ? "is in use by another program" : "cannot be opened (access denied)");
        }
    }
    return kExitTrue;
}

// The device named by -getByIndex: in the command, parsed on scratch state so
// that the engine's own parse of the command is unaffected.
int DeviceOfCommand(const std::string& command)
{
    CommandTokens tokens;
    ParsedCommand parsed;
    PersistentFlags flags;
    if (ParseCommandText(command.c_str(), tokens, parsed, flags) && parsed.deviceIndex >= 0) {
        return parsed.deviceIndex;
    }
    return 0;
}

int ExitStatusOf(const CommandEngine& engine)
{
    switch (engine.LastOutcome()) {
    case CommandOutcome::Ran: return engine.LastResult() ? kExitTrue : kExitFalse;
    case CommandOutcome::None:
    case CommandOutcome::Busy:
    case CommandOutcome::Invalid:
    case CommandOutcome::Cancelled: break;
    }
    return kExitInvalid;
}

// One line on standard error when the run was interrupted or its output was
// lost; both end the run with status 2 whatever the operation returned.
bool ReportInterruption(const CommandEngine& engine, const InterruptionWatch& watch, const TerminalList& list)
{
    const bool download = engine.LastOutcome() == CommandOutcome::Ran && engine.Parsed().code == CommandCode::Upgrade;
    if (watch.Signal() != 0) {
        std::fprintf(stderr, "quellan-cli: interrupted by %s; %s\n", SignalName(watch.Signal()),
                     engine.LastOutcome() != CommandOutcome::Ran
                         ? "nothing was sent to the drive"
                         : (download ? "the firmware download was not stopped and ran to its end"
                                     : "the command ended at the next drive command"));
        return true;
    }
    if (list.OutputLost()) {
        std::fputs("quellan-cli: standard output was closed; the command ran to its end without it\n", stderr);
        return true;
    }
    return false;
}

int Run(DiagnosticsApplication& application, const CliOptions& options, const InterruptionWatch& watch)
{
    const int device = options.device >= 0 ? options.device : DeviceOfCommand(options.command);
    const int count = application.Devices()->Count();
    if (device >= count) {
        std::fprintf(stderr, "quellan-cli: there is no device %d (devices 0 to %d were found; see quellan-cli list)\n",
                     device, count - 1);
        return kExitInvalid;
    }
    CommandEngine& engine = *application.Engine();
    ProgressLine progress(isatty(STDERR_FILENO) ? stderr : nullptr);
    TerminalList list(stdout, progress);
    TerminalBar writeBar(progress, true);
    TerminalBar readBar(progress, false);
    FixedSheet sheet(device);
    engine.SetSheet(&sheet);
    engine.SetStopFlag(&watch.StopFlag());
    engine.SetCommandHelp("'quellan-cli help commands'");
    engine.SetOutputWindows(&list, &writeBar, &readBar);

    engine.RunCommand(options.command.c_str());
    engine.WaitForCommand();
    progress.Finish();

    int status = ExitStatusOf(engine);
    if (!options.saveFile.empty() && !engine.SaveLog(options.saveFile.c_str())) {
        std::fprintf(stderr, "quellan-cli: cannot append the output lines to %s\n", options.saveFile.c_str());
        status = status == kExitTrue ? kExitFalse : status;
    }
    if (ReportInterruption(engine, watch, list)) {
        status = kExitInvalid;
    }
    engine.SetOutputWindows(nullptr, nullptr, nullptr);
    engine.SetStopFlag(nullptr);
    engine.SetCommandHelp(nullptr);
    engine.SetSheet(nullptr);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    // A closed pipe shows as a failed write, reported, rather than a silent end.
    std::signal(SIGPIPE, SIG_IGN);
    const CliOptions options = ParseCliOptions(argc, argv);
    switch (options.mode) {
    case CliOptions::Mode::Help: std::fputs(kCliHelpText, stdout); return FinishOutput(kExitTrue);
    case CliOptions::Mode::HelpCommands: std::fputs(CommandHelpText().c_str(), stdout); return FinishOutput(kExitTrue);
    case CliOptions::Mode::Invalid:
        std::fprintf(stderr, "quellan-cli: %s\nTry 'quellan-cli --help'.\n", options.error.c_str());
        return kExitInvalid;
    case CliOptions::Mode::List:
    case CliOptions::Mode::Run: break;
    }
    const InterruptionWatch watch;
    TerminalDialogs dialogs(options.yes, isatty(STDIN_FILENO) != 0, stdin, stderr, &watch.StopFlag());
    TerminalBeeper beeper(stderr);
    DiagnosticsApplication application(dialogs, beeper);
    switch (StartUp(application, watch)) {
    case StartOutcome::Ready: break;
    case StartOutcome::NoDevice: return kExitNoDevice;
    case StartOutcome::Interrupted: ReportInterruptionBeforeCommand(watch); return kExitInvalid;
    }
    return options.mode == CliOptions::Mode::List ? FinishOutput(List(application)) : Run(application, options, watch);
}
