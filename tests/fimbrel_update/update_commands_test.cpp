// The built fimbrel updating emulated drives of a copy of the demo set: update
// -f, autoupdate -c, autock -c, and a transfer the drive rejects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_fimbrel.h"

namespace {

std::string read_all(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class UpdateCommandsTest : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("fimbrel_upd_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::copy(SAMPLE_FIRMWARE, dir / "fw");
        // Short time-outs keep the final delay of the emulated drives short.
        std::string profile = read_all(SAMPLE_PROFILE);
        for (const char* section : {"[OrvandelUltrium2]", "[BelmarkUltrium1]"})
            profile.replace(profile.find(section), std::strlen(section), std::string(section) + "\nUpdateSeconds=1");
        write("fimbrel.ini", profile);
    }

    void TearDown() override { std::filesystem::remove_all(dir); }

    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }

    run_result run(const std::vector<std::string>& args, const std::string& devices)
    {
        return run_fimbrel(dir, args, devices, "nt");
    }

    std::string status_of(const std::string& devices, const std::string& label)
    {
        run_result r = run({"status", "-r", "-i", "fimbrel.ini"}, devices);
        std::smatch m;
        std::regex line("##Device=" + label + ",[^\n]*,([0-9A-Za-z.]+),([0-9A-Za-z.]*),[0-9],([^\n]*)");
        return std::regex_search(r.out, m, line) ? std::string(m[1]) + " " + std::string(m[3]) : r.out;
    }
};

const char* const two_drives =
    "[port 0]\ndriver = aic78xx\n\n"
    "[unit 0:0:2:0]\npersonality = lto2\nclaimed = Tape0\nrestart-seconds = 1\n\n"
    "[unit 0:0:3:0]\npersonality = lto1\nrestart-seconds = 1\n";

TEST_F(UpdateCommandsTest, UpdateWithAFileUpdatesTheChosenDrive)
{
    std::filesystem::copy(DEMO_DEVICES, dir / "demo.devices");
    EXPECT_EQ(status_of("demo.devices", "Scsi:0:0/2.0"), "1380 Out of date");
    run_result r = run({"update", "-f", "l2u_1390.img", "-t", "1", "-i", "fimbrel.ini", "-p", "fw"}, "demo.devices");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("New identity: ORVANDELULTRIUM 2-SCSI  1390\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("The firmware update completed successfully."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Sending the firmware"), std::string::npos) << "no progress into a pipe";
    EXPECT_EQ(status_of("demo.devices", "Scsi:0:0/2.0"), "1390 Current");
    EXPECT_EQ(status_of("demo.devices", "Scsi:0:0/3.0"), "1250 Out of date") << "only the chosen drive";
}

// The CDB lines of a log written with -l that carry a WRITE BUFFER.
int write_buffers_in(const std::string& log)
{
    int count = 0;
    for (std::size_t at = log.find("CDB: 3b"); at != std::string::npos; at = log.find("CDB: 3b", at + 1))
        ++count;
    return count;
}

TEST_F(UpdateCommandsTest, UpdateWithAFileButNoDeviceNamedRefusesWhenSeveralAreFound)
{
    write("two.devices", two_drives);
    const std::string before = read_all(dir / "two.devices");
    run_result r =
        run({"update", "-f", "l2u_1390.img", "-l", "run.log", "-i", "fimbrel.ini", "-p", "fw"}, "two.devices");
    EXPECT_EQ(r.code, 4) << r.out;
    EXPECT_NE(r.out.find("  device 0 at Scsi:0:0/2.0: ORVANDEL ULTRIUM 2-SCSI"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  device 1 at Scsi:0:0/3.0: BELMARK  ULTRIUM 31857"), std::string::npos) << r.out;
    const std::string flat = std::regex_replace(r.out, std::regex("\n"), " ");
    EXPECT_NE(flat.find("2 devices were found; name the one to update with -t or -s (nothing was sent)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_all(dir / "two.devices"), before);
    const std::string log = read_all(dir / "run.log");
    EXPECT_NE(log.find("CDB: 12"), std::string::npos) << "the log traces the commands\n" << log;
    EXPECT_EQ(write_buffers_in(log), 0) << log;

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
    std::filesystem::copy_file(dir / "fw" / "l2u_1390.img", dir / "fw" / "l2u_1390.bin");
    const std::string before = read_all(dir / "one.devices");
    run_result r = run({"update", "-f", "l2u_1390.bin", "-t", "0", "-l", "run.log", "-i", "fimbrel.ini", "-p", "fw"},
                       "one.devices");
    EXPECT_EQ(r.code, 4) << r.out;
    const std::string flat = std::regex_replace(r.out, std::regex("\n"), " ");
    EXPECT_NE(flat.find("\"fw/l2u_1390.bin\": Not a firmware file for this device: the name does not match *.img "
                        "of [OrvandelUltrium2] (--force sends it all the same)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_all(dir / "one.devices"), before);
    EXPECT_EQ(write_buffers_in(read_all(dir / "run.log")), 0);

    r = run({"update", "--force", "-f", "l2u_1390.bin", "-t", "0", "-i", "fimbrel.ini", "-p", "fw"}, "one.devices");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(status_of("one.devices", "Scsi:0:0/2.0"), "1390 Current");

    r = run({"status", "--force", "-i", "fimbrel.ini"}, "one.devices");
    EXPECT_EQ(r.code, 4) << "only update takes --force\n" << r.out;
}

TEST_F(UpdateCommandsTest, RejectedTransferKeepsTheOldRevision)
{
    write("one.devices", std::string(two_drives).replace(std::string(two_drives).find("restart-seconds = 1\n"), 20,
                                                         "restart-seconds = 1\nfault = write-buffer sense 05/26/00 "
                                                         "after 3\n"));
    const std::string before = read_all(dir / "one.devices");
    run_result r = run({"update", "-f", "l2u_1390.img", "-t", "0", "-i", "fimbrel.ini", "-p", "fw"}, "one.devices");
    EXPECT_EQ(r.code, 4) << r.out;
    std::string flat = std::regex_replace(r.out, std::regex("\n"), " ");
    EXPECT_NE(flat.find("Firmware rejected by the device at position 12288 (mode 0x04,"), std::string::npos)
        << r.out;
    EXPECT_EQ(read_all(dir / "one.devices"), before);

    r = run({"autoupdate", "-c", "-i", "fimbrel.ini", "-p", "fw"}, "one.devices");
    EXPECT_EQ(r.code, 1) << "a failed transfer during autoupdate\n" << r.out;
    EXPECT_EQ(read_all(dir / "one.devices"), before);
}

TEST_F(UpdateCommandsTest, AutoupdateUpdatesEveryOutOfDateDrive)
{
    write("two.devices", two_drives);
    run_result r = run({"autoupdate", "-c", "-i", "fimbrel.ini", "-p", "fw"}, "two.devices");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("The updates are done."), std::string::npos) << r.out;
    EXPECT_EQ(status_of("two.devices", "Scsi:0:0/2.0"), "1390 Current");
    EXPECT_EQ(status_of("two.devices", "Scsi:0:0/3.0"), "1260 Current");

    r = run({"autoupdate", "-c", "-i", "fimbrel.ini", "-p", "fw"}, "two.devices");
    EXPECT_EQ(r.code, 3) << "all current now\n" << r.out;
}

TEST_F(UpdateCommandsTest, AutockCountsNeedsDosAsOutOfDate)
{
    std::string profile = read_all(dir / "fimbrel.ini");
    profile = std::regex_replace(profile, std::regex("\ndevices[0-9]+=[^\n]*"), "");
    profile.replace(profile.find("magic=0x5400\n"), 13, "magic=0x5400\ndevices00=BelmarkTravan8\n");
    write("dos.ini", profile);
    write("none.devices", "");
    run_result r = run({"autock", "-c", "-i", "dos.ini", "-p", "fw"}, "none.devices");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("The updates are done."), std::string::npos) << r.out;
    r = run({"autosim", "-c", "-i", "dos.ini", "-p", "fw"}, "none.devices");
    EXPECT_EQ(r.code, 7) << r.out;
}

}  // namespace
