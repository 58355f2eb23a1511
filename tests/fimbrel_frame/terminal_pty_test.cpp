// The tool on a real terminal: programs run on a pseudo-terminal, so both
// standard streams are terminals; help is paged and the full-screen
// interface draws through curses.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <termios.h>

#include <csignal>

#include <string>

namespace {

struct pty_program {
    pid_t pid = -1;
    int fd = -1;
    std::string seen;

    explicit pty_program(const char* command, const char* program = FIMBREL_BIN)
    {
        winsize size{25, 80, 0, 0};
        pid = forkpty(&fd, nullptr, nullptr, &size);
        if (pid == 0) {
            setenv("TERM", "xterm", 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            execl(program, program, command, static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    static std::size_t count(const std::string& haystack, const std::string& text)
    {
        std::size_t n = 0;
        for (std::size_t pos = haystack.find(text); pos != std::string::npos; pos = haystack.find(text, pos + 1))
            ++n;
        return n;
    }

    // Reads until text has been seen `times` times (true) or the program
    // ends or goes quiet for ten seconds (false).
    bool read_until(const std::string& text, std::size_t times = 1)
    {
        for (int rounds = 0; rounds < 100; ++rounds) {
            if (count(seen, text) >= times)
                return true;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buffer[1024];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            seen.append(buffer, std::size_t(n));
        }
        return count(seen, text) >= times;
    }

    int finish()
    {
        // The terminal closes when the program ends; a program that hangs
        // is ended after ten quiet seconds.
        if (read_until("\x01 not printed"))
            return -1;
        int status = 0;
        pid_t ended = 0;
        for (int tries = 0; tries < 500 && ended == 0; ++tries) {
            ended = waitpid(pid, &status, WNOHANG);
            if (ended == 0)
                usleep(10000);
        }
        if (ended == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        close(fd);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

const std::string prompt = "--More-- <Enter>|<Space>|<Q> ";

TEST(pager_on_a_terminal, EnterGrantsALineAndQQuitsWithCodeFive)
{
    pty_program help("help");
    ASSERT_GT(help.pid, 0);
    ASSERT_TRUE(help.read_until(prompt)) << help.seen;
    EXPECT_EQ(help.seen.find("Exit codes"), std::string::npos) << "nothing past the page before a key";
    ASSERT_EQ(write(help.fd, "\r", 1), 1);
    ASSERT_TRUE(help.read_until(prompt, 2)) << help.seen;
    EXPECT_NE(help.seen.find("\r" + std::string(prompt.size(), ' ') + "\r"), std::string::npos)
        << "the prompt is erased";
    ASSERT_EQ(write(help.fd, "q", 1), 1);
    EXPECT_EQ(help.finish(), 5);
    EXPECT_EQ(help.seen.find("Exit codes"), std::string::npos);
}

TEST(pager_on_a_terminal, SpaceGrantsTheRestOfTheHelp)
{
    pty_program help("help");
    ASSERT_GT(help.pid, 0);
    ASSERT_TRUE(help.read_until(prompt)) << help.seen;
    ASSERT_EQ(write(help.fd, " ", 1), 1);
    EXPECT_EQ(help.finish(), 4) << "help ends with code 4";
    EXPECT_NE(help.seen.find("Exit codes"), std::string::npos) << help.seen;
    EXPECT_EQ(pty_program::count(help.seen, prompt), 1u);
}

// However the wait at the prompt ends, the terminal is left in the modes the
// user had: echo and line editing on.
TEST(pager_on_a_terminal, InterruptedOrEndedWaitLeavesTheTerminalModes)
{
    struct {
        const char* name;
        const char* key;   // sent through the terminal, or nullptr
        int signal;        // sent to the program, or 0
        int status;        // exit code, or -signal
    } cases[] = {
        {"Ctrl-C", "\x03", 0, -SIGINT},
        {"SIGTERM", nullptr, SIGTERM, -SIGTERM},
        {"SIGHUP", nullptr, SIGHUP, -SIGHUP},
        {"Q", "q", 0, 5},
    };
    for (const auto& c : cases) {
        pty_program help("help");
        ASSERT_GT(help.pid, 0);
        // Holding the terminal open keeps its modes readable after the program.
        int slave = open(ptsname(help.fd), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        termios before{};
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        ASSERT_TRUE(before.c_lflag & ECHO);
        ASSERT_TRUE(help.read_until(prompt)) << c.name << help.seen;
        // The wait has begun once echo is off.
        termios waiting = before;
        for (int tries = 0; tries < 500 && (waiting.c_lflag & ECHO); ++tries) {
            usleep(10000);
            ASSERT_EQ(tcgetattr(slave, &waiting), 0);
        }
        ASSERT_FALSE(waiting.c_lflag & ECHO) << c.name;
        if (c.key)
            ASSERT_EQ(write(help.fd, c.key, 1), 1);
        else
            kill(help.pid, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(help.pid, &status, 0), help.pid) << c.name;
        EXPECT_EQ(WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status), c.status) << c.name;
        termios after{};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_EQ(after.c_lflag & (ECHO | ICANON | ISIG), before.c_lflag & (ECHO | ICANON | ISIG)) << c.name;
        EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]) << c.name;
        close(slave);
        close(help.fd);
    }
}

TEST(full_screen_on_a_terminal, DrawsTheScreenMapsKeysAndRestoresTheTerminal)
{
    pty_program probe(nullptr, SCREEN_PROBE_BIN);
    ASSERT_GT(probe.pid, 0);
    ASSERT_TRUE(probe.read_until("window text")) << probe.seen;
    EXPECT_NE(probe.seen.find("PROBE BANNER"), std::string::npos);
    EXPECT_NE(probe.seen.find("\xe2\x94\x8c"), std::string::npos) << "the border corner as a line-drawing character";
    // The Up key as the terminal sends it in keypad mode.
    ASSERT_EQ(write(probe.fd, "\x1bOA", 3), 3);
    usleep(200000);
    ASSERT_EQ(write(probe.fd, "\r", 1), 1);
    EXPECT_EQ(probe.finish(), 0);
    EXPECT_NE(probe.seen.find("full=1 keys=148,a restored=1"), std::string::npos) << probe.seen;
}

}  // namespace
