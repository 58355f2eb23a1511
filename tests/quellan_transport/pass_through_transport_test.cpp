// PassThroughTransport end to end: request buffers through DeviceIoControl to units
// of a scripted host.
#include "devices/TapeDevice.h"
#include "platform/hosts.h"
#include "support/platform/fake_host.h"
#include "transport/PassThroughTransport.h"
#include "transport_cdbs.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A six-byte MODE SELECT whose byte 4 is 12. That matches the 12 parameter bytes the data-out
// tests send with it.
const std::uint8_t kModeSelect[6] = {0x15, 0x10, 0, 0, 12, 0};

// Returns the sense bytes exactly as given, without padding, so a test can send fewer than 18
// bytes and check what fills the rest of the outcome's sense buffer.
platform::ScsiResult withSense(Bytes sense)
{
    platform::ScsiResult r;
    r.status = fake::kCheckCondition;
    r.sense = std::move(sense);
    return r;
}

// Each test gets a fresh fake host with three units and a TapeDevice already opened on the first
// one. The host is installed as the only host before any name is opened, and TearDown removes it
// again.
class PassThrough : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two buses, because the port-only unit below sits on bus 1.
        host->addPort(0).busCount = 2;
        // The unit the fixture's device talks to: address 0,0,4,0, opened below by the name TAPE0.
        tape = host->addUnit({0, 0, 4, 0}, fake::inquiry(1, "ORVANDEL", "Ultrium 2", "F5A1"), "Tape0");
        // Added with a last argument of false. GetAddressNamesTheUnitOrFailsForABridgedOne expects
        // the address lookup through this unit's handle to fail.
        usb = host->addUnit({0, 0, 5, 0}, fake::inquiry(1, "ORVANDEL", "USB tape", "0001"), "Tape1", false);
        // Has no device name, so it can only be reached through the port handle with an explicit
        // bus, target and LUN.
        portOnly = host->addUnit({0, 1, 6, 2}, fake::inquiry(1, "ORVANDEL", "DAT72", "A060"));
        // Done before open(), whose CreateFileA is expected to find TAPE0 among these units.
        platform::setHostsForTesting({host});
        device.SetHandle(open("\\\\.\\TAPE0"));
    }
    void TearDown() override
    {
        // Closes every handle that went through open(), including the fixture device's handle.
        for (HANDLE h : handles)
            CloseHandle(h);
        // Installs an empty host list so that no later suite sees this fixture's units.
        platform::setHostsForTesting({});
    }

    // A failed open is recorded as a nonfatal expectation, so the test goes on and fails on its
    // own checks.
    HANDLE open(const char* name)
    {
        HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << name;
        handles.push_back(h);
        return h;
    }

    // Copies the whole sense buffer, all kSenseCapacity bytes, not just the bytes that came back,
    // so tests can see that the tail is zero. The comparisons with 32-byte vectors hold only while
    // that capacity is 32.
    static Bytes senseOf(const ScsiOutcome& outcome)
    {
        return Bytes(outcome.SenseBytes(), outcome.SenseBytes() + ScsiOutcome::kSenseCapacity);
    }

    // A failure with a full 18-byte sense.
    ScsiOutcome failWithMediumError()
    {
        // The script replaces the unit's normal good reply for this one request and is cleared
        // right after. Later requests in the test then succeed by default.
        tape->next = [](const platform::ScsiRequest&) { return fake::checkCondition(0x03, 0x11, 0x00); };
        // Leaves an 18-byte medium-error sense as the transport's most recent failure. The later
        // tests check that none of it reaches the next outcome.
        const ScsiOutcome failed = transport.ExecuteNoData(device, kTestUnitReady, 6);
        EXPECT_FALSE(failed);
        tape->next = nullptr;
        return failed;
    }

    std::shared_ptr<fake::Host> host = std::make_shared<fake::Host>();
    // Kept so tests can read the CDBs, directions and data each unit recorded, and set its next
    // reply.
    std::shared_ptr<fake::Unit> tape, usb, portOnly;
    // Every handle returned by open(), closed in TearDown.
    std::vector<HANDLE> handles;
    TapeDevice device;
    PassThroughTransport transport;
};

// A good no-data request sends exactly the six CDB bytes with direction None, and leaves the
// outcome's sense buffer all zero.
TEST_F(PassThrough, NoDataRequestReachesTheUnit)
{
    const ScsiOutcome done = transport.ExecuteNoData(device, kTestUnitReady, 6);
    ASSERT_TRUE(done);
    ASSERT_EQ(tape->cdbs.size(), 1u);
    EXPECT_EQ(tape->cdbs[0], Bytes(kTestUnitReady, kTestUnitReady + 6));
    EXPECT_EQ(tape->directions[0], platform::DataDirection::None);
    EXPECT_EQ(senseOf(done), Bytes(32, 0));
}

// For data-in, the unit's 36 bytes land in the caller's array. For data-out, the 12 parameter
// bytes reach the unit with direction Out.
TEST_F(PassThrough, DataInAndOutMoveTheBytes)
{
    tape->dataIn = fake::inquiry(1, "ORVANDEL", "Ultrium 2", "F5A1", 36);
    std::array<std::uint8_t, 36> answer{};
    ASSERT_TRUE(transport.ExecuteDataIn(device, kInquiry, 6, answer.data(), 36));
    EXPECT_EQ(Bytes(answer.begin(), answer.end()), tape->dataIn);

    const Bytes parameters = {0, 0, 0x10, 8, 0, 0, 0, 0, 0, 0, 0x80, 0};
    ASSERT_TRUE(transport.ExecuteDataOut(device, kModeSelect, 6, parameters.data(), 12));
    EXPECT_EQ(tape->dataOut, parameters);
    EXPECT_EQ(tape->directions.back(), platform::DataDirection::Out);
}

TEST_F(PassThrough, DataTravelsInTheCallersBufferAndWhatWasNotSentReadsAsZeros)
{
    const std::uint8_t* seen = nullptr;
    // Records the buffer pointer the unit sees. On a read, it fills only the first 10 bytes and
    // reports the other 26 (36 - 10) as residual.
    tape->next = [&](const platform::ScsiRequest& r) {
        seen = r.data.data();
        platform::ScsiResult result;
        if (r.direction == platform::DataDirection::In) {
            std::fill_n(r.data.begin(), 10, 0xA5);  // 10 of the 36 bytes asked for
            result.residual = std::uint32_t(r.data.size() - 10);
        }
        return result;
    };
    std::array<std::uint8_t, 36> answer;
    answer.fill(0x5A);
    ASSERT_TRUE(transport.ExecuteDataIn(device, kInquiry, 6, answer.data(), 36));
    // Pointer equality shows the unit wrote straight into the caller's array.
    EXPECT_EQ(seen, answer.data()) << "the data was copied on its way in";
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 10), Bytes(10, 0xA5));
    // The 26 bytes the unit never wrote read as zero, not as the caller's 0x5A fill.
    EXPECT_EQ(Bytes(answer.begin() + 10, answer.end()), Bytes(26, 0));

    const Bytes parameters(12, 0x3C);
    ASSERT_TRUE(transport.ExecuteDataOut(device, kModeSelect, 6, parameters.data(), 12));
    EXPECT_EQ(seen, parameters.data()) << "the data was copied on its way out";
    EXPECT_EQ(tape->dataOut, parameters);
}

// One reply from the unit, and whether the transport should call it a success.
struct SuccessCase {
    const char* what;
    platform::ScsiResult result;
    bool success;
};

// A reply with a SCSI status and no sense bytes, as used for busy and reservation conflict.
platform::ScsiResult statusOnly(std::uint8_t status)
{
    platform::ScsiResult r;
    r.status = status;
    return r;
}

// A reply flagged as a transport error with a selection-timeout host status; the "nobody answered"
// cases use it.
platform::ScsiResult transportFailure()
{
    platform::ScsiResult r;
    r.transportError = true;
    r.hostStatus = platform::kHostSelectionTimeout;
    return r;
}

class SuccessRule : public PassThrough, public ::testing::WithParamInterface<SuccessCase> {};

// A no-data request and a data-in request must reach the same verdict for each reply.
TEST_P(SuccessRule, IsDecidedBySenseByteTwo)
{
    // The lambda captures the reply by value, so every request in the test gets the same reply.
    tape->next = [r = GetParam().result](const platform::ScsiRequest&) { return r; };
    std::uint8_t buffer[8];
    EXPECT_EQ(transport.ExecuteNoData(device, kTestUnitReady, 6).Ok(), GetParam().success) << GetParam().what;
    EXPECT_EQ(transport.ExecuteDataIn(device, kInquiry, 6, buffer, 8).Ok(), GetParam().success) << GetParam().what;
}

// A check condition still succeeds when the sense key is 0 and byte 2 has no flag set, whatever
// the ASC (0x17 here). Failure covers the filemark (0x80), end-of-medium (0x40) or
// incorrect-length (0x20) bit alone, a nonzero key, a non-good status without sense, and a
// transport error.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SuccessRule,
    ::testing::Values(SuccessCase{"good", statusOnly(fake::kGood), true},
                      SuccessCase{"no sense key, no flags", fake::checkCondition(0x00, 0x00, 0x00), true},
                      SuccessCase{"no sense key with an ASC", fake::checkCondition(0x00, 0x00, 0x17), true},
                      SuccessCase{"filemark alone", fake::checkCondition(0x80), false},
                      SuccessCase{"end of medium alone", fake::checkCondition(0x40), false},
                      SuccessCase{"incorrect length alone", fake::checkCondition(0x20), false},
                      SuccessCase{"medium error", fake::checkCondition(0x03, 0x11), false},
                      SuccessCase{"busy, no sense", statusOnly(fake::kBusy), false},
                      SuccessCase{"reservation conflict, no sense", statusOnly(0x18), false},
                      SuccessCase{"nobody answered", transportFailure(), false}));

// The outcome tells a request that never reached the unit from one the unit
// refused, and keeps the status for the failure lines.
struct CategoryCase {
    const char* what;
    platform::ScsiResult result;
    ScsiCategory category;
    std::uint8_t status;
    std::uint8_t senseKey;
};

class OutcomeCategory : public PassThrough, public ::testing::WithParamInterface<CategoryCase> {};

// Category, status and sense key are checked the same way for a no-data outcome and a data-in
// outcome.
TEST_P(OutcomeCategory, SortsTheWayTheRequestEnded)
{
    tape->next = [r = GetParam().result](const platform::ScsiRequest&) { return r; };
    std::uint8_t buffer[8];
    // Both requests run in order before the loop starts, and both get the same scripted reply,
    // since next is never cleared here.
    for (const ScsiOutcome& outcome :
         {transport.ExecuteNoData(device, kTestUnitReady, 6), transport.ExecuteDataIn(device, kInquiry, 6, buffer, 8)}) {
        EXPECT_EQ(outcome.Category(), GetParam().category) << GetParam().what;
        EXPECT_EQ(outcome.Status(), GetParam().status) << GetParam().what;
        EXPECT_EQ(outcome.Sense().key, GetParam().senseKey) << GetParam().what;
    }
}

// A filemark alone is a CheckCondition with key 0, even though it does not count as success. A
// status without sense is OtherStatus and keeps its byte. A transport error is NotDelivered with
// status and key 0.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, OutcomeCategory,
    ::testing::Values(CategoryCase{"good", statusOnly(fake::kGood), ScsiCategory::Good, 0x00, 0x00},
                      CategoryCase{"medium error", fake::checkCondition(0x03, 0x11), ScsiCategory::CheckCondition,
                                   fake::kCheckCondition, 0x03},
                      CategoryCase{"filemark alone", fake::checkCondition(0x80), ScsiCategory::CheckCondition,
                                   fake::kCheckCondition, 0x00},
                      CategoryCase{"busy", statusOnly(fake::kBusy), ScsiCategory::OtherStatus, fake::kBusy, 0x00},
                      CategoryCase{"reservation conflict", statusOnly(0x18), ScsiCategory::OtherStatus, 0x18, 0x00},
                      CategoryCase{"nobody answered", transportFailure(), ScsiCategory::NotDelivered, 0x00, 0x00}));

// A 17-byte CDB and a negative data length are both refused before anything is sent, so the unit
// records no CDB at all.
TEST_F(PassThrough, ARequestThatCannotBeBuiltNeverReachesTheUnit)
{
    std::uint8_t buffer[4];
    const std::uint8_t cdb[17] = {};
    EXPECT_EQ(transport.ExecuteNoData(device, cdb, 17).Category(), ScsiCategory::NotDelivered);
    EXPECT_EQ(transport.ExecuteDataIn(device, kInquiry, 6, buffer, -1).Category(), ScsiCategory::NotDelivered);
    EXPECT_TRUE(tape->cdbs.empty());
}

TEST_F(PassThrough, NoDataFailureCarriesOnlyItsOwnSense)
{
    // The 18 bytes of the medium-error sense, followed by zeros up to the buffer's 32.
    EXPECT_EQ(senseOf(failWithMediumError()), [] {
        Bytes s = fake::sense(0x03, 0x11, 0x00);
        s.resize(32, 0);
        return s;
    }());
    // This reply carries only 5 sense bytes. The rest of the buffer must be zero, not the tail of
    // the earlier 18-byte sense.
    tape->next = [](const platform::ScsiRequest&) { return withSense({0x70, 0, 0x06, 0, 0}); };
    const ScsiOutcome failed = transport.ExecuteNoData(device, kTestUnitReady, 6);
    EXPECT_FALSE(failed);
    Bytes expected = {0x70, 0, 0x06, 0, 0};
    expected.resize(32, 0);
    EXPECT_EQ(senseOf(failed), expected);  // nothing of the older sense is left
}

TEST_F(PassThrough, DataFailureCarriesOnlyTheSenseItReturns)
{
    failWithMediumError();
    tape->next = [](const platform::ScsiRequest& r) {
        // Writes 0xFF into the caller's own buffer, because the request data is that buffer.
        std::fill(r.data.begin(), r.data.end(), 0xFF);  // the unit moved some data before failing
        return withSense({0x70, 0, 0x05, 0, 0});
    };
    std::uint8_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 0x5A);
    const ScsiOutcome failed = transport.ExecuteDataIn(device, kInquiry, 6, buffer, 16);
    EXPECT_FALSE(failed);
    EXPECT_EQ(Bytes(buffer, buffer + 16), Bytes(16, 0));  // the caller sees zeros, not the partial data
    Bytes expected = {0x70, 0, 0x05, 0, 0};  // no byte of the earlier failure's sense behind it
    expected.resize(32, 0);
    EXPECT_EQ(senseOf(failed), expected);
}

// Each successful transfer comes right after a fresh medium error, and its sense buffer must still
// be all zero.
TEST_F(PassThrough, SuccessfulDataRequestsCarryNoSense)
{
    std::uint8_t buffer[36];
    failWithMediumError();
    const ScsiOutcome read = transport.ExecuteDataIn(device, kInquiry, 6, buffer, 36);
    ASSERT_TRUE(read);
    EXPECT_EQ(senseOf(read), Bytes(32, 0));
    failWithMediumError();
    // buffer holds the 36 bytes the inquiry just read, and only the first 12 of them are sent.
    const ScsiOutcome written = transport.ExecuteDataOut(device, kModeSelect, 6, buffer, 12);
    ASSERT_TRUE(written);
    EXPECT_EQ(senseOf(written), Bytes(32, 0));
}

TEST_F(PassThrough, AFailureIsReadFromItsOwnOutcome)
{
    // Key 0x03 with ASC 0x11 sorts into MediumOrHardwareError, read from the returned outcome
    // alone.
    const SenseFields sense = failWithMediumError().Sense();
    EXPECT_EQ(sense.key, 0x03);
    EXPECT_EQ(sense.asc, 0x11);
    EXPECT_EQ(sense.category, SenseCategory::MediumOrHardwareError);
}

TEST_F(PassThrough, TransfersAreLimitedTo65536Bytes)
{
    // The CDB is only carried along. The limit is checked against the separate length argument.
    const std::uint8_t read[6] = {0x08, 0x00, 0x01, 0x00, 0x00, 0};
    // One byte longer than the largest allowed transfer, so the byte at index 65536 can show that
    // nothing was written past the length.
    std::vector<std::uint8_t> buffer(65537, 0x5A);
    ASSERT_TRUE(transport.ExecuteDataIn(device, read, 6, buffer.data(), 65536));
    EXPECT_EQ(tape->requestCount(), 1u);
    EXPECT_EQ(buffer[65536], 0x5A);  // nothing written past the length

    failWithMediumError();
    // The request count after the scripted failure, to show that the three refusals below send
    // nothing.
    const size_t sent = tape->requestCount();
    std::fill(buffer.begin(), buffer.end(), 0x5A);
    // 65537 bytes in either direction, and a length of -1, are each refused as NotDelivered with a
    // zero sense buffer. The caller's buffer is left as it was.
    for (const ScsiOutcome& refused : {transport.ExecuteDataIn(device, read, 6, buffer.data(), 65537),
                                       transport.ExecuteDataOut(device, read, 6, buffer.data(), 65537),
                                       transport.ExecuteDataIn(device, read, 6, buffer.data(), -1)}) {
        EXPECT_EQ(refused.Category(), ScsiCategory::NotDelivered);
        EXPECT_EQ(senseOf(refused), Bytes(32, 0));  // no sense of the earlier failure
    }
    EXPECT_EQ(tape->requestCount(), sent);
    EXPECT_EQ(buffer[0], 0x5A);
    // 65536 itself is also accepted for data-out.
    ASSERT_TRUE(transport.ExecuteDataOut(device, read, 6, buffer.data(), 65536));
    EXPECT_EQ(tape->dataOut.size(), 65536u);
}

TEST_F(PassThrough, CdbsLongerThanTheRequestFieldAreRefused)
{
    const std::uint8_t cdb[17] = {0x00};
    // 17 bytes is over the limit and 0 is under it, so neither request reaches the unit.
    EXPECT_FALSE(transport.ExecuteNoData(device, cdb, 17));
    EXPECT_FALSE(transport.ExecuteNoData(device, cdb, 0));
    EXPECT_EQ(tape->requestCount(), 0u);
}

TEST_F(PassThrough, GetAddressNamesTheUnitOrFailsForABridgedOne)
{
    std::int32_t port = -1, bus = -1, target = -1, lun = -1;
    // The fixture device's handle gives back the tape unit's address, 0,0,4,0.
    ASSERT_TRUE(transport.GetAddress(device.Handle(), &port, &bus, &target, &lun));
    EXPECT_EQ((std::array<std::int32_t, 4>{port, bus, target, lun}), (std::array<std::int32_t, 4>{0, 0, 4, 0}));

    TapeDevice bridged;
    bridged.SetHandle(open("\\\\.\\TAPE1"));
    port = bus = target = lun = -1;
    // On failure, every out parameter keeps the -1 it held before the call.
    EXPECT_FALSE(transport.GetAddress(bridged.Handle(), &port, &bus, &target, &lun));
    EXPECT_EQ((std::array<std::int32_t, 4>{port, bus, target, lun}), (std::array<std::int32_t, 4>{-1, -1, -1, -1}));
}

TEST_F(PassThrough, PortHandleAddressesTheUnitByBusTargetAndLun)
{
    TapeDevice unclaimed;
    // A port handle rather than a unit's name, so the address set below chooses the unit.
    unclaimed.SetHandle(open("\\\\.\\Scsi0:"));
    unclaimed.SetAddress(0, 1, 6, 2);
    ASSERT_TRUE(transport.ExecuteNoData(unclaimed, kTestUnitReady, 6));
    EXPECT_EQ(portOnly->requestCount(), 1u);
    EXPECT_EQ(tape->requestCount(), 0u);
    // No unit sits at target 7, so the request fails.
    unclaimed.SetAddress(0, 1, 7, 0);
    EXPECT_FALSE(transport.ExecuteNoData(unclaimed, kTestUnitReady, 6));
}

TEST_F(PassThrough, RequestsCarryTheLongTimeOut)
{
    unsigned seen = 0;
    tape->next = [&](const platform::ScsiRequest& r) {
        seen = r.timeoutSeconds;
        return platform::ScsiResult{};
    };
    ASSERT_TRUE(transport.ExecuteNoData(device, kTestUnitReady, 6));
    // The no-data request carries a timeout of 65535 seconds.
    EXPECT_EQ(seen, 65535u);
}

}  // namespace
