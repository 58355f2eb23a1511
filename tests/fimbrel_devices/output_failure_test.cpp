// Output that cannot be written fails the run: the built fimbrel with its
// log, its -o file or its standard output on a full disk or a closed pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device_set_files.h"
#include "support/fimbrel/run_fimbrel.h"
#include "support/platform/case_scratch.h"

namespace {

namespace fs = std::filesystem;

// Exit code and everything the child wrote to standard error.
struct outcome {
    int code;
    std::string err;
};

// Reads a whole file as text; a file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where the run's standard output goes.
enum class stdout_to { file, full_disk, closed_pipe };

// Each case gets its own scratch directory, emptied first so files from an earlier run cannot
// satisfy a check. It holds the device set and profile that runs name by relative path.
class OutputFailureTest : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        dir = fake::caseScratchPath("fimbrel_output_");
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "states.devices") << states_device_set;
        std::ofstream(dir / "states.ini") << states_profile;
    }

    void TearDown() override { fs::remove_all(dir); }

    // Sends the child's standard output to one of three targets and its standard error to
    // dir/stderr, then returns the exit code with that text. Writes to /dev/full fail with ENOSPC,
    // System error 28. The pipe's read end is closed before the run, so writes find no reader;
    // that case expects EPIPE, System error 32.
    outcome run(const std::vector<std::string>& args, stdout_to target)
    {
        int out = -1;
        if (target == stdout_to::full_disk) {
            out = ::open("/dev/full", O_WRONLY);
        } else if (target == stdout_to::file) {
            out = ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        } else {
            int ends[2];
            if (::pipe(ends) == 0) {
                ::close(ends[0]);  // nobody will ever read
                out = ends[1];
            }
        }
        // If the target cannot be opened, the case reports -1 and a reason instead of running.
        if (out < 0)
            return {-1, "cannot set up standard output"};
        const int err = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        fake::ChildOptions options = fimbrel_options(dir, "states.devices");
        options.output = out;
        options.errors = err;
        options.keepInput = true;
        const int code = fake::runProgram(FIMBREL_BIN, fimbrel_argv(args), options).code;
        ::close(out);
        ::close(err);
        return {code, read_file(dir / "stderr")};
    }
};

struct output_case {
    const char* name;
    std::vector<std::string> options;
    stdout_to target;
    const char* line;  // the start of the line on standard error
};

class LostOutput : public OutputFailureTest, public ::testing::WithParamInterface<output_case> {};

// The run must exit with 4 and write exactly one line to standard error, starting with the case's
// text.
TEST_P(LostOutput, EndsWithALineOnStandardErrorAndAnError)
{
    std::vector<std::string> args{"list", "-i", "states.ini"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    const outcome r = run(args, GetParam().target);
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_EQ(r.err.rfind(GetParam().line, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
}

// The log and -o cases keep standard output on a plain file, so only the named output fails.
INSTANTIATE_TEST_SUITE_P(
    Outputs, LostOutput,
    ::testing::Values(output_case{"LogOnAFullDisk",
                                  {"-l", "/dev/full"},
                                  stdout_to::file,
                                  "list error: \"/dev/full\": Cannot write the file: System error 28: "},
                      output_case{"OutputFileOnAFullDisk",
                                  {"-o", "/dev/full"},
                                  stdout_to::file,
                                  "list error: \"/dev/full\": Cannot write the file: System error 28: "},
                      output_case{"StandardOutputOnAFullDisk",
                                  {},
                                  stdout_to::full_disk,
                                  "list error: Standard output: Cannot write: System error 28: "},
                      output_case{"StandardOutputIntoAClosedPipe",
                                  {},
                                  stdout_to::closed_pipe,
                                  "list error: Standard output: Cannot write: System error 32: "}),
    [](const auto& param) { return std::string(param.param.name); });

// The log is on disk but standard output goes to /dev/full. The log must record the error, still
// hold the listing that was lost, and end with exit(4), its last 8 characters.
TEST_F(OutputFailureTest, TheLogTellsWhenStandardOutputWasLost)
{
    const outcome r = run({"list", "-i", "states.ini", "-l", "run.log"}, stdout_to::full_disk);
    EXPECT_EQ(r.code, 4) << r.err;
    const std::string log = read_file(dir / "run.log");
    EXPECT_NE(log.find("list error: Standard output: Cannot write: "), std::string::npos) << log;
    EXPECT_NE(log.find("ORVANDEL ULTRIUM 2-SCSI"), std::string::npos) << "the log keeps what was lost: " << log;
    EXPECT_EQ(log.substr(log.size() - 8), "exit(4)\n") << log;
}

// When every output can be written, the run exits 0, says nothing on standard error, and both the
// -o file and the log hold their text.
TEST_F(OutputFailureTest, OutputsThatArriveLeaveTheRunAsItWas)
{
    const outcome r = run({"list", "-i", "states.ini", "-l", "run.log", "-o", "out.txt"}, stdout_to::file);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(read_file(dir / "out.txt").find("ORVANDEL ULTRIUM 2-SCSI"), std::string::npos);
    EXPECT_NE(read_file(dir / "run.log").find("exit(0)"), std::string::npos);
}

}  // namespace
