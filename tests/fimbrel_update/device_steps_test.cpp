// The steps around a download: waiting for a stable device, the preparation
// commands, the update flags of a section and the double download.
#include <functional>

#include "download/interrupt_hold.h"
#include "download/updatealg.h"
#include "update_fixture.h"

namespace {

// A stop signal the update holds back: quit, where the system has it.
#ifdef SIGQUIT
constexpr int held_signal = SIGQUIT;
#else
// Where the system has no SIGQUIT, termination is the signal the interrupted double download
// raises and expects to see reported.
constexpr int held_signal = SIGTERM;
#endif

using answer_fn = std::function<platform::ScsiResult(int)>;   // by TEST UNIT READY number, from 1

// A default-built result, which every table here treats as a good answer with no sense data.
platform::ScsiResult good() { return {}; }
// Only the status is set to the fake busy value, so waitstable sees a busy device that it must ask
// again rather than a check condition.
platform::ScsiResult busy()
{
    platform::ScsiResult r;
    r.status = fake::kBusy;
    return r;
}

// One row per way the device answers; the test always answers the first TEST UNIT READY as good,
// and `answer` gets the later ones numbered from 1. So `test_unit_readies` is the answer count
// plus one.
struct wait_case {
    const char* name;
    const char* seconds;      // UpdateWaitStable
    answer_fn answer;         // the TEST UNIT READY after the first one
    int result;
    int test_unit_readies;    // in all, the first one included
    const char* message;      // pending, for -1
};

// Traced example: in BecomingReadyThenReady, answers 1 to 3 are becoming ready and answer 4 is
// good, so 1 + 4 = 5 commands in all. UnitAttention102Times gives up after 102 unit attentions
// (103 commands). NoWaitAtZero sends nothing at all.
const wait_case wait_cases[] = {
    {"ReadyAtOnce", "600", [](int) { return good(); }, 0, 2, nullptr},
    {"BecomingReadyThenReady", "600",
     [](int n) { return n <= 3 ? fake::checkCondition(0x02, 0x04, 0x01) : good(); }, 0, 5, nullptr},
    {"NotReadyNeedingAnOperatorCountsAsStable", "600", [](int) { return fake::checkCondition(0x02, 0x04, 0x02); },
     0, 2, nullptr},
    {"HardwareErrorOtherThanBecomingReadyCountsAsStable", "600",
     [](int) { return fake::checkCondition(0x04, 0x44, 0x00); }, 0, 2, nullptr},
    {"BusyIsAskedAgain", "600", [](int n) { return n <= 2 ? busy() : good(); }, 0, 4, nullptr},
    {"UnitAttention102Times", "600", [](int) { return fake::checkCondition(0x06, 0x29, 0x00); }, -1, 103,
     "The device keeps reporting a unit attention"},
    {"OtherSenseKey12Times", "600", [](int) { return fake::checkCondition(0x03, 0x11, 0x00); }, -1, 13,
     "The device keeps reporting an error"},
    {"TransportFailure", "600",
     [](int) {
         platform::ScsiResult r;
         r.transportError = true;
         return r;
     },
     -1, 2, "The device did not become ready"},
    {"NeverReadyIsAssumedStableAtTheDeadline", "30", [](int) { return fake::checkCondition(0x02, 0x04, 0x01); }, 0,
     32, nullptr},
    {"NoWaitAtZero", "0", [](int) { return good(); }, 0, 0, nullptr},
};

class WaitStableTest : public UpdateFixture, public ::testing::WithParamInterface<wait_case> {};

TEST_P(WaitStableTest, JudgesEachAnswer)
{
    const wait_case& c = GetParam();
    attach(1, "BELMARK", "ULTRIUM 31857", "1000");
    // The case's seconds go into the Drive section, and prof_section then makes that section
    // current before waitstable runs.
    load_profile(std::string("[fimbrel]\nmagic=0x5400\n[Drive]\nUpdateWaitStable=") + c.seconds + "\n");
    prof_section("Drive");
    // The counter is shared so that the lambda copied into `unit->next` and the checks below see
    // the same count.
    auto count = std::make_shared<int>(0);
    answer_fn answer = c.answer;
    // The post-increment tests the old value: call 1 sees 0 and answers good, leaving 1; call 2
    // leaves 2 and asks answer(1), and so on.
    unit->next = [count, answer](const platform::ScsiRequest&) { return (*count)++ == 0 ? good() : answer(*count - 1); };
    EXPECT_EQ(waitstable(&dev), c.result);
    EXPECT_EQ(*count, c.test_unit_readies);
    if (c.message) {
        // An rfind at position 0 only matches at the start, so this is a prefix test on the
        // pending message.
        EXPECT_EQ(std::string(pending_report.text).rfind(c.message, 0), 0u) << pending_report.text;
        EXPECT_EQ(pending_report.exit_code, EXIT_ERROR);
    } else {
        // Cases that return 0 must leave no report pending.
        EXPECT_STREQ(pending_report.text, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, WaitStableTest, ::testing::ValuesIn(wait_cases),
                         [](const ::testing::TestParamInfo<wait_case>& p) { return std::string(p.param.name); });

// With the device never ready and a 5-second limit, the wait still returns 0 and logs exactly one
// deadline line.
TEST_F(UpdateFixture, WaitStableDeadlineIsLogged)
{
    attach(1, "BELMARK", "ULTRIUM 31857", "1000");
    load_profile("[fimbrel]\nmagic=0x5400\n[Drive]\nUpdateWaitStable=5\n");
    prof_section("Drive");
    unit->next = [](const platform::ScsiRequest&) { return fake::checkCondition(0x02, 0x04, 0x01); };
    EXPECT_EQ(waitstable(&dev), 0);
    // log_lines_starting closes and reopens the log, so every line written so far is seen.
    auto lines = log_lines_starting({"waitstable:"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("waitstable: 5 second timeout: Assume stable device: ", 0), 0u) << lines[0];
}

// The type byte decides which default list applies and which tape commands are dropped; `query` is
// the result of the query call.
struct prepare_case {
    const char* name;
    unsigned char type;                  // 1 tape, 8 changer
    std::vector<const char*> commands;   // empty: the default
    int query;
    std::vector<unsigned> opcodes;       // sent in run mode
};

// In the run-mode opcode lists, each command sent is preceded by a TEST UNIT READY (0x00). In
// TapeChangerSkipped, only InitElementStatus (0x07) survives on a changer, and unknown names give
// a query result of 0 with nothing sent.
const prepare_case prepare_cases[] = {
    {"TapeDefaultUnloads", 1, {}, 1, {0x00, 0x1B}},
    {"ChangerDefaultSendsNothing", 8, {}, 0, {}},
    {"NamesIgnoreCase", 1, {"rewind", "UNLOAD"}, 1, {0x00, 0x01, 0x00, 0x1B}},
    {"TapeCommandsSkippedOnChangers", 8, {"Rewind", "Unload", "InitElementStatus"}, 1, {0x00, 0x07}},
    {"UnknownNamesAreIgnored", 1, {"Eject", "NoOp"}, 0, {}},
};

class PrepareTest : public UpdateFixture, public ::testing::WithParamInterface<prepare_case> {};

TEST_P(PrepareTest, QueriesAndRuns)
{
    const prepare_case& c = GetParam();
    attach(c.type, "BELMARK", "ULTRIUM 31857", "1000");
    // update_prepare takes a null-ended array, so the case list is copied and the terminator is
    // added.
    std::vector<const char*> list = c.commands;
    list.push_back(nullptr);
    // Query mode (1) reports whether anything would be sent, and the next check shows that it
    // sends no command.
    EXPECT_EQ(update_prepare(&dev, 1, list.data()), c.query);
    EXPECT_TRUE(unit->cdbs.empty()) << "a query sends nothing";
    EXPECT_EQ(update_prepare(&dev, 0, list.data()), 0);
    EXPECT_EQ(opcodes(), c.opcodes);
}

INSTANTIATE_TEST_SUITE_P(Lists, PrepareTest, ::testing::ValuesIn(prepare_cases),
                         [](const ::testing::TestParamInfo<prepare_case>& p) { return std::string(p.param.name); });

// The TEST UNIT READY gets a not-ready answer, and the unload is then skipped while the call still
// returns 0.
TEST_F(UpdateFixture, PreparationCommandWaitsForAReadyDevice)
{
    attach(1, "BELMARK", "ULTRIUM 31857", "1000");
    unit->next = [](const platform::ScsiRequest& r) {
        return r.cdb[0] == 0x00 ? fake::checkCondition(0x02, 0x3A, 0x00) : good();
    };
    const char* list[] = {"Unload", nullptr};
    EXPECT_EQ(update_prepare(&dev, 0, list), 0);
    EXPECT_EQ(opcodes(), std::vector<unsigned>{0x00}) << "no unload without a ready device";
}

// Traced: "Z c x" sets lun0, and its one 'c' counts only when a changer is present (0 marks with 0
// changers, 1 with 1). "cc" gives 2 marks and no lun0. Drive is read twice, so 'x' is logged as
// ignored twice.
TEST_F(UpdateFixture, UpdateFlagsZAndChangerMarks)
{
    load_profile("[fimbrel]\nmagic=0x5400\n[Drive]\nUpdateFlags=Z c x\n[Twice]\nUpdateFlags=cc\n");
    struct {
        const char* section;
        int changers;
        bool lun0;
        int marks;
    } cases[] = {{"Drive", 0, true, 0}, {"Drive", 1, true, 1}, {"Twice", 2, false, 2}};
    for (const auto& c : cases) {
        prof_section(c.section);
        enum_state.changers = c.changers;
        update_flags flags = update_flags_read();
        EXPECT_EQ(flags.lun0, c.lun0) << c.section << c.changers;
        EXPECT_EQ(flags.changer_marks, c.marks) << c.section << c.changers;
    }
    enum_state.changers = 0;
    auto ignored = log_lines_starting({"  '"});
    EXPECT_EQ(ignored, (std::vector<std::string>{"  'x': Ignored", "  'x': Ignored"}));
}

// With one mark, the expected version is taken as the current revision without any command. With
// two marks, an INQUIRY (0x12) reads the revision from the device.
TEST_F(UpdateFixture, OneChangerMarkTakesTheExpectedVersionWithoutInquiry)
{
    attach(8, "BELMARK", "LTO VD573", "0051");
    // Five bytes are copied so the terminator comes along.
    std::memcpy(dev.new_version, "0060", 5);
    update_flags once{false, 1};
    EXPECT_EQ(update_read_identity(&dev, once, "update"), 0);
    EXPECT_STREQ(dev.current_revision, "0060");
    EXPECT_TRUE(unit->cdbs.empty());
    update_flags twice{false, 2};
    EXPECT_EQ(update_read_identity(&dev, twice, "update"), 0);
    EXPECT_STREQ(dev.current_revision, "0051") << "read from the device again";
    EXPECT_EQ(opcodes(), std::vector<unsigned>{0x12});
}

// The two rows give this product and revision two downloads and one. The update_minutes pairs pin
// the minutes waited for count × seconds.
TEST_F(UpdateFixture, OldDds2FirmwareIsReplacedTwice)
{
    // Bytes 23 to 35 run from the product field into the revision.
    attach(1, "BELMARK", "DDS-2  58413-xxx", "4200");
    const updatealg* row = updatealg_find("belmark_dds2_256k");
    EXPECT_EQ(update_download_count(&dev, row, "update"), 2);
    EXPECT_EQ(update_download_count(&dev, updatealg_find("belmark_dds1"), "update"), 1);
    EXPECT_EQ(update_minutes(2, 300), 10);
    EXPECT_EQ(update_minutes(1, 300), 5);
    EXPECT_EQ(update_minutes(1, 30), 2);

    // Both downloads go out, each followed by three TEST UNIT READY.
    std::string image(262144, '\x5A');
    image[0] = '\xEA';
    std::string path = write("fw.bin", image);
    update_settings settings{};
    settings.seconds = 4;
    settings.bufid = -1;
    row = updatealg_find("standard");
    // The last argument asks for two downloads. The image is 262144 bytes, cut into 4096-byte
    // transfers by the standard row.
    EXPECT_EQ(update_send(&dev, &dev, row, path.c_str(), 262144, &settings, 2), 0) << pending_report.text;
    std::vector<unsigned> tail;
    int write_buffers_sent = 0;
    for (unsigned op : opcodes()) {
        write_buffers_sent += op == 0x3B;
        if (op == 0x00)
            tail.push_back(op);
    }
    // 262144 / 4096 = 64 transfers plus the final command per download, twice, followed by three
    // TEST UNIT READY each, giving six.
    EXPECT_EQ(write_buffers_sent, 2 * (64 + 1));
    EXPECT_EQ(tail.size(), 6u);
}

// A signal once the first of two downloads is over: the second still goes out,
// and the new identity is read, before the update ends with the interruption.
TEST_F(UpdateFixture, DoubleDownloadInterruptedAfterItsFirstTransferRunsToItsLastStep)
{
    attach(1, "BELMARK", "DDS-2  58413-xxx", "4200");
    const std::vector<std::uint8_t> updated = fake::inquiry(1, "BELMARK", "DDS-2  58413-xxx", "4300");
    auto write_buffers_seen = std::make_shared<int>(0);
    // An 8192-byte image is two transfers plus the final command, so the count is 3 exactly
    // between the downloads. Every TEST UNIT READY in that gap raises the signal.
    unit->next = [write_buffers_seen, updated](const platform::ScsiRequest& r) {
        platform::ScsiResult result;
        if (r.cdb[0] == 0x3B)
            ++*write_buffers_seen;
        else if (r.cdb[0] == 0x00 && *write_buffers_seen == 3)
            std::raise(held_signal);  // the first download's last command is done
        else if (r.cdb[0] == 0x12) {
            // The updated inquiry fills as much of the buffer as both have, and the residual
            // reports the rest as not sent.
            std::size_t n = std::min(r.data.size(), updated.size());
            std::memcpy(r.data.data(), updated.data(), n);
            result.residual = std::uint32_t(r.data.size() - n);
        }
        return result;
    };
    std::string path = write("fw.bin", std::string(8192, '\x5A'));
    update_settings settings{};
    settings.seconds = 4;
    settings.bufid = -1;
    // The signal is held, so both downloads finish and the send still returns 0.
    EXPECT_EQ(update_send(&dev, &dev, updatealg_find("standard"), path.c_str(), 8192, &settings, 2), 0)
        << pending_report.text;
    EXPECT_TRUE(interrupt_holding()) << "still held between the downloads and after them";
    EXPECT_EQ(update_read_identity(&dev, update_flags{}, "update"), 0);
    EXPECT_STREQ(dev.current_revision, "4300");
    int code = -1;
    try {
        // The release ends the tool through the fixture's throwing exit handler, which is caught
        // here for its code.
        update_release_interrupts("update");
    } catch (const tool_exit_thrown& e) {
        code = e.code;
    }
    EXPECT_EQ(code, EXIT_QUIT);
    // Each download: two transfers and the final command, then three TEST UNIT READY.
    const std::vector<unsigned> each = {0x3B, 0x3B, 0x3B, 0x00, 0x00, 0x00};
    std::vector<unsigned> expected = each;
    expected.insert(expected.end(), each.begin(), each.end());
    expected.push_back(0x12);
    EXPECT_EQ(opcodes(), expected);
    EXPECT_EQ(
        log_lines_starting({"update: signal"}),
        std::vector<std::string>{"update: signal " + std::to_string(held_signal) + " held until the update had ended"});
}

}  // namespace
