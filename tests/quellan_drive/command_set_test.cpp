// The CDB bytes, data phase and attempt count of every request of the command set.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "devices/TapeDevice.h"
#include "drive/DriveCommandSet.h"
#include "platform/virtual_clock.h"
#include "scripted_transport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Dir = ScriptedTransport::Direction;

// One row per request: the lambda issues it through the command set, and the other fields give
// what the first recorded request must hold and how many identical CDBs go out when the transport
// keeps refusing that opcode.
struct RequestCase {
    const char* name;
    DriveFamily family;
    std::function<void(DriveCommandSet&, TapeDevice&)> send;
    Bytes cdb;           // the request sent first
    Dir direction;
    // Length of the data phase, which need not match any CDB byte: ReadPosition expects 255 bytes
    // while its CDB holds only zeros after the opcode.
    std::int32_t length;
    // Counted only over requests whose whole CDB matches, so follow-up commands with other CDBs do
    // not add to it.
    int attemptsWhenFailing;  // how often that CDB is sent when it always fails
};

// Shared target of every data-phase request; its 65536 bytes cover the largest length in the
// table.
std::uint8_t g_buffer[65536];

// Worked examples: fixed-block transfers set bit 0 of byte 1 and put the block count in bytes 2 to
// 4, so 65536 / 512 = 128 = 0x80 and 65536 / 1024 = 64 = 0x40. Variable mode clears that bit and
// puts the byte count there instead: 65536 = 0x010000. LogSense asks for page 0x03 as 0x43, with
// 4096 = 0x1000 in bytes 7 and 8. ModeSelect's first value 0x1C lands in byte 4 while its data
// phase still carries 255 bytes.
const RequestCase kRequests[] = {
    {"TestUnitReady", DriveFamily::Dds4, [](auto& c, auto& d) { static_cast<void>(c.TestUnitReady(d)); }, {0, 0, 0, 0, 0, 0},
     Dir::None, 0, 3},
    {"LoadWithRetension", DriveFamily::Dds4, [](auto& c, auto& d) { static_cast<void>(c.Load(d, true)); },
     {0x1B, 0, 0, 0, 0x03, 0}, Dir::None, 0, 1},
    {"LoadWithoutRetension", DriveFamily::Dds4, [](auto& c, auto& d) { static_cast<void>(c.Load(d, false)); },
     {0x1B, 0, 0, 0, 0x01, 0}, Dir::None, 0, 1},
    {"Unload", DriveFamily::Dds4, [](auto& c, auto& d) { c.Unload(d); }, {0x1B, 0, 0, 0, 0, 0}, Dir::None, 0, 1},
    {"Rewind", DriveFamily::Dds4, [](auto& c, auto& d) { static_cast<void>(c.Rewind(d)); }, {0x01, 0, 0, 0, 0, 0}, Dir::None, 0, 1},
    {"WriteFilemark", DriveFamily::Dds4, [](auto& c, auto& d) { static_cast<void>(c.WriteFilemark(d)); }, {0x10, 0, 0, 0, 1, 0},
     Dir::None, 0, 1},
    {"ReadPosition", DriveFamily::Dds4, [](auto& c, auto& d) { static_cast<void>(c.ReadPosition(d)); },
     {0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Dir::In, 255, 1},
    {"Inquiry", DriveFamily::Dds4, [](auto& c, auto& d) { static_cast<void>(c.Inquiry(d, g_buffer, 64)); }, {0x12, 0, 0, 0, 64, 0},
     Dir::In, 64, 1},
    {"InquiryPage", DriveFamily::Dds4, [](auto& c, auto& d) { static_cast<void>(c.InquiryPage(d, 0xC0, g_buffer, 64)); },
     {0x12, 1, 0xC0, 0, 64, 0}, Dir::In, 64, 1},
    {"ModeSense", DriveFamily::Dds4, [](auto& c, auto& d) { static_cast<void>(c.ModeSense(d, 0x0F, g_buffer, 255)); },
     {0x1A, 0x08, 0x0F, 0, 255, 0}, Dir::In, 255, 1},
    {"ModeSelect", DriveFamily::Dds4, [](auto& c, auto& d) { static_cast<void>(c.ModeSelect(d, 0x1C, g_buffer, 255)); },
     {0x15, 0x10, 0, 0, 0x1C, 0}, Dir::Out, 255, 1},
    {"LogSense", DriveFamily::Dds4, [](auto& c, auto& d) { static_cast<void>(c.LogSense(d, 0x03, g_buffer, 4096)); },
     {0x4D, 0, 0x43, 0, 0, 0, 0, 0x10, 0x00, 0}, Dir::In, 4096, 1},
    {"LogSelectReset", DriveFamily::Dds4, [](auto& c, auto& d) { static_cast<void>(c.LogSelectReset(d)); },
     {0x4C, 0x02, 0x40, 0, 0, 0, 0, 0, 0, 0}, Dir::None, 0, 1},
    {"ReadBlockLength", DriveFamily::Dds4, [](auto& c, auto& d) { c.ReadBlockLength(d); },
     {0x1A, 0, 0, 0, 0x0C, 0}, Dir::In, 12, 5},
    {"WriteDataFixed", DriveFamily::Dds4, [](auto& c, auto& d) { static_cast<void>(c.WriteData(d, 512, g_buffer, 65536)); },
     {0x0A, 0x01, 0x00, 0x00, 0x80, 0}, Dir::Out, 65536, 1},
    {"WriteDataVariable", DriveFamily::Dds4, [](auto& c, auto& d) { static_cast<void>(c.WriteData(d, 0, g_buffer, 65536)); },
     {0x0A, 0x00, 0x01, 0x00, 0x00, 0}, Dir::Out, 65536, 1},
    {"ReadDataFixed", DriveFamily::Dds4, [](auto& c, auto& d) { static_cast<void>(c.ReadData(d, 1024, g_buffer, 65536)); },
     {0x08, 0x01, 0x00, 0x00, 0x40, 0}, Dir::In, 65536, 1},
    {"ReadDataVariable", DriveFamily::Dds4, [](auto& c, auto& d) { static_cast<void>(c.ReadData(d, 0, g_buffer, 65536)); },
     {0x08, 0x00, 0x01, 0x00, 0x00, 0}, Dir::In, 65536, 1},
    {"SelfTestDrive", DriveFamily::Lto2, [](auto& c, auto& d) { static_cast<void>(c.SelfTest(d)); }, {0x1D, 0x04, 0, 0, 0, 0},
     Dir::None, 0, 1},
    {"SelfTestLoader", DriveFamily::LtoLoader, [](auto& c, auto& d) { static_cast<void>(c.SelfTest(d)); }, {0x07, 0, 0, 0, 0, 0},
     Dir::None, 0, 1},
    {"Unpark", DriveFamily::Lto1, [](auto& c, auto& d) { static_cast<void>(c.ParkArm(d, false)); }, {0x06, 0, 0, 0, 0x00, 0},
     Dir::None, 0, 1},
    {"ParkUnloadsFirst", DriveFamily::Lto2, [](auto& c, auto& d) { static_cast<void>(c.ParkArm(d, true)); },
     {0x1B, 0, 0, 0, 0, 0}, Dir::None, 0, 1},
    {"PrepareForUpgradeUnloads", DriveFamily::Travan40, [](auto& c, auto& d) { static_cast<void>(c.PrepareForUpgrade(d)); },
     {0x1B, 0, 0, 0, 0, 0}, Dir::None, 0, 1},
};

class RequestTest : public testing::TestWithParam<RequestCase> {
protected:
    // transport is declared before commandSet, so it already exists when the constructor body
    // hands it over.
    RequestTest() { commandSet.SetTransport(transport); }
    platform::VirtualClock clock;
    // Declared after clock, so the clock it installs is already built; waits of the command set
    // during the test land on clock, as ParkUnloadsWaitsASecondThenParks checks.
    platform::ScopedClock installed{clock};
    ScriptedTransport transport;
    DriveCommandSet commandSet;
    TapeDevice drive;
};

TEST_P(RequestTest, SendsItsCdbWithItsDataPhase)
{
    // The family must be set before sending, since it picks the CDB: SelfTest sends 0x1D with byte
    // 1 = 0x04 on Lto2 but 0x07 on LtoLoader.
    drive.SetFamily(GetParam().family);
    GetParam().send(commandSet, drive);
    // ASSERT rather than EXPECT, since front() on an empty container would be undefined.
    ASSERT_FALSE(transport.requests.empty());
    const auto& first = transport.requests.front();
    EXPECT_EQ(first.cdb, GetParam().cdb);
    EXPECT_EQ(first.direction, GetParam().direction);
    EXPECT_EQ(first.length, GetParam().length);
}

TEST_P(RequestTest, SendsItAsOftenAsItsAttemptCountWhenItKeepsFailing)
{
    drive.SetFamily(GetParam().family);
    // 100 failures of the opcode exceed every attempt count in the table, so the request runs
    // through its full retry limit.
    transport.Fail(GetParam().cdb[0], 100);
    GetParam().send(commandSet, drive);
    // Only exact CDB matches count, so any later request with a different CDB is left out.
    const auto same = std::count_if(transport.requests.begin(), transport.requests.end(),
                                    [&](const auto& r) { return r.cdb == GetParam().cdb; });
    EXPECT_EQ(same, GetParam().attemptsWhenFailing);
}

// The case name becomes the test name suffix, so names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(EveryRequest, RequestTest, testing::ValuesIn(kRequests),
                         [](const auto& param) { return std::string(param.param.name); });

class CommandSetTest : public testing::Test {
protected:
    CommandSetTest() { commandSet.SetTransport(transport); }
    platform::VirtualClock clock;
    platform::ScopedClock installed{clock};
    ScriptedTransport transport;
    DriveCommandSet commandSet;
    TapeDevice drive;
};

TEST_F(CommandSetTest, TestUnitReadyStopsAtTheFirstSuccess)
{
    // Two failures then a success: the third attempt succeeds and no fourth is sent.
    transport.Fail(0x00, 2);
    EXPECT_TRUE(commandSet.TestUnitReady(drive));
    EXPECT_EQ(transport.CountOf(0x00), 3);
}

TEST_F(CommandSetTest, ReadBlockLengthTakesTheFirstBlockDescriptor)
{
    // Twelve bytes: a four-byte header, then one eight-byte block descriptor whose last three
    // bytes, 0x000400 = 1024, hold the block length.
    transport.Answer(0x1A, {0x0B, 0, 0x10, 0x08, 0x26, 0, 0, 0, 0, 0x00, 0x04, 0x00});
    EXPECT_EQ(commandSet.ReadBlockLength(drive), 1024u);
}

TEST_F(CommandSetTest, ReadBlockLengthReportsVariableRecordsAsZero)
{
    // Same reply with a zero block length, which is reported as 0 for variable-length records.
    transport.Answer(0x1A, {0x0B, 0, 0x10, 0x08, 0x26, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(commandSet.ReadBlockLength(drive), 0u);
}

TEST_F(CommandSetTest, ReadBlockLengthFallsBackTo512)
{
    // Five failures use up all five attempts ReadBlockLength makes, so the 512 default comes back.
    transport.Fail(0x1A, 5);
    EXPECT_EQ(commandSet.ReadBlockLength(drive), 512u);
}

TEST_F(CommandSetTest, ShortTransfersFailBeforeAnythingIsSent)
{
    // Both buffers are shorter than one block (512 < 1024, 1023 < 1024), and the check happens
    // before any request reaches the transport.
    EXPECT_FALSE(commandSet.WriteData(drive, 1024, g_buffer, 512));
    EXPECT_FALSE(commandSet.ReadData(drive, 1024, g_buffer, 1023));
    EXPECT_TRUE(transport.requests.empty());
}

TEST_F(CommandSetTest, ParkArmIsRefusedWithoutSendingOnOtherFamilies)
{
    // These families refuse both parking and unparking, and no unload goes out first.
    for (DriveFamily family : {DriveFamily::Dds4, DriveFamily::LtoLoader, DriveFamily::Travan40}) {
        drive.SetFamily(family);
        EXPECT_FALSE(commandSet.ParkArm(drive, true));
        EXPECT_FALSE(commandSet.ParkArm(drive, false));
    }
    EXPECT_TRUE(transport.requests.empty());
}

TEST_F(CommandSetTest, ParkUnloadsWaitsASecondThenParks)
{
    drive.SetFamily(DriveFamily::Lto2);
    EXPECT_TRUE(commandSet.ParkArm(drive, true));
    // The unload comes first, then a test unit ready, then the park command, whose byte 4 is 1
    // where Unpark's is 0.
    ASSERT_EQ(transport.requests.size(), 3u);  // unload, test unit ready, park
    EXPECT_EQ(transport.requests[2].cdb, (Bytes{0x06, 0, 0, 0, 0x01, 0}));
    // The virtual clock records the one-second wait, so the test takes no real time.
    EXPECT_EQ(clock.sleptMs(), 1000u);
}

TEST_F(CommandSetTest, PrepareForUpgradeSendsNothingToTravan8GAndLoaders)
{
    // None of these families sends anything, unlike Travan40, whose PrepareForUpgrade issues an
    // unload.
    for (DriveFamily family : {DriveFamily::Travan8G, DriveFamily::Travan20G, DriveFamily::LtoLoader}) {
        drive.SetFamily(family);
        commandSet.PrepareForUpgrade(drive);
    }
    EXPECT_TRUE(transport.requests.empty());
}

TEST_F(CommandSetTest, UnloadIsTrueEvenWhenTheDriveRefuses)
{
    // The single attempt Unload makes is refused, yet the result is still true.
    transport.Fail(0x1B, 1);
    EXPECT_TRUE(commandSet.Unload(drive));
}

TEST_F(CommandSetTest, LoadWaitsForTheDriveOnlyAfterItSucceeds)
{
    // A successful load is followed by one test unit ready.
    EXPECT_TRUE(commandSet.Load(drive, false));
    EXPECT_EQ(transport.CountOf(0x00), 1) << "waited for the drive";
    transport.requests.clear();
    // The load fails with asc 0x14, and the returned outcome carries that sense back to the
    // caller.
    transport.Fail(0x1B, 1, SenseBytes(0x03, 0x14, 0x00));
    const ScsiOutcome load = commandSet.Load(drive, true);
    EXPECT_FALSE(load);
    // The failed load makes its single attempt and no test unit ready follows.
    EXPECT_EQ(transport.CountOf(0x00), 0) << "no wait after a failed load";
    EXPECT_EQ(load.Sense().asc, 0x14);
}

TEST_F(CommandSetTest, WaitReadyEndsAfterTheFirstSuccessfulTestUnitReady)
{
    // The first test unit ready succeeds, so WaitReady stops after one.
    commandSet.WaitReady(drive);
    EXPECT_EQ(transport.CountOf(0x00), 1);
}

TEST_F(CommandSetTest, WaitReadyGivesUpWhenTheDriveStaysNotReady)
{
    // A lasting not-ready failure ends after three sends, the same count a failing TestUnitReady
    // makes in the request table.
    transport.Fail(0x00, 100, SenseBytes(0x02, 0x04, 0x01));
    commandSet.WaitReady(drive);
    EXPECT_EQ(transport.CountOf(0x00), 3);
}

// A transport whose successful command still reports becoming-ready sense
// (which ours never do) keeps WaitReady polling until the sense changes.
class StickySenseTransport : public ScriptedTransport {
public:
    // Count of no-data commands that get the becoming-ready answer; it drops on every
    // ExecuteNoData call, whatever the opcode.
    int notReadyAnswers = 2;
    ScsiOutcome ExecuteNoData(const ScsiTarget& d, const std::uint8_t* cdb, int n) override
    {
        // The base call runs first, so every request is still recorded for CountOf.
        const ScsiOutcome ok = ScriptedTransport::ExecuteNoData(d, cdb, n);
        // Post-decrement: starting at 2, the first two calls answer becoming ready and the third
        // returns the base outcome.
        if (notReadyAnswers-- > 0) {
            const auto sense = SenseBytes(0x02, 0x04, 0x01);
            return ScsiOutcome::GoodWithSense(sense.data(), int(sense.size()));
        }
        return ok;
    }
};

TEST(WaitReadyTest, RepeatsWhileTheSenseSaysBecomingReady)
{
    StickySenseTransport transport;
    // The transport goes in through the constructor here, with no SetTransport call and no virtual
    // clock installed.
    DriveCommandSet commandSet(transport);
    TapeDevice drive;
    commandSet.WaitReady(drive);
    // Two sticky answers, then a plain success: three test unit readies.
    EXPECT_EQ(transport.CountOf(0x00), 3);
}

// Log page: header (code, 0, length high, length low), then parameters of
// code (2 bytes), control byte, length and value.
Bytes LogPage(std::vector<Bytes> parameters, int lengthHigh = 0)
{
    // Byte 2 comes from lengthHigh, but only byte 3 is computed from the parameters, so the stated
    // length stays below 256 here.
    Bytes page{0x03, 0, std::uint8_t(lengthHigh), 0};
    for (const Bytes& p : parameters) {
        page.insert(page.end(), p.begin(), p.end());
    }
    // Worked example: one Parameter(0, {7}) is five bytes, so byte 3 becomes 5.
    page[3] = std::uint8_t(page.size() - 4);
    // Sixteen zero bytes past the page make the buffer longer than the stated length, so the
    // parser has to stop at byte 3's length, not at the buffer end.
    page.resize(page.size() + 16, 0);
    return page;
}

Bytes Parameter(std::uint16_t code, Bytes value)
{
    // The big-endian code, a fixed control byte, then the value length, cut to one byte.
    Bytes p{std::uint8_t(code >> 8), std::uint8_t(code), 0x60, std::uint8_t(value.size())};
    p.insert(p.end(), value.begin(), value.end());
    return p;
}

// page is the raw buffer handed to the parser, code the parameter sought, and expected the value
// returned, zero where the parameter is missing or unreadable.
struct LogParameterCase {
    const char* name;
    Bytes page;
    std::uint16_t code;
    std::uint64_t expected;
};

// Values are read big-endian up to eight bytes; a nine-byte or empty value, an absent code, or a
// parameter past the page length all give 0.
const LogParameterCase kLogParameters[] = {
    {"OneByte", LogPage({Parameter(0, {0x07})}), 0, 7},
    {"TwoBytesBigEndian", LogPage({Parameter(1, {0x01, 0x02})}), 1, 0x0102},
    {"FourBytesAfterOthers", LogPage({Parameter(0, {1}), Parameter(0x8008, {0, 0, 0x12, 0x34})}), 0x8008, 0x1234},
    {"EightBytes", LogPage({Parameter(5, {0x80, 0, 0, 0, 0, 0, 0, 0x01})}), 5, 0x8000000000000001ull},
    {"NineBytesIsZero", LogPage({Parameter(5, {1, 2, 3, 4, 5, 6, 7, 8, 9})}), 5, 0},
    {"ZeroLengthIsZero", LogPage({Parameter(5, {})}), 5, 0},
    {"AbsentCodeIsZero", LogPage({Parameter(0, {1}), Parameter(1, {2})}), 6, 0},
    {"ByteTwoOfTheHeaderIsIgnored", LogPage({Parameter(2, {0x09})}, 0x01), 2, 9},
    {"ParameterPastThePageLengthIsNotRead",
     [] {
         // 4 header bytes plus 5 for each parameter; lowering byte 3 from 10 to 5 leaves the
         // second parameter inside the buffer but outside the page.
         Bytes page = LogPage({Parameter(0, {1}), Parameter(6, {0x55})});
         page[3] = 5;  // the page ends after the first parameter
         return page;
     }(),
     6, 0},
};

class LogParameterTest : public testing::TestWithParam<LogParameterCase> {};

TEST_P(LogParameterTest, ReadsTheWantedParameter)
{
    const Bytes& page = GetParam().page;
    // page.size() includes the sixteen padding bytes.
    EXPECT_EQ(DriveCommandSet::GetLogParameter(page.data(), page.size(), GetParam().code), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Pages, LogParameterTest, testing::ValuesIn(kLogParameters),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(LogParameterBoundsTest, AValueThatRunsPastTheBufferIsNotRead)
{
    // Byte 3 claims 12 parameter bytes but the buffer ends after 10; the parameter at byte 4 has
    // code 7 and length 8, with only two value bytes present.
    const Bytes page{0x03, 0, 0, 12, 0, 7, 0, 8, 1, 2};  // claims 8 value bytes, holds 2
    EXPECT_EQ(DriveCommandSet::GetLogParameter(page.data(), page.size(), 7), 0u);
}

}  // namespace
