// quellan-cli's exit status as a calling script sees it: it follows what the
// transcript reports, and an interrupted run or a lost output ends with 2
// without cutting a firmware download short.
#include <fcntl.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/Interruption.h"
#include "cli_fixture.h"
#include "support/platform/child_program.h"

namespace {

using namespace cli_test;

// Each row is one run: the device-set text written before it, the command passed after --yes, the
// exit status expected and a piece of text that standard output must contain. The name becomes the
// test's suffix through the lambda in the instantiation.
struct StatusCase {
    const char* name;
    std::string set;
    std::string command;  // "@" stands for the test's folder
    int status;
    const char* outContains;
};

// A status of 0 goes with a transcript that reports success and 1 with one that reports a failure
// line. Only the TraceWithoutSizeAnswer row names trace.bin, through "@", so the shared check that
// the file stays absent applies to that row alone.
const StatusCase kStatusCases[] = {
    {"TestPasses", OneDrive("lto2", ""), "rwtest;-ts:5;", 0, "Test completed successfully."},
    {"ExcessiveErrorsFailTheTest", OneDrive("lto2", "error-rate 03:0006 = 1\n"), "rwtest;-ts:5;", 1,
     "Test failed due to excessive errors."},
    {"CompressionTestVerdict", OneDrive("dds4", "error-rate 03:8008 = 3000\n"), "ctest;-ts:5;", 1,
     "Test failed due to excessive errors."},
    {"BusyStatusInTheFailureLine", OneDrive("lto2", "fault = rewind status 08 times always\n"), "rwtest;-ts:5;", 1,
     "Failure on: Rewind.\nSCSI status 08 (BUSY)\n"},
    {"ReservationConflict", OneDrive("lto2", "fault = rewind status 18\n"), "rwtest;-ts:5;", 1,
     "SCSI status 18 (RESERVATION CONFLICT)\n"},
    {"HostAdapterError", OneDrive("lto2", "fault = rewind host 11 times always\n"), "rwtest;-ts:5;", 1,
     "Failure on: Rewind.\nHost adapter or driver error: the command did not reach the drive.\n"},
    {"InvalidSpeed", OneDrive("lto2", ""), "set;-speed:99;", 1, "The Speed requested appears to be invalid."},
    {"SettingsRead", OneDrive("lto2", ""), "get;-speed;-compdefault;-load;", 0, "Drive speed currently set to"},
    {"CompressionStatusRead", OneDrive("lto2", ""), "compstatus;", 0, "Compression currently"},
    {"TraceWithoutSizeAnswer", OneDrive("dat72", "fault = read-buffer sense 05/24/00 times 10\n"),
     "trace;-f:@/trace.bin;", 1, "Trace cmd failed to get data.\n \n"},
    {"SelfTestFails", OneDrive("lto2", "fault = send-diagnostic sense 04/40/80\n"), "etest;", 1,
     "Resident Device Test Complete: Report Fail."},
};

class ExitStatus : public CliProgram, public testing::WithParamInterface<StatusCase> {};

TEST_P(ExitStatus, FollowsWhatTheTranscriptReports)
{
    // The command is copied so its first "@" can be replaced with the folder path, e.g.
    // "trace;-f:@/trace.bin;" becomes "trace;-f:<folder>/trace.bin;". Only the first "@" is
    // replaced, which is enough because each row holds at most one.
    std::string command = GetParam().command;
    if (const std::size_t at = command.find('@'); at != std::string::npos) {
        command.replace(at, 1, folder.string());
    }
    // --yes answers the data-destroying warnings ahead of time, so the status shows the verdict
    // and not a cancellation, which ends with 2 in the CliRun rows. Quote stands in for the single
    // quotes that other tests write by hand, keeping the semicolons in one argument.
    const Outcome result = Run("run --yes " + Quote(command), WriteSet(GetParam().set));
    // Streaming out and err on a mismatch puts the whole transcript in the failure report.
    EXPECT_EQ(result.status, GetParam().status) << result.out << result.err;
    // outContains may span lines, e.g. "Failure on: Rewind.\nSCSI status 08 (BUSY)\n" also checks
    // that the status line comes right after the failure line.
    EXPECT_NE(result.out.find(GetParam().outContains), std::string::npos) << result.out;
    // The trace row expects status 1 with no file created.
    EXPECT_FALSE(fs::exists(folder / "trace.bin")) << "a trace without a size answer writes no file";
}

// Names come from the rows, e.g. Faults/ExitStatus.FollowsWhatTheTranscriptReports/TestPasses.
// GoogleTest requires them to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Faults, ExitStatus, testing::ValuesIn(kStatusCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The --save path lies inside a "missing" folder that does not exist, so the file cannot be
// opened. Status 2 with empty standard output means the run stopped before printing any transcript
// line, the device header included.
TEST_F(CliProgram, ASaveThatCannotBeWrittenStopsTheRunBeforeTheDrive)
{
    const Outcome result = Run("run --save " + Quote((folder / "missing" / "run.log").string()) + " 'get;-speed;'",
                               WriteSet(OneDrive("lto2", "")));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
}

// A drive whose device set cannot be saved refuses the setting as a drive
// that cannot save its parameters would: the run fails, the file stays.
TEST_F(CliProgram, ASettingTheDriveCannotSaveFails)
{
    const fs::path set = WriteSet(OneDrive("lto2", ""));
    // Removing every write bit makes the device-set file read-only, so the emulated drive has
    // nowhere to keep the new speed.
    fs::permissions(set, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // The snapshot is taken after the permission change, so the final comparison proves the run
    // left the file unchanged byte for byte.
    const std::string before = ReadFile(set);
    const Outcome result = Run("run --yes 'set;-speed:2;'", set);
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("Unable to set device speed."), std::string::npos) << result.out;
    EXPECT_EQ(ReadFile(set), before);
    // A second run reads the speed back without --yes, since get needs no confirmation. "default
    // (0)" is what a fresh lto2 shows, so the refused value took effect nowhere.
    EXPECT_NE(Run("run 'get;-speed;'", set).out.find("Drive speed currently set to default (0)."), std::string::npos);
}

TEST_F(CliProgram, HostsWithoutAnyPortAreNamedBeforeTheNoDeviceText)
{
    // An empty set declares no port. The expected error line echoes the environment form
    // "emulated:<set path>" through which the set reaches the program, while the no-device text
    // still goes to standard output.
    const fs::path set = WriteSet("");
    const Outcome result = Run("list", set);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "quellan-cli: no SCSI port found; hosts tried: SCSI_HOSTS=emulated:" + set.string() + "\n");
    EXPECT_NE(result.out.find("No supported tape devices were found"), std::string::npos) << result.out;
}

TEST_F(CliProgram, AClassDeviceInUseIsNamedAndDoesNotHideTheDrivesAfterIt)
{
    // One port with three units: the first is claimed and marked in-use, the other two are free.
    // The listing must keep indices 0, 1 and 2 in the order the units are declared.
    const fs::path set = WriteSet("[port 0]\ndriver = aic78xx\n\n"
                                  "[unit 0:0:2:0]\npersonality = lto2\nclaimed = Tape0\nin-use = yes\n\n"
                                  "[unit 0:0:3:0]\npersonality = dds4\nclaimed = Tape1\n\n"
                                  "[unit 0:0:4:0]\npersonality = dat72\nclaimed = Tape2\n");
    const Outcome result = Run("list", set);
    // The busy drive alone does not make the listing fail.
    EXPECT_EQ(result.status, 0) << result.err;
    // The busy drive keeps its number, so a number never moves to another drive.
    EXPECT_NE(result.out.find("0: TAPE0 is in use by another program\n"), std::string::npos) << result.out;
    // The two spaces between caption and serial follow the caption rule checked in TabCaptionTest.
    EXPECT_NE(result.out.find("1: DDS4 (DAT)  DS41234\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("2: DAT 72  DT71234\n"), std::string::npos) << result.out;
}

// The emulated drive keeps MODE SELECT-saved settings in its device-set file,
// as a real one keeps them over power-on; a fresh lto2 shows default (0), full
// SCSI mode control and "on, load tape".
TEST_F(CliProgram, SettingsSetInOneRunAreReadInTheNext)
{
    const fs::path set = WriteSet(OneDrive("lto2", ""));
    // One run sets all three values. No --yes is given and status 0 is expected, so set asks for
    // no confirmation here.
    const Outcome changed = Run("run 'set;-speed:5;-compdefault:off;-load:hold;'", set);
    EXPECT_EQ(changed.status, 0) << changed.out << changed.err;
    const Outcome read = Run("run 'get;-speed;-compdefault;-load;'", set);
    EXPECT_EQ(read.status, 0) << read.err;
    // Everything before the first Issued Cmd line is skipped, so only the command bodies are
    // compared exactly.
    const std::size_t body = read.out.find("Issued Cmd: Get Drive Speed.");
    ASSERT_NE(body, std::string::npos) << read.out;
    // Each command's block ends with a line holding a single space, as in the other transcripts.
    EXPECT_EQ(read.out.substr(body),
              "Issued Cmd: Get Drive Speed.\nDrive speed currently set to LTO2 speed setting: 5.\n \n"
              "Issued Cmd: Get Compression Mode Setting.\nCompression currently disabled with no SCSI Mode control.\n \n"
              "Issued Cmd: Get Load Parameter Setting.\nDrive load parameter currently set to hold.\n \n");
}

// The signal number is the parameter, so one download scenario is checked under SIGINT, SIGTERM
// and SIGQUIT.
class Interrupted : public CliProgram, public testing::WithParamInterface<int> {};

// 128 KB at 50 KB/s: the signal comes while WRITE BUFFER transfers run.
TEST_P(Interrupted, DownloadRunsToItsEndAndTheNewRevisionIsKept)
{
    const fs::path set = WriteSet(OneDrive("dat72", "data-rate = 0.05\n"));
    const std::string image = DownloadImage(folder / "xa070000.bin");
    // The text passed to RunAndSignal is the tail of the download notice. The signal is tied to
    // it, and the slow data rate keeps the transfer running when the signal arrives.
    const Outcome result = RunAndSignal("run --yes " + Quote("upgrade;-f:" + image + ";"), set,
                                        "take anywhere from a few seconds to several minutes.\n \n", GetParam());
    // The download itself succeeded, yet the status is 2: the interruption decides the status, not
    // the verdict.
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    EXPECT_NE(result.out.find("Firmware Version A070 installed."), std::string::npos) << result.out;
    // "revision = A070" in the set file shows the emulated drive stored the new revision, so the
    // transfer reached the drive in full.
    EXPECT_NE(ReadFile(set).find("revision = A070"), std::string::npos) << ReadFile(set);
    // After the --yes confirmation naming the drive, the interruption line, once.
    const std::string interrupted = std::string("quellan-cli: interrupted by ") + SignalName(GetParam()) +
                                    "; the firmware download was not stopped and ran to its end\n";
    // The size check comes first so that result.err.size() - interrupted.size() below cannot wrap
    // around as an unsigned value.
    ASSERT_GE(result.err.size(), interrupted.size()) << result.err;
    // The interruption line must be the last thing written to standard error.
    EXPECT_EQ(result.err.substr(result.err.size() - interrupted.size()), interrupted) << result.err;
    // find and rfind return the same position only when "interrupted" occurs once, given that the
    // check above already proved it occurs at least once.
    EXPECT_EQ(result.err.find("interrupted"), result.err.rfind("interrupted")) << "said once\n" << result.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, testing::Values(SIGINT, SIGTERM, SIGQUIT), [](const auto& param) {
    // Any value other than SIGINT or SIGTERM would also be named "Quit". That is harmless only
    // because exactly three values are listed.
    return std::string(param.param == SIGINT ? "Int" : param.param == SIGTERM ? "Term" : "Quit");
});

TEST_F(CliProgram, TapeTestInterruptedWhileWritingRewindsAndSaysSoOnce)
{
    // 40 MB at 10 MB/s: the write pass takes four seconds.
    const Outcome result = RunAndSignal("run --yes 'rwtest;-ts:40;'", WriteSet(OneDrive("lto2", "data-rate = 10\n")),
                                        "Issued Cmd: Write 40 MB to tape.\n", SIGINT);
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    // The signal is tied to this line, so the text from here on is all that the interrupted run
    // printed.
    const std::size_t writing = result.out.find("Issued Cmd: Write 40 MB to tape.\n");
    ASSERT_NE(writing, std::string::npos) << result.out;
    // The tape test stops at its next drive command, and that command is still the final rewind,
    // so the tape is never left mid-pass.
    EXPECT_EQ(result.out.substr(writing), "Issued Cmd: Write 40 MB to tape.\nIssued Final Cmd: Rewind Tape.\n")
        << "no read pass, no failure line, the tape rewound";
    // The wording differs from the download case: here the command ends, there it runs to its end.
    const std::string interrupted = "quellan-cli: interrupted by SIGINT; the command ended at the next drive command\n";
    ASSERT_GE(result.err.size(), interrupted.size()) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - interrupted.size()), interrupted) << result.err;
    EXPECT_EQ(result.err.find("interrupted"), result.err.rfind("interrupted")) << "said once\n" << result.err;
}

TEST_F(CliProgram, AClosedOutputPipeDoesNotStopTheCommand)
{
    const fs::path set = WriteSet(OneDrive("lto2", "data-rate = 40\n"));
    // The cut at the first " >" drops the fixture's own redirection of standard output so a pipe
    // can take its place.
    const std::string command = CommandLine("run --yes 'rwtest;-ts:10;' --save " + Quote((folder / "run.log").string()), set);
    // The shell reports the program's own status through the pipe.
    const std::string piped = "set -o pipefail 2>/dev/null; " + command.substr(0, command.find(" >")) + " 2>" +
                              Quote((folder / "err").string()) + " </dev/null | head -1 >" +
                              Quote((folder / "out").string());
    // std::system returns the raw wait status, which Collect turns into an Outcome.
    const int raw = std::system(("bash -c " + Quote(piped)).c_str());
    const Outcome result = Collect(raw);
    // The output's first newline is its last character, so head passed on exactly one line.
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "head took one line: " << result.out;
    // The --save log still holds the verdict and the final rewind, so losing the reader did not
    // cut the command short.
    EXPECT_NE(ReadFile(folder / "run.log").find("Test completed successfully.\nIssued Final Cmd: Rewind Tape.\n"),
              std::string::npos)
        << "the whole test ran after the reader went away";
    // The command ran to its end, yet the lost output alone turns the status into 2.
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("standard output was closed"), std::string::npos) << result.err;
}

// Where a listing goes that nobody can read.
enum class Sink { FullDisk, ClosedPipe };

// args reach the child as separate argv entries and never pass through a shell, so they need no
// quoting.
struct LostOutputCase {
    const char* name;
    std::vector<std::string> args;
    Sink sink;
};

class LostOutput : public CliProgram, public testing::WithParamInterface<LostOutputCase> {
protected:
    // Runs the program with standard output into the sink; standard error is kept.
    Outcome RunInto(const std::vector<std::string>& args, Sink sink, const fs::path& set)
    {
        int out = -1;
        if (sink == Sink::FullDisk) {
            // Every write to /dev/full fails with ENOSPC, which matches the expected "No space
            // left on device".
            out = ::open("/dev/full", O_WRONLY);
        } else if (int ends[2]; ::pipe(ends) == 0) {
            ::close(ends[0]);  // the reader is gone before the first line
            // The child gets only the write end. Writing to a pipe with no reader fails with EPIPE
            // ("Broken pipe"), or raises SIGPIPE if that signal is not ignored.
            out = ends[1];
        }
        // Standard error goes to a file so it can be read back once the child has ended.
        const int err = ::open((folder / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // quellan-cli is expected in the same directory as the running test executable, found
        // through /proc/self/exe.
        const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "quellan-cli";
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        fake::ChildOptions options;
        // SCSI_HOSTS names the device set in the form "emulated:<path>", the same form the no-port
        // message echoes.
        options.environment = {"SCSI_HOSTS=emulated:" + set.string()};
        options.output = out;
        options.errors = err;
        options.keepInput = true;
        // The parent's copies of both descriptors are closed only after the child has finished
        // with them.
        const int status = fake::runProgram(program.string(), argv, options).code;
        ::close(out);
        ::close(err);
        // out stays empty because standard output went into the sink.
        return {status, "", ReadFile(folder / "err")};
    }
};

TEST_P(LostOutput, EndsWithALineOnStandardErrorAndStatus2)
{
    const Outcome result = RunInto(GetParam().args, GetParam().sink, WriteSet(OneDrive("lto2", "")));
    EXPECT_EQ(result.status, 2) << result.err;
    // These are the glibc strerror texts for ENOSPC and EPIPE.
    const std::string reason = GetParam().sink == Sink::FullDisk ? "No space left on device" : "Broken pipe";
    // Matched exactly: the program writes this single line and nothing else to standard error.
    EXPECT_EQ(result.err, "quellan-cli: cannot write standard output: " + reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Outputs, LostOutput,
                         testing::Values(LostOutputCase{"ListOnAFullDisk", {"list"}, Sink::FullDisk},
                                         LostOutputCase{"ListIntoAClosedPipe", {"list"}, Sink::ClosedPipe},
                                         LostOutputCase{"CommandHelpOnAFullDisk", {"help", "commands"}, Sink::FullDisk},
                                         LostOutputCase{
                                             "CommandHelpIntoAClosedPipe", {"help", "commands"}, Sink::ClosedPipe},
                                         LostOutputCase{"HelpOnAFullDisk", {"--help"}, Sink::FullDisk}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
