// Both programs as a user runs them when things go wrong: a target that stops
// answering, Ctrl-C (or SIGTERM) during a login, a command or a device-set read
// that waits for a writer, and CHAP passwords that must never be shown.
#include "support/platform/child_program.h"
#include "support/platform/file_text.h"
#include "tgt_target.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// The leak checker's suppressions for the programs, as for this test program:
// the iSCSI library keeps a small block of a login it gave up on after its
// context is destroyed. Read only by a sanitizer build.
const std::string& leakCheckerOptions()
{
    static const std::string options = [] {
        const std::string file = ::testing::TempDir() + "iscsi_faults_lsan.supp";
        std::ofstream(file) << "leak:libiscsi.so\n";
        return "print_suppressions=0:suppressions=" + file;
    }();
    return options;
}

// One run of a built program, its standard output and error read together.
class Program : public fake::ChildProgram {
public:
    explicit Program(const std::vector<std::string>& arguments)
        : ChildProgram(std::string(PROGRAM_FOLDER) + "/" + arguments[0], arguments,
                       {.environment = {"LSAN_OPTIONS=" + leakCheckerOptions()}})
    {
    }
};

int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A loopback listener that accepts connections and never says a word.
class SilentListener {
public:
    SilentListener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 4) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SilentListener()
    {
        if (peer_ >= 0)
            close(peer_);
        close(fd_);
    }
    std::string url() const { return "iscsi://127.0.0.1:" + std::to_string(port_) + "/iqn.2024-01.test.local:none"; }
    // Whether a client connected within the limit.
    bool awaitClient(int milliseconds)
    {
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, milliseconds) != 1)
            return false;
        peer_ = accept(fd_, nullptr, nullptr);
        return peer_ >= 0;
    }

private:
    int fd_ = -1;
    int peer_ = -1;
    int port_ = 0;
};

class HostFaults : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const char* name : {"SCSI_HOSTS", "SCSI_HOSTS_OS", "ISCSI_TIMEOUT", "ISCSI_PASSWORD", "ISCSI_USER",
                                 "ISCSI_PING_INTERVAL", "ISCSI_PING_TIMEOUT"})
            unsetenv(name);
    }
};

#define START_TGT(target) ASSERT_TRUE((target).ok()) << "cannot start tgtd: " << (target).failure()

// With the defaults (a ping every 5 s, 10 s to answer) a frozen target ends
// `get;-speed;` within a minute instead of holding it for its 65,535 seconds.
TEST_F(HostFaults, TargetThatStopsAnsweringEndsTheCommandWithOneLine)
{
    tgt::Target target({tgt::kLto2});
    START_TGT(target);
    setenv("SCSI_HOSTS", ("iscsi:" + target.url()).c_str(), 1);
    Program run({"quellan-cli", "run", "--yes", "get;-getByIndex:0;-speed;"});
    ASSERT_TRUE(run.waitFor("Issued Cmd: Get Drive Speed.", seconds(20))) << run.output();
    target.freeze();
    const bool ended = run.finish(seconds(60));
    target.thaw();
    ASSERT_TRUE(ended) << "still running after 60 s:\n" << run.output();
    EXPECT_NE(run.exitCode(), 0) << run.output();
    EXPECT_EQ(countOf(run.output(), "Unable to retrieve device speed."), 1) << run.output();
}

struct InterruptCase {
    const char* program;
    int signal;
};

class InterruptedLogin : public HostFaults, public ::testing::WithParamInterface<InterruptCase> {};

// A portal that takes the connection and never answers: the login would wait
// ISCSI_TIMEOUT (60 s here); the signal ends it at once.
TEST_P(InterruptedLogin, EndsWithinTwoSeconds)
{
    const InterruptCase& c = GetParam();
    SilentListener listener;
    setenv("SCSI_HOSTS", ("iscsi:" + listener.url()).c_str(), 1);
    setenv("ISCSI_TIMEOUT", "60", 1);
    const bool quellan = std::string(c.program) == "quellan-cli";
    Program run(quellan ? std::vector<std::string>{"quellan-cli", "list"}
                        : std::vector<std::string>{"fimbrel", "status", "-r"});
    ASSERT_TRUE(listener.awaitClient(10000)) << "the program did not connect:\n" << run.output();
    const auto signalled = Clock::now();
    run.signal(c.signal);
    ASSERT_TRUE(run.finish(seconds(2))) << run.output();
    EXPECT_LT(Clock::now() - signalled, seconds(2));
    if (quellan) {
        EXPECT_EQ(run.exitCode(), 2) << run.output();
        EXPECT_EQ(run.output(), "quellan-cli: interrupted by " +
                                    std::string(c.signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                    "; nothing was sent to the drive\n");
    } else {
        // fimbrel outside a download ends as the signal ends it.
        EXPECT_EQ(run.endingSignal(), c.signal) << run.output();
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, InterruptedLogin,
                         ::testing::Values(InterruptCase{"quellan-cli", SIGINT}, InterruptCase{"quellan-cli", SIGTERM},
                                           InterruptCase{"fimbrel", SIGINT}));

TEST_F(HostFaults, InterruptDuringACommandToAFrozenTargetEndsItWithinASecond)
{
    tgt::Target target({tgt::kLto2});
    START_TGT(target);
    setenv("SCSI_HOSTS", ("iscsi:" + target.url()).c_str(), 1);
    Program run({"quellan-cli", "run", "--yes", "get;-getByIndex:0;-speed;"});
    ASSERT_TRUE(run.waitFor("Issued Cmd: Get Drive Speed.", seconds(20))) << run.output();
    target.freeze();
    usleep(300000);  // the next try of the mode page is then waiting on the target
    const auto signalled = Clock::now();
    run.signal(SIGINT);
    const bool ended = run.finish(seconds(2));
    target.thaw();
    ASSERT_TRUE(ended) << run.output();
    EXPECT_LT(Clock::now() - signalled, seconds(2));
    EXPECT_EQ(run.exitCode(), 2) << run.output();
    EXPECT_NE(run.output().find("quellan-cli: interrupted by SIGINT; the command ended at the next drive command"),
              std::string::npos)
        << run.output();
}

// A FIFO named as the device set: the read waits for a writer that never writes.
TEST_F(HostFaults, InterruptWhileTheDeviceSetWaitsForItsWriter)
{
    char folder[] = "/tmp/fifo-set-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/set.devices";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    setenv("SCSI_HOSTS", ("emulated:" + fifo).c_str(), 1);
    Program run({"quellan-cli", "list"});
    // Opening the writing end without waiting succeeds only once the reader is there.
    int writer = -1;
    for (int i = 0; i < 500 && writer < 0; ++i) {
        writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0)
            usleep(10000);
    }
    ASSERT_GE(writer, 0) << "the program never opened the set:\n" << run.output();
    const auto signalled = Clock::now();
    run.signal(SIGHUP);
    const bool ended = run.finish(seconds(2));
    close(writer);
    unlink(fifo.c_str());
    rmdir(folder);
    ASSERT_TRUE(ended) << run.output();
    EXPECT_LT(Clock::now() - signalled, seconds(2));
    EXPECT_EQ(run.exitCode(), 2) << run.output();
    EXPECT_EQ(run.output(), "quellan-cli: interrupted by SIGHUP; nothing was sent to the drive\n");
}

// The password, whether in the URL or in ISCSI_PASSWORD, right or wrong, in
// nothing either program prints or logs; SCSI_HOSTS is echoed with "****".
TEST_F(HostFaults, ChapPasswordIsInNoOutputLogOrTrace)
{
    const std::string password = "tapesecret123";
    const std::string wrong = "wrongsecret456";
    tgt::Target target({tgt::kLto2}, "tapeuser", password);
    START_TGT(target);
    const std::string portal = "127.0.0.1:" + std::to_string(target.port());
    auto urlWith = [&](const std::string& secret) {
        return "iscsi:iscsi://tapeuser:" + secret + "@" + portal + "/" + tgt::Target::kIqn;
    };
    char folder[] = "/tmp/chap-log-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string log = std::string(folder) + "/fimbrel.log";

    std::string everything;
    for (const std::string& secret : {password, wrong}) {
        for (bool inUrl : {true, false}) {
            if (inUrl) {
                unsetenv("ISCSI_USER");
                unsetenv("ISCSI_PASSWORD");
                setenv("SCSI_HOSTS", urlWith(secret).c_str(), 1);
            } else {
                setenv("ISCSI_USER", "tapeuser", 1);
                setenv("ISCSI_PASSWORD", secret.c_str(), 1);
                setenv("SCSI_HOSTS", ("iscsi:" + target.url()).c_str(), 1);
            }
            Program list({"quellan-cli", "list"});
            ASSERT_TRUE(list.finish(seconds(30)));
            Program status({"fimbrel", "status", "-r", "-g", "-l", log});
            ASSERT_TRUE(status.finish(seconds(30)));
            const bool admitted = secret == password;
            EXPECT_EQ(list.output().find("ULTRIUM 2-SCSI") != std::string::npos, admitted) << list.output();
            if (!admitted && inUrl) {
                EXPECT_NE(list.output().find("hosts tried: SCSI_HOSTS=iscsi:iscsi://tapeuser:****@" + portal),
                          std::string::npos)
                    << list.output();
            }
            everything += list.output() + status.output() + fake::fileText(log);
        }
    }
    std::remove(log.c_str());
    rmdir(folder);
    EXPECT_NE(everything.find("ULTRIUM 2-SCSI"), std::string::npos);
    EXPECT_EQ(everything.find(password), std::string::npos) << everything;
    EXPECT_EQ(everything.find(wrong), std::string::npos) << everything;
}

// Settings that cannot be read: one warning each, naming the value and the
// default, and the run goes on with the default.
TEST_F(HostFaults, UnreadableSettingsWarnOnceAndTakeTheDefault)
{
    tgt::Target target({tgt::kLto2});
    START_TGT(target);
    setenv("SCSI_HOSTS", ("iscsi:" + target.url()).c_str(), 1);
    setenv("ISCSI_TIMEOUT", "abc", 1);
    setenv("ISCSI_PING_INTERVAL", "-3", 1);
    setenv("SCSI_HOSTS_OS", "foo", 1);
    for (const char* program : {"quellan-cli", "fimbrel"}) {
        Program run(std::string(program) == "fimbrel" ? std::vector<std::string>{"fimbrel", "status", "-r"}
                                                      : std::vector<std::string>{"quellan-cli", "list"});
        ASSERT_TRUE(run.finish(seconds(30)));
        EXPECT_NE(run.output().find("ULTRIUM 2-SCSI"), std::string::npos) << run.output();
        for (const char* warning :
             {"ISCSI_TIMEOUT=abc cannot be read (a whole number of seconds from 1 to 86400); using the default, 10\n",
              "ISCSI_PING_INTERVAL=-3 cannot be read (a whole number of seconds from 1 to 86400); using the default, "
              "5\n",
              "SCSI_HOSTS_OS=foo cannot be read (nt or win9x); using the default, nt\n"})
            EXPECT_EQ(countOf(run.output(), warning), 1) << program << " lacks or repeats " << warning << run.output();
    }
}

TEST_F(HostFaults, ALunThatDoesNotExistIsNamed)
{
    tgt::Target target({tgt::kLto2});
    START_TGT(target);
    setenv("SCSI_HOSTS", ("iscsi:" + target.url("/7")).c_str(), 1);
    Program run({"quellan-cli", "list"});
    ASSERT_TRUE(run.finish(seconds(30)));
    EXPECT_EQ(run.exitCode(), 3);
    EXPECT_NE(run.output().find("SCSI_HOSTS: iscsi:" + target.url("/7") +
                                ": no logical unit 7 at 127.0.0.1:" + std::to_string(target.port())),
              std::string::npos)
        << run.output();
    EXPECT_EQ(run.output().find("cannot log in"), std::string::npos) << run.output();
}

}  // namespace
