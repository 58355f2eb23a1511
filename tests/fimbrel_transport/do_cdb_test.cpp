// The trace lines and results of do_cdb on both transports, and the command
// functions on top of it.
#include <cstring>
#include <memory>

#include "platform/modules.h"
#include "platform/virtual_clock.h"
#include "report/decode.h"
#include "report/scsi_outcome.h"
#include "support/fimbrel/expect_sense.h"
#include "support/platform/fake_host.h"
#include "transport_support.h"

namespace {

// The test unit's inquiry data starts from fake::inquiry with valid length 55 and overrides bytes
// 1 and 3. The DIN dump below expects "01 80 03 02", so changing these bytes changes that line.
const std::vector<std::uint8_t> belmark_inquiry = [] {
    auto data = fake::inquiry(1, "BELMARK", "ULTRIUM 31857", "1250", 55);
    data[1] = 0x80;
    data[3] = 0x02;
    return data;
}();

struct passthrough_case {
    const char* name;
    std::vector<std::uint8_t> cdb;
    unsigned flags;
    long length;
    std::function<platform::ScsiResult()> answer;
    int result;
    // Some expected lines end in '*'; those must only match up to the star.
    std::vector<std::string> lines;   // a line ending in '*' compares as a prefix
};

// A default result stands for a good status with no sense.
platform::ScsiResult good() { return {}; }

platform::ScsiResult with_status(std::uint8_t status)
{
    platform::ScsiResult r;
    r.status = status;
    return r;
}

// Byte 7 of fixed-format sense is the additional length. Setting it to 20 claims 28 bytes, so the
// trace notes 28 - 18 = 10 unrequested bytes.
platform::ScsiResult long_sense()
{
    auto r = fake::checkCondition(0x03, 0x11, 0x00);
    r.sense[7] = 20;
    return r;
}

platform::ScsiResult transport_error()
{
    platform::ScsiResult r;
    r.transportError = true;
    return r;
}

// The line counts must match first; the ASSERT then returns from this helper only, and the test
// goes on. A line ending in '*' is compared only up to the star, so variable text after it is
// ignored.
void expect_lines(const std::vector<std::string>& expected, const std::vector<std::string>& actual)
{
    ASSERT_EQ(expected.size(), actual.size()) << ::testing::PrintToString(actual);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string& e = expected[i];
        if (!e.empty() && e.back() == '*')
            EXPECT_EQ(e.substr(0, e.size() - 1), actual[i].substr(0, e.size() - 1)) << "line " << i;
        else
            EXPECT_EQ(e, actual[i]) << "line " << i;
    }
}

// Only log lines starting with one of these prefixes count as trace lines in the comparisons.
// Everything else is dropped.
const char* const trace_prefixes_list[] = {"CDB:", "DOUT:", "DIN:", "STAT:", "SENSE:", "# ", "OSERROR:",
                                           "MYERROR:", "ASPISTAT:", "HASTAT:", "ERROR:", "aspiio:", "WriteBuffer"};

class PassThroughTest : public TransportFixture, public ::testing::WithParamInterface<passthrough_case> {
protected:
    std::shared_ptr<fake::Host> host = std::make_shared<fake::Host>();
    std::shared_ptr<fake::Unit> unit;
    tapedev dev;

    void SetUp() override
    {
        TransportFixture::SetUp();
        host->addPort(0);
        // The unit sits at address {0, 0, 2, 0}, which is target 2 on port 0. This matches
        // dev.target and the "Scsi:0:0/2.0" label in the trace.
        unit = host->addUnit({0, 0, 2, 0}, belmark_inquiry);
        platform::setHostsForTesting({host});
        tapedev_init(&dev);
        dev.flags = TD_PASSTHROUGH;
        dev.target = 2;
        // The handle is opened on port 0, the only port the fake host has.
        dev.handle = CreateFileA("\\\\.\\Scsi0:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(dev.handle, INVALID_HANDLE_VALUE);
    }

    void TearDown() override
    {
        tapedev_close(&dev);
        TransportFixture::TearDown();
    }

    // Each log line is kept at most once, on the first prefix it starts with.
    std::vector<std::string> trace()
    {
        std::vector<std::string> kept;
        for (const std::string& line : log_lines())
            for (const char* p : trace_prefixes_list)
                if (line.rfind(p, 0) == 0) {
                    kept.push_back(line);
                    break;
                }
        return kept;
    }
};

TEST_P(PassThroughTest, TracesEachOutcome)
{
    const passthrough_case& c = GetParam();
    unit->dataIn = belmark_inquiry;
    // The answer function is copied into the lambda so that each request calls the case's
    // function. For data-in requests that did not fail in transport, up to the smaller of the two
    // sizes is copied from dataIn.
    auto answer = c.answer;
    unit->next = [&, answer](const platform::ScsiRequest& request) {
        platform::ScsiResult r = answer();
        if (request.direction == platform::DataDirection::In && !r.transportError) {
            std::size_t n = std::min(request.data.size(), unit->dataIn.size());
            std::memcpy(request.data.data(), unit->dataIn.data(), n);
        }
        return r;
    };
    // The buffer always has at least one byte, so data() is usable for zero-length cases. It is
    // filled with 0x5A, which is the pattern the DOUT lines expect.
    std::vector<std::uint8_t> data(c.length > 0 ? static_cast<std::size_t>(c.length) : 1, 0x5A);
    EXPECT_EQ(c.result, do_cdb(&dev, c.flags, c.cdb.data(), data.data(), c.length, 10));
    expect_lines(c.lines, trace());
}

const char* const label = "Scsi:0:0/2.0";

std::string cdb_line(const char* bytes, const char* name)
{
    return std::string("CDB: ") + bytes + " # " + label + " " + name;
}

// Each case's name becomes its test name. A 36-byte INQUIRY is dumped in lines of 16, 16 and 4
// bytes, and a 55-byte valid length against 36 requested gives the "19 additional" note. The
// 28-byte MODE SELECT dumps 16 and 12 bytes.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PassThroughTest,
    ::testing::Values(
        passthrough_case{"inquiry_with_more_available", {0x12, 0, 0, 0, 36, 0}, CDB_DATA_IN, 36, good, 0,
                         {cdb_line("12 00 00 00 24 00", "INQUIRY"),
                          "DIN:  01 80 03 02 32 00 00 00 42 45 4C 4D 41 52 4B 20    \"....2...BELMARK \"",
                          "DIN:  55 4C 54 52 49 55 4D 20 33 31 38 35 37 20 20 20    \"ULTRIUM 31857   \"",
                          "DIN:  31 32 35 30                                        \"1250\"",
                          "# DIN: NOTE: 19 additional unrequested bytes available", "STAT: 00 # GOOD"}},
        passthrough_case{"check_condition_short_sense", {0, 0, 0, 0, 0, 0}, 0, 0,
                         [] { return fake::checkCondition(0x02, 0x04, 0x01); }, -1,
                         {cdb_line("00 00 00 00 00 00", "TEST_UNIT_READY"), "STAT: 02 # CHECK CONDITION",
                          "SENSE: 70 00 02 00 00 00 00 0A 00 00 00 00 04 01 00 00 00 00"}},
        passthrough_case{"check_condition_long_sense", {0x01, 0, 0, 0, 0, 0}, 0, 0, long_sense, -1,
                         {cdb_line("01 00 00 00 00 00", "REWIND"), "STAT: 02 # CHECK CONDITION",
                          "SENSE: 70 00 03 00 00 00 00 14 00 00 00 00 11 00 00 00 00 00 # NOTE: 10 additional "
                          "unrequested bytes were available"}},
        passthrough_case{"no_sense_is_good", {0x01, 0, 0, 0, 0, 0}, 0, 0,
                         [] { return fake::checkCondition(0x00); }, 0,
                         {cdb_line("01 00 00 00 00 00", "REWIND"), "STAT: 02 # CHECK CONDITION",
                          "SENSE: 70 00 00 00 00 00 00 0A 00 00 00 00 00 00 00 00 00 00",
                          "# SENSE: NOTE: NO-SENSE treated as GOOD"}},
        passthrough_case{"busy_has_no_sense", {0, 0, 0, 0, 0, 0}, 0, 0, [] { return with_status(0x08); }, -1,
                         {cdb_line("00 00 00 00 00 00", "TEST_UNIT_READY"), "STAT: 08 # BUSY"}},
        passthrough_case{"os_error", {0, 0, 0, 0, 0, 0}, 0, 0, transport_error, -1,
                         {cdb_line("00 00 00 00 00 00", "TEST_UNIT_READY"), "OSERROR: 1117 # *"}},
        passthrough_case{"mode_select_traces_data_out", {0x15, 0x10, 0, 0, 28, 0}, CDB_DATA_OUT, 28, good, 0,
                         {cdb_line("15 10 00 00 1C 00", "MODE_SELECT_6"),
                          "DOUT: 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A",
                          "DOUT: 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A", "STAT: 00 # GOOD"}},
        passthrough_case{"write_buffer_keeps_data_out_of_the_log", {0x3B, 5, 0, 0, 0, 0, 0, 0, 8, 0}, CDB_DATA_OUT,
                         8, good, 0, {cdb_line("3B 05 00 00 00 00 00 00 08 00", "WRITE_BUFFER"), "STAT: 00 # GOOD"}},
        passthrough_case{"locate_and_unknown_names", {0xC1, 0, 0, 0, 0, 0}, 0, 0, good, 0,
                         {cdb_line("C1 00 00 00 00 00", "UNKNOWN_CDB"), "STAT: 00 # GOOD"}},
        passthrough_case{"read_block_limits_dump", {0x05, 0, 0, 0, 0, 0}, CDB_DATA_IN, 6, good, 0,
                         {cdb_line("05 00 00 00 00 00", "READ_BLOCK_LIMITS"), "DIN:  01 80 03 02 32 00",
                          "STAT: 00 # GOOD"}}),
    [](const ::testing::TestParamInfo<passthrough_case>& p) { return std::string(p.param.name); });

TEST_F(PassThroughTest, ZeroLengthMovesNoData)
{
    const unsigned char cdb[6] = {0x12, 0, 0, 0, 0, 0};
    unsigned char buffer[4] = {};
    // With length 0, the data-in flag still leads to a command with no data direction.
    EXPECT_EQ(0, do_cdb(&dev, CDB_DATA_IN, cdb, buffer, 0, 10));
    ASSERT_EQ(1u, unit->directions.size());
    EXPECT_EQ(platform::DataDirection::None, unit->directions[0]);
}

TEST_F(PassThroughTest, TenByteCdbsAreSentWhole)
{
    const unsigned char locate[10] = {0x2B, 0, 0, 0, 0, 0x10, 0, 0, 0, 0};
    EXPECT_EQ(0, do_cdb(&dev, 0, locate, nullptr, 0, 10));
    ASSERT_EQ(1u, unit->cdbs.size());
    EXPECT_EQ(10u, unit->cdbs[0].size());
    EXPECT_EQ(cdb_line("2B 00 00 00 00 10 00 00 00 00", "LOCATE"), trace().at(0));
}

TEST_F(PassThroughTest, InquiryAnswersWithTheValidLength)
{
    unit->dataIn = belmark_inquiry;
    unsigned char buffer[256];
    // The return value is the smaller of the requested length and the valid length in the data: 36
    // for a 36-byte request, and 55 for 255.
    EXPECT_EQ(36, tp_inquiry(&dev, 0, buffer, 36));
    EXPECT_EQ(55, tp_inquiry(&dev, 0, buffer, 255));
    EXPECT_EQ(0, std::memcmp(buffer + 8, "BELMARK ", 8));
}

TEST_F(PassThroughTest, FailedInquiryReadsAsNoDevice)
{
    unit->next = [](const platform::ScsiRequest&) { return fake::checkCondition(0x05, 0x24); };
    unsigned char buffer[64];
    std::memset(buffer, 0x77, sizeof buffer);
    // Page 0x80 lands in CDB byte 2, with byte 1 set to 1 and the length 64 in byte 4. On failure,
    // byte 0 of the buffer is set to 0x1F and the sense is kept in last_error.
    EXPECT_EQ(-1, tp_inquiry(&dev, 0x80, buffer, 64));
    EXPECT_EQ(0x1F, buffer[0]);
    EXPECT_EQ(EK_SCSI, last_error.kind);
    EXPECT_EQ(0x05, last_error.sense[2]);
    ASSERT_EQ(1u, unit->cdbs.size());
    EXPECT_EQ((std::vector<std::uint8_t>{0x12, 1, 0x80, 0, 64, 0}), unit->cdbs[0]);
}

TEST_F(PassThroughTest, NoVpdDeviceAnswersWithoutACommand)
{
    // With TD_NO_VPD, a page request fails at once. No command is sent and nothing is traced, and
    // a check condition with sense key 5, code 0x24/0x00 and additional length 0x0A is recorded as
    // if the device had answered.
    dev.flags |= TD_NO_VPD;
    unsigned char buffer[64];
    EXPECT_EQ(-1, tp_inquiry(&dev, 0x80, buffer, 64));
    EXPECT_EQ(0u, unit->cdbs.size());
    EXPECT_EQ(EK_SCSI, last_error.kind);
    EXPECT_EQ(SCSI_CHECK_CONDITION, last_error.scsi_status);
    EXPECT_EQ(0x05, last_error.sense[2]) << "no flags beside the key";
    ExpectSense(last_scsi_outcome(), 0x05, 0x24, 0x00);
    EXPECT_EQ(0x0A, last_error.sense[7]);
    EXPECT_TRUE(trace().empty());
}

TEST_F(PassThroughTest, WriteBufferCdbCarriesBufferOffsetAndLength)
{
    std::vector<std::uint8_t> image(0x1234, 0xAB);
    // As the expected CDB shows, the low byte of the mode 0x105 goes into byte 1, and the 0x100
    // bit appears as 0x80 in the last byte. The offset takes bytes 2 to 5 and the length takes
    // bytes 6 to 8 in big-endian order. The image data itself is not logged.
    EXPECT_EQ(0, tp_write_firmware(&dev, 0x105, 0x01020304, image.data(), static_cast<long>(image.size()), 30));
    ASSERT_EQ(1u, unit->cdbs.size());
    EXPECT_EQ((std::vector<std::uint8_t>{0x3B, 0x05, 0x01, 0x02, 0x03, 0x04, 0x00, 0x12, 0x34, 0x80}), unit->cdbs[0]);
    EXPECT_EQ(image, unit->dataOut);
    auto lines = trace();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("WriteBuffer(mode=0x105, adrs=0x01020304, length=0x1234)", lines[0]);
}

TEST_F(PassThroughTest, SimulationTouchesNothing)
{
    // In simulation the command reports success without reaching the unit or writing a trace line.
    simulate = 1;
    EXPECT_EQ(0, tp_test_unit_ready(&dev));
    EXPECT_EQ(0u, unit->cdbs.size());
    EXPECT_TRUE(trace().empty());
}

TEST_F(PassThroughTest, CloseKeepsTheErrorValues)
{
    // Closing resets the handle but must leave both GetLastError and errno as they were.
    SetLastError(ERROR_BUSY);
    errno = EACCES;
    tapedev_close(&dev);
    EXPECT_EQ(INVALID_HANDLE_VALUE, dev.handle);
    EXPECT_EQ(static_cast<DWORD>(ERROR_BUSY), GetLastError());
    EXPECT_EQ(EACCES, errno);
}

// ---- ASPI ------------------------------------------------------------------

// A stand-in ASPI manager whose answers each test scripts.
struct aspi_answer {
    // A default answer completes with SS_COMP and zero statuses, goes through the event (send
    // result 0), and copies no sense or data.
    DWORD send_result = 0;          // what SendASPI32Command returns
    BYTE srb_status = SS_COMP;      // status byte once done
    BYTE ha_status = 0;
    BYTE target_status = 0;
    std::vector<std::uint8_t> sense;
    std::vector<std::uint8_t> data;
    bool never_completes = false;
    bool leave_pending = false;     // signal the event but keep the status byte 0
};

// Script entries are used front first, one per request. A pointer to each request block is kept so
// tests can compare blocks or write into them late, and each CDB is copied as sent.
struct fake_manager_state {
    std::vector<aspi_answer> script;
    std::vector<SRB_ExecSCSICmd*> blocks;
    std::vector<std::vector<std::uint8_t>> cdbs;
};
// The state is a global because fake_send is reached through a plain function pointer that has no
// context argument.
fake_manager_state manager;

// The completion status is placed in bits 8 to 15 and an adapter count of 1 in the low byte.
DWORD fake_support_info() { return (SS_COMP << 8) | 1; }

// What the stand-in manager answers to a host adapter inquiry.
struct ha_script {
    const char* identifier;
    unsigned char unique[8];
    hainfo expected;
};
ha_script ha_answer;

// Identifier and unique bytes are copied at fixed sizes with no terminator, so each scripted
// identifier is padded to 16 characters.
void answer_ha_inquiry(SRB_HAInquiry* srb)
{
    srb->SRB_Status = SS_COMP;
    srb->HA_Count = 1;
    srb->HA_SCSI_ID = 7;
    std::memcpy(srb->HA_ManagerId, "ASPI for WIN32  ", 16);
    std::memcpy(srb->HA_Identifier, ha_answer.identifier, 16);
    std::memcpy(srb->HA_Unique, ha_answer.unique, 8);
}

// Host adapter inquiries are answered only when an identifier is scripted, and other commands that
// are not SCSI executions are refused. When the script is empty, a default answer is used.
// never_completes returns pending without setting the event, so the caller must time out. A send
// result other than 0 or SS_COMP is returned before the block is touched. SS_COMP returns at once
// without the event, and the default path sets the completion event and returns pending.
DWORD fake_send(void* request)
{
    auto* header = static_cast<SRB_Header*>(request);
    if (header->SRB_Cmd == SC_HA_INQUIRY && ha_answer.identifier) {
        answer_ha_inquiry(static_cast<SRB_HAInquiry*>(request));
        return SS_COMP;
    }
    if (header->SRB_Cmd != SC_EXEC_SCSI_CMD) {
        header->SRB_Status = SS_INVALID_CMD;
        return SS_INVALID_CMD;
    }
    auto* srb = static_cast<SRB_ExecSCSICmd*>(request);
    manager.blocks.push_back(srb);
    manager.cdbs.emplace_back(srb->CDBByte, srb->CDBByte + srb->SRB_CDBLen);
    aspi_answer a = manager.script.empty() ? aspi_answer{} : manager.script.front();
    if (!manager.script.empty())
        manager.script.erase(manager.script.begin());
    if (a.never_completes)
        return SS_PENDING;
    if (a.send_result != 0 && a.send_result != SS_COMP)
        return a.send_result;
    srb->SRB_HaStat = a.ha_status;
    srb->SRB_TargStat = a.target_status;
    if (!a.sense.empty())
        std::memcpy(srb->SenseArea, a.sense.data(), std::min<std::size_t>(a.sense.size(), sizeof srb->SenseArea));
    if (srb->SRB_BufPointer && !a.data.empty())
        std::memcpy(srb->SRB_BufPointer, a.data.data(), std::min<std::size_t>(a.data.size(), srb->SRB_BufLen));
    srb->SRB_Status = a.leave_pending ? BYTE{SS_PENDING} : a.srb_status;
    if (a.send_result == SS_COMP)
        return SS_COMP;
    SetEvent(static_cast<HANDLE>(srb->SRB_PostProc));
    return SS_PENDING;
}

class AspiTest : public TransportFixture {
protected:
    tapedev dev;

    void SetUp() override
    {
        TransportFixture::SetUp();
        // Global manager and adapter scripts are reset for each test. The fake DLL exports are
        // registered before scsihook loads them, and TearDown resets the transport before
        // unregistering the module.
        manager = fake_manager_state{};
        ha_answer = ha_script{};
        platform::registerModuleForTesting(
            "WNASPI32.DLL", {{"GetASPI32SupportInfo", reinterpret_cast<FARPROC>(fake_support_info)},
                             {"SendASPI32Command", reinterpret_cast<FARPROC>(fake_send)}});
        transport_state.kind = TRANSPORT_ASPI;
        ASSERT_EQ(0, scsihook());
        tapedev_init(&dev);
        dev.flags = TD_ASPI;
        dev.target = 2;
    }

    void TearDown() override
    {
        transport_reset();
        platform::unregisterModuleForTesting("WNASPI32.DLL");
        TransportFixture::TearDown();
    }

    std::vector<std::string> trace()
    {
        std::vector<std::string> kept;
        for (const std::string& line : log_lines())
            for (const char* p : trace_prefixes_list)
                if (line.rfind(p, 0) == 0) {
                    kept.push_back(line);
                    break;
                }
        return kept;
    }
};

struct aspi_case {
    const char* name;
    std::vector<std::uint8_t> cdb;
    unsigned flags;
    long length;
    aspi_answer answer;
    int result;
    std::vector<std::string> lines;
};

class AspiOutcomeTest : public AspiTest, public ::testing::WithParamInterface<aspi_case> {};

TEST_P(AspiOutcomeTest, TracesEachOutcome)
{
    const aspi_case& c = GetParam();
    platform::VirtualClock clock;
    platform::ScopedClock scoped(clock);
    manager.script = {c.answer};
    // The 0x11 filler is what the expected DOUT line "11 11 11 11" shows.
    std::vector<std::uint8_t> data(c.length > 0 ? static_cast<std::size_t>(c.length) : 1, 0x11);
    EXPECT_EQ(c.result, do_cdb(&dev, c.flags, c.cdb.data(), data.data(), c.length, 5));
    expect_lines(c.lines, trace());
}

// The request fails at the request level with the given adapter status and returns six data bytes.
// The cases show this outcome read as good with the data dumped for data in, but failing for data
// out.
aspi_answer host_status(BYTE ha)
{
    aspi_answer a;
    a.srb_status = SS_ERR;
    a.ha_status = ha;
    a.data = {0, 1, 0, 0, 0x10, 0};
    return a;
}

aspi_answer srb_status(BYTE status)
{
    aspi_answer a;
    a.srb_status = status;
    return a;
}

aspi_answer refused(DWORD result)
{
    aspi_answer a;
    a.send_result = result;
    return a;
}

aspi_answer pending_forever()
{
    aspi_answer a;
    a.never_completes = true;
    return a;
}

// The event is signalled while the status byte is still pending. The cases expect this to be
// reported as adapter status 11 and to fail.
aspi_answer signalled_but_pending()
{
    aspi_answer a;
    a.leave_pending = true;
    return a;
}

std::string aspi_cdb_line(const char* bytes, const char* name)
{
    return std::string("CDB: ") + bytes + " # HA:0/2.0 " + name;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, AspiOutcomeTest,
    ::testing::Values(
        aspi_case{"overrun_on_data_in_is_good", {0x05, 0, 0, 0, 0, 0}, CDB_DATA_IN, 6, host_status(0x12), 0,
                  {aspi_cdb_line("05 00 00 00 00 00", "READ_BLOCK_LIMITS"), "DIN:  00 01 00 00 10 00",
                   "STAT: 00 # GOOD"}},
        aspi_case{"overrun_on_data_out_fails", {0x15, 0x10, 0, 0, 4, 0}, CDB_DATA_OUT, 4, host_status(0x12), -1,
                  {aspi_cdb_line("15 10 00 00 04 00", "MODE_SELECT_6"), "DOUT: 11 11 11 11",
                   "HASTAT: 12 # DMA overrun/underrun"}},
        aspi_case{"still_pending_reads_as_selection_timeout", {0, 0, 0, 0, 0, 0}, 0, 0, signalled_but_pending(), -1,
                  {aspi_cdb_line("00 00 00 00 00 00", "TEST_UNIT_READY"), "HASTAT: 11 # Select timeout"}},
        aspi_case{"request_status_other_than_done", {0, 0, 0, 0, 0, 0}, 0, 0, srb_status(SS_NO_DEVICE), -1,
                  {aspi_cdb_line("00 00 00 00 00 00", "TEST_UNIT_READY"),
                   std::string("ASPISTAT: 82 # ") + srb_status_name(SS_NO_DEVICE)}},
        aspi_case{"manager_refuses_the_request", {0, 0, 0, 0, 0, 0}, 0, 0, refused(SS_INVALID_HA), -1,
                  {aspi_cdb_line("00 00 00 00 00 00", "TEST_UNIT_READY"),
                   std::string("ASPISTAT: 0081 # ") + srb_status_name(SS_INVALID_HA)}},
        aspi_case{"time_out", {0, 0, 0, 0, 0, 0}, 0, 0, pending_forever(), -1,
                  {aspi_cdb_line("00 00 00 00 00 00", "TEST_UNIT_READY"),
                   "aspiio: WaitForSingleObject waitstatus 258: Request timed out",
                   "MYERROR: 16 # Request timed out"}}),
    [](const ::testing::TestParamInfo<aspi_case>& p) { return std::string(p.param.name); });

TEST_F(AspiTest, RequestIsFilledForTheManager)
{
    std::vector<std::uint8_t> buffer(36);
    const unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
    dev.port = 1;
    dev.lun = 3;
    EXPECT_EQ(0, do_cdb(&dev, CDB_DATA_IN, cdb, buffer.data(), 36, 10));
    ASSERT_EQ(1u, manager.blocks.size());
    const SRB_ExecSCSICmd* srb = manager.blocks[0];
    EXPECT_EQ(SC_EXEC_SCSI_CMD, srb->SRB_Cmd);
    EXPECT_EQ(1, srb->SRB_HaId);
    EXPECT_EQ(2, srb->SRB_Target);
    EXPECT_EQ(3, srb->SRB_Lun);
    // The direction flag is combined with event notification, and the post-procedure field carries
    // the transport's completion event, which fake_send signals.
    EXPECT_EQ(SRB_DIR_IN | SRB_EVENT_NOTIFY, srb->SRB_Flags);
    EXPECT_EQ(36u, srb->SRB_BufLen);
    EXPECT_EQ(18, srb->SRB_SenseLen);
    EXPECT_EQ(6, srb->SRB_CDBLen);
    EXPECT_EQ(transport_state.completion_event, srb->SRB_PostProc);
}

TEST_F(AspiTest, TimedOutBlockIsNeverReused)
{
    platform::VirtualClock clock;
    platform::ScopedClock scoped(clock);
    // The first request never completes. Under the virtual clock the call fails only after at
    // least 60000 ms, with a program timeout error. The next request must use a different block.
    manager.script = {pending_forever(), aspi_answer{}};
    EXPECT_EQ(-1, tp_test_unit_ready(&dev));
    EXPECT_EQ(EK_PROGRAM, last_error.kind);
    EXPECT_EQ(PE_REQUEST_TIMEOUT, last_error.program_error);
    EXPECT_GE(clock.nowMs(), 60000u);
    EXPECT_EQ(0, tp_test_unit_ready(&dev));
    ASSERT_EQ(2u, manager.blocks.size());
    EXPECT_NE(manager.blocks[0], manager.blocks[1]);
    // The manager finishes the old request late: its block must still be ours
    // to write, and the next command's block must not change.
    SRB_ExecSCSICmd* late = manager.blocks[0];
    late->SRB_Status = SS_ERR;
    late->SRB_TargStat = SCSI_CHECK_CONDITION;
    std::memset(late->SenseArea, 0x55, sizeof late->SenseArea);
    EXPECT_EQ(SS_COMP, manager.blocks[1]->SRB_Status);
    EXPECT_EQ(0, manager.blocks[1]->SenseArea[2]);
    EXPECT_EQ(0, tp_test_unit_ready(&dev));
    EXPECT_EQ(manager.blocks[1], manager.blocks[2]);
}

TEST_F(AspiTest, AtapiMediumCommandsAreConfirmedByTestUnitReady)
{
    platform::VirtualClock clock;
    platform::ScopedClock scoped(clock);
    dev.flags |= TD_ATAPI;
    aspi_answer not_ready;
    not_ready.srb_status = SS_ERR;
    not_ready.target_status = SCSI_CHECK_CONDITION;
    not_ready.sense = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0, 0, 0, 0, 0};
    // On ATAPI, REWIND succeeds and is followed by a TEST UNIT READY that returns not ready, so
    // the whole call fails with -1. The trace keeps the REWIND CDB line and shows the second
    // command's status and sense, with no CDB line of its own.
    manager.script = {aspi_answer{}, not_ready};
    const unsigned char rewind[6] = {0x01, 0, 0, 0, 0, 0};
    EXPECT_EQ(-1, do_cdb(&dev, 0, rewind, nullptr, 0, 10));
    ASSERT_EQ(2u, manager.cdbs.size());
    EXPECT_EQ((std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0}), manager.cdbs[1]);
    expect_lines({aspi_cdb_line("01 00 00 00 00 00", "REWIND"), "STAT: 02 # CHECK CONDITION",
                  "SENSE: 70 00 02 00 00 00 00 0A 00 00 00 00 3A 00 00 00 00 00"},
                 trace());
}

TEST_F(AspiTest, AtapiCommandsOutsideTheListAreNotConfirmed)
{
    dev.flags |= TD_ATAPI;
    const unsigned char inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char buffer[36];
    EXPECT_EQ(0, do_cdb(&dev, CDB_DATA_IN, inquiry, buffer, 36, 10));
    // INQUIRY is not one of the confirmed commands, so exactly one request reaches the manager.
    EXPECT_EQ(1u, manager.cdbs.size());
}

TEST_F(AspiTest, AtapiEmptySenseCountsAsGood)
{
    dev.flags |= TD_ATAPI;
    aspi_answer empty_sense;
    empty_sense.srb_status = SS_ERR;
    empty_sense.target_status = SCSI_CHECK_CONDITION;
    // The sense is all zero except for key 6 in byte 2, and on ATAPI this check condition is
    // counted as success.
    empty_sense.sense = std::vector<std::uint8_t>(18, 0);
    empty_sense.sense[2] = 0x06;
    manager.script = {empty_sense};
    EXPECT_EQ(0, tp_test_unit_ready(&dev));
}

TEST_F(AspiTest, DebugTraceFollowsEachRequest)
{
    platform::VirtualClock clock;
    platform::ScopedClock scoped(clock);
    tool_options.debug_trace = 1;
    EXPECT_EQ(0, tp_test_unit_ready(&dev));
    // With the debug trace on, one request logs its start, the manager's return value and the
    // start of the wait, in that order.
    EXPECT_EQ((std::vector<std::string>{"aspiio: start SendASPICommand(haid=0 targid=2 CDB[0]=0x00)",
                                        "aspiio: wait SendASPICommand() = 0", "aspiio: start WaitForSingleObject()"}),
              log_lines_starting({"aspiio:"}));
}

TEST_F(AspiTest, HostAdapterInquiryFillsTheRecord)
{
    // The expectations show bytes 0 and 1 of the unique record read little-endian as the alignment
    // mask 0x0003, byte 3 as 16 targets, and bytes 4 to 7 little-endian as the maximum transfer
    // 0x10000. Trailing spaces are trimmed from the manager and identifier. With all-zero unique
    // bytes and this identifier, the record expects HA_ATAPI, 8 targets, 1 LUN and bus kind 2.
    const ha_script cases[] = {
        {"aic78xx         ", {0x03, 0x00, 0x02, 16, 0x00, 0x00, 0x01, 0x00},
         {HA_RESIDUAL, 0, 7, 16, 8, 1, 0x0003, 0x10000, "ASPI for WIN32", "aic78xx"}},
        {"esdi_506        ", {0x00, 0x00, 0x00, 0, 0x00, 0x00, 0x00, 0x00},
         {HA_ATAPI, 0, 7, 8, 1, 2, 0, 0, "ASPI for WIN32", "esdi_506"}},
    };
    for (const ha_script& c : cases) {
        ha_answer = c;
        hainfo info;
        ASSERT_EQ(0, aspi_ha_inquiry(0, &info));
        EXPECT_EQ(c.expected.flags, info.flags) << c.identifier;
        EXPECT_EQ(c.expected.scsi_id, info.scsi_id);
        EXPECT_EQ(c.expected.targets, info.targets);
        EXPECT_EQ(c.expected.luns, info.luns);
        EXPECT_EQ(c.expected.bus_kind, info.bus_kind);
        EXPECT_EQ(c.expected.alignment_mask, info.alignment_mask);
        EXPECT_EQ(c.expected.max_transfer, info.max_transfer);
        EXPECT_STREQ(c.expected.manager, info.manager);
        EXPECT_STREQ(c.expected.identifier, info.identifier);
    }
}

TEST_F(AspiTest, MissingManagerFailsTheHook)
{
    transport_reset();
    platform::unregisterModuleForTesting("WNASPI32.DLL");
    // The manager is registered without SendASPI32Command, so the hook fails. It leaves a pending
    // report and exactly one scsihook log line naming the missing procedure.
    platform::registerModuleForTesting("WNASPI32.DLL",
                                       {{"GetASPI32SupportInfo", reinterpret_cast<FARPROC>(fake_support_info)}});
    transport_state.kind = TRANSPORT_ASPI;
    EXPECT_EQ(-1, scsihook());
    EXPECT_NE(std::string(pending_report.text).find("The ASPI manager cannot be used"), std::string::npos);
    auto lines = log_lines_starting({"scsihook:"});
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("scsihook: GetProcAddress(SendASPI32Command): Operating system error 127: The specified procedure "
              "could not be found.",
              lines[0]);
    // Before a successful load a command behaves as a failed initialisation.
    EXPECT_EQ(-1, tp_test_unit_ready(&dev));
    EXPECT_EQ(EK_DRIVER, last_error.kind);
    EXPECT_EQ(SS_FAILED_INIT << 8, last_error.srb_status);
}

}  // namespace
