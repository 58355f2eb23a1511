// Both programs, as a user runs them, against tgt's virtual tapes, on the NT
// pass-through path and on the ASPI path. tgt rejects LOG SENSE page 0, LOG
// SELECT and the speed mode page, so the operations end with their failure lines.
#include "tgt_target.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

std::string runProgram(const std::string& commandLine)
{
    std::string output;
    FILE* p = popen((std::string(PROGRAM_FOLDER) + "/" + commandLine + " </dev/null 2>&1").c_str(), "r");
    if (!p)
        return "cannot run " + commandLine;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        output.append(buffer, n);
    pclose(p);
    return output;
}

struct Expectation {
    const char* commandLine;
    std::vector<std::string> lines;
};

class OnTgt : public ::testing::TestWithParam<const char*> {};

TEST_P(OnTgt, ProgramsListTheTapesAndReportWhatTheTargetRejects)
{
    tgt::Target target({tgt::kLto2, tgt::kDds4});
    ASSERT_TRUE(target.ok()) << "cannot start tgtd: " << target.failure();
    setenv("SCSI_HOSTS", ("iscsi:" + target.url()).c_str(), 1);
    setenv("SCSI_HOSTS_OS", GetParam(), 1);
    const bool aspi = std::string(GetParam()) == "win9x";
    std::vector<Expectation> expectations = {
        // tgt right-aligns its unit serial numbers ("  beaf11"): the blanks are no part of them.
        {"quellan-cli list",
         {"0: LTO  beaf11\n", "ORVANDEL ULTRIUM 2-SCSI, FIRMWARE: 1380", "   Serial# beaf11\n", "1: DDS4 (DAT)  beaf12\n",
          "BELMARK QDK53 DDS4 DAT, Firmware: 9028",
          aspi ? "SCSI Adapter: 0, Target: 1, Lun: 0" : "SCSI Port: 0, Bus: 0, Target: 1, Lun: 0"}},
        {"quellan-cli run --device beaf12 'compstatus;'", {"Serial# beaf12\n"}},
        {"quellan-cli run --yes 'logpages;-getByIndex:0;'",
         {"Issued Cmd: Print Available Log Pages.", "Unable to Access Page 0, Log Page Directory."}},
        {"quellan-cli run --yes 'rwtest;-getByIndex:1;-ts:20;'",
         {"Issued Cmd: Load Tape.", "Failure on: Log Select Reset\n05/20/00\n"}},
        {"fimbrel status -r",
         {"ORVANDEL ULTRIUM 2-SCSI   1380", "BELMARK  QDK53 DDS4 DAT   9028", "##FwStateOutOfDate=2",
          "##FwStateInaccessible=0"}},
        {"fimbrel list -s beaf12", {"BELMARK  QDK53 DDS4 DAT"}},
        {"fimbrel scan", {"iscsi", "Tape", "ORVANDEL ULTRIUM 2-SCSI   1380", "Host adapter"}},
        {"fimbrel inquiry", {"VPD page 0xb0:"}},
    };
    // get retries the mode page for ten seconds of real time: once is enough.
    if (!aspi)
        expectations.push_back({"quellan-cli run --yes 'get;-getByIndex:0;-speed;'",
                                {"Issued Cmd: Get Drive Speed.", "Unable to retrieve device speed."}});
    for (const Expectation& e : expectations) {
        std::string output = runProgram(e.commandLine);
        for (const std::string& line : e.lines)
            EXPECT_NE(output.find(line), std::string::npos) << e.commandLine << " lacks \"" << line << "\":\n" << output;
    }
    unsetenv("SCSI_HOSTS");
    unsetenv("SCSI_HOSTS_OS");
}

INSTANTIATE_TEST_SUITE_P(BothPaths, OnTgt, ::testing::Values("nt", "win9x"));

struct Finished {
    int status = -1;
    std::string out;
};

// Standard output only: a JSON document must stand there alone.
Finished runForStatus(const std::string& commandLine)
{
    Finished finished;
    FILE* p = popen((std::string(PROGRAM_FOLDER) + "/" + commandLine + " </dev/null 2>/dev/null").c_str(), "r");
    if (!p)
        return finished;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        finished.out.append(buffer, n);
    const int raw = pclose(p);
    finished.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return finished;
}

// tgt's tapes list no log pages and answer none: health names each page as
// not offered, reads what the target does tell, and ends as for a healthy drive.
TEST(OnTgtHealth, NamesThePagesTheTargetDoesNotOfferAndEndsCleanly)
{
    tgt::Target target({tgt::kLto2});
    ASSERT_TRUE(target.ok()) << "cannot start tgtd: " << target.failure();
    setenv("SCSI_HOSTS", ("iscsi:" + target.url()).c_str(), 1);
    const Finished text = runForStatus("quellan-cli health --device 0");
    EXPECT_EQ(text.status, 0) << text.out;
    for (const char* line : {"0: LTO  beaf11\n", "   Medium loaded: ",
                             "   Not offered by the drive: log page 2Eh (TapeAlert), log page 02h (Write error "
                             "counters), log page 03h (Read error counters), log page 0Ch (Sequential-access device "
                             "counters), log page 14h (Device statistics)\n",
                             "   Health: good\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << "lacks \"" << line << "\":\n" << text.out;
    const Finished json = runForStatus("quellan-cli health --json");
    EXPECT_EQ(json.status, 0) << json.out;
    EXPECT_EQ(json.out.front(), '{') << json.out;
    EXPECT_NE(json.out.find("\"directoryRead\": false"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"flags\": []"), std::string::npos) << json.out;
    unsetenv("SCSI_HOSTS");
}

}  // namespace
