// The iscsi host against a real tgtd: discovery, what commands return, CHAP and
// targets that cannot be reached.
#include "platform/hosts.h"
#include "platform/interruption.h"
#include "support/platform/expect_sense.h"
#include "support/platform/fake_host.h"
#include "tgt_target.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

std::string text(const std::vector<std::uint8_t>& data, size_t at, size_t length)
{
    return std::string(data.begin() + long(at), data.begin() + long(at + length));
}

class IscsiHost : public ::testing::Test {
protected:
    void TearDown() override
    {
        platform::resetInterruptForTesting();
        unsetenv("SCSI_HOSTS");
        unsetenv("ISCSI_PING_INTERVAL");
        unsetenv("ISCSI_PING_TIMEOUT");
        unsetenv("ISCSI_TIMEOUT");
        unsetenv("ISCSI_USER");
        unsetenv("ISCSI_PASSWORD");
        platform::resetHostsForTesting();
    }
    std::shared_ptr<const platform::Topology> load(const std::string& entries)
    {
        setenv("SCSI_HOSTS", entries.c_str(), 1);
        platform::resetHostsForTesting();
        return platform::topology();
    }
};

#define START_TGT(target)                                         \
    ASSERT_TRUE((target).ok()) << "cannot start tgtd: " << (target).failure()

TEST_F(IscsiHost, ListsThePortalAsOnePortAndEveryReportedLun)
{
    tgt::Target target({tgt::kLto2, tgt::kDds4});
    START_TGT(target);
    auto t = load("iscsi:" + target.url());
    EXPECT_TRUE(platform::hostLoadErrors().empty());
    ASSERT_EQ(t->ports.size(), 1u);
    EXPECT_EQ(t->ports[0].driver, "iscsi");
    EXPECT_EQ(t->ports[0].busType, 9);
    ASSERT_EQ(t->units.size(), 3u);  // tgt's controller at LUN 0, then the tapes, each LUN as a target
    for (const tgt::Tape& tape : {tgt::kLto2, tgt::kDds4}) {
        const platform::UnitEntry* u = t->findUnit({0, 0, tape.lun, 0});
        ASSERT_NE(u, nullptr) << tape.lun;
        auto inquiry = u->unit->bootInquiry();
        ASSERT_EQ(inquiry.size(), 36u);
        EXPECT_EQ(inquiry[0], 1);
        EXPECT_EQ(text(inquiry, 8, 8), (tape.vendor + "        ").substr(0, 8));
        EXPECT_EQ(text(inquiry, 16, 16), (tape.product + "                ").substr(0, 16));
        EXPECT_EQ(text(inquiry, 32, 4), tape.revision);
        EXPECT_FALSE(u->claimed);
    }
    // A LUN in the URL limits the port to that unit.
    t = load("iscsi:" + target.url("/2"));
    ASSERT_EQ(t->units.size(), 1u);
    EXPECT_EQ(t->units[0].address.target, 2);
}

// TEST UNIT READY with the time-out quellan gives every request.
platform::ScsiResult testUnitReady(platform::Unit& unit)
{
    return fake::send(unit, {0x00, 0, 0, 0, 0, 0}, platform::DataDirection::None, {}, 65535);
}

TEST_F(IscsiHost, KeepsTheRawSenseAndTheResidual)
{
    using platform::DataDirection;
    tgt::Target target({tgt::kLto2});
    START_TGT(target);
    auto t = load("iscsi:" + target.url("/1"));
    ASSERT_EQ(t->units.size(), 1u);
    platform::Unit& tape = *t->units[0].unit;
    std::vector<std::uint8_t> block(1000, 0x5A);
    ASSERT_EQ(fake::send(tape, {0x01, 0, 0, 0, 0, 0}, DataDirection::None).status, 0);  // REWIND
    // WRITE one variable block of 1000 bytes, a filemark, rewind.
    ASSERT_EQ(fake::send(tape, {0x0A, 0, 0, 0x03, 0xE8, 0}, DataDirection::Out, block).status, 0);
    ASSERT_EQ(fake::send(tape, {0x10, 0, 0, 0, 1, 0}, DataDirection::None).status, 0);
    ASSERT_EQ(fake::send(tape, {0x01, 0, 0, 0, 0, 0}, DataDirection::None).status, 0);

    // Reading 4096 bytes of a 1000-byte block: incorrect length, 3096 bytes short.
    std::vector<std::uint8_t> buffer(4096);
    platform::ScsiResult r = fake::send(tape, {0x08, 0, 0, 0x10, 0x00, 0}, DataDirection::In, buffer);
    ASSERT_FALSE(r.transportError);
    EXPECT_EQ(r.status, 0x02);
    ASSERT_GE(r.sense.size(), 14u);
    EXPECT_EQ(r.sense[0] & 0x7F, 0x70);
    EXPECT_EQ(r.sense[2] & 0x20, 0x20) << "ILI";
    EXPECT_EQ(r.sense[3] << 24 | r.sense[4] << 16 | r.sense[5] << 8 | r.sense[6], 3096);
    EXPECT_EQ(buffer[999], 0x5A);
    RecordProperty("target_residual_on_short_read", int(r.residual));

    // Next comes the filemark.
    r = fake::send(tape, {0x08, 0, 0, 0x10, 0x00, 0}, DataDirection::In, buffer);
    ASSERT_GE(r.sense.size(), 14u);
    EXPECT_EQ(r.sense[2] & 0x80, 0x80) << "filemark";
    ExpectSense(r, 0x00, 0x00, 0x01);
}

TEST_F(IscsiHost, ChapCredentialsComeFromTheUrlOrTheEnvironmentAndAreNeverShown)
{
    tgt::Target target({tgt::kLto2}, "tapeuser", "tapesecret123");
    START_TGT(target);
    const std::string withUser = "iscsi:iscsi://tapeuser:tapesecret123@127.0.0.1:" + std::to_string(target.port()) +
                                 "/" + tgt::Target::kIqn;
    EXPECT_EQ(load(withUser)->units.size(), 2u);

    setenv("ISCSI_USER", "tapeuser", 1);
    setenv("ISCSI_PASSWORD", "tapesecret123", 1);
    EXPECT_EQ(load("iscsi:" + target.url())->units.size(), 2u);

    setenv("ISCSI_PASSWORD", "wrongsecret456", 1);
    EXPECT_TRUE(load("iscsi:" + target.url())->units.empty());
    std::string wrong = "iscsi:iscsi://tapeuser:wrongsecret456@127.0.0.1:" + std::to_string(target.port()) + "/" +
                        tgt::Target::kIqn;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(load(wrong)->units.empty());
    std::string shown = testing::internal::GetCapturedStderr();
    auto errors = platform::hostLoadErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("127.0.0.1:" + std::to_string(target.port())), std::string::npos) << errors[0];
    EXPECT_EQ(shown.find("wrongsecret456"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("tapesecret123"), std::string::npos) << shown;
    EXPECT_EQ(errors[0].find("wrongsecret456"), std::string::npos) << errors[0];
}

TEST_F(IscsiHost, TargetThatCannotBeReachedGivesOneLineWithinTheTimeOut)
{
    // Nothing listens: refused at once.
    int closed = tgt::freeLoopbackPort();
    auto start = std::chrono::steady_clock::now();
    auto t = load("iscsi:iscsi://127.0.0.1:" + std::to_string(closed) + "/iqn.x");
    EXPECT_TRUE(t->ports.empty());
    ASSERT_EQ(platform::hostLoadErrors().size(), 1u);
    EXPECT_EQ(platform::hostLoadErrors()[0].rfind("SCSI_HOSTS: iscsi:iscsi://127.0.0.1:", 0), 0u);

    // A listener that never answers the login: given up after ISCSI_TIMEOUT.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    setenv("ISCSI_TIMEOUT", "1", 1);
    start = std::chrono::steady_clock::now();
    t = load("iscsi:iscsi://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/iqn.x");
    auto took = std::chrono::steady_clock::now() - start;
    close(listener);
    EXPECT_TRUE(t->ports.empty());
    ASSERT_EQ(platform::hostLoadErrors().size(), 1u);
    EXPECT_NE(platform::hostLoadErrors()[0].find("within 1 seconds"), std::string::npos)
        << platform::hostLoadErrors()[0];
    EXPECT_LT(took, std::chrono::seconds(3));
}

TEST_F(IscsiHost, LostSessionFailsTheCommandInsteadOfResendingIt)
{
    using platform::DataDirection;
    auto target = std::make_unique<tgt::Target>(std::vector<tgt::Tape>{tgt::kLto2});
    START_TGT(*target);
    auto t = load("iscsi:" + target->url("/1"));
    ASSERT_EQ(t->units.size(), 1u);
    target.reset();  // the daemon goes away under the open session
    auto start = std::chrono::steady_clock::now();
    platform::ScsiResult r = fake::send(*t->units[0].unit, {0x00, 0, 0, 0, 0, 0}, DataDirection::None);
    EXPECT_TRUE(r.transportError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Pings every second, two seconds to answer: a frozen target ends a command
// that allows itself 65,535 seconds as a lost device, the session is dropped,
// requests fail at once for the answer time, then the next one logs in afresh.
TEST_F(IscsiHost, TargetThatStopsAnsweringIsFoundOutByItsPings)
{
    setenv("ISCSI_PING_INTERVAL", "1", 1);
    setenv("ISCSI_PING_TIMEOUT", "2", 1);
    tgt::Target target({tgt::kLto2});
    START_TGT(target);
    auto t = load("iscsi:" + target.url("/1"));
    ASSERT_EQ(t->units.size(), 1u);
    platform::Unit& tape = *t->units[0].unit;
    ASSERT_EQ(testUnitReady(tape).status, 0);

    target.freeze();
    auto start = std::chrono::steady_clock::now();
    platform::ScsiResult lost = testUnitReady(tape);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(lost.transportError);
    EXPECT_EQ(lost.hostStatus, platform::kHostSelectionTimeout);

    start = std::chrono::steady_clock::now();
    platform::ScsiResult retry = testUnitReady(tape);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "a retry fails at once";
    EXPECT_TRUE(retry.transportError);

    target.thaw();
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    platform::ScsiResult again = testUnitReady(tape);
    EXPECT_FALSE(again.transportError) << "logged in afresh";
}

// A target that is slow to answer (a long rewind, an activation) but answers
// its pings in time keeps the command and the session.
TEST_F(IscsiHost, CommandOutlastsPingsTheTargetAnswersLate)
{
    setenv("ISCSI_PING_INTERVAL", "1", 1);
    setenv("ISCSI_PING_TIMEOUT", "5", 1);
    tgt::Target target({tgt::kLto2});
    START_TGT(target);
    auto t = load("iscsi:" + target.url("/1"));
    ASSERT_EQ(t->units.size(), 1u);
    target.freeze();
    std::thread thaw([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        target.thaw();
    });
    platform::ScsiResult r = testUnitReady(*t->units[0].unit);
    thaw.join();
    EXPECT_FALSE(r.transportError) << int(r.hostStatus);
}

// An interrupt request ends a command to a frozen target at once, unless a hold
// (a firmware download) keeps it from the host: then the command waits on.
TEST_F(IscsiHost, InterruptEndsAWaitingCommandUnlessHeld)
{
    tgt::Target target({tgt::kLto2});
    START_TGT(target);
    auto t = load("iscsi:" + target.url("/1"));
    ASSERT_EQ(t->units.size(), 1u);
    platform::Unit& tape = *t->units[0].unit;

    target.freeze();
    std::thread thaw([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        target.thaw();
    });
    platform::ScsiResult held;
    {
        const platform::InterruptHold hold;
        platform::requestInterrupt();
        held = testUnitReady(tape);
    }
    thaw.join();
    EXPECT_FALSE(held.transportError) << "the hold kept the command";
    EXPECT_EQ(held.status, 0);

    target.freeze();
    const auto start = std::chrono::steady_clock::now();
    platform::ScsiResult interrupted = testUnitReady(tape);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    target.thaw();
    EXPECT_TRUE(interrupted.transportError);
}

}  // namespace
