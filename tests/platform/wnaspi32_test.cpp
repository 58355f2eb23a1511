// libwnaspi32 over the hosts: support info, adapter inquiry and SCSI requests that
// complete on the manager's own thread.
#include "platform/aspi.h"
#include "platform/hosts.h"
#include "platform/virtual_clock.h"
#include "support/platform/fake_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Each test loads WNASPI32.DLL, resolves GetASPI32SupportInfo and SendASPI32Command, and makes one
// auto-reset event that request() puts in SRB_PostProc. TearDown closes the event, frees the
// module and empties the host list, so the next test starts with no adapters.
class AspiManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = LoadLibraryA("WNASPI32.DLL");
        ASSERT_NE(module, nullptr);
        supportInfo = reinterpret_cast<GetASPI32SupportInfoFn>(GetProcAddress(module, "GetASPI32SupportInfo"));
        send = reinterpret_cast<SendASPI32CommandFn>(GetProcAddress(module, "SendASPI32Command"));
        ASSERT_TRUE(supportInfo && send);
        event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    void TearDown() override
    {
        CloseHandle(event);
        FreeLibrary(module);
        platform::setHostsForTesting({});
    }

    // Adds three ports to the fake host and two units, at port 0 target 4 (kept as tape) and at
    // port 2 target 12. Port 0 caps transfers at 0x20000 bytes with alignment mask 3, and port 2
    // has initiator id 15.
    void installTwoAdapters()
    {
        auto& narrow = host->addPort(0, "aic78xx");
        narrow.maxTransferLength = 0x20000;
        narrow.alignmentMask = 0x0003;
        host->addPort(1, "atapi");
        host->addPort(2, "sym53c8xx").initiatorIds = {15};
        tape = host->addUnit({0, 0, 4, 0}, fake::inquiry(1, "ORVANDEL", "Ultrium 2", "F5A1"));
        host->addUnit({2, 0, 12, 0}, fake::inquiry(1, "ORVANDEL", "Ultrium 2", "F5A1"));
        platform::setHostsForTesting({host});
    }

    // Builds an exec SRB that always asks for event notification on this fixture's event and
    // leaves room for 18 sense bytes; the CDB is copied as given, so it must fit CDBByte.
    SRB_ExecSCSICmd request(BYTE adapter, BYTE target, std::vector<std::uint8_t> cdb, BYTE flags, BYTE* data,
                            DWORD length)
    {
        SRB_ExecSCSICmd srb{};
        srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
        srb.SRB_HaId = adapter;
        srb.SRB_Flags = flags | SRB_EVENT_NOTIFY;
        srb.SRB_Target = target;
        srb.SRB_BufLen = length;
        srb.SRB_BufPointer = data;
        srb.SRB_SenseLen = 18;
        srb.SRB_CDBLen = BYTE(cdb.size());
        srb.SRB_PostProc = event;
        std::memcpy(srb.CDBByte, cdb.data(), cdb.size());
        return srb;
    }

    // The manager writes SRB_Status on its own thread, so it is read through an atomic_ref rather
    // than as a plain field.
    BYTE status(SRB_ExecSCSICmd& srb) { return std::atomic_ref<BYTE>(srb.SRB_Status).load(); }

    // Sends and waits as a caller does: pending, then the event.
    BYTE run(SRB_ExecSCSICmd& srb)
    {
        DWORD result = send(&srb);
        // Only a pending request is waited for; any other return is already the final status.
        if (result == SS_PENDING) {
            EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
        }
        return status(srb);
    }

    HMODULE module = nullptr;
    GetASPI32SupportInfoFn supportInfo = nullptr;
    SendASPI32CommandFn send = nullptr;
    HANDLE event = nullptr;
    std::shared_ptr<fake::Host> host = std::make_shared<fake::Host>();
    std::shared_ptr<fake::Unit> tape;
};

TEST_F(AspiManager, SupportInfoGivesStatusAndAdapterCount)
{
    platform::setHostsForTesting({});
    // With no hosts, the status SS_NO_ADAPTERS sits in the second byte and the count byte is 0.
    EXPECT_EQ(supportInfo(), DWORD(SS_NO_ADAPTERS) << 8);
    installTwoAdapters();
    // 0x0103 holds the adapter count 3 in the low byte and the status 0x01 in the second byte.
    EXPECT_EQ(supportInfo(), 0x0103u);
}

struct AdapterCase {
    BYTE adapter;
    BYTE ownId;
    std::string identifier;
    BYTE targets;
};

class AdapterInquiry : public AspiManager, public ::testing::WithParamInterface<AdapterCase> {};

TEST_P(AdapterInquiry, DescribesThePortAsAnAdapter)
{
    installTwoAdapters();
    SRB_HAInquiry srb{};
    srb.SRB_HaId = GetParam().adapter;
    EXPECT_EQ(send(&srb), DWORD(SS_COMP));
    EXPECT_EQ(srb.SRB_Status, SS_COMP);
    // HA_Count is the number of all adapters, whichever one is asked about.
    EXPECT_EQ(srb.HA_Count, 3);
    EXPECT_EQ(srb.HA_SCSI_ID, GetParam().ownId);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(srb.HA_ManagerId), 16), "ASPI for WIN32  ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(srb.HA_Identifier), 16), GetParam().identifier);
    EXPECT_EQ(srb.HA_Unique[3], GetParam().targets);
    EXPECT_EQ(srb.HA_Unique[2] & 0x02, 0x02);  // residual counts supported
}

// Ports without initiator ids report own id 7, port 1, added as "atapi", is shown as "ESDI_506",
// names are space-padded to 16 bytes, and the target counts are 8, 2 and 16.
INSTANTIATE_TEST_SUITE_P(Adapters, AdapterInquiry,
                         ::testing::Values(AdapterCase{0, 7, "aic78xx         ", 8},
                                           AdapterCase{1, 7, "ESDI_506        ", 2},
                                           AdapterCase{2, 15, "sym53c8xx       ", 16}));

TEST_F(AspiManager, AdapterUniqueBytesCarryAlignmentAndTransferLimit)
{
    installTwoAdapters();
    SRB_HAInquiry srb{};
    // The value-initialized SRB asks about adapter 0.
    send(&srb);
    // Bytes 0 and 1 carry port 0's alignment mask 0x0003, low byte first, and bytes 4 to 7 carry
    // its 0x20000 transfer limit.
    EXPECT_EQ(srb.HA_Unique[0], 0x03);
    EXPECT_EQ(srb.HA_Unique[1], 0x00);
    DWORD maxTransfer;
    std::memcpy(&maxTransfer, srb.HA_Unique + 4, 4);
    EXPECT_EQ(maxTransfer, 0x20000u);
    // Adapter 3 is one past the last of the three ports.
    srb.SRB_HaId = 3;
    EXPECT_EQ(send(&srb), DWORD(SS_INVALID_HA));
}

TEST_F(AspiManager, RequestStaysPendingUntilTheUnitAnswersThenSignals)
{
    installTwoAdapters();
    tape->dataIn = {0x01, 0x80, 0x03};
    // While held, the unit does not answer, so the request must stay pending and the event unset
    // until release.
    tape->hold();
    BYTE data[8];
    // 0xEE marks the bytes the answer does not reach: the unit gives 3 bytes, so data[3] keeps it.
    std::memset(data, 0xEE, sizeof data);
    auto srb = request(0, 4, {0x12, 0, 0, 0, 8, 0}, SRB_DIR_IN, data, sizeof data);
    EXPECT_EQ(send(&srb), DWORD(SS_PENDING));
    EXPECT_EQ(status(srb), SS_PENDING);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    tape->release();
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(status(srb), SS_COMP);
    EXPECT_EQ(srb.SRB_HaStat, HASTAT_OK);
    EXPECT_EQ(data[1], 0x80);
    EXPECT_EQ(data[3], 0xEE);  // the caller's buffer is used directly: untouched past the answer
    EXPECT_EQ(tape->directions.back(), platform::DataDirection::In);
}

TEST_F(AspiManager, TimedWaitOnAVirtualClockLastsUntilTheRunningRequestEnds)
{
    installTwoAdapters();
    platform::VirtualClock clock;
    platform::ScopedClock installed(clock);
    tape->hold();
    auto srb = request(0, 4, {0x00, 0, 0, 0, 0, 0}, SRB_DIR_NONE, nullptr, 0);
    ASSERT_EQ(send(&srb), DWORD(SS_PENDING));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        tape->release();
    });
    // The running request keeps this 60000 ms wait from jumping the virtual clock, so the wait
    // lasts until the release about 30 ms later in real time.
    EXPECT_EQ(WaitForSingleObject(event, 60000), WAIT_OBJECT_0);
    EXPECT_EQ(status(srb), SS_COMP);
    EXPECT_LT(clock.nowMs(), 60000u);
    releaser.join();
    // With nothing running, the same wait expires at once on the virtual clock.
    EXPECT_EQ(WaitForSingleObject(event, 60000), WAIT_TIMEOUT);
    EXPECT_GE(clock.nowMs(), 60000u);
}

TEST_F(AspiManager, CheckConditionCompletesWithErrorTargetStatusAndSense)
{
    installTwoAdapters();
    // next scripts the unit's answer to the coming request; fixed-format sense holds the key at
    // byte 2 and the ASC at byte 12, where the test reads 0x03 and 0x11.
    tape->next = [](const platform::ScsiRequest&) { return fake::checkCondition(0x03, 0x11, 0x00); };
    auto srb = request(0, 4, {0x01, 0, 0, 0, 0, 0}, SRB_DIR_NONE, nullptr, 0);
    EXPECT_EQ(run(srb), SS_ERR);
    EXPECT_EQ(srb.SRB_TargStat, fake::kCheckCondition);
    EXPECT_EQ(srb.SenseArea[2], 0x03);
    EXPECT_EQ(srb.SenseArea[12], 0x11);
}

TEST_F(AspiManager, MissingTargetEndsInSelectionTimeout)
{
    installTwoAdapters();
    auto srb = request(0, 5, {0x12, 0, 0, 0, 36, 0}, SRB_DIR_IN, nullptr, 0);
    EXPECT_EQ(run(srb), SS_ERR);
    EXPECT_EQ(srb.SRB_HaStat, HASTAT_SEL_TO);
}

TEST_F(AspiManager, DataOutReachesTheUnit)
{
    installTwoAdapters();
    BYTE data[4] = {9, 8, 7, 6};
    // A 10-byte CDB whose bytes 6 to 8 give the length 4, matching SRB_BufLen.
    auto srb = request(0, 4, {0x3B, 0x05, 0, 0, 0, 0, 0, 0, 4, 0}, SRB_DIR_OUT, data, 4);
    EXPECT_EQ(run(srb), SS_COMP);
    EXPECT_EQ(tape->dataOut, (std::vector<std::uint8_t>{9, 8, 7, 6}));
}

// spoil turns a valid SRB into the case's bad one, and what labels a failure; status is expected
// both as the return of send and in SRB_Status.
struct BadSrb {
    const char* what;
    std::function<void(SRB_ExecSCSICmd&)> spoil;
    BYTE status;
};

class RefusedRequests : public AspiManager, public ::testing::WithParamInterface<BadSrb> {};

TEST_P(RefusedRequests, AreAnsweredAtOnceWithoutReachingTheUnit)
{
    installTwoAdapters();
    BYTE data[16];
    auto srb = request(0, 4, {0x08, 0, 0, 0, 16, 0}, SRB_DIR_IN, data, sizeof data);
    GetParam().spoil(srb);
    EXPECT_EQ(send(&srb), DWORD(GetParam().status)) << GetParam().what;
    EXPECT_EQ(srb.SRB_Status, GetParam().status);
    // A request count of zero shows the refusal came before any unit was asked.
    EXPECT_EQ(tape->requestCount(), 0u);
}

// HaId 9 is past the three ports, and 0x20001 is one byte over port 0's cap; the direction case
// clears both direction flags while 16 bytes are still asked for.
INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedRequests,
    ::testing::Values(BadSrb{"no such adapter", [](SRB_ExecSCSICmd& s) { s.SRB_HaId = 9; }, SS_INVALID_HA},
                      BadSrb{"cdb too long", [](SRB_ExecSCSICmd& s) { s.SRB_CDBLen = 17; }, SS_INVALID_SRB},
                      BadSrb{"no direction for data", [](SRB_ExecSCSICmd& s) { s.SRB_Flags = SRB_EVENT_NOTIFY; },
                             SS_INVALID_SRB},
                      BadSrb{"no buffer", [](SRB_ExecSCSICmd& s) { s.SRB_BufPointer = nullptr; }, SS_INVALID_SRB},
                      BadSrb{"over the adapter limit", [](SRB_ExecSCSICmd& s) { s.SRB_BufLen = 0x20001; },
                             SS_BUFFER_TO_BIG},
                      BadSrb{"unknown command", [](SRB_ExecSCSICmd& s) { s.SRB_Cmd = 0x44; }, SS_INVALID_CMD}));

}  // namespace
