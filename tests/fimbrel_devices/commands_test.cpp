// The built fimbrel run as a child process on emulated device sets: scan,
// list, status (with its "##" lines) and inquiry, on both transports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fimbrel/run_fimbrel.h"
#include "support/platform/case_scratch.h"

#include "device_set_files.h"


namespace {

// Gives each test a fresh scratch directory holding the shipped device set and profile as
// states.devices and states.ini, so fimbrel runs against its own copies by short names; TearDown
// deletes the directory.
class CommandsTest : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override
    {
        // An empty device set means the data file named at build time could not be read, since
        // read_data_file returns an empty string then; stopping here keeps tests from running
        // against nothing.
        ASSERT_FALSE(states_device_set.empty());
        dir = fake::caseScratchPath("fimbrel_cmd_");
        // Removing first drops leftovers a previous run may have left at the same path.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        write("states.devices", states_device_set);
        write("states.ini", states_profile);
    }

    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string write(const std::string& name, const std::string& text)
    {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before any run reads it; an existing file is overwritten.
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }

    // Runs fimbrel with the device set and the OS family; standard output and exit code.
    run_result run(const std::vector<std::string>& args, const std::string& devices = "states.devices",
                   const char* os = "nt")
    {
        // The devices name is resolved in dir, where write placed it; os picks the OS family and
        // defaults to "nt".
        return run_fimbrel(dir, args, devices, os);
    }
};

// Keeps, in order, the lines of text that begin with prefix; rfind(prefix, 0) only tests position
// 0, a starts-with check that never scans the rest of the line.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> kept;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            kept.push_back(line);
    return kept;
}

// The nine counter lines in the order status prints them when no device is counted; tests append
// them after the status header.
const std::vector<std::string> counters_all_zero = {
    "##FwStateUnrecognized=0", "##FwStateInaccessible=0", "##FwStateInUse=0",
    "##FwStateIgnored=0",      "##FwStateCurrent=0",      "##FwStateNewer=0",
    "##FwStateNeedsDOS=0",     "##FwStateNeedsAlternate=0", "##FwStateOutOfDate=0"};

struct status_case {
    const char* name;
    const char* os;
    // Expected exit code of the status run.
    int code;
    // Every line starting with "##", in output order.
    std::vector<std::string> lines;
};

class StatusTest : public CommandsTest, public ::testing::WithParamInterface<status_case> {};

TEST_P(StatusTest, MachineReadableLines)
{
    // The "-r" option turns on the "##" lines, which the next test shows are absent without it;
    // "-i" names the copied profile.
    run_result r = run({"status", "-r", "-i", "states.ini"}, "states.devices", GetParam().os);
    EXPECT_EQ(GetParam().code, r.code) << r.out;
    EXPECT_EQ(GetParam().lines, lines_starting(r.out, "##"));
}

// Both transports read the same set; each Device line carries a state number from 1 to 9 in field
// 7, in the order of the FwState counters, e.g. 9 Out of date. Over pass-through the two
// unopenable devices count as Inaccessible and In use and the run exits 4; over ASPI nothing is
// opened, the DDS3 drive is missing and the changer is compared like any device, ending Out of
// date so OutOfDate is 2.
INSTANTIATE_TEST_SUITE_P(
    Transports, StatusTest,
    ::testing::Values(
        status_case{
            "pass_through",
            "nt",
            4,  // two devices cannot be opened
            {"##Fimbrel_status=1",
             "##Device=Scsi:0:0/1.0,Sequential-access device (tape),QUANTUM DLT8000         ,V105,V105,,1,Unrecognized",
             "##Device=Scsi:0:0/2.0,Sequential-access device (tape),BELMARK ULTRIUM 31857   ,1250,1250,1250,5,Current",
             "##Device=Scsi:0:0/3.0,Sequential-access device (tape),BELMARK QDK53 DDS4 DAT  ,9028,9028,9000,6,Newer",
             "##Device=Scsi:0:0/4.0,Sequential-access device (tape),ORVANDELULTRIUM 2-SCSI  ,1380,1380,1390,9,Out of "
             "date",
             "##Device=Scsi:0:0/5.0,Sequential-access device (tape),BELMARK HLK30000N       ,7.02,7.02,7.10,8,Needs "
             "alternate",
             "##Device=Scsi:0:0/6.0,Sequential-access device (tape),BELMARK HLK5000N        ,4.10,4.10,4.20,7,Needs DOS",
             "##Device=Scsi:0:0/9.0,Sequential-access device (tape),BELMARK QDK52 DDS3 DAT  ,7130,7130,,2,Inaccessible",
             "##Device=Scsi:0:0/10.0,Medium changer,BELMARK LTO VD573       ,0051,0051,,3,In use",
             "##Device=Scsi:1:0/0.0,Sequential-access device (tape),BELMARK HLK5000A        ,5.00,5.00,4.20,6,Newer",
             "##FwStateUnrecognized=1", "##FwStateInaccessible=1", "##FwStateInUse=1", "##FwStateIgnored=0",
             "##FwStateCurrent=1", "##FwStateNewer=2", "##FwStateNeedsDOS=1", "##FwStateNeedsAlternate=1",
             "##FwStateOutOfDate=1"}},
        status_case{
            "aspi",
            "win9x",
            0,  // ASPI opens nothing; the DDS3 drive that fails every inquiry is not found
            {"##Fimbrel_status=1",
             "##Device=HA:0/1.0,Sequential-access device (tape),QUANTUM DLT8000         ,V105,V105,,1,Unrecognized",
             "##Device=HA:0/2.0,Sequential-access device (tape),BELMARK ULTRIUM 31857   ,1250,1250,1250,5,Current",
             "##Device=HA:0/3.0,Sequential-access device (tape),BELMARK QDK53 DDS4 DAT  ,9028,9028,9000,6,Newer",
             "##Device=HA:0/4.0,Sequential-access device (tape),ORVANDELULTRIUM 2-SCSI  ,1380,1380,1390,9,Out of date",
             "##Device=HA:0/5.0,Sequential-access device (tape),BELMARK HLK30000N       ,7.02,7.02,7.10,8,Needs "
             "alternate",
             "##Device=HA:0/6.0,Sequential-access device (tape),BELMARK HLK5000N        ,4.10,4.10,4.20,7,Needs DOS",
             "##Device=HA:0/10.0,Medium changer,BELMARK LTO VD573       ,0051,0051,0060,9,Out of date",
             "##Device=HA:1/0.0,Sequential-access device (tape),BELMARK HLK5000A        ,5.00,5.00,4.20,6,Newer",
             "##FwStateUnrecognized=1", "##FwStateInaccessible=0", "##FwStateInUse=0", "##FwStateIgnored=0",
             "##FwStateCurrent=1", "##FwStateNewer=2", "##FwStateNeedsDOS=1", "##FwStateNeedsAlternate=1",
             "##FwStateOutOfDate=2"}}),
    [](const ::testing::TestParamInfo<status_case>& p) { return std::string(p.param.name); });

TEST_F(CommandsTest, StatusWithoutMachineReadableOptionPrintsNoStatusLines)
{
    run_result r = run({"status", "-i", "states.ini"});
    EXPECT_EQ(4, r.code);
    EXPECT_TRUE(lines_starting(r.out, "##").empty()) << r.out;
    // The human table numbers devices from 0, so the drive at 4.0 is number 3, with vendor and
    // product in separate padded columns.
    EXPECT_FALSE(lines_starting(r.out, "  3 Scsi:0:0/4.0    ORVANDEL ULTRIUM 2-SCSI   1380 1390 Out of date").empty())
        << r.out;
}

TEST_F(CommandsTest, StatusOnABusWithoutDevices)
{
    // A port with a driver but no units: status still prints the header and all-zero counters and
    // exits 4.
    write("empty.devices", "[port 0]\ndriver = aic78xx\n");
    run_result r = run({"status", "-r", "-i", "states.ini"}, "empty.devices");
    EXPECT_EQ(4, r.code);
    std::vector<std::string> expected = {"##Fimbrel_status=1"};
    expected.insert(expected.end(), counters_all_zero.begin(), counters_all_zero.end());
    EXPECT_EQ(expected, lines_starting(r.out, "##"));
    // The counters, then the no-device message, then the error at the end.
    std::string tail = r.out.substr(r.out.find("##FwStateOutOfDate=0"));
    // Matching the exact tail also proves nothing follows the final error message.
    EXPECT_EQ("##FwStateOutOfDate=0\nNo devices found.\nNo devices found\n", tail);
}

TEST_F(CommandsTest, StatusWithoutAdaptersFailsLikeScan)
{
    // An empty device set has no ports at all, so the final error names host adapters instead of
    // devices, and scan also exits 4 on it.
    write("none.devices", "");
    run_result r = run({"status", "-r", "-i", "states.ini"}, "none.devices");
    EXPECT_EQ(4, r.code);
    std::vector<std::string> expected = {"##Fimbrel_status=1"};
    expected.insert(expected.end(), counters_all_zero.begin(), counters_all_zero.end());
    EXPECT_EQ(expected, lines_starting(r.out, "##"));
    std::string tail = r.out.substr(r.out.find("##FwStateOutOfDate=0"));
    EXPECT_EQ("##FwStateOutOfDate=0\nNo devices found.\nNo host adapters found\n", tail);
    EXPECT_EQ(4, run({"scan", "-i", "states.ini"}, "none.devices").code);
}

TEST_F(CommandsTest, StatussimCyclesTheStates)
{
    // statussim uses the sample profile named at build time instead of the scratch copy.
    run_result r = run({"statussim", "-r", "-i", SAMPLE_PROFILE});
    EXPECT_EQ(0, r.code) << r.out;
    std::vector<std::string> devices = lines_starting(r.out, "##Device=");
    // At least 10 device lines mean one full cycle, so every state number from 1 to 9 is seen.
    ASSERT_GT(devices.size(), 9u);
    // Ten slots let the state number index directly; slot 0 stays unused.
    int tally[10] = {};
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // Field 7 is the state number.
        std::istringstream fields(devices[i]);
        std::string field;
        // Seven comma splits leave field holding the seventh field; for a line ending ",5,Current"
        // it holds 5, and stoi throws on anything not numeric, failing the test.
        for (int f = 0; f < 7; ++f)
            std::getline(fields, field, ',');
        int state = std::stoi(field);
        EXPECT_EQ(static_cast<int>(i % 9) + 1, state) << devices[i];
        ++tally[state];
    }
    // Names in state-number order, so entry s-1 pairs with tally[s] and the expected lines follow
    // the printed counter order.
    const char* names[] = {"Unrecognized", "Inaccessible", "InUse", "Ignored", "Current",
                           "Newer", "NeedsDOS", "NeedsAlternate", "OutOfDate"};
    std::vector<std::string> expected;
    for (int s = 1; s <= 9; ++s)
        expected.push_back(std::string("##FwState") + names[s - 1] + "=" + std::to_string(tally[s]));
    EXPECT_EQ(expected, lines_starting(r.out, "##FwState"));
}

TEST_F(CommandsTest, ListShowsWhatTheToolCanDoPerDevice)
{
    run_result r = run({"list", "-i", "states.ini"});
    EXPECT_EQ(0, r.code);
    // Each device row is followed by its notes and a blank line; the drive at 5.0 has no note and
    // gets neither, and the drive at 8.0 that scan shows is not listed.
    const std::string expected =
        "Searching for devices...\n"
        "No. Address         Identity                      Type     Serial number\n"
        "  0 Scsi:0:0/1.0    QUANTUM  DLT8000          V105 Sequential-access device (tape) PXB12345\n"
        "    Not in the profile: not updated by this tool.\n\n"
        "  1 Scsi:0:0/2.0    BELMARK  ULTRIUM 31857    1250 Sequential-access device (tape) HU1A2B3C4D5E\n"
        "    OEM code: 00\n\n"
        "  2 Scsi:0:0/3.0    BELMARK  QDK53 DDS4 DAT   9028 Sequential-access device (tape) DS41234\n"
        "    OEM code: 01\n\n"
        "  3 Scsi:0:0/4.0    ORVANDEL ULTRIUM 2-SCSI   1380 Sequential-access device (tape) HU2B3C4D5E6F\n"
        "    OEM code: 79\n\n"
        "  4 Scsi:0:0/5.0    BELMARK  HLK30000N        7.02 Sequential-access device (tape) HT7B0107\n"
        "  5 Scsi:0:0/6.0    BELMARK  HLK5000N         4.10 Sequential-access device (tape) HT4A0012\n"
        "    The DOS build of this tool is needed for this device.\n\n"
        "  6 Scsi:0:0/9.0    BELMARK  QDK52 DDS3 DAT   7130 Sequential-access device (tape) \n"
        "    The device cannot be opened:\n"
        "      \"\\\\.\\Scsi0:\": The device does not respond: SCSI status 0x08\n\n"
        "  7 Scsi:0:0/10.0   BELMARK  LTO VD573        0051 Medium changer \n"
        "    The device cannot be opened:\n"
        "      \"\\\\.\\Changer0\": Cannot open the device: Operating system error 170:\n"
        "      The requested resource is in use.\n\n"
        "  8 Scsi:1:0/0.0    BELMARK  HLK5000A         5.00 Sequential-access device (tape) \n"
        "    The DOS build of this tool is needed for this device.\n\n";
    // Cutting at "Searching" drops whatever the tool prints before it, so only the table is
    // compared exactly; if the word were absent, find returns npos and substr throws.
    EXPECT_EQ(expected, r.out.substr(r.out.find("Searching")));
}

TEST_F(CommandsTest, ScanListsAdaptersAndDevices)
{
    run_result r = run({"scan", "-i", "states.ini"});
    EXPECT_EQ(0, r.code);
    // Rows follow target order within each port, including the host adapter at 7.0 and the drive
    // at 8.0 that status and list leave out.
    const std::string expected =
        "2 host adapter(s)\n"
        "SCSI ports:\n"
        "Port 0 bus 0: aic78xx\n"
        "  Tape:0.0/1.0     QUANTUM  DLT8000          V105  Sequential-access device (tape)\n"
        "  Tape0            BELMARK  ULTRIUM 31857    1250  Sequential-access device (tape)\n"
        "  Tape:0.0/3.0     BELMARK  QDK53 DDS4 DAT   9028  Sequential-access device (tape)\n"
        "  Tape:0.0/4.0     ORVANDEL ULTRIUM 2-SCSI   1380  Sequential-access device (tape)\n"
        "  Tape:0.0/5.0     BELMARK  HLK30000N        7.02  Sequential-access device (tape)\n"
        "  Tape:0.0/6.0     BELMARK  HLK5000N         4.10  Sequential-access device (tape)\n"
        "  HBA:0.0/7.0      aic78xx                         Host adapter\n"
        "  Tape:0.0/8.0     BELMARK  DAT72 QDK73      A060  Sequential-access device (tape)\n"
        "  Tape:0.0/9.0     BELMARK  QDK52 DDS3 DAT   7130  Sequential-access device (tape)\n"
        "  Changer0         BELMARK  LTO VD573        0051  Medium changer\n"
        "Port 1 bus 0: atapi\n"
        "  Tape1            BELMARK  HLK5000A         5.00  Sequential-access device (tape)\n"
        "  HBA:1.0/7.0      atapi                           Host adapter\n";
    EXPECT_EQ(expected, r.out.substr(r.out.find("2 host")));
}

struct inquiry_case {
    const char* name;
    const char* os;
    const char* device;
    // Every unindented output line except the search banner and lines starting with "fimbrel", in
    // order.
    std::vector<std::string> headings;
};

class InquiryTest : public CommandsTest, public ::testing::WithParamInterface<inquiry_case> {};

TEST_P(InquiryTest, DumpsInquiryAndEachListedPageOnce)
{
    // "-t" picks the device by the number shown in list.
    run_result r = run({"inquiry", "-i", "states.ini", "-t", GetParam().device}, "states.devices", GetParam().os);
    EXPECT_EQ(0, r.code);
    std::vector<std::string> headings;
    std::istringstream in(r.out);
    // Indented dump lines are skipped, so each inquiry block or VPD page adds one heading and a
    // page dumped twice would show up twice.
    for (std::string line; std::getline(in, line);)
        if (line.empty() || line[0] != ' ')
            if (!line.empty() && line != "Searching for devices..." && line.rfind("fimbrel", 0) != 0)
                headings.push_back(line);
    EXPECT_EQ(GetParam().headings, headings) << r.out;
}

// On nt, device 3 is the lto2 drive, whose pages appear in the order of its page 00h, and device 7
// is the changer in use, which gets only its heading; over win9x the DDS3 drive is not found, so 7
// is the port-1 drive, which has standard inquiry but no VPD.
INSTANTIATE_TEST_SUITE_P(
    Devices, InquiryTest,
    ::testing::Values(inquiry_case{"lto2_pages",
                                   "nt",
                                   "3",
                                   {"3 Scsi:0:0/4.0 [ORVANDEL ULTRIUM 2-SCSI   1380]", "Inquiry:", "VPD page 0x00:",
                                    "VPD page 0x80:", "VPD page 0x83:", "VPD page 0xc0:", "VPD page 0xc1:",
                                    "VPD page 0xdc:"}},
                      inquiry_case{"device_in_use_is_reported_and_skipped",
                                   "nt",
                                   "7",
                                   {"7 Scsi:0:0/10.0 [BELMARK  LTO VD573        0051]"}},
                      inquiry_case{"no_vpd_device_over_aspi",
                                   "win9x",
                                   "7",
                                   {"7 HA:1/0.0 [BELMARK  HLK5000A         5.00]", "Inquiry:"}}),
    [](const ::testing::TestParamInfo<inquiry_case>& p) { return std::string(p.param.name); });

TEST_F(CommandsTest, InquiryShowsTheDumpLines)
{
    run_result r = run({"inquiry", "-i", "states.ini", "-t", "1"});
    EXPECT_EQ(0, r.code);
    // The dump runs from "Inquiry:" up to the first VPD heading; lines[0] is the "Inquiry:"
    // heading itself.
    std::string dump = r.out.substr(r.out.find("Inquiry:"));
    dump = dump.substr(0, dump.find("VPD page 0x00:"));
    std::istringstream in(dump);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    // Each dump line shows a hex offset, sixteen bytes in groups of four and their characters with
    // non-printing ones as dots; only the first 76 characters of the first line are compared, the
    // second line in full.
    EXPECT_EQ("   0: 01 80 03 02  33 00 00 00  42 45 4C 4D  41 52 4B 20 \"....3...BELMARK \"", lines[1].substr(0, 76));
    EXPECT_EQ("  10: 55 4C 54 52  49 55 4D 20  33 31 38 35  37 20 20 20 \"ULTRIUM 31857   \"", lines[2]);
}

}  // namespace
