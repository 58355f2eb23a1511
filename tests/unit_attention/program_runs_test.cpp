// Both built programs, run as an operator runs them, on emulated device sets
// whose every unit holds a unit attention when the program starts: what each
// command prints and its exit status must match a run on the same set
// without one. (Upgrade, retension, self-test and park wait out the drive in
// real time here; they are tested in-process on a virtual clock.)
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/platform/child_program.h"
#include "support/platform/file_text.h"

namespace {

namespace fs = std::filesystem;

struct AttentionKind {
    const char* name;
    const char* unitLine;  // added under every unit of the set
};

const AttentionKind kKinds[] = {
    {"PowerOn", "unit-attention = power-on"},
    {"CartridgeInserted", "fault = any attention 28/00"},
    {"ModeParametersChanged", "fault = any attention 2A/01"},
};

enum class Program { Quellan, Fimbrel };

struct CommandCase {
    const char* name;
    Program program;
    std::vector<std::string> args;  // "$" stands for the scratch folder
};

const CommandCase kCommands[] = {
    {"QuellanList", Program::Quellan, {"list"}},
    {"QuellanRwtest", Program::Quellan, {"run", "--yes", "rwtest;-ts:3;"}},
    {"QuellanCtest", Program::Quellan, {"run", "--yes", "ctest;-ts:3;"}},
    {"QuellanLogpages", Program::Quellan, {"run", "logpages;"}},
    {"QuellanEeprom", Program::Quellan, {"run", "eeprom;-f:$/ee.bin;"}},
    {"QuellanCmemory", Program::Quellan, {"run", "cmemory;-f:$/cm.bin;"}},
    {"QuellanTrace", Program::Quellan, {"run", "trace;-f:$/trace.bin;"}},
    {"QuellanGet", Program::Quellan, {"run", "get;-speed;-compdefault;-load;"}},
    {"QuellanSet", Program::Quellan, {"run", "set;-speed:0;-load:off;"}},
    {"FimbrelStatus", Program::Fimbrel, {"status", "-r", "-i", "states.ini"}},
    {"FimbrelScan", Program::Fimbrel, {"scan", "-i", "states.ini"}},
    {"FimbrelList", Program::Fimbrel, {"list", "-i", "states.ini"}},
    {"FimbrelInquiry", Program::Fimbrel, {"inquiry", "-i", "states.ini"}},
    {"FimbrelInick", Program::Fimbrel, {"inick", "-i", "states.ini"}},
};

// An LTO 2 with a tape (device 0, the one run uses) beside a Travan and an
// LTO 1 without a tape, which the start-up discovery also meets.
const char* const kQuellanSet =
    "[port 0]\ndriver = aic78xx\n\n"
    "[unit 0:0:2:0]\npersonality = lto2\nclaimed = Tape0\n\n"
    "[unit 0:0:5:0]\npersonality = travan20g\n\n"
    "[unit 0:0:6:0]\npersonality = lto1\nmedium = absent\n";

void PrintTo(const AttentionKind& kind, std::ostream* out) { *out << kind.name; }
void PrintTo(const CommandCase& command, std::ostream* out) { *out << command.name; }

// The set with `line` under every unit heading.
std::string WithUnitLine(const std::string& set, const std::string& line)
{
    std::istringstream in(set);
    std::string out;
    for (std::string text; std::getline(in, text);) {
        out += text + "\n";
        if (text.rfind("[unit ", 0) == 0) {
            out += line + "\n";
        }
    }
    return out;
}

// quellan-cli opens every transcript with the time of day in ctime form.
// The output without its first line in ctime form (the time stamp of a
// transcript, which may follow the lines quellan-cli writes before the run).
std::string WithoutTimeOfDay(const std::string& out)
{
    constexpr std::size_t kCtimeLength = 24;
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find('\n', start);
        if (end == std::string::npos) {
            break;
        }
        if (end - start == kCtimeLength && out[start + 13] == ':' && out[start + 16] == ':') {
            return out.substr(0, start) + out.substr(end + 1);
        }
        start = end + 1;
    }
    return out;
}

struct Outcome {
    int status = -1;
    std::string out;
};

class ProgramRun : public testing::TestWithParam<std::tuple<AttentionKind, CommandCase>> {
protected:
    ProgramRun()
    {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        folder_ = fs::temp_directory_path() / ("unit-attention-" + std::to_string(::getpid()) + "-" + name);
        fs::create_directories(folder_);
        std::ofstream(folder_ / "states.ini") << fake::fileText(STATES_PROFILE);
    }
    ~ProgramRun() override { fs::remove_all(folder_); }

    std::string BaseSet() const
    {
        return std::get<1>(GetParam()).program == Program::Quellan ? kQuellanSet : fake::fileText(STATES_DEVICES);
    }

    Outcome RunOn(const std::string& setText)
    {
        const CommandCase& command = std::get<1>(GetParam());
        const fs::path set = folder_ / "test.devices";
        std::ofstream(set) << setText;
        const fs::path output = folder_ / "output";
        const std::string program = command.program == Program::Quellan ? QUELLAN_CLI_BIN : FIMBREL_BIN;
        std::vector<std::string> args{program};
        for (std::string arg : command.args) {
            if (const std::size_t at = arg.find('$'); at != std::string::npos) {
                arg.replace(at, 1, folder_.string());
            }
            args.push_back(arg);
        }
        fake::ChildOptions options;
        options.environment = {"SCSI_HOSTS=emulated:" + set.string(), "SCSI_HOSTS_OS=nt"};
        options.folder = folder_;
        options.output = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int status = fake::runProgram(program, args, options).code;
        ::close(options.output);
        return {status, WithoutTimeOfDay(fake::fileText(output))};
    }

    fs::path folder_;
};

TEST_P(ProgramRun, PrintsAndEndsAsWithoutTheAttention)
{
    const Outcome plain = RunOn(BaseSet());
    const Outcome attended = RunOn(WithUnitLine(BaseSet(), std::get<0>(GetParam()).unitLine));
    EXPECT_EQ(attended.out, plain.out);
    EXPECT_EQ(attended.status, plain.status);
    EXPECT_NE(plain.status, -1);
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, ProgramRun, testing::Combine(testing::ValuesIn(kKinds), testing::ValuesIn(kCommands)),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
                         });

}  // namespace
