// AspiTransport end to end through libwnaspi32, and against stand-in managers for
// the answers a real host cannot be made to give.
#include "devices/TapeDevice.h"
#include "platform/hosts.h"
#include "platform/modules.h"
#include "platform/virtual_clock.h"
#include "support/platform/fake_host.h"
#include "transport/AspiTransport.h"
#include "transport_cdbs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using Bytes = std::vector<std::uint8_t>;


class Aspi : public ::testing::Test {
protected:
    void SetUp() override
    {
        host->addPort(0);
        host->addPort(1);
        // Port 0 holds the tape, device type 1, and port 1 holds a loader, type 8, at target 12.
        tape = host->addUnit({0, 0, 4, 0}, fake::inquiry(1, "ORVANDEL", "Ultrium 2", "F5A1"));
        host->addUnit({1, 0, 12, 0}, fake::inquiry(8, "ORVANDEL", "Loader", "0100"));
        // Registers the host with the platform layer; TearDown clears the list so no later test
        // sees it.
        platform::setHostsForTesting({host});
        device.SetAddress(0, 0, 4, 0);
    }
    void TearDown() override { platform::setHostsForTesting({}); }

    // Copies the whole kSenseCapacity area, so tests also compare the unused tail; the tests here
    // treat that area as 32 bytes.
    static Bytes senseOf(const ScsiOutcome& outcome)
    {
        return Bytes(outcome.SenseBytes(), outcome.SenseBytes() + ScsiOutcome::kSenseCapacity);
    }

    platform::VirtualClock clock;
    // Built after clock, which is declared first, and keeps it installed for the test's lifetime,
    // so sleptMs measures every transport pause without real waiting.
    platform::ScopedClock installed{clock};
    std::shared_ptr<fake::Host> host = std::make_shared<fake::Host>();
    std::shared_ptr<fake::Unit> tape;
    TapeDevice device;
};

TEST_F(Aspi, InitializeFindsTheAdaptersOfTheHosts)
{
    AspiTransport transport;
    ASSERT_TRUE(transport.Initialize());
    EXPECT_EQ(transport.GetAdapterCount(), 2);
}

TEST_F(Aspi, WithoutAdaptersInitializeFailsAndNothingIsSent)
{
    // Clears the hosts that SetUp added, so libwnaspi32 finds no adapters; the later calls must
    // fail and leave targets untouched.
    platform::setHostsForTesting({});
    AspiTransport transport;
    EXPECT_FALSE(transport.Initialize());
    EXPECT_EQ(transport.GetAdapterCount(), 0);
    std::int32_t targets = -1;
    EXPECT_FALSE(transport.InquireAdapter(0, &targets));
    EXPECT_EQ(targets, -1);
    EXPECT_FALSE(transport.ExecuteNoData(device, kTestUnitReady, 6));
}

TEST_F(Aspi, AdapterInquiryTellsEightOrSixteenTargetsAfterItsPause)
{
    AspiTransport transport;
    ASSERT_TRUE(transport.Initialize());
    std::int32_t narrow = 0, wide = 0;
    const std::uint64_t before = clock.sleptMs();
    ASSERT_TRUE(transport.InquireAdapter(0, &narrow));
    ASSERT_TRUE(transport.InquireAdapter(1, &wide));
    // The two inquiries together advance the virtual clock by exactly 2000 ms.
    EXPECT_EQ(clock.sleptMs() - before, 2000u);
    EXPECT_EQ(narrow, 8);
    EXPECT_EQ(wide, 16);
    // Adapter 5 lies past the two adapters, so the inquiry fails.
    EXPECT_FALSE(transport.InquireAdapter(5, &wide));
}

TEST_F(Aspi, RequestsMoveDataBothWays)
{
    AspiTransport transport;
    ASSERT_TRUE(transport.Initialize());
    ASSERT_TRUE(transport.ExecuteNoData(device, kTestUnitReady, 6));
    // directions records the data direction of each request the fake unit receives.
    EXPECT_EQ(tape->directions.back(), platform::DataDirection::None);

    tape->dataIn = fake::inquiry(1, "ORVANDEL", "Ultrium 2", "F5A1", 36);
    Bytes answer(36);
    ASSERT_TRUE(transport.ExecuteDataIn(device, kInquiry, 6, answer.data(), 36));
    EXPECT_EQ(answer, tape->dataIn);

    const std::uint8_t modeSelect[6] = {0x15, 0x10, 0, 0, 4, 0};
    const Bytes parameters = {1, 2, 3, 4};
    const ScsiOutcome written = transport.ExecuteDataOut(device, modeSelect, 6, parameters.data(), 4);
    ASSERT_TRUE(written);
    EXPECT_EQ(tape->dataOut, parameters);
    // A completed data-out request leaves all 32 sense bytes zero.
    EXPECT_EQ(senseOf(written), Bytes(32, 0));
}

TEST_F(Aspi, FailureKeepsTwentySenseBytes)
{
    AspiTransport transport;
    ASSERT_TRUE(transport.Initialize());
    tape->next = [](const platform::ScsiRequest&) {
        platform::ScsiResult r;
        r.status = fake::kCheckCondition;
        r.sense = Bytes(24, 0x11);  // longer than the block's sense area
        r.sense[2] = 0x02;
        return r;
    };
    const ScsiOutcome failed = transport.ExecuteNoData(device, kTestUnitReady, 6);
    EXPECT_FALSE(failed);
    // Of the 24 bytes the unit returns, only 20 are kept and the rest of the 32-byte area stays
    // zero; byte 2, the sense key, keeps its value.
    Bytes expected(20, 0x11);
    expected[2] = 0x02;
    expected.resize(32, 0);
    EXPECT_EQ(senseOf(failed), expected);

    // Clearing next restores the default answer; the following success must report zeroed sense,
    // so no bytes carry over from the failed request.
    tape->next = nullptr;
    Bytes answer(8);
    const ScsiOutcome read = transport.ExecuteDataIn(device, kInquiry, 6, answer.data(), 8);
    ASSERT_TRUE(read);
    EXPECT_EQ(senseOf(read), Bytes(32, 0));
}

struct PauseCase {
    std::uint8_t opcode;
    platform::DataDirection direction;
    std::uint64_t pauseMs;
};

class CompletionPause : public Aspi, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(CompletionPause, IsSkippedOnlyForReadWriteAndReadPosition)
{
    AspiTransport transport;
    ASSERT_TRUE(transport.Initialize());
    // Transfer length 4 in byte 4 matches the 4-byte buffer used by the data cases.
    const std::uint8_t cdb[6] = {GetParam().opcode, 0, 0, 0, 4, 0};
    std::uint8_t data[4] = {};
    const std::uint64_t before = clock.sleptMs();
    switch (GetParam().direction) {
    case platform::DataDirection::None:
        EXPECT_TRUE(transport.ExecuteNoData(device, cdb, 6));
        break;
    case platform::DataDirection::In:
        EXPECT_TRUE(transport.ExecuteDataIn(device, cdb, 6, data, 4));
        break;
    case platform::DataDirection::Out:
        EXPECT_TRUE(transport.ExecuteDataOut(device, cdb, 6, data, 4));
        break;
    }
    EXPECT_EQ(clock.sleptMs() - before, GetParam().pauseMs);
}

// TEST UNIT READY, REWIND and INQUIRY (0x00, 0x01, 0x12) are followed by 250 ms, while READ(6),
// WRITE(6) and READ POSITION (0x08, 0x0A, 0x34) add nothing.
INSTANTIATE_TEST_SUITE_P(Opcodes, CompletionPause,
                         ::testing::Values(PauseCase{0x00, platform::DataDirection::None, 250},
                                           PauseCase{0x01, platform::DataDirection::None, 250},
                                           PauseCase{0x12, platform::DataDirection::In, 250},
                                           PauseCase{0x08, platform::DataDirection::In, 0},
                                           PauseCase{0x0A, platform::DataDirection::Out, 0},
                                           PauseCase{0x34, platform::DataDirection::In, 0}));

// A host-adapter phase error flagged as a transport failure, with no SCSI status or sense.
platform::ScsiResult phaseErrorWithoutSense()
{
    platform::ScsiResult r;
    r.transportError = true;
    r.hostStatus = platform::kHostPhaseError;
    return r;
}

// A BUSY status byte with no sense data.
platform::ScsiResult busyTarget()
{
    platform::ScsiResult r;
    r.status = fake::kBusy;
    return r;
}

struct PendingCase {
    const char* what;
    platform::ScsiResult result;
    bool success;
};

class PendingRequest : public Aspi, public ::testing::WithParamInterface<PendingCase> {};

// The caller finds the request pending and waits on the event; what the request
// ended with still decides, not merely that it ended.
TEST_P(PendingRequest, IsJudgedWhenTheEventFires)
{
    AspiTransport transport;
    ASSERT_TRUE(transport.Initialize());
    // next supplies the case's result, and hold keeps the unit from answering, so the transport
    // finds the request pending and has to wait on its event.
    tape->next = [r = GetParam().result](const platform::ScsiRequest&) { return r; };
    tape->hold();
    std::atomic<int> outcome{-1};
    std::thread caller([&] { outcome = transport.ExecuteNoData(device, kTestUnitReady, 6) ? 1 : 0; });
    // Polls until the fake unit holds the request, so the caller has already sent it.
    while (tape->requestCount() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the caller is now waiting on the event
    // Still -1, because the caller cannot return while the request is held.
    EXPECT_EQ(outcome.load(), -1);
    tape->release();
    caller.join();
    EXPECT_EQ(outcome.load(), GetParam().success ? 1 : 0) << GetParam().what;
}

// A check condition whose sense has no key passes like a good result; the filemark case, a medium
// error, a host-adapter error and a busy target all fail.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PendingRequest,
    ::testing::Values(PendingCase{"good", platform::ScsiResult{}, true},
                      PendingCase{"no sense key", fake::checkCondition(0x00, 0x00, 0x02), true},
                      PendingCase{"filemark", fake::checkCondition(0x80), false},
                      PendingCase{"medium error", fake::checkCondition(0x03, 0x11), false},
                      PendingCase{"host-adapter error, no sense", phaseErrorWithoutSense(), false},
                      PendingCase{"busy target, no sense", busyTarget(), false}));

// A stand-in manager: adapter count and target byte are chosen by the test, and
// every SendASPI32Command is counted.
struct StandIn {
    // Static members are shared by every StandInManager test: SetUp resets only sends, so each
    // test sets supportInfo itself, and the test that changes execStatus restores it.
    static inline DWORD supportInfo = 0x0100;
    static inline BYTE targetByte = 8;
    static inline std::atomic<int> sends{0};

    // Returned as GetASPI32SupportInfo's result, with the ASPI status in the high byte and the
    // adapter count in the low byte.
    static DWORD GetSupportInfo() { return supportInfo; }
    static inline BYTE execStatus = SS_COMP;

    // Adapter inquiries and SCSI requests both finish before returning.
    static DWORD Send(void* srb)
    {
        ++sends;
        // Execute requests get execStatus; any other command is handled as an adapter inquiry.
        if (static_cast<SRB_Header*>(srb)->SRB_Cmd == SC_EXEC_SCSI_CMD) {
            auto* exec = static_cast<SRB_ExecSCSICmd*>(srb);
            exec->SRB_TargStat = execStatus == SS_COMP ? 0x00 : 0x02;  // no sense key in either case
            // SRB_Status and the return value both carry execStatus, so the transport sees the
            // request already finished.
            exec->SRB_Status = execStatus;
            return execStatus;
        }
        auto* inquiry = static_cast<SRB_HAInquiry*>(srb);
        // The transport reads HA_Unique[3] as the target count, which TargetByte varies.
        inquiry->HA_Unique[3] = targetByte;
        inquiry->SRB_Status = SS_COMP;
        return SS_COMP;
    }
};

class StandInManager : public Aspi {
protected:
    void SetUp() override
    {
        Aspi::SetUp();
        StandIn::sends = 0;
        platform::registerModuleForTesting(
            "Wnaspi32.dll", {{"GetASPI32SupportInfo", reinterpret_cast<FARPROC>(&StandIn::GetSupportInfo)},
                             {"SendASPI32Command", reinterpret_cast<FARPROC>(&StandIn::Send)}});
    }
    void TearDown() override
    {
        platform::unregisterModuleForTesting("Wnaspi32.dll");
        Aspi::TearDown();
    }
};

TEST_F(StandInManager, ZeroAdaptersWithGoodStatusSendsNothing)
{
    // 0x0100 is completed status with zero adapters, so Initialize succeeds, yet every call fails
    // before reaching Send and no pause is taken.
    StandIn::supportInfo = 0x0100;
    AspiTransport transport;
    ASSERT_TRUE(transport.Initialize());
    EXPECT_EQ(transport.GetAdapterCount(), 0);
    std::int32_t targets = -1;
    std::uint8_t data[4];
    EXPECT_FALSE(transport.InquireAdapter(0, &targets));
    EXPECT_FALSE(transport.ExecuteNoData(device, kTestUnitReady, 6));
    EXPECT_FALSE(transport.ExecuteDataIn(device, kInquiry, 6, data, 4));
    EXPECT_FALSE(transport.ExecuteDataOut(device, kInquiry, 6, data, 4));
    EXPECT_EQ(StandIn::sends.load(), 0);
    EXPECT_EQ(clock.sleptMs(), 0u);
}

// A request already finished at the status check is judged by its status alone.
TEST_F(StandInManager, FinishedRequestIsJudgedByItsStatusByte)
{
    // 0x0101 is completed status with one adapter.
    StandIn::supportInfo = 0x0101;
    AspiTransport transport;
    ASSERT_TRUE(transport.Initialize());
    StandIn::execStatus = SS_COMP;
    EXPECT_TRUE(transport.ExecuteNoData(device, kTestUnitReady, 6));
    StandIn::execStatus = SS_ERR;
    // SS_ERR with target status 0x02 fails even though the sense has no key, unlike a pending
    // request that ends with a keyless check condition.
    EXPECT_FALSE(transport.ExecuteNoData(device, kTestUnitReady, 6));
    // execStatus is static, so it is set back for later tests.
    StandIn::execStatus = SS_COMP;
}

TEST_F(StandInManager, SupportStatusOtherThanCompletedFailsInitialize)
{
    // 0x0401 reports one adapter but a status other than completed, so the count alone cannot let
    // Initialize pass.
    for (DWORD info : {0xE800u, 0xE401u, 0x0401u}) {
        StandIn::supportInfo = info;
        AspiTransport transport;
        EXPECT_FALSE(transport.Initialize()) << std::hex << info;
    }
}

class TargetByte : public StandInManager, public ::testing::WithParamInterface<std::pair<BYTE, std::int32_t>> {};

TEST_P(TargetByte, OnlyExactlySixteenGivesSixteenTargets)
{
    StandIn::supportInfo = 0x0101;
    StandIn::targetByte = GetParam().first;
    AspiTransport transport;
    ASSERT_TRUE(transport.Initialize());
    std::int32_t targets = 0;
    ASSERT_TRUE(transport.InquireAdapter(0, &targets));
    EXPECT_EQ(targets, GetParam().second);
}

// The 32 case shows the byte is compared for equality with 16, not read as at least 16.
INSTANTIATE_TEST_SUITE_P(Values, TargetByte,
                         ::testing::Values(std::pair<BYTE, std::int32_t>{16, 16}, std::pair<BYTE, std::int32_t>{15, 8},
                                           std::pair<BYTE, std::int32_t>{32, 8}, std::pair<BYTE, std::int32_t>{0, 8},
                                           std::pair<BYTE, std::int32_t>{8, 8}));

TEST_F(StandInManager, MissingEntryPointFailsInitialize)
{
    // Registering again with only GetASPI32SupportInfo leaves SendASPI32Command unresolved, and
    // Initialize must fail.
    platform::registerModuleForTesting(
        "Wnaspi32.dll", {{"GetASPI32SupportInfo", reinterpret_cast<FARPROC>(&StandIn::GetSupportInfo)}});
    AspiTransport transport;
    EXPECT_FALSE(transport.Initialize());
}

}  // namespace
