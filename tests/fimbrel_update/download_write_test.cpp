// The write mode of the download: the WRITE BUFFER sequence of each way the
// algorithm table cuts an image, the transfer failures and their messages,
// the final command's late failures, and interrupts held until the end.
#include <functional>

#include "console/screen.h"
#include "download/download.h"
#include "download/interrupt_hold.h"
#include "download/updatealg.h"
#include "hex_image.h"
#include "screens/main_screen.h"
#include "support/platform/signal_handler.h"
#include "update_fixture.h"

namespace {

// Byte i is (i × 7 + 3) & 0xFF (byte 1 is 10), so a transfer sent from the wrong offset shows in
// the data. SIG_EA_FIRST puts 0xEA first in any image that is not empty.
std::string pattern_image(std::size_t size, int signature = SIG_NONE)
{
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = char((i * 7 + 3) & 0xFF);
    if (signature == SIG_EA_FIRST && size > 0)
        data[0] = '\xEA';
    return data;
}

// The header is the magic followed by zeros up to DATA_HEADER_SIZE, and the image follows it
// unchanged.
std::string with_data_header(const std::string& image)
{
    std::string header(reinterpret_cast<const char*>(data_header_magic), DATA_HEADER_MAGIC_SIZE);
    header.resize(DATA_HEADER_SIZE, '\0');
    return header + image;
}

// Gives the image as hex text, for rows whose files are read in that form.
std::string as_hex(const std::string& image)
{
    return hex_image(std::vector<unsigned char>(image.begin(), image.end()));
}

using sequence = std::vector<write_buffer_command>;

// Transfers of `each` bytes from `first` to `end` at consecutive addresses.
void add_run(sequence& s, unsigned mode, unsigned long base, long first, long end, long each, bool segofs = false)
{
    // The last transfer takes what is left. With segofs, offset p becomes base + ((p >> 4) << 16)
    // + (p & 0xF): for p = 4096, 256 << 16 adds 0x01000000.
    for (long p = first; p < end; p += each) {
        long n = end - p < each ? end - p : each;
        unsigned long up = (unsigned long)p;
        unsigned long address = segofs ? base + ((up >> 4) << 16) + (up & 0xF) : base + up;
        s.push_back({mode, address, (unsigned long)n, 0});
    }
}

// `size` is what the check mode must return and what the write mode is told to send.
struct write_case {
    const char* name;
    const char* algorithm;
    const char* file;
    std::string content;
    long size;                  // image data bytes, as size mode finds them
    const char* product;        // inquiry product field
    int bufid;
    std::function<sequence()> expected;
};

const char* const plain_product = "ULTRIUM 31857";
// Matches the product rule of the 48-byte header.
const char* const header_product = "IBM12345678901!D";

// Traced: StandardEndsWithAnEmptyCommand cuts 10000 bytes into 4096 + 4096 + 1808, then sends mode
// 5 at 10000 with length 0. In BufferIdOverride, buffer 0x33 sets the top address byte, and 0x1388
// is 5000, the end of the image.
const write_case write_cases[] = {
    {"HeaderImageResetsTheOffset", "hp_ultrium", "fw.frm", with_data_header(pattern_image(70000)), 70000,
     plain_product, -1,
     [] {
         return sequence{{4, 0x01000000, 32768, 0}, {4, 0x01008000, 32768, 0}, {4, 0x01010000, 4464, 0},
                         {5, 0x01000000, 0, 0}};
     }},
    {"StandardEndsWithAnEmptyCommand", "standard", "fw.img", pattern_image(10000), 10000, plain_product, -1,
     [] { return sequence{{4, 0, 4096, 0}, {4, 4096, 4096, 0}, {4, 8192, 1808, 0}, {5, 10000, 0, 0}}; }},
    {"WithoutEndMarkTheLastPartIsFinal", "exabyte_mammoth", "fw.i", pattern_image(2 * 4096 + 256), 2 * 4096 + 256,
     plain_product, -1, [] { return sequence{{7, 0, 4096, 0}, {7, 4096, 4096, 0}, {7, 8192, 256, 0}}; }},
    {"SegmentOffsetAddresses", "belmark_dds2_512k", "fw.bin", pattern_image(524288, SIG_EA_FIRST), 524288,
     plain_product, -1,
     [] {
         sequence s;
         add_run(s, 4, 0x20000000, 0, 524288, 4096, true);
         // For 524288 bytes, (524288 >> 4) << 16 is 0x80000000, so the final address lands at
         // 0xA0000000.
         s.push_back({7, 0x20000000 + ((524288UL >> 4) << 16), 0, 0});
         return s;
     }},
    {"HeaderProductsGet48ZeroBytesFirst", "belmark_dds3", "fw-0.hex", as_hex(pattern_image(524288, SIG_EA_FIRST)),
     524288, header_product, -1,
     [] {
         // The 48 zero bytes go out as their own first transfer, so the image data then starts at
         // offset 48 and the end address is 48 bytes further on.
         sequence s{{4, 0x100000, 48, 0}};
         add_run(s, 4, 0x100000, 48, 48 + 524288, 4096);
         s.push_back({7 | 0, 0x100000 + 48 + 524288, 0, 0x80});
         return s;
     }},
    {"ControlByteFromTheFileNameWithoutHeader", "belmark_dds3", "fw147.bin", pattern_image(524288, SIG_EA_FIRST),
     524288, plain_product, -1,
     [] {
         sequence s;
         add_run(s, 4, 0x100000, 0, 524288, 4096);
         s.push_back({7, 0x100000 + 524288, 0, 0x80});
         return s;
     }},
    {"OneWriteSendsTheWholeImage", "adic_faststor", "fw.fmr", pattern_image(63488), 63488, plain_product, -1,
     [] { return sequence{{5, 0, 63488, 0}}; }},
    {"FixedOffsetForEveryTransfer", "hp_library", "fw.fmr", pattern_image(3 * 32768 + 100), 3 * 32768 + 100,
     plain_product, -1,
     [] {
         // Every transfer of this row uses the same address, and the remaining 100 bytes go in
         // mode 5 as the last part.
         return sequence{{4, 0x01000000, 32768, 0}, {4, 0x01000000, 32768, 0}, {4, 0x01000000, 32768, 0},
                         {5, 0x01000000, 100, 0}};
     }},
    {"SaveModeLibrary", "ibm_library", "fw.bin", pattern_image(40000), 40000, plain_product, -1,
     [] { return sequence{{5, 0, 32768, 0}, {5, 32768, 40000 - 32768, 0}}; }},
    {"BufferIdOverride", "standard", "fw.img", pattern_image(5000), 5000, plain_product, 0x33,
     [] { return sequence{{4, 0x33000000, 4096, 0}, {4, 0x33001000, 904, 0}, {5, 0x33001388, 0, 0}}; }},
};

class WriteSequenceTest : public UpdateFixture, public ::testing::WithParamInterface<write_case> {};

TEST_P(WriteSequenceTest, SendsTheImageAsTheRowCutsIt)
{
    const write_case& c = GetParam();
    attach(1, "BELMARK", c.product, "1000");
    std::string path = write(c.file, c.content);
    const updatealg* row = updatealg_find(c.algorithm);
    ASSERT_NE(row, nullptr);
    // The check mode sizes the image also for rows only the DOS build could send.
    ASSERT_EQ(download(&dev, DNL_CHECK, row, path.c_str(), 0, 0, -1), c.size) << pending_report.text;
    EXPECT_EQ(download_write(&dev, row, path.c_str(), c.size, 60, c.bufid), c.size) << pending_report.text;
    EXPECT_EQ(write_buffers(), c.expected());
    EXPECT_STREQ(pending_report.text, "");
}

INSTANTIATE_TEST_SUITE_P(Rows, WriteSequenceTest, ::testing::ValuesIn(write_cases),
                         [](const ::testing::TestParamInfo<write_case>& p) { return std::string(p.param.name); });

// Each test starts with a 10000-byte image for the standard row: three transfers and a final
// command.
class WriteFailureTest : public UpdateFixture {
protected:
    const updatealg* row = updatealg_find("standard");
    std::string path;

    void SetUp() override
    {
        UpdateFixture::SetUp();
        attach(1, "BELMARK", plain_product, "1000");
        path = write("fw.img", pattern_image(10000));
    }

    // The n-th WRITE BUFFER (from 1) gets `answer`; every other command is good.
    void fail_write_buffer(int n, std::function<platform::ScsiResult()> answer)
    {
        auto count = std::make_shared<int>(0);
        unit->next = [count, n, answer](const platform::ScsiRequest& request) {
            if (request.cdb[0] == 0x3B && ++*count == n)
                return answer();
            return platform::ScsiResult{};
        };
    }
};

// Failing the second transfer puts the position and address at 4096 (0x1000). The two cases differ
// in sense and in the autoupdate flag, and so in the expected exit code.
TEST_F(WriteFailureTest, FailingChunkNamesPositionModeAddressAndLength)
{
    struct {
        const char* name;
        std::function<platform::ScsiResult()> answer;
        bool autoupdate;
        const char* message_start;
        int exit_code;
    } cases[] = {
        {"rejected", [] { return fake::checkCondition(0x05, 0x26, 0x00); }, false,
         "\"%s\": Firmware rejected by the device at position 4096 (mode 0x04, address 0x1000, 4096 bytes): ", 4},
        {"other sense", [] { return fake::checkCondition(0x04, 0x44, 0x00); }, true,
         "\"%s\": Firmware transfer failed at position 4096 (mode 0x04, address 0x1000, 4096 bytes): ", 1},
    };
    for (const auto& c : cases) {
        // Each case is run on cleared commands, a cleared report and its own autoupdate flag, so
        // no case sees the one before.
        unit->cdbs.clear();
        pending_report = pending_report_record{};
        update_state.autoupdate_running = c.autoupdate;
        fail_write_buffer(2, c.answer);
        EXPECT_EQ(download_write(&dev, row, path.c_str(), 10000, 60, -1), -1) << c.name;
        char expected[512];
        std::snprintf(expected, sizeof expected, c.message_start, path.c_str());
        EXPECT_EQ(std::string(pending_report.text).substr(0, std::strlen(expected)), expected) << c.name;
        EXPECT_EQ(pending_report.exit_code, c.exit_code) << c.name;
        EXPECT_EQ(write_buffers().size(), 2u) << c.name << ": nothing is sent after the failure";
    }
}

// The fourth WRITE BUFFER is the final command. The answer moves the virtual clock first, so the
// failure arrives after that many seconds: after 5 it fails, after 12 it counts as done.
TEST_F(WriteFailureTest, LateFinalFailureOfTheRestartingDeviceCountsAsSuccess)
{
    struct {
        unsigned seconds;   // the final command takes this long
        long result;
    } cases[] = {{5, -1}, {12, 10000}};
    for (const auto& c : cases) {
        unit->cdbs.clear();
        pending_report = pending_report_record{};
        const unsigned seconds = c.seconds;
        platform::VirtualClock* clock = &virtual_clock;
        fail_write_buffer(4, [clock, seconds] {
            clock->advance(seconds * 1000ULL);
            platform::ScsiResult r;
            r.transportError = true;
            r.osError = 1117;
            return r;
        });
        EXPECT_EQ(download_write(&dev, row, path.c_str(), 10000, 60, -1), c.result) << c.seconds;
        if (c.result < 0) {
            EXPECT_NE(std::string(pending_report.text).find("Firmware transfer failed at position 10000"),
                      std::string::npos)
                << pending_report.text;
        }
    }
    // Even when the late failure is accepted, its OS error is still logged.
    bool ignored = false;
    for (const std::string& line : log_lines())
        ignored = ignored || line.rfind("download: OSERROR 1117: ", 0) == 0;
    EXPECT_TRUE(ignored);
}

// The 48 zero bytes lead the one command, which is more than the pass-through
// carries: the reason such rows need the DOS build.
TEST_F(UpdateFixture, OneWriteWithHeaderIsTooLargeForThePassThrough)
{
    attach(1, "IBM", header_product, "1000");
    std::string path = write("fw.hex", as_hex(pattern_image(262144, SIG_EA_FIRST)));
    const updatealg* row = updatealg_find("belmark_dds1");
    EXPECT_EQ(download_write(&dev, row, path.c_str(), 262144, 60, -1), -1);
    EXPECT_NE(std::string(pending_report.text)
                  .find("Firmware transfer failed at position 0 (mode 0x05, address 0x20000000, 262192 bytes)"),
              std::string::npos)
        << pending_report.text;
}

TEST_F(WriteFailureTest, ImageShorterThanSizedFails)
{
    // The file holds only 10000 bytes but 12000 are asked for, so the two full buffers go out and
    // then the write fails, naming 10000.
    EXPECT_EQ(download_write(&dev, row, path.c_str(), 12000, 60, -1), -1);
    EXPECT_NE(std::string(pending_report.text).find("10000"), std::string::npos) << pending_report.text;
    EXPECT_EQ(write_buffers().size(), 2u) << "the full buffers before the end went out";
}

struct held_signal_case {
    const char* name;
    int number;
    const char* report;
};

// The stop signals the update holds back, as this system has them.
const held_signal_case held_signals[] = {
    {"Interrupt", SIGINT, "Interrupt (SIGINT)"},
    {"Termination", SIGTERM, "Termination request (SIGTERM)"},
#ifdef SIGHUP
    {"HangUp", SIGHUP, "Hang-up (SIGHUP)"},
#endif
#ifdef SIGQUIT
    {"Quit", SIGQUIT, "Quit (SIGQUIT)"},
#endif
#ifdef SIGBREAK
    {"Break", SIGBREAK, "Break (SIGBREAK)"},
#endif
};

class HeldSignalTest : public WriteFailureTest, public ::testing::WithParamInterface<held_signal_case> {};

// The signal comes during a transfer; every transfer still goes out, and the
// download leaves the hold to the update, which reports it at its end.
TEST_P(HeldSignalTest, WaitsUntilTheUpdateHasEnded)
{
    const held_signal_case& c = GetParam();
    // The second transfer raises the signal and still succeeds, so the download goes on.
    fail_write_buffer(2, [&c] {
        std::raise(c.number);
        return platform::ScsiResult{};
    });
    EXPECT_EQ(download_write(&dev, row, path.c_str(), 10000, 60, -1), 10000);
    // Four commands: three transfers and the final command.
    EXPECT_EQ(write_buffers().size(), 4u) << "every transfer and the final command went out";
    EXPECT_TRUE(interrupt_holding()) << "held on until the update's last step";
    int code = -1;
    try {
        update_release_interrupts("update");
    } catch (const tool_exit_thrown& e) {
        code = e.code;
    }
    EXPECT_EQ(code, EXIT_QUIT);
    bool reported = false;
    for (const std::string& line : log_lines())
        reported = reported || line.rfind(std::string(c.report) + " during the firmware download", 0) == 0;
    EXPECT_TRUE(reported) << c.report;
    // The release has put the previous handling back.
    EXPECT_EQ(fake::signalHandler(c.number), SIG_DFL) << "the previous handling is back";
}

// The full-screen row as it was after every redraw.
class row_recorder : public memory_screen {
public:
    std::vector<std::string> rows;
    void refresh() override
    {
        std::string text = row_text(1);
        rows.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
    }
};

// An odd final delay is waited in steps of two seconds; the progress stops at
// its total and then gives the row back to the device text it covered.
TEST_F(WriteFailureTest, ProgressOnTheScreenStopsAtItsTotalAndGivesTheRowBack)
{
    row_recorder screen_cells;
    screen_use_backend(&screen_cells);
    ASSERT_EQ(screen_begin(), 0);
    screen_line(1, 0, ATTR_STATUS, "1 [BELMARK  ULTRIUM 31857     1000]");
    // The rows drawn while setting up are dropped, so only the download's redraws are checked.
    screen_cells.rows.clear();
    // The final delay here is 3 seconds, the odd case.
    EXPECT_EQ(download_write(&dev, row, path.c_str(), 10000, 3, -1), 10000) << pending_report.text;
    std::vector<std::string> seconds;
    // Repeated redraws of the same second are folded into one entry.
    for (const std::string& text : screen_cells.rows)
        if (text.rfind("Activating", 0) == 0 && (seconds.empty() || seconds.back() != text))
            seconds.push_back(text);
    EXPECT_EQ(seconds, (std::vector<std::string>{"Activating the firmware: 1 of 3 seconds",
                                                 "Activating the firmware: 2 of 3 seconds",
                                                 "Activating the firmware: 3 of 3 seconds"}));
    ASSERT_FALSE(screen_cells.rows.empty());
    // After the last second, the row shows the device text drawn before the download.
    EXPECT_EQ(screen_cells.rows.back(), "1 [BELMARK  ULTRIUM 31857     1000]");
    screen_end();
    screen_use_backend(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Signals, HeldSignalTest, ::testing::ValuesIn(held_signals),
                         [](const ::testing::TestParamInfo<held_signal_case>& p) { return std::string(p.param.name); });

// With no signal, the release neither throws nor leaves the hold on, and each stop signal has its
// default handling again.
TEST_F(WriteFailureTest, WithoutASignalTheHoldEndsQuietly)
{
    EXPECT_EQ(download_write(&dev, row, path.c_str(), 10000, 60, -1), 10000);
    update_release_interrupts("update");
    EXPECT_FALSE(interrupt_holding());
    for (const held_signal_case& c : held_signals)
        EXPECT_EQ(fake::signalHandler(c.number), SIG_DFL) << c.name;
}

}  // namespace
