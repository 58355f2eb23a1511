// quellan-cli puts a run on the drive the user named, and on no other: every
// way of naming a drive, through the built program. The drives that must not
// be touched fail every LOG SENSE, so a command that reached one would say so.
#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

using namespace cli_test;

// One emulated drive: the serial a run that lands on it must report, and the unit section of the
// device-set text that DriveSet pastes in for it.
struct Drive {
    const char* serial;
    const char* unit;
};

// The order fixes the device numbers the cases use: 0 is the LTO2, 1 the DDS4, 2 the DAT72. Only
// the first two carry Linux nodes and addresses, so the third can be named only by number, serial,
// class name or an -id address.
const Drive kDrives[] = {
    {"HU2B3C4D5E6F",
     "[unit 0:0:2:0]\npersonality = lto2\nclaimed = Tape0\nlinux-nodes = /dev/nst0 /dev/st0 /dev/sg1\n"
     "linux-address = 3:0:2:0\n"},
    {"DS41234",
     "[unit 0:0:4:0]\npersonality = dds4\nclaimed = Tape1\nlinux-nodes = /dev/nst1 /dev/st1 /dev/sg2\n"
     "linux-address = 3:0:4:0\n"},
    {"DT71234", "[unit 0:0:5:0]\npersonality = dat72\nclaimed = Tape2\n"},
};

// The three drives; every one but the expected drive fails LOG SENSE.
std::string DriveSet(const std::string& expected)
{
    // Every unit below sits on port 0, so the -id:0 case matches all three and is refused as
    // naming more than one drive.
    std::string text = "[port 0]\ndriver = aic78xx\n\n";
    for (const Drive& drive : kDrives) {
        text += drive.unit;
        // A refused case passes "", which equals no serial, so all three drives get the fault and
        // none is left as a safe landing place.
        if (expected != drive.serial) {
            // A logpages run that reached a faulted drive would print its failure, which the
            // success branch of the test catches by the exit status and by looking for "Unable".
            text += "fault = log-sense sense 04/44/00 times always\n";
        }
        // A blank line ends each unit section before the next header.
        text += "\n";
    }
    return text;
}

// One way of naming a drive, and what must follow from it: the run lands on serial, or it is
// refused with why in standard error.
struct ChoiceCase {
    const char* name;
    std::string arguments;  // between "run" and the command
    std::string command;
    const char* serial;  // the drive the run lands on; null: refused
    // Searched for as a substring of standard error; empty for cases that land, where it is not
    // read.
    const char* why;     // part of the refusal
};

// The shared words of a refusal for a value that matches no drive; cases where two selectors name
// different drives expect the second selector quoted instead.
const char* const kNoDrive = "names no drive";

// The by-id link's path depends on the fixture's per-process folder, so the case list is built at
// run time around it. The bracketed address is single-quoted so the shell passes the brackets
// through. "DS4" is a prefix of a real serial and must still match nothing, and -getByIndex:3 is
// one past the last of the three drives, numbered 0 to 2.
std::vector<ChoiceCase> ChoiceCases(const std::string& link)
{
    return {
        {"Number", "--device 1", "logpages;", "DS41234", ""},
        {"NumberJoined", "--device=2", "logpages;", "DT71234", ""},
        {"Serial", "--device DT71234", "logpages;", "DT71234", ""},
        {"TapeNode", "--device /dev/nst0", "logpages;", "HU2B3C4D5E6F", ""},
        {"RewindingNode", "--device /dev/st1", "logpages;", "DS41234", ""},
        {"GenericNode", "--device=/dev/sg2", "logpages;", "DS41234", ""},
        {"ByIdLink", "--device " + link, "logpages;", "DS41234", ""},
        {"LinuxAddress", "--device 3:0:4:0", "logpages;", "DS41234", ""},
        {"LinuxAddressInBrackets", "--device '[3:0:2:0]'", "logpages;", "HU2B3C4D5E6F", ""},
        {"ClassDevice", "--device Tape2", "logpages;", "DT71234", ""},
        {"ClassDeviceAnyCase", "--device TAPE1", "logpages;", "DS41234", ""},
        {"SerialInCommand", "", "logpages;-sn:DS41234;", "DS41234", ""},
        {"SerialAgreesWithDevice", "--device 1", "logpages;-sn:DS41234;", "DS41234", ""},
        {"AddressInCommand", "", "logpages;-id:0:0:5;", "DT71234", ""},
        {"AnyAddress", "", "logpages;-id:x;", "HU2B3C4D5E6F", ""},
        {"IndexInCommand", "", "logpages;-getByIndex:2;", "DT71234", ""},
        {"NoSuchNumber", "--device 7", "logpages;", nullptr, kNoDrive},
        {"SerialPrefixOnly", "--device DS4", "logpages;", nullptr, kNoDrive},
        {"NoSuchNode", "--device /dev/nst9", "logpages;", nullptr, kNoDrive},
        {"NoSuchAddress", "--device 9:0:0:0", "logpages;", nullptr, kNoDrive},
        {"NoSuchIndexInCommand", "", "logpages;-getByIndex:3;", nullptr, kNoDrive},
        {"NoSuchSerialInCommand", "", "logpages;-sn:XX999;", nullptr, kNoDrive},
        {"SerialDisagreesWithDevice", "--device 0", "logpages;-sn:DS41234;", nullptr, "but -sn:DS41234 names device 1"},
        {"SerialDisagreesWithIndex", "", "logpages;-getByIndex:0;-sn:DT71234;", nullptr, "but -sn:DT71234"},
        {"AddressDisagreesWithSerial", "", "logpages;-sn:DS41234;-id:0:0:2;", nullptr, "but -id:0:0:2"},
        {"AddressOfSeveral", "", "logpages;-id:0;", nullptr, "names more than one drive"},
    };
}

// Gives the tests their suite name; the temp folder, WriteSet and Run come from CliProgram.
class DeviceChoice : public CliProgram {};

TEST_F(DeviceChoice, EachSpellingLandsOnTheNamedDriveOrIsRefusedBeforeAnyDriveCommand)
{
    // The link lives in the test's own folder; with the temp directory one level below the root,
    // as /tmp is, its relative target climbs from folder/by-id three levels to the root and so
    // resolves to /dev/nst1, the tape node of drive 1.
    const fs::path byId = folder / "by-id";
    fs::create_directories(byId);
    fs::create_symlink("../../../dev/nst1", byId / "scsi-BELMARK_QDK53-nst");
    const std::string link = (byId / "scsi-BELMARK_QDK53-nst").string();
    // WriteSet overwrites the same test.devices file, so each case runs against a set whose only
    // healthy drive is its own.
    for (const ChoiceCase& c : ChoiceCases(link)) {
        const Outcome result =
            Run("run " + c.arguments + " " + Quote(c.command), WriteSet(DriveSet(c.serial ? c.serial : "")));
        if (c.serial != nullptr) {
            // A landing case must exit 0, print the expected drive's serial line, and print no
            // "Unable", which a faulted drive would produce.
            EXPECT_EQ(result.status, 0) << c.name << "\n" << result.out << result.err;
            EXPECT_NE(result.out.find(std::string("Serial# ") + c.serial + "\n"), std::string::npos) << c.name << "\n"
                                                                                                     << result.out;
            EXPECT_EQ(result.out.find("Unable"), std::string::npos) << c.name << "\n" << result.out;
        } else {
            // A refusal exits 2 with nothing on standard output, so no drive command ran; standard
            // error must hold both the reason and the list of drives found, checked through drive
            // 1's line.
            EXPECT_EQ(result.status, 2) << c.name << "\n" << result.out << result.err;
            EXPECT_EQ(result.out, "") << c.name;
            EXPECT_NE(result.err.find(c.why), std::string::npos) << c.name << "\n" << result.err;
            EXPECT_NE(result.err.find("device 1: BELMARK QDK53 DDS4 DAT"), std::string::npos)
                << c.name << ": the drives found are listed\n"
                << result.err;
        }
    }
}

TEST_F(DeviceChoice, AValueThatIsOneDrivesNumberAndAnothersSerialIsRefused)
{
    // The second drive's serial is "0", so --device 0 matches drive 0 by number and drive 1 by
    // serial; the program must refuse rather than pick either.
    const fs::path set = WriteSet(
        "[port 0]\ndriver = aic78xx\n\n"
        "[unit 0:0:2:0]\npersonality = dds4\nclaimed = Tape0\n\n"
        "[unit 0:0:3:0]\npersonality = dat72\nclaimed = Tape1\nserial = 0\n");
    const Outcome result = Run("run --device 0 'logpages;'", set);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("--device 0 names more than one drive"), std::string::npos) << result.err;
}

TEST_F(DeviceChoice, ABusyDriveKeepsItsNumberAndARunOnItIsRefused)
{
    // Drive 1 is marked in use and the Travan sits on a second, ATAPI port; the busy drive must
    // keep number 1 so that the Travan is still number 2.
    const fs::path set = WriteSet(
        "[port 0]\ndriver = aic78xx\n\n"
        "[unit 0:0:2:0]\npersonality = lto2\nclaimed = Tape0\n\n"
        "[unit 0:0:4:0]\npersonality = dds4\nclaimed = Tape1\nin-use = yes\n\n"
        "[port 1]\ndriver = atapi\nbus-type = atapi\n\n"
        "[unit 1:0:0:0]\npersonality = travan40\nclaimed = Tape2\n");
    const Outcome list = Run("list", set);
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("0: LTO  HU2B3C4D5E6F\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("1: TAPE1 is in use by another program\n"), std::string::npos) << list.out;
    // Matched exactly, including the trailing spaces the list output puts after the interface
    // name.
    EXPECT_NE(list.out.find("2: Travan 40,  IDE/ATAPI  \n"), std::string::npos) << list.out;

    // A busy drive exits 3, not 2, both when named by --device and by -getByIndex in the command,
    // and in each case nothing is written to standard output.
    const Outcome busy = Run("run --device 1 'logpages;'", set);
    EXPECT_EQ(busy.status, 3);
    EXPECT_EQ(busy.out, "");
    EXPECT_EQ(busy.err, "quellan-cli: device 1 (TAPE1) is in use by another program; nothing was sent to it\n");

    const Outcome byIndex = Run("run 'logpages;-getByIndex:1;'", set);
    EXPECT_EQ(byIndex.status, 3);
    EXPECT_EQ(byIndex.out, "");

    // The Travan is still reached by its number after the busy drive; its serial comes from the
    // emulated personality, not from the set text.
    const Outcome next = Run("run --device 2 'compstatus;'", set);
    EXPECT_NE(next.out.find("Serial# TA0412345678"), std::string::npos) << next.out << next.err;
}

TEST_F(DeviceChoice, ListShowsTheLinuxNamesAndTheUnitsItLeavesOut)
{
    // Unit 0:0:1:0 has a Linux address but no nodes, and unit 0:0:6:0 has neither and no class
    // name; both are expected in the "-:" lines of units list leaves out.
    const fs::path set = WriteSet(
        "[port 0]\ndriver = aic78xx\n\n"
        "[unit 0:0:2:0]\npersonality = lto2\nclaimed = Tape0\n"
        "linux-nodes = /dev/nst0 /dev/st0 /dev/sg1\nlinux-address = 3:0:2:0\n\n"
        "[unit 0:0:1:0]\npersonality = other-maker\nclaimed = Tape1\n"
        "linux-address = 3:0:1:0\n\n"
        "[unit 0:0:6:0]\npersonality = dat-autoloader\n");
    const Outcome result = Run("list", set);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("   Serial# HU2B3C4D5E6F\n   Linux: /dev/nst0 /dev/st0 /dev/sg1 [3:0:2:0]\n"),
              std::string::npos)
        << result.out;
    const std::size_t dlt = result.out.find("-: Port 0, Bus 0, Target 1, Lun 0 [3:0:1:0], ");
    ASSERT_NE(dlt, std::string::npos) << result.out;
    EXPECT_NE(result.out.find(": not supported: a maker or model these diagnostics do not serve\n", dlt),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("-: Port 0, Bus 0, Target 6, Lun 0, "), std::string::npos) << result.out;
    // The left-out units must be listed after the supported drive's Linux line.
    EXPECT_GT(dlt, result.out.find("Linux: /dev/nst0")) << "after the supported drives";
}

TEST_F(DeviceChoice, EveryDataLossQuestionNamesTheDrive)
{
    // Only drive 1 answers LOG SENSE; the expected text is the full line that identifies it, with
    // its Linux names and address.
    const fs::path set = WriteSet(DriveSet("DS41234"));
    const std::string drive =
        "The drive: device 1: BELMARK QDK53 DDS4 DAT, Firmware: 90280412, Serial# DS41234, SCSI Port: 0, Bus: 0, "
        "Target: 4, Lun: 0, /dev/nst1, /dev/st1, /dev/sg2, [3:0:4:0]\n";
    // A data-losing rwtest without --yes is refused with status 2, and the refusal must still name
    // the drive it would have run on.
    const Outcome asked = Run("run --device 1 'rwtest;-ts:5;'", set);
    EXPECT_EQ(asked.status, 2);
    EXPECT_NE(asked.err.find("not confirmed"), std::string::npos) << asked.err;
    EXPECT_NE(asked.err.find(drive), std::string::npos) << asked.err;

    // With --yes and the same drive named by its tape node, the run goes ahead and standard error
    // repeats the same drive line after the confirmation notice.
    const Outcome confirmed = Run("run --yes --device /dev/nst1 'rwtest;-ts:5;'", set);
    EXPECT_EQ(confirmed.status, 0) << confirmed.out << confirmed.err;
    EXPECT_NE(confirmed.err.find("quellan-cli: confirmed by --yes:\n"), std::string::npos) << confirmed.err;
    EXPECT_NE(confirmed.err.find(drive), std::string::npos) << confirmed.err;
}

TEST_F(DeviceChoice, ASaveFileThatCannotBeWrittenStopsTheRunBeforeTheDrive)
{
    // Every drive is faulted, so a run that got past the --save check would show it; the missing
    // subdirectory makes the file impossible to create.
    const fs::path set = WriteSet(DriveSet(""));
    const std::string path = (folder / "missing" / "run.log").string();
    const Outcome result = Run("run --yes --save " + Quote(path) + " 'rwtest;-ts:5;'", set);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    // The whole of standard error is compared, including the system's error text for the missing
    // directory.
    EXPECT_EQ(result.err, "quellan-cli: cannot write the --save file " + path +
                              ": No such file or directory; nothing was sent to any drive\n");
}

// A command string the program must refuse, and the words its refusal must contain.
struct TextCase {
    const char* name;
    std::string command;
    const char* why;
};

TEST_F(DeviceChoice, ACommandStringTheEngineWouldCutIsRefusedNamingThePart)
{
    // "logpages;" plus 64 "-e;" parts makes 65 parts, one over the limit, so the refusal names the
    // first "-e" as the start of what would be lost.
    std::string many = "logpages;";
    for (int option = 0; option < 64; ++option) {
        many += "-e;";
    }
    // The long case is 12 characters of "logpages;-o:", 4090 letters and a ";", 4103 in all, over
    // the 4094 allowed. The others each break one rule: a non-number index, a TAB or line break
    // inside a file name, a blank part before an option, an upgrade without an image.
    const TextCase cases[] = {
        {"MoreThan64Parts", many, "more than 64 parts; the rest from \"-e\""},
        {"LongerThanTheEngineKeeps", "logpages;-o:" + std::string(4090, 'a') + ";", "characters long; at most 4094"},
        {"IndexNotANumber", "rwtest;-getByIndex:five;-ts:5;", "\"-getByIndex:five\": -getByIndex: takes a device"},
        {"TabInAFileName", "eeprom;-f:dump\t1.bin;", "\"-f:dump\" holds a TAB"},
        {"LineBreakInAFileName", "eeprom;-f:dump\n.bin;", "\"-f:dump\" holds a line break"},
        {"BlankPartBeforeAnOption", "rwtest; ;-ts:5;", "before \"-ts:5\" would end the command there"},
        {"UpgradeWithoutImage", "upgrade;", "upgrade needs -f:FILE"},
    };
    // Every drive faults and --yes is given, so the only refusal left to see is the one for the
    // command text.
    const fs::path set = WriteSet(DriveSet(""));
    for (const TextCase& c : cases) {
        const Outcome result = Run("run --yes " + Quote(c.command), set);
        EXPECT_EQ(result.status, 2) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_NE(result.err.find(c.why), std::string::npos) << c.name << "\n" << result.err;
        EXPECT_NE(result.err.find("nothing was sent to any drive"), std::string::npos) << c.name;
    }
    // Drive 0 is healthy here and the command ends in a line break; it must run, showing a final
    // line break is not taken as a cut.
    const Outcome trailingBreak = Run("run " + Quote("logpages;-getByIndex:0;\n"), WriteSet(DriveSet("HU2B3C4D5E6F")));
    EXPECT_EQ(trailingBreak.status, 0) << "a line break at the end cuts nothing\n" << trailingBreak.err;
}

TEST_F(DeviceChoice, VersionNamesTheProgram)
{
    // An empty set suffices because --version needs no drive; rfind from position 0 returning 0
    // checks that the output starts with the program name.
    const Outcome result = Run("--version", WriteSet(""));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind("quellan-cli ", 0), 0u) << result.out;
}

}  // namespace
