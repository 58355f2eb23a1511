// The read/write test, the compression test and retension against emulated
// drives: whole transcripts, progress steps, the verdict both ways, and one
// scripted failure per SCSI step with nothing sent after it.
#include "operations_fixture.h"

namespace operations_test {
namespace {

// Builds the expected read/write body for a size in MB: the fixed steps up to the read, then the
// verdict lines, then the final rewind and a blank line. Later tests edit the result for ctest and
// for early endings.
Lines Transcript(const std::string& size, const Lines& verdict)
{
    Lines lines = {"Issued Cmd: Test Read-Write.", "Issued Cmd: Test Unit Ready.", "Issued Cmd: Load Tape.",
                   "Issued Cmd: Write " + size + " MB to tape.", "Write Command Complete.",
                   "Issued Cmd: Write File Marks.", "Issued Cmd: Rewind Tape.",
                   "Issued Cmd: Read " + size + " MB from tape."};
    lines.insert(lines.end(), verdict.begin(), verdict.end());
    lines.insert(lines.end(), {"Issued Final Cmd: Rewind Tape.", " "});
    return lines;
}

class TapeTests : public OperationsTest {};

TEST_F(TapeTests, Dat72PassesTwentyMegabytesWithTheVerdictLine)
{
    Start(SingleUnit("dat72"));
    const Lines lines = Run("rwtest;-getByIndex:0;-e;");
    // -e adds the line comparing allowed and actual errors above the verdict.
    EXPECT_EQ(lines, WithHeader(Transcript("20", {"Max allowed errors: 68940.  Actual errors: 0.",
                                                "Test completed successfully."})));
    EXPECT_TRUE(Engine().LastResult());
    // 320 blocks in steps of 6: a token for every sixth block from block 0.
    EXPECT_EQ(writeBar_.position, 54);
    EXPECT_EQ(readBar_.position, 54);
}

TEST_F(TapeTests, LtoReadErrorsFailTheVerdictButTheTestStillRewinds)
{
    // The scripted error rate makes every read report errors. LTO allows none, so five errors fail
    // the test.
    Start(SingleUnit("lto2", "error-rate 03:0006 = 1\n"));
    const Lines lines = Run("rwtest;-getByIndex:0;-ts:5;-e;");
    EXPECT_EQ(lines, WithHeader(Transcript("5", {"Max allowed errors: 0.  Actual errors: 5.",
                                               "Test failed due to excessive errors.",
                                               "Retry the test with a different tape and/or clean the drive."})));
    EXPECT_FALSE(Engine().LastResult()) << "the command fails with its verdict, after the final rewind";
    EXPECT_EQ(writeBar_.position, 80) << "5 MB: a step after every block";
}

TEST_F(TapeTests, WithoutErrorReportTheVerdictLineIsLeftOut)
{
    // Without -e, only the verdict and its advice appear, even when the error rate fails the test.
    Start(SingleUnit("dds4", "error-rate 03:8008 = 3000\n"));
    const Lines lines = Run("rwtest;-ts:5;");
    EXPECT_EQ(lines, WithHeader(Transcript("5", {"Test failed due to excessive errors.",
                                               "Retry the test with a different tape and/or clean the drive."})));
}

TEST_F(TapeTests, Travan40IsJudgedByItsErrorRate)
{
    struct Case {
        const char* extra;
        Lines verdict;
    };
    // Travan40 compares an error-rate percentage against 1.250%: 0.967% passes and 1.444% fails.
    const Case cases[] = {
        {"", {"Max allowed error rate: 1.250%.  Actual error rate: 0.000%.", "Test completed successfully."}},
        // 20 errors per megabyte read against 2048 blocks per megabyte.
        {"error-rate 03:0000 = 20\n",
         {"Max allowed error rate: 1.250%.  Actual error rate: 0.967%.", "Test completed successfully."}},
        {"error-rate 03:0000 = 30\n",
         {"Max allowed error rate: 1.250%.  Actual error rate: 1.444%.", "Test failed due to excessive errors.",
          "Retry the test with a different tape and/or clean the drive."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        TearDownApplication();
        // If Start fails, ASSERT_NO_FATAL_FAILURE ends this case instead of running the test on a
        // half-started unit.
        ASSERT_NO_FATAL_FAILURE(Start(SingleUnit("travan40", c.extra)));
        EXPECT_EQ(Run("rwtest;-e;"), WithHeader(Transcript("5", c.verdict)));
    }
}

TEST_F(TapeTests, SizesBelowFiveTakeTheFamilyDefault)
{
    Start(SingleUnit("dds4"));
    const Lines lines = Run("rwtest;-ts:3;");
    // The fourth body line is the write step. A size of 3 is below five, so dds4's default of 20
    // MB is used.
    EXPECT_EQ(lines.at(Header().size() + 3), "Issued Cmd: Write 20 MB to tape.");
}

TEST_F(TapeTests, CompressionIsSwitchedOffForTheTestAndOnAgainAfterTheFinalRewind)
{
    Start(SingleUnit("lto2", "compression = on\n"));
    Run("rwtest;-ts:5;");
    const auto sent = Sent();
    // Exactly two MODE SELECTs are sent: one turns compression off before the test and one turns
    // it back on.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kOpModeSelect), 2);
    // Searching the reversed list finds the last rewind, which is the final one, and the last MODE
    // SELECT.
    const auto finalRewind = std::find(sent.rbegin(), sent.rend(), kOpRewind);
    const auto lastSelect = std::find(sent.rbegin(), sent.rend(), kOpModeSelect);
    // On reverse iterators, a smaller distance from rbegin means later in time. The select must
    // therefore come after the final rewind.
    EXPECT_LT(lastSelect - sent.rbegin(), finalRewind - sent.rbegin()) << "switched on after the final rewind";
    // The second body line of compstatus confirms compression is really on again.
    EXPECT_EQ(Run("compstatus;").at(Header().size() + 1), "Compression currently enabled.");
}

TEST_F(TapeTests, CompressionThatCannotBeSwitchedBackOnFailsThePassedTest)
{
    // The first MODE SELECT switches compression off; every attempt to restore it is refused.
    Start(SingleUnit("lto2", "compression = on\nfault = mode-select sense 05/26/00 times always after 1\n"));
    const Lines lines = Run("rwtest;-ts:5;");
    Lines expected = Transcript("5", {"Test completed successfully."});
    // The restore failure goes just before the closing blank line, after the final rewind. It
    // turns an otherwise passed test into a failed command.
    expected.insert(expected.end() - 1, "Unable to restore compression; it remains disabled.");
    EXPECT_EQ(lines, WithHeader(expected));
    EXPECT_FALSE(Engine().LastResult());
}

TEST_F(TapeTests, RefusalsBeforeTheTapeMoves)
{
    struct Case {
        const char* set;
        const char* command;
        Lines body;
    };
    // Every case stops before the tape moves: a loader, write protection, a read-only medium, no
    // medium, an oversized test size, and two ctest refusals about compression.
    const Case cases[] = {
        {"ltoloader", "rwtest;", {"Issued Cmd: Test Read-Write.", "This command is not available for use with this device."}},
        {"lto2\nwrite-protect = yes",
         "rwtest;-ts:5;",
         {"Issued Cmd: Test Read-Write.", "Issued Cmd: Test Unit Ready.", "Failure: Check tape write protection.", " "}},
        {"travan40\nread-only-medium = yes",
         "rwtest;",
         {"Issued Cmd: Test Read-Write.", "Issued Cmd: Test Unit Ready.",
          "Error: Tape not compatible with drive for writing.", " "}},
        {"dds4\nmedium = absent",
         "rwtest;",
         {"Issued Cmd: Test Read-Write.", "Issued Cmd: Test Unit Ready.",
          "Check to ensure that the correct tape loaded in the drive!", " "}},
        {"dds4",
         "rwtest;-ts:268435456;",
         {"Issued Cmd: Test Read-Write.", "The test size requested is too large for this test.", " "}},
        {"dds4\ncompression = off",
         "ctest;",
         {"Issued Cmd: Test Compression.", "Examining compression attributes.",
          "Unable to begin the test; device compression is turned off.", " "}},
        {"travan8g-atapi",
         "ctest;",
         {"Issued Cmd: Test Compression.", "Examining compression attributes.",
          "Drive compression not available with this device type.", " "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.set) + " " + c.command);
        TearDownApplication();
        // SingleUnit receives the personality together with any extra lines carried in set.
        ASSERT_NO_FATAL_FAILURE(Start(SingleUnit(c.set) + "\n"));
        const Lines lines = Run(c.command);
        EXPECT_EQ(lines, WithHeader(c.body));
        EXPECT_FALSE(Engine().LastResult());
        const auto sent = Sent();
        // With no write and no load sent, the tape never moved.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), kOpWrite), 0);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), kOpLoad), 0);
    }
}

TEST_F(TapeTests, CompressionTestPassesOnADriveWithCompressionOn)
{
    Start(SingleUnit("dds4", "compression = on\n"));
    const Lines lines = Run("ctest;-ts:5;");
    // ctest reuses the read/write body, with its own title, the attribute check inserted after it,
    // and a different verdict.
    Lines body = Transcript("5", {"Tape drive compression is operating normally."});
    body.front() = "Issued Cmd: Test Compression.";
    body.insert(body.begin() + 1, "Examining compression attributes.");
    EXPECT_EQ(lines, WithHeader(body));
    const auto sent = Sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kOpModeSelect), 0) << "compression is left alone";
}

TEST_F(TapeTests, RetensionRunsOnePassOnADriveThatCanRetension)
{
    Start(SingleUnit("travan20g"));
    EXPECT_EQ(Run("retension;"), WithHeader({"Issued Cmd:  Retension Tape.", "Tape retension complete.", " "}));
    EXPECT_TRUE(Engine().LastResult());
}

TEST_F(TapeTests, RetensionReportsAFailedLoadWithItsSense)
{
    Start(SingleUnit("travan20g", "fault = load sense 03/14/00\n"));
    EXPECT_EQ(Run("retension;"),
              WithHeader({"Issued Cmd:  Retension Tape.", "Failure on: Retension Tape", "03/14/00", " "}));
    EXPECT_FALSE(Engine().LastResult());
}

TEST_F(TapeTests, RetensionIsRefusedWithoutTheCapability)
{
    Start(SingleUnit("dds4"));
    EXPECT_EQ(Run("retension;"), WithHeader({"Issued Cmd:  Retension Tape.",
                                             "Retension capability not available with this device.", " "}));
}

// One step of the test fails once; the test ends with the step's failure
// lines, and nothing but what the failed request itself needs follows it.
struct StepFault {
    const char* name;
    // The emulator fault line, which scripts this step to fail once.
    const char* fault;
    const char* failureLine;
    // The request that fails; its last occurrence in Sent() marks where the test must stop.
    std::uint8_t failedOpcode;
    std::vector<std::uint8_t> sentAfter;  // what the failed request sends after itself
};

// Growing "after" counts on read-position aim, in order, at the position query after the write,
// after the filemark, after the rewind, and the final one. The two rewind rows separate the first
// rewind from the final rewind in the same way.
const StepFault kStepFaults[] = {
    {"Load", "load sense 03/00/00", "Failure on: Load Tape", kOpLoad, {}},
    {"LogSelect", "log-select sense 05/24/00", "Failure on: Log Select Reset", kOpLogSelect, {}},
    {"Write", "write sense 03/0C/00 after 10", "Failure on: Write Data to Tape.", kOpWrite, {}},
    {"PositionAfterWrite", "read-position sense 04/44/00 after 3", "Failure on: Read Position", kOpReadPosition, {}},
    {"Filemark", "write-filemarks sense 03/0C/00", "Failure on: Write File Marks", kOpWriteFilemarks, {}},
    {"PositionAfterFilemark", "read-position sense 04/44/00 after 4", "Failure on: Read Position",
     kOpReadPosition, {}},
    {"Rewind", "rewind sense 03/00/00", "Failure on: Rewind.", kOpRewind, {}},
    {"PositionAfterRewind", "read-position sense 04/44/00 after 5", "Failure on: Read Position", kOpReadPosition,
     {}},
    {"Read", "read sense 03/11/00 after 40", "Failure on: Read Data From Tape.", kOpRead, {}},
    {"FinalRewind", "rewind sense 03/00/00 after 1", "Failure on: Rewind.", kOpRewind, {}},
    {"FinalPosition", "read-position sense 04/44/00 after 6", "Failure on: Read Position", kOpReadPosition, {}},
};

class ReadWriteStepFault : public OperationsTest, public testing::WithParamInterface<StepFault> {};

TEST_P(ReadWriteStepFault, EndsWithTheFailureAndSendsNothingMore)
{
    const StepFault& step = GetParam();
    Start(SingleUnit("dds4", std::string("fault = ") + step.fault + "\n"));
    const Lines lines = Run("rwtest;-ts:5;");
    // Guards the three-line slice taken below.
    ASSERT_GE(lines.size(), 3u);
    const Lines ending(lines.end() - 3, lines.end());
    std::string sense = step.fault;
    // Takes the eight characters after "sense ", so "load sense 03/00/00" gives "03/00/00", which
    // is the sense line the failure prints.
    sense = sense.substr(sense.find("sense ") + 6, 8);
    EXPECT_EQ(ending, (Lines{step.failureLine, sense, " "}));
    EXPECT_FALSE(Engine().LastResult());
    const auto sent = Sent();
    const auto last = std::find(sent.rbegin(), sent.rend(), step.failedOpcode);
    ASSERT_NE(last, sent.rend());
    // The number of requests sent after the failed one must equal sentAfter's size. Every row's is
    // empty, so the failed request has to be the last thing sent.
    EXPECT_EQ(std::vector<std::uint8_t>(sent.rbegin(), last).size(), step.sentAfter.size());
    // The requests must also match sentAfter in order, compared from the end.
    EXPECT_TRUE(std::equal(step.sentAfter.rbegin(), step.sentAfter.rend(), sent.rbegin()));
}

INSTANTIATE_TEST_SUITE_P(Steps, ReadWriteStepFault, testing::ValuesIn(kStepFaults),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(TapeTests, ACompareErrorEndsTheTestAtTheFirstBadBlock)
{
    Start(SingleUnit("dds4"));
    // Makes the emulated data go bad after seven reads.
    log_.CorruptReadAfter(7);
    const Lines lines = Run("rwtest;-ts:5;");
    Lines body = Transcript("5", {});
    // A compare error ends the test without the final rewind, so the last two transcript lines are
    // dropped before the error lines are added.
    body.resize(body.size() - 2);
    body.insert(body.end(), {"Test failed, Read/Compare errors detected!", " "});
    EXPECT_EQ(lines, WithHeader(body));
    EXPECT_FALSE(Engine().LastResult());
    const auto sent = Sent();
    // There are eight reads, the last of them the bad block, and nothing at all is sent after it.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kOpRead), 8) << "no read after the bad block";
    EXPECT_EQ(sent.back(), kOpRead);
}

TEST_F(TapeTests, NotReadyAtTheStartReportsTheSense)
{
    // Test unit ready is scripted to fail three times after its first answer. The transcript ends
    // at the unit-ready step with its failure and sense, and no load line follows.
    Start(SingleUnit("dds4", "fault = test-unit-ready sense 04/40/80 times 3 after 1\n"));
    const Lines lines = Run("rwtest;");
    EXPECT_EQ(lines, WithHeader({"Issued Cmd: Test Read-Write.", "Issued Cmd: Test Unit Ready.",
                                 "Failure on: Test For Unit Ready.", "04/40/80", " "}));
}

}  // namespace
}  // namespace operations_test
