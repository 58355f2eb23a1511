// quellan-cli as a whole: the built program run as a child process against
// emulated device sets.
#include <filesystem>
#include <fstream>
#include <string>

#include "cli_fixture.h"

namespace {

using namespace cli_test;

// Port 0 holds an lto2 claimed as Tape0 and a travan20g, and port 1 is an ATAPI port with a
// travan40. The three units are listed as 0, 1 and 2.
const std::string kTwoDrives =
    "[port 0]\ndriver = aic78xx\n\n"
    "[unit 0:0:2:0]\npersonality = lto2\nclaimed = Tape0\n\n"
    "[unit 0:0:5:0]\npersonality = travan20g\n\n"
    "[port 1]\ndriver = atapi\nbus-type = atapi\n\n"
    "[unit 1:0:0:0]\npersonality = travan40\n";

TEST_F(CliProgram, ListPrintsIndexCaptionAndHeaderLinesOfEveryDevice)
{
    const Outcome result = Run("list", WriteSet(kTwoDrives));
    EXPECT_EQ(result.status, 0) << result.err;
    // Detail lines are indented three spaces under "N: caption". The travan20g gets no Serial#
    // line, while the other two end with one.
    EXPECT_EQ(result.out,
              "0: LTO  HU2B3C4D5E6F\n"
              "   SCSI Port: 0, Bus: 0, Target: 2, Lun: 0\n"
              "   ORVANDEL ULTRIUM 2 FH, FIRMWARE: 1380 3120-079\n"
              "   Serial# HU2B3C4D5E6F\n"
              "1: Travan  SCSI \n"
              "   SCSI Port: 0, Bus: 0, Target: 5, Lun: 0\n"
              "   BELMARK HLK30000N, Firmware: 7.02\n"
              "2: Travan 40,  IDE/ATAPI  \n"
              "   ATAPI/IDE Channel: 1, Configuration: 0\n"
              "   BELMARK TRAVAN 40 ATAPI, Firmware: 3B120305\n"
              "   Serial# TA0412345678\n");
}

TEST_F(CliProgram, ListUnderWin9xFindsTheSameDevicesThroughAspi)
{
    // With "win9x" given to Run, only the SCSI address lines change: an Adapter replaces Port and
    // Bus, while the ATAPI line stays the same.
    const Outcome result = Run("list", WriteSet(kTwoDrives), "win9x");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "0: LTO  HU2B3C4D5E6F\n"
              "   SCSI Adapter: 0, Target: 2, Lun: 0\n"
              "   ORVANDEL ULTRIUM 2 FH, FIRMWARE: 1380 3120-079\n"
              "   Serial# HU2B3C4D5E6F\n"
              "1: Travan  SCSI \n"
              "   SCSI Adapter: 0, Target: 5, Lun: 0\n"
              "   BELMARK HLK30000N, Firmware: 7.02\n"
              "2: Travan 40,  IDE/ATAPI  \n"
              "   ATAPI/IDE Channel: 1, Configuration: 0\n"
              "   BELMARK TRAVAN 40 ATAPI, Firmware: 3B120305\n"
              "   Serial# TA0412345678\n");
}

TEST_F(CliProgram, ListFindsEveryFamilyOfTheDemoSet)
{
    // The demo set is copied into the test folder, since a run may write settings back into its
    // set file and must not change the shared file.
    const fs::path set = folder / "demo.devices";
    fs::copy_file(QF_DEMO_DEVICE_SET, set);
    const Outcome result = Run("list", set);
    EXPECT_EQ(result.status, 0) << result.err;
    // Captions are found as substrings, so their trailing spaces need not match.
    for (const char* caption : {"LTO  HU2B3C4D5E6F", "LTO  HU1A2B3C4D5E", "DDS4 (DAT)  DS41234", "DAT 72  DT71234",
                                "Travan 40,  IDE/ATAPI", "Travan  SCSI", "LTO Loader  LL10012345"}) {
        EXPECT_NE(result.out.find(caption), std::string::npos) << caption;
    }
    EXPECT_NE(result.out.find("USB Device Connection"), std::string::npos);
}

TEST_F(CliProgram, NoSupportedDeviceEndsWithTheMessageAndStatus3)
{
    // A port whose only unit has an unsupported personality. The expected standard output is
    // exactly the message, and the status is 3.
    const Outcome result =
        Run("list", WriteSet("[port 0]\ndriver = aic78xx\n\n[unit 0:0:1:0]\npersonality = other-maker\n"));
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out,
              "No supported tape devices were found attached to this machine.  Please check the device support list "
              "and/or verify that devices are properly installed, powered on, etc.\n");
}

TEST_F(CliProgram, Win9xWithoutAspiAdaptersShowsNoDeviceMessage)
{
    // With win9x and no adapters, nothing reaches standard output, and the error text names ASPI.
    const Outcome result = Run("run show", WriteSet(""), "win9x");
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("ASPI"), std::string::npos);
}

// out is compared whole, and errContains as a substring.
struct RunCase {
    const char* name;
    std::string args;
    int status;
    std::string out;
    const char* errContains;
};

// show ends with 1. "RWTEST" is rejected because command words are matched case-sensitively.
// Without a terminal or --yes, the warning is cancelled even when "rwtest" appears only in a file
// name. A bad --device or -getByIndex ends with 2, but --device overrides -getByIndex. Missing
// commands, unknown options and unknown actions also end with 2.
const RunCase kRunCases[] = {
    {"ShowReturnsFalse", "run 'show;'", 1, "", ""},
    {"InvalidCommand", "run 'RWTEST;'", 2,
     "The current command appears invalid.\n\"RWTEST\" is not a command word. See 'quellan-cli help commands'.\n \n", ""},
    {"WarningCancelledWithoutATerminal", "run 'rwtest;-ts:20;'", 2, "Command cancelled by user.\n \n",
     "WARNING: ALL EXISTING DATA ON THIS TAPE WILL BE DESTROYED."},
    {"WarningSearchesTheWholeText", "run 'logpages;-f:rwtest.bin;'", 2, "Command cancelled by user.\n \n", "--yes"},
    {"DeviceOutOfRange", "run --device 3 'show;'", 2, "", "--device 3 names no drive"},
    {"DeviceFromTheCommand", "run 'show;-getByIndex:7;'", 2, "", "-getByIndex:7 names no drive"},
    {"DeviceOptionWins", "run --device 1 'show;-getByIndex:7;'", 1, "", ""},
    {"MissingCommand", "run --yes", 2, "", "run needs a COMMAND"},
    {"UnknownOption", "run --force 'show;'", 2, "", "unknown option --force"},
    {"UnknownAction", "erase", 2, "", "unknown action erase"},
    {"NoAction", "", 2, "", "Try 'quellan-cli --help'"},
};

class CliRun : public CliProgram, public testing::WithParamInterface<RunCase> {};

TEST_P(CliRun, EndsWithItsStatusAndLines)
{
    const Outcome result = Run(GetParam().args, WriteSet(kTwoDrives));
    EXPECT_EQ(result.status, GetParam().status) << result.err;
    EXPECT_EQ(result.out, GetParam().out);
    // An empty errContains always passes, because find("") returns 0.
    EXPECT_NE(result.err.find(GetParam().errContains), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Commands, CliRun, testing::ValuesIn(kRunCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(CliProgram, YesConfirmsTheWarning)
{
    const Outcome result = Run("run --yes 'rwtest;-ts:5;'", WriteSet(kTwoDrives));
    // Only a cancellation is ruled out, since the verdict itself may be 0 or 1.
    EXPECT_NE(result.status, 2);
    EXPECT_EQ(result.out.find("Command cancelled by user."), std::string::npos);
}

TEST_F(CliProgram, SaveAppendsTheLinesToTheFile)
{
    const fs::path set = WriteSet(kTwoDrives);
    const fs::path log = folder / "run.log";
    const std::string args = "run --save " + Quote(log.string()) + " 'RWTEST;'";
    // Two runs with the same log give two copies of the transcript, so --save appends, and it also
    // keeps the lines of an invalid command.
    EXPECT_EQ(Run(args, set).status, 2);
    EXPECT_EQ(Run(args, set).status, 2);
    const std::string once =
        "The current command appears invalid.\n\"RWTEST\" is not a command word. See 'quellan-cli help commands'.\n \n";
    EXPECT_EQ(ReadFile(log), once + once);
}

// Found out before the drive is touched, not after the work is done.
TEST_F(CliProgram, AnUnwritableSaveFileIsReported)
{
    // The missing folder makes the --save file unopenable, and that must end the run with 2 and a
    // message naming --save.
    const Outcome result = Run("run --save " + Quote((folder / "missing" / "run.log").string()) + " 'show;'",
                               WriteSet(kTwoDrives));
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("cannot write the --save file"), std::string::npos);
}

// The main job on the demo set: a short read/write test with its verdict.
TEST_F(CliProgram, ReadWriteTestOnTheDemoSetPrintsTheWholeTranscript)
{
    const fs::path set = folder / "demo.devices";
    fs::copy_file(QF_DEMO_DEVICE_SET, set);
    // -getByIndex:0 picks the first drive in the demo set, and --yes answers the write warning.
    const Outcome result = Run("run --yes 'rwtest;-getByIndex:0;-ts:5;-e;'", set);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string expected =
        "SCSI Port: 0, Bus: 0, Target: 2, Lun: 0\n"
        "ORVANDEL ULTRIUM 2 FH, FIRMWARE: 1380 3120-079\n"
        "Serial# HU2B3C4D5E6F\n"
        " \n"
        "Issued Cmd: Test Read-Write.\n"
        "Issued Cmd: Test Unit Ready.\n"
        "Issued Cmd: Load Tape.\n"
        "Issued Cmd: Write 5 MB to tape.\n"
        "Write Command Complete.\n"
        "Issued Cmd: Write File Marks.\n"
        "Issued Cmd: Rewind Tape.\n"
        "Issued Cmd: Read 5 MB from tape.\n"
        "Max allowed errors: 0.  Actual errors: 0.\n"
        "Test completed successfully.\n"
        "Issued Final Cmd: Rewind Tape.\n"
        " \n";
    const std::size_t firstLineEnd = result.out.find('\n');
    ASSERT_NE(firstLineEnd, std::string::npos);
    // The first line is the time of day in ctime form, e.g. "Wed Dec 16 08:10:46 2026".
    EXPECT_EQ(firstLineEnd, 24u) << result.out;
    EXPECT_EQ(result.out.substr(firstLineEnd + 1), expected);
}

TEST_F(CliProgram, BinaryDumpsLandInTheNamedFile)
{
    const fs::path dump = folder / "eeprom.bin";
    const Outcome result = Run("run " + Quote("eeprom;-f:" + dump.string() + ";"), WriteSet(kTwoDrives));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("EEPROM data successfully retrieved.\n"), std::string::npos) << result.out;
    // The dump file must hold 8192 bytes.
    EXPECT_EQ(fs::file_size(dump), 8192u);
}

TEST_F(CliProgram, HelpDocumentsTheExitStatus)
{
    // --help ends with 0 even on an empty set, where list would end with 3.
    const Outcome result = Run("--help", WriteSet(""));
    EXPECT_EQ(result.status, 0);
    for (const char* text : {"quellan-cli list", "--device DRIVE", "--yes", "--save FILE", "Exit status:",
                             "3  no supported device", "-f:"}) {
        EXPECT_NE(result.out.find(text), std::string::npos) << text;
    }
}

}  // namespace
