// quellan-cli: the diagnostics' command engine without a window.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/CommandEngine.h"
#include "app/CommandParser.h"
#include "app/TerminalBeeper.h"
#include "cli/CliOptions.h"
#include "cli/CommandTextCheck.h"
#include "cli/DriveDirectory.h"
#include "cli/HealthReport.h"
#include "cli/Interruption.h"
#include "cli/JsonReports.h"
#include "cli/TerminalFrontEnd.h"
#include "devices/DeviceCaption.h"
#include "devices/TapeDevice.h"
#include "platform/hosts.h"
#include "startup/DiagnosticsApplication.h"

namespace {

constexpr int kExitTrue = 0;
constexpr int kExitFalse = 1;
constexpr int kExitInvalid = 2;   // also: cancelled, interrupted, output lost
constexpr int kExitNoDevice = 3;  // also: the chosen drive cannot be opened

// Discovery as the program does it at start; false when there is nothing to work on.
// Hosts that give no port at all are usually a mistyped SCSI_HOSTS: name them
// before the no-device text. Where the system answers (Windows without
// SCSI_HOSTS) no host was tried.
void ReportHostsWithoutPorts()
{
    if (!platform::hostsAnswer() || !platform::topology()->ports.empty()) {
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
// messages: where the start-up texts (no devices, ...) go; standard error
// when standard output carries a JSON document.
StartOutcome StartUp(DiagnosticsApplication& application, const InterruptionWatch& watch, std::FILE* messagesOut)
{
    platform::topology();
    if (watch.Signal() != 0) {
        return StartOutcome::Interrupted;
    }
    ReportHostsWithoutPorts();
    TerminalMessages messages(messagesOut);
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

std::string JoinedHostNames(const ListedDrive& drive)
{
    std::string text;
    for (const std::string& node : drive.nodes) {
        text += (text.empty() ? "" : " ") + node;
    }
    if (!drive.linuxAddress.empty()) {
        text += (text.empty() ? "[" : " [") + drive.linuxAddress + "]";
    }
    return text;
}

int ListAsJson(const DriveDirectory& directory)
{
    std::fputs(ListJson(directory).c_str(), stdout);
    return kExitTrue;
}

// Every drive under the number run takes, with the Linux names where the host
// knows them; then what is on the bus but not listed, so nothing is left out unsaid.
int List(const DriveDirectory& directory)
{
    for (const ListedDrive& drive : directory.drives) {
        if (drive.device == nullptr) {
            std::printf("%d: %s %s\n", drive.number, drive.className.c_str(),
                        drive.inUse ? "is in use by another program" : "cannot be opened (access denied)");
        } else {
            std::printf("%d: %s\n   %s\n   %s\n", drive.number, TabCaption(*drive.device).CStr(),
                        drive.connection.c_str(), drive.identity.c_str());
            if (!drive.serialLine.empty()) {
                std::printf("   %s\n", drive.serialLine.c_str());
            }
        }
        if (const std::string names = JoinedHostNames(drive); !names.empty()) {
            std::printf("   Linux: %s\n", names.c_str());
        }
    }
    for (const UnlistedUnit& unit : directory.unlisted) {
        const std::string linux = unit.linuxAddress.empty() ? std::string() : " [" + unit.linuxAddress + "]";
        std::printf("-: Port %d, Bus %d, Target %d, Lun %d%s, %s: not supported: %s\n", unit.address.port,
                    unit.address.bus, unit.address.target, unit.address.lun, linux.c_str(),
                    unit.identity.empty() ? "no identity" : unit.identity.c_str(), unit.reason.c_str());
    }
    return kExitTrue;
}

const char* VerdictOf(const CommandEngine& engine)
{
    switch (engine.LastOutcome()) {
    case CommandOutcome::Ran: return engine.LastResult() ? "passed" : "failed";
    case CommandOutcome::Invalid: return "invalid";
    case CommandOutcome::Cancelled: return "cancelled";
    case CommandOutcome::None:
    case CommandOutcome::Busy: break;
    }
    return "not run";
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

// The drive of the run, or a refusal on standard error before any drive command.
int ChooseRunDevice(const DriveDirectory& directory, const CliOptions& options, int* listIndex)
{
    const DriveChoice choice = ChooseRunDrive(directory, options.device, options.command);
    if (choice.number < 0) {
        std::fprintf(stderr, "quellan-cli: %s", choice.error.c_str());
        return kExitInvalid;
    }
    const ListedDrive& drive = directory.drives[std::size_t(choice.number)];
    if (drive.device == nullptr) {
        std::fprintf(stderr, "quellan-cli: device %d (%s) %s; nothing was sent to it\n", drive.number,
                     drive.className.c_str(),
                     drive.inUse ? "is in use by another program" : "cannot be opened (access denied)");
        return kExitNoDevice;
    }
    *listIndex = drive.listIndex;
    return kExitTrue;
}

int Run(DiagnosticsApplication& application, const DriveDirectory& directory, const CliOptions& options,
        const InterruptionWatch& watch, TerminalDialogs& dialogs)
{
    int device = 0;
    if (const int refused = ChooseRunDevice(directory, options, &device); refused != kExitTrue) {
        return refused;
    }
    for (const ListedDrive& drive : directory.drives) {
        if (drive.listIndex == device) {
            dialogs.SetDrive(DescribeDrive(drive));
        }
    }
    CommandEngine& engine = *application.Engine();
    ProgressLine progress(isatty(STDERR_FILENO) ? stderr : nullptr);
    // With --json the lines are kept for the document, not printed as they come.
    TerminalList list(options.json ? nullptr : stdout, progress);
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
    if (options.json) {
        RunRecord record;
        for (const ListedDrive& drive : directory.drives) {
            record.drive = drive.listIndex == device ? &drive : record.drive;
        }
        record.command = options.command;
        for (int line = 0; line < list.LineCount(); ++line) {
            record.lines.emplace_back(list.LineAt(line).CStr());
        }
        record.verdict = VerdictOf(engine);
        record.figures = engine.Output().Figures();
        record.interruptedBy = watch.Signal() != 0 ? SignalName(watch.Signal()) : nullptr;
        record.exitStatus = status;
        std::fputs(RunJson(record).c_str(), stdout);
        status = FinishOutput(status);
    }
    engine.SetOutputWindows(nullptr, nullptr, nullptr);
    engine.SetStopFlag(nullptr);
    engine.SetCommandHelp(nullptr);
    engine.SetSheet(nullptr);
    return status;
}

// The drives health reads: the one --device names, else every drive of list.
// Reading changes nothing on a drive, so no question is asked.
int Health(DiagnosticsApplication& application, const DriveDirectory& directory, const CliOptions& options,
           const InterruptionWatch& watch)
{
    std::vector<const ListedDrive*> chosen;
    if (options.device.empty()) {
        for (const ListedDrive& drive : directory.drives) {
            chosen.push_back(&drive);
        }
    } else {
        const DriveChoice choice = ChooseDrive(directory, options.device);
        if (choice.number < 0) {
            std::fprintf(stderr, "quellan-cli: %s", choice.error.c_str());
            return kExitInvalid;
        }
        chosen.push_back(&directory.drives[std::size_t(choice.number)]);
    }
    std::vector<DriveHealthReport> reports;
    for (const ListedDrive* drive : chosen) {
        if (watch.Signal() != 0) {
            break;
        }
        DriveHealthReport report{drive, std::nullopt};
        if (drive->device != nullptr) {
            report.health = ReadDriveHealth(application.CommandSet(), *drive->device);
        }
        reports.push_back(std::move(report));
    }
    if (watch.Signal() != 0) {
        std::fprintf(stderr, "quellan-cli: interrupted by %s; health was not read to its end\n",
                     SignalName(watch.Signal()));
        return kExitInvalid;
    }
    const int status = HealthExitStatus(reports);
    if (options.json) {
        std::fputs(HealthJson(reports, status).c_str(), stdout);
    } else {
        for (const DriveHealthReport& report : reports) {
            for (const std::string& line : HealthLines(report)) {
                std::printf("%s\n", line.c_str());
            }
        }
    }
    return FinishOutput(status);
}

// What is refused before any device is asked anything: a command string the
// engine would only take in part, a --save file that cannot be written.
bool RunCanStart(const CliOptions& options)
{
    if (const std::string why = CommandTextRefusal(options.command); !why.empty()) {
        std::fprintf(stderr, "quellan-cli: the command is refused: %s; nothing was sent to any drive\n", why.c_str());
        return false;
    }
    if (!options.saveFile.empty()) {
        std::FILE* file = std::fopen(options.saveFile.c_str(), "a");
        if (file == nullptr) {
            std::fprintf(stderr, "quellan-cli: cannot write the --save file %s: %s; nothing was sent to any drive\n",
                         options.saveFile.c_str(), std::strerror(errno));
            return false;
        }
        std::fclose(file);
    }
    return true;
}

// Without a device a script still gets its document: an empty list, or no
// drives checked; the status (3) tells it that nothing was found.
int NoDeviceDocument(const CliOptions& options)
{
    if (!options.json || options.mode == CliOptions::Mode::Run) {
        return kExitNoDevice;
    }
    const DriveDirectory none;
    std::fputs(options.mode == CliOptions::Mode::List ? ListJson(none).c_str() : HealthJson({}, kExitNoDevice).c_str(),
               stdout);
    return FinishOutput(kExitNoDevice);
}

}  // namespace

int main(int argc, char** argv)
{
    // A closed pipe shows as a failed write, reported, rather than a silent end
    // (Windows has no SIGPIPE: such a write fails there anyway).
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const CliOptions options = ParseCliOptions(argc, argv);
    if (options.mode != CliOptions::Mode::Run || options.json) {
        // A listing or help text is kept whole until the end, so that a write
        // that fails is found at one place, with its own reason.
        static char wholeOutput[1 << 20];
        std::setvbuf(stdout, wholeOutput, _IOFBF, sizeof wholeOutput);
    }
    switch (options.mode) {
    case CliOptions::Mode::Help: std::fputs(CliHelpText().c_str(), stdout); return FinishOutput(kExitTrue);
    case CliOptions::Mode::HelpCommands: std::fputs(CommandHelpText().c_str(), stdout); return FinishOutput(kExitTrue);
    case CliOptions::Mode::Version: std::fputs(kCliVersionText, stdout); return FinishOutput(kExitTrue);
    case CliOptions::Mode::Invalid:
        std::fprintf(stderr, "quellan-cli: %s\nTry 'quellan-cli --help'.\n", options.error.c_str());
        return kExitInvalid;
    case CliOptions::Mode::List:
    case CliOptions::Mode::Health:
    case CliOptions::Mode::Run: break;
    }
    if (options.mode == CliOptions::Mode::Run && !RunCanStart(options)) {
        return kExitInvalid;
    }
    const InterruptionWatch watch;
    TerminalDialogs dialogs(options.yes, isatty(STDIN_FILENO) != 0, stdin, stderr, &watch.StopFlag());
    TerminalBeeper beeper(stderr);
    DiagnosticsApplication application(dialogs, beeper);
    switch (StartUp(application, watch, options.json ? stderr : stdout)) {
    case StartOutcome::Ready: break;
    case StartOutcome::NoDevice: return NoDeviceDocument(options);
    case StartOutcome::Interrupted: ReportInterruptionBeforeCommand(watch); return kExitInvalid;
    }
    const DriveDirectory directory = ReadDriveDirectory(*application.Devices(), application.PlatformCode());
    switch (options.mode) {
    case CliOptions::Mode::List: return FinishOutput(options.json ? ListAsJson(directory) : List(directory));
    case CliOptions::Mode::Health: return Health(application, directory, options, watch);
    default: return Run(application, directory, options, watch, dialogs);
    }
}
