// A healthy drive that holds a unit attention answers the next command with
// CHECK CONDITION 06h; every operation must then read as it does on a drive
// without one. Each case runs the operation twice on a fresh unit, once with
// the attention pending, and compares what the operator sees. The commands
// come from the command table, so a new command word is run here too.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "app/CommandTable.h"
#include "emulator/faults.h"
#include "family/DriveFamily.h"
#include "operations_fixture.h"

namespace operations_test {
namespace {

enum class Attention { PowerOnReset, CartridgeInserted, ModeParametersChanged };

struct AttentionKind {
    const char* name;
    Attention kind;
};

const AttentionKind kKinds[] = {
    {"PowerOnReset", Attention::PowerOnReset},
    {"CartridgeInserted", Attention::CartridgeInserted},
    {"ModeParametersChanged", Attention::ModeParametersChanged},
};

struct OperationCase {
    std::string name;
    const char* personality;
    const char* unitSettings;
    std::string command;  // "$" stands for the scratch folder
};

// How a command runs on a healthy drive where its row's example, on the first
// drive below that it serves, does not show it: a smaller test, a drive that
// can retension, no cartridge for the arm, an image the drive takes.
struct CommandSetup {
    const char* word;
    const char* personality;
    const char* unitSettings;
    const char* command;
};

const CommandSetup kSetups[] = {
    {"rwtest", "lto2", "", "rwtest;-ts:3;"},
    {"ctest", "lto2", "", "ctest;-ts:3;"},
    {"retension", "travan20g", "", "retension;"},
    {"etest", "lto2", "", "etest;"},
    {"logpages", "dds4", "", "logpages;"},
    {"eeprom", "lto2", "", "eeprom;-f:$/ee.bin;"},
    {"cmemory", "lto2", "", "cmemory;-f:$/cm.bin;"},
    {"trace", "lto2", "", "trace;-f:$/trace.bin;"},
    {"compstatus", "lto2", "", "compstatus;"},
    {"get", "lto1", "", "get;-speed;-compdefault;-load;"},
    {"set", "lto1", "", "set;-speed:12;-compdefault:off;-load:hold;"},
    {"park", "lto1", "medium = absent\n", "park;"},
    {"unpark", "lto1", "medium = absent\n", "unpark;"},
    {"upgrade", "dat72", "", "upgrade;-f:$/xa070000.bin;"},
};

// The drives a command without a setup runs on, first served first.
struct DefaultDrive {
    const char* personality;
    DriveFamily family;
};

const DefaultDrive kDefaultDrives[] = {
    {"lto2", DriveFamily::Lto2},   {"lto1", DriveFamily::Lto1},           {"dds4", DriveFamily::Dds4},
    {"dat72", DriveFamily::Dat72}, {"travan20g", DriveFamily::Travan20G},
};

// "rwtest" -> "Rwtest".
std::string CaseName(const char* word)
{
    std::string name = word;
    name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

// Its setup, else the row's example (output files in the scratch folder) on
// the first default drive it serves.
OperationCase CaseFor(const CommandRow& row)
{
    for (const CommandSetup& setup : kSetups) {
        if (std::string(setup.word) == row.word) {
            return {CaseName(row.word), setup.personality, setup.unitSettings, setup.command};
        }
    }
    std::string command = row.example;
    for (std::size_t at = command.find("-f:"); at != std::string::npos; at = command.find("-f:", at)) {
        at += 3;
        command.insert(at, "$/");
    }
    for (const DefaultDrive& drive : kDefaultDrives) {
        if (ServesFamily(row, drive.family)) {
            return {CaseName(row.word), drive.personality, "", command};
        }
    }
    ADD_FAILURE() << row.word << ": no default drive serves it; give it a setup";
    return {CaseName(row.word), "lto2", "", command};
}

// Every command with an operation behind it, from the command table.
std::vector<OperationCase> OperationCases()
{
    std::vector<OperationCase> cases;
    for (const CommandRow& row : CommandRows()) {
        if (row.Group() != OperationGroupId::None) {
            cases.push_back(CaseFor(row));
        }
    }
    return cases;
}

struct Outcome {
    Lines lines;
    bool result = false;
    std::string attentionLeft;  // "06/AA/QQ" a TEST UNIT READY meets after the run, or empty
};

void PrintTo(const AttentionKind& kind, std::ostream* out) { *out << kind.name; }
void PrintTo(const OperationCase& operation, std::ostream* out) { *out << operation.command; }

TEST(OperationCases, EverySetupNamesACommandOfTheTable)
{
    for (const CommandSetup& setup : kSetups) {
        EXPECT_TRUE(std::ranges::any_of(CommandRows(), [&](const CommandRow& row) {
            return std::string(row.word) == setup.word;
        })) << setup.word;
    }
}

class FirstCommandAfterAttention
    : public OperationsTest,
      public testing::WithParamInterface<std::tuple<AttentionKind, OperationCase>> {
protected:
    void SetUp() override
    {
        // An image the emulated DAT 72 activates as revision A070.
        std::string bytes(32768, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = char(i * 7);
        }
        const std::string tag = "FWIMG/DAT72/A070/";
        bytes.replace(64, tag.size(), tag);
        std::ofstream(folder_.File("xa070000.bin"), std::ios::binary) << bytes;
    }

    std::string Command() const
    {
        std::string command = std::get<1>(GetParam()).command;
        const std::string folder = folder_.File("");
        for (std::size_t at = command.find('$'); at != std::string::npos; at = command.find('$', at)) {
            command.replace(at, 1, folder.substr(0, folder.size() - 1));
        }
        return command;
    }

    Outcome RunOnFreshUnit(bool withAttention)
    {
        const OperationCase& operation = std::get<1>(GetParam());
        Start(SingleUnit(operation.personality, operation.unitSettings));
        if (withAttention) {
            Post(std::get<0>(GetParam()).kind);
        }
        Outcome outcome{Run(Command()), Engine().LastResult(), AttentionLeft()};
        TearDownApplication();
        return outcome;
    }

    std::string AttentionLeft()
    {
        const std::uint8_t testUnitReady[6] = {};
        platform::ScsiRequest request;
        request.cdb = testUnitReady;
        const platform::ScsiResult result = Emulated().execute(request);
        if (result.sense.size() < 14 || (result.sense[2] & 0x0F) != 0x06) {
            return "";
        }
        char text[16];
        std::snprintf(text, sizeof text, "06/%02X/%02X", result.sense[12], result.sense[13]);
        return text;
    }

    void Post(Attention kind)
    {
        std::string error;
        switch (kind) {
        case Attention::PowerOnReset:
            Emulated().addFault(*emu::parseFault("any attention 29/00", &error));
            break;
        case Attention::ModeParametersChanged:
            Emulated().addFault(*emu::parseFault("any attention 2A/01", &error));
            break;
        case Attention::CartridgeInserted:
            if (Emulated().medium() == emu::MediumState::Loaded) {
                Emulated().setMedium(emu::MediumState::Ejected);
                Emulated().setMedium(emu::MediumState::Loaded);
            } else {
                // No cartridge to insert for this operation: the drive still
                // reports the change it saw last.
                Emulated().addFault(*emu::parseFault("any attention 28/00", &error));
            }
            break;
        }
        ASSERT_TRUE(error.empty()) << error;
    }

    ScratchFolder folder_;
};

TEST_P(FirstCommandAfterAttention, ReadsAsOnADriveWithoutOne)
{
    const Outcome plain = RunOnFreshUnit(false);
    const Outcome attended = RunOnFreshUnit(true);
    EXPECT_EQ(attended.lines, plain.lines);
    EXPECT_EQ(attended.result, plain.result);
    EXPECT_EQ(attended.attentionLeft, plain.attentionLeft) << "the operation never met the attention";
    EXPECT_TRUE(plain.result) << "the operation fails on a healthy drive even without an attention";
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, FirstCommandAfterAttention,
                         testing::Combine(testing::ValuesIn(kKinds), testing::ValuesIn(OperationCases())),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
                         });

}  // namespace
}  // namespace operations_test

namespace operations_test {
namespace {

// After a firmware upgrade (whose restart leaves 06/29/00) the operator puts
// the unloaded tape back (06/28/00). Each follow-up runs once that way and
// once on a unit that started with the new revision and the tape loaded.
const char* const kFollowUps[] = {
    "rwtest;-ts:3;", "ctest;-ts:3;", "etest;", "logpages;", "eeprom;-f:$/ee.bin;", "cmemory;-f:$/cm.bin;",
    "trace;-f:$/trace.bin;", "compstatus;", "get;-speed;-compdefault;-load;", "set;-speed:0;-load:off;",
};

class AfterUpgrade : public OperationsTest, public testing::WithParamInterface<const char*> {
protected:
    std::string Command(std::string command) const
    {
        const std::string folder = folder_.File("");
        for (std::size_t at = command.find('$'); at != std::string::npos; at = command.find('$', at)) {
            command.replace(at, 1, folder.substr(0, folder.size() - 1));
        }
        return command;
    }

    std::string Image() const
    {
        std::string bytes(65536, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = char(i * 7);
        }
        const std::string tag = "FWIMG/LTO2/1400/";
        bytes.replace(64, tag.size(), tag);
        const std::string path = folder_.File("x1400-279.img");
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    ScratchFolder folder_;
};

TEST_P(AfterUpgrade, TheFirstCommandReadsAsOnADriveStartedWithTheNewRevision)
{
    Start(SingleUnit("lto2", "revision = 1400\n"));
    const Lines reference = Run(Command(GetParam()));
    ASSERT_TRUE(Engine().LastResult());
    TearDownApplication();

    Start(SingleUnit("lto2"));
    static_cast<void>(Run("upgrade;-f:" + Image() + ";"));
    ASSERT_TRUE(Engine().LastResult());
    ASSERT_EQ(Emulated().revision(), "1400");
    // The upgrade unloads the tape first; the operator puts it back.
    Emulated().setMedium(emu::MediumState::Loaded);
    EXPECT_EQ(Run(Command(GetParam())), reference);
    EXPECT_TRUE(Engine().LastResult());
}

INSTANTIATE_TEST_SUITE_P(FollowUps, AfterUpgrade, testing::ValuesIn(kFollowUps), [](const auto& param) {
    std::string name = param.param;
    name = name.substr(0, name.find(';'));
    return name;
});

}  // namespace
}  // namespace operations_test
