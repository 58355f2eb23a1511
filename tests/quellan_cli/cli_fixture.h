// Runs the built quellan-cli as a child process against an emulated device
// set written by the test, and collects its status and both output streams.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace cli_test {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char ch : text) {
        quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    }
    return quoted + "'";
}

// A device set of one drive of the given personality, with extra lines for its unit.
inline std::string OneDrive(const std::string& personality, const std::string& extra)
{
    return "[port 0]\ndriver = aic78xx\n\n[unit 0:0:2:0]\npersonality = " + personality + "\n" + extra;
}

// Writes an image the DAT72 drive takes as firmware; returns its path.
inline std::string DownloadImage(const fs::path& path)
{
    std::string bytes(131072, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = char(i * 7);
    }
    const std::string tag = "FWIMG/DAT72/A070/";
    bytes.replace(64, tag.size(), tag);
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

class CliProgram : public testing::Test {
protected:
    CliProgram()
    {
        folder = fs::temp_directory_path() / ("quellan-cli-test-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    ~CliProgram() override { fs::remove_all(folder); }

    fs::path WriteSet(const std::string& text)
    {
        const fs::path path = folder / "test.devices";
        std::ofstream(path) << text;
        return path;
    }

    // The shell command line that runs the program on the set, output into out and err.
    // With replace, the shell becomes the program (so that its pid is the program's).
    std::string CommandLine(const std::string& args, const fs::path& set, const char* os = "nt",
                            bool replace = false) const
    {
        const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "quellan-cli";
        return "SCSI_HOSTS=" + Quote("emulated:" + set.string()) + " SCSI_HOSTS_OS=" + os + (replace ? " exec " : " ") +
               Quote(program.string()) + " " + args + " >" + Quote((folder / "out").string()) + " 2>" +
               Quote((folder / "err").string()) + " </dev/null";
    }

    Outcome Collect(int raw) const
    {
        Outcome outcome;
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        outcome.out = ReadFile(folder / "out");
        outcome.err = ReadFile(folder / "err");
        return outcome;
    }

    Outcome Run(const std::string& args, const fs::path& set, const char* os = "nt")
    {
        return Collect(std::system(CommandLine(args, set, os).c_str()));
    }

    // Runs the program, and once its output holds marker sends it the signal;
    // the status is -1 when the program was killed by it or the marker never came.
    Outcome RunAndSignal(const std::string& args, const fs::path& set, const std::string& marker, int signal)
    {
        fs::remove(folder / "out");
        const std::string command = CommandLine(args, set, "nt", true);
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        bool seen = false;
        for (int wait = 0; wait < 3000 && !seen; ++wait) {
            seen = ReadFile(folder / "out").find(marker) != std::string::npos;
            if (!seen) {
                ::usleep(10000);
            }
        }
        if (seen) {
            ::kill(child, signal);
        } else {
            ::kill(child, SIGKILL);
        }
        int raw = 0;
        ::waitpid(child, &raw, 0);
        Outcome outcome = Collect(raw);
        outcome.status = seen ? outcome.status : -1;
        return outcome;
    }

    fs::path folder;
};

}  // namespace cli_test
