// The built fimbrel updating emulated drives of a copy of the demo set: update
// -f, autoupdate -c, autock -c, and a transfer the drive rejects.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/fimbrel/run_fimbrel.h"
#include "support/platform/case_scratch.h"
#include "support/platform/file_text.h"

namespace {

class UpdateCommandsTest : public ::testing::Test {
protected:
    // Scratch folder for one test, emptied and refilled by each SetUp and removed by TearDown;
    // every run, device set and log of the test lives under it.
    std::filesystem::path dir;

    void SetUp() override
    {
        // The old folder is removed first so that files from an earlier run of the same case
        // cannot change what fimbrel finds.
        dir = fake::caseScratchPath("fimbrel_upd_");
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::copy(SAMPLE_FIRMWARE, dir / "fw");
        // Short time-outs keep the final delay of the emulated drives short.
        std::string profile = fake::fileText(SAMPLE_PROFILE);
        // A line "UpdateSeconds=1" is inserted just after each of the two section headers; if a
        // header is missing, find returns npos and replace throws std::out_of_range, so SetUp
        // fails instead of running with long delays.
        for (const char* section : {"[OrvandelUltrium2]", "[BelmarkUltrium1]"})
            profile.replace(profile.find(section), std::strlen(section), std::string(section) + "\nUpdateSeconds=1");
        write("fimbrel.ini", profile);
    }

    void TearDown() override { std::filesystem::remove_all(dir); }

    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }

    // Every run goes through the "nt" path with the scratch folder as its working folder, so
    // relative names such as "fw" and "fimbrel.ini" resolve there.
    run_result run(const std::vector<std::string>& args, const std::string& devices)
    {
        return run_fimbrel(dir, args, devices, "nt");
    }

    std::string status_of(const std::string& devices, const std::string& label)
    {
        // Status is read from a separate run, so it reflects what the device set file holds after
        // an earlier command ended.
        run_result r = run({"status", "-r", "-i", "fimbrel.ini"}, devices);
        std::smatch m;
        // The first group takes the revision and the third the rest of the line after a one-digit
        // field. The second group is not used in the result.
        std::regex line("##Device=" + label + ",[^\n]*,([0-9A-Za-z.]+),([0-9A-Za-z.]*),[0-9],([^\n]*)");
        // Returns, for example, "1380 Out of date". When the label has no line, the whole output
        // is returned instead, so the failing expectation prints it.
        return std::regex_search(r.out, m, line) ? std::string(m[1]) + " " + std::string(m[3]) : r.out;
    }
};

// Two drives on one port: the lto2 unit at target 2, which the listing calls device 0, and the
// lto1 unit at target 3, which is device 1.
const char* const two_drives =
    "[port 0]\ndriver = aic78xx\n\n"
    "[unit 0:0:2:0]\npersonality = lto2\nclaimed = Tape0\nrestart-seconds = 1\n\n"
    "[unit 0:0:3:0]\npersonality = lto1\nrestart-seconds = 1\n";

TEST_F(UpdateCommandsTest, UpdateWithAFileUpdatesTheChosenDrive)
{
    std::filesystem::copy(DEMO_DEVICES, dir / "demo.devices");
    // Checks the starting revision first, so the later "1390 Current" can only come from this
    // update.
    EXPECT_EQ(status_of("demo.devices", "Scsi:0:0/2.0"), "1380 Out of date");
    run_result r = run({"update", "-f", "l2u_1390.img", "-t", "1", "-i", "fimbrel.ini", "-p", "fw"}, "demo.devices");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("New identity: ORVANDELULTRIUM 2-SCSI  1390\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("The firmware update completed successfully."), std::string::npos) << r.out;
    // Standard output is a pipe here, so the progress lines must be left out.
    EXPECT_EQ(r.out.find("Sending the firmware"), std::string::npos) << "no progress into a pipe";
    EXPECT_EQ(status_of("demo.devices", "Scsi:0:0/2.0"), "1390 Current");
    EXPECT_EQ(status_of("demo.devices", "Scsi:0:0/3.0"), "1250 Out of date") << "only the chosen drive";
}

// The CDB lines of a log written with -l that carry a WRITE BUFFER.
int write_buffers_in(const std::string& log)
{
    int count = 0;
    // The search restarts one character past each hit, so every occurrence of the text counts
    // once.
    for (std::size_t at = log.find("CDB: 3b"); at != std::string::npos; at = log.find("CDB: 3b", at + 1))
        ++count;
    return count;
}

TEST_F(UpdateCommandsTest, UpdateWithAFileButNoDeviceNamedRefusesWhenSeveralAreFound)
{
    write("two.devices", two_drives);
    // The set file is captured before the run; an equal file afterwards shows that no drive state
    // was written back.
    const std::string before = fake::fileText(dir / "two.devices");
    run_result r =
        run({"update", "-f", "l2u_1390.img", "-l", "run.log", "-i", "fimbrel.ini", "-p", "fw"}, "two.devices");
    EXPECT_EQ(r.code, 4) << r.out;
    EXPECT_NE(r.out.find("  device 0 at Scsi:0:0/2.0: ORVANDEL ULTRIUM 2-SCSI"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  device 1 at Scsi:0:0/3.0: BELMARK  ULTRIUM 31857"), std::string::npos) << r.out;
    // Newlines are turned into spaces because the message may be wrapped across lines.
    const std::string flat = std::regex_replace(r.out, std::regex("\n"), " ");
    EXPECT_NE(flat.find("2 devices were found; name the one to update with -t or -s (nothing was sent)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(fake::fileText(dir / "two.devices"), before);
    const std::string log = fake::fileText(dir / "run.log");
    // INQUIRY (opcode 12) in the log shows that the run talked to the drives, while the zero count
    // below shows it sent no firmware.
    EXPECT_NE(log.find("CDB: 12"), std::string::npos) << "the log traces the commands\n" << log;
    EXPECT_EQ(write_buffers_in(log), 0) << log;

    // With only the lto2 unit present, the same command without -t or -s is expected to pick that
    // drive.
    write("one.devices", "[port 0]\ndriver = aic78xx\n\n"
                         "[unit 0:0:2:0]\npersonality = lto2\nclaimed = Tape0\nrestart-seconds = 1\n");
    r = run({"update", "-f", "l2u_1390.img", "-i", "fimbrel.ini", "-p", "fw"}, "one.devices");
    EXPECT_EQ(r.code, 0) << "one device found: it is the one meant\n" << r.out;
    EXPECT_EQ(status_of("one.devices", "Scsi:0:0/2.0"), "1390 Current");
}

TEST_F(UpdateCommandsTest, AFileNameTheDevicesPatternDoesNotTakeIsSentOnlyWithForce)
{
    write("one.devices", "[port 0]\ndriver = aic78xx\n\n"
                         "[unit 0:0:2:0]\npersonality = lto2\nclaimed = Tape0\nrestart-seconds = 1\n");
    // The image is copied under a .bin name, so its contents are valid but the name fails the
    // *.img pattern of the drive's section.
    std::filesystem::copy_file(dir / "fw" / "l2u_1390.img", dir / "fw" / "l2u_1390.bin");
    const std::string before = fake::fileText(dir / "one.devices");
    run_result r = run({"update", "-f", "l2u_1390.bin", "-t", "0", "-l", "run.log", "-i", "fimbrel.ini", "-p", "fw"},
                       "one.devices");
    EXPECT_EQ(r.code, 4) << r.out;
    const std::string flat = std::regex_replace(r.out, std::regex("\n"), " ");
    EXPECT_NE(flat.find("\"fw/l2u_1390.bin\": Not a firmware file for this device: the name does not match *.img "
                        "of [OrvandelUltrium2] (--force sends it all the same)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(fake::fileText(dir / "one.devices"), before);
    EXPECT_EQ(write_buffers_in(fake::fileText(dir / "run.log")), 0);

    r = run({"update", "--force", "-f", "l2u_1390.bin", "-t", "0", "-i", "fimbrel.ini", "-p", "fw"}, "one.devices");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(status_of("one.devices", "Scsi:0:0/2.0"), "1390 Current");

    // Exit code 4 is expected when --force is given to a command other than update.
    r = run({"status", "--force", "-i", "fimbrel.ini"}, "one.devices");
    EXPECT_EQ(r.code, 4) << "only update takes --force\n" << r.out;
}

TEST_F(UpdateCommandsTest, RejectedTransferKeepsTheOldRevision)
{
    // The fault line is inserted after the first "restart-seconds = 1\n" (20 characters). That
    // places it on the unit at target 2, the device chosen by -t 0; the second drive keeps no
    // fault.
    write("one.devices", std::string(two_drives).replace(std::string(two_drives).find("restart-seconds = 1\n"), 20,
                                                         "restart-seconds = 1\nfault = write-buffer sense 05/26/00 "
                                                         "after 3\n"));
    const std::string before = fake::fileText(dir / "one.devices");
    run_result r = run({"update", "-f", "l2u_1390.img", "-t", "0", "-i", "fimbrel.ini", "-p", "fw"}, "one.devices");
    EXPECT_EQ(r.code, 4) << r.out;
    std::string flat = std::regex_replace(r.out, std::regex("\n"), " ");
    // Only the start of the message is matched, up to the mode; the rest of the line is not
    // checked.
    EXPECT_NE(flat.find("Firmware rejected by the device at position 12288 (mode 0x04,"), std::string::npos)
        << r.out;
    EXPECT_EQ(fake::fileText(dir / "one.devices"), before);

    // The same fault makes autoupdate end with 1, and the set is still unchanged afterwards.
    r = run({"autoupdate", "-c", "-i", "fimbrel.ini", "-p", "fw"}, "one.devices");
    EXPECT_EQ(r.code, 1) << "a failed transfer during autoupdate\n" << r.out;
    EXPECT_EQ(fake::fileText(dir / "one.devices"), before);
}

TEST_F(UpdateCommandsTest, AutoupdateUpdatesEveryOutOfDateDrive)
{
    write("two.devices", two_drives);
    run_result r = run({"autoupdate", "-c", "-i", "fimbrel.ini", "-p", "fw"}, "two.devices");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("The updates are done."), std::string::npos) << r.out;
    EXPECT_EQ(status_of("two.devices", "Scsi:0:0/2.0"), "1390 Current");
    // autoupdate reaches both drives: the lto1 one moves from 1250 to 1260.
    EXPECT_EQ(status_of("two.devices", "Scsi:0:0/3.0"), "1260 Current");

    // A second run finds nothing out of date and is expected to end with 3.
    r = run({"autoupdate", "-c", "-i", "fimbrel.ini", "-p", "fw"}, "two.devices");
    EXPECT_EQ(r.code, 3) << "all current now\n" << r.out;
}

TEST_F(UpdateCommandsTest, AutockCountsNeedsDosAsOutOfDate)
{
    std::string profile = fake::fileText(dir / "fimbrel.ini");
    // Every devicesNN= line is removed, then a single devices00 entry is placed after the magic
    // line (13 characters with its newline). The profile then lists one device name only.
    profile = std::regex_replace(profile, std::regex("\ndevices[0-9]+=[^\n]*"), "");
    profile.replace(profile.find("magic=0x5400\n"), 13, "magic=0x5400\ndevices00=BelmarkTravan8\n");
    write("dos.ini", profile);
    // An empty device set: autock must still report the updates done and end with 0, while autosim
    // on the same input ends with 7.
    write("none.devices", "");
    run_result r = run({"autock", "-c", "-i", "dos.ini", "-p", "fw"}, "none.devices");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("The updates are done."), std::string::npos) << r.out;
    r = run({"autosim", "-c", "-i", "dos.ini", "-p", "fw"}, "none.devices");
    EXPECT_EQ(r.code, 7) << r.out;
}

// Without a terminal there are no countdown screens to stop an update before
// it begins: nothing is updated, and the run says how to ask for it.
TEST_F(UpdateCommandsTest, AutoupdateWithoutATerminalUpdatesNothing)
{
    write("two.devices", two_drives);
    const std::string before = fake::fileText(dir / "two.devices");
    run_result r = run({"autoupdate", "-i", "fimbrel.ini", "-p", "fw"}, "two.devices");
    EXPECT_EQ(r.code, 4) << r.out;
    const std::string flat = std::regex_replace(r.out, std::regex("\n"), " ");
    EXPECT_NE(flat.find("autoupdate needs a terminal for its countdown screens; -c updates without them"),
              std::string::npos)
        << r.out;
    // No address appears in the output, which shows the refusal came before any device was
    // enumerated.
    EXPECT_EQ(r.out.find("Scsi:0:0/2.0"), std::string::npos) << "no device was even looked at\n" << r.out;
    EXPECT_EQ(fake::fileText(dir / "two.devices"), before);
}

// The device line keeps a 13-character address and the whole outcome word.
TEST_F(UpdateCommandsTest, AutoupdateDeviceLinesShowTheWholeOutcome)
{
    // Target 12 gives the 13-character address "Scsi:0:0/12.0", the widest the device line has to
    // hold.
    write("far.devices", "[port 0]\n[unit 0:0:12:0]\npersonality = lto2\nrestart-seconds = 1\n");
    run_result r = run({"autoupdate", "-c", "-i", "fimbrel.ini", "-p", "fw"}, "far.devices");
    EXPECT_EQ(r.code, 0) << r.out;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    // Only the lines for this drive are kept; each one must fit in 76 columns.
    for (std::string line; std::getline(in, line);) {
        if (line.find(" Scsi:0:0/12.0 ORVANDEL ULTRIUM 2-SCSI   ") == std::string::npos)
            continue;
        EXPECT_LE(line.size(), 76u) << line;
        // "2-SCSI" is 6 characters and is followed by three blanks, so adding 9 skips to the
        // revision. For example, "...2-SCSI   1380 1380>1390 Pending" becomes "1380 1380>1390
        // Pending".
        lines.push_back(line.substr(line.find("2-SCSI") + 9));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"1380 1380>1390 Pending", "1380 1380>1390 Updating",
                                               "1390 1380>1390 Updated", "1390 1380>1390 Updated"}))
        << r.out;
}

// A drive that cannot keep its new firmware (its set is read-only) fails the
// activation as a real one would: the update is reported failed.
TEST_F(UpdateCommandsTest, ADriveThatCannotSaveFailsTheUpdate)
{
    write("two.devices", two_drives);
    // Write permission is removed for owner, group and others, so the emulated drive cannot store
    // its new revision in the set file.
    std::filesystem::permissions(dir / "two.devices",
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    const std::string before = fake::fileText(dir / "two.devices");
    run_result r = run({"update", "-f", "l2u_1390.img", "-t", "0", "-i", "fimbrel.ini", "-p", "fw"}, "two.devices");
    EXPECT_EQ(r.code, 4) << r.out;
    EXPECT_EQ(r.out.find("completed successfully"), std::string::npos) << r.out;
    // The failure must come out as a HARDWARE ERROR, and the success message must be absent.
    EXPECT_NE(r.out.find("HARDWARE ERROR"), std::string::npos) << r.out;
    r = run({"autoupdate", "-c", "-i", "fimbrel.ini", "-p", "fw"}, "two.devices");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(fake::fileText(dir / "two.devices"), before);
}

// fimbrel in dir on the set, signalled once its log shows the first WRITE
// BUFFER; the exit code (-1 when it was killed or never got that far) and
// standard output.
run_result run_and_signal(const std::filesystem::path& dir, const std::vector<std::string>& args,
                          const std::string& devices, int signal)
{
    const std::filesystem::path log = dir / "run.log";
    const std::filesystem::path out = dir / "out";
    // The old log is deleted so the poll below cannot match a WRITE BUFFER left over from an
    // earlier run.
    std::filesystem::remove(log);
    fake::ChildOptions options = fimbrel_options(dir, devices);
    options.output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    options.errors = fake::ChildOptions::kInherited;
    options.keepInput = true;
    std::vector<std::string> argv = fimbrel_argv(args);
    // -l is appended after the caller's arguments, so every run writes the log that the loop
    // polls.
    argv.insert(argv.end(), {"-l", log.string()});
    fake::ChildProgram program(FIMBREL_BIN, argv, options);
    ::close(options.output);
    bool sent = false;
    bool ended = false;
    // The loop polls at most 3000 times, 10 ms apart, so it waits about 30 s. It stops as soon as
    // the signal is delivered or the child has ended on its own.
    for (int wait = 0; wait < 3000 && !sent && !ended; ++wait) {
        if (fake::fileText(log).find("CDB: 3B") != std::string::npos)
            sent = program.signal(signal);
        else if (!(ended = program.ended()))
            ::usleep(10000);
    }
    // If neither happened, the child is killed so that finish() cannot wait forever.
    if (!sent && !ended)
        program.signal(SIGKILL);
    program.finish();
    // The exit code is reported only when the signal was sent; if the child ended before any WRITE
    // BUFFER, the result is -1.
    return {sent ? program.exitCode() : -1, fake::fileText(out)};
}

struct held_quit_case {
    const char* name;
    std::vector<std::string> args;
};

class HeldQuitTest : public UpdateCommandsTest, public ::testing::WithParamInterface<held_quit_case> {};

// Ctrl-\ during the transfers: the update runs to its last step, then the
// tool says why it stopped and ends with 5; the drive has its new firmware.
TEST_P(HeldQuitTest, QuitDuringTheDownloadWaitsForTheUpdateToEnd)
{
    write("slow.devices",
          "[port 0]\ndriver = aic78xx\n\n[unit 0:0:2:0]\npersonality = lto2\nclaimed = Tape0\n"
          "restart-seconds = 1\ndata-rate = 1\n");
    run_result r = run_and_signal(dir, GetParam().args, "slow.devices", SIGQUIT);
    EXPECT_EQ(r.code, 5) << r.out;
    EXPECT_NE(r.out.find("Quit (SIGQUIT) during the firmware download"), std::string::npos) << r.out;
    const std::string log = fake::fileText(dir / "run.log");
    // The held-signal note is required before the order check below; ASSERT stops the test when
    // the note is missing.
    const std::size_t held = log.find("signal " + std::to_string(SIGQUIT) + " held until the update had ended");
    ASSERT_NE(held, std::string::npos) << log;
    // The last INQUIRY with allocation length FF must come before the note, so the drive's new
    // identity was read before the held signal was acted on.
    EXPECT_LT(log.rfind("CDB: 12 00 00 00 FF 00"), held) << "the new identity was read first";
    EXPECT_NE(fake::fileText(dir / "slow.devices").find("revision = 1390"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, HeldQuitTest,
    ::testing::Values(held_quit_case{"Update", {"update", "-f", "l2u_1390.img", "-i", "fimbrel.ini", "-p", "fw"}},
                      held_quit_case{"Autoupdate", {"autoupdate", "-c", "-i", "fimbrel.ini", "-p", "fw"}}),
    [](const ::testing::TestParamInfo<held_quit_case>& p) { return std::string(p.param.name); });

}  // namespace
