// A healthy drive that holds a unit attention answers the next command with
// CHECK CONDITION 06h; every operation must then read as it does on a drive
// without one. Each case runs the operation twice on a fresh unit, once with
// the attention pending, and compares what the operator sees.
#include <cstdio>
#include <fstream>
#include <ostream>

#include "emulator/faults.h"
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
    const char* name;
    const char* personality;
    const char* unitSettings;
    const char* command;  // "$" stands for the scratch folder
};

const OperationCase kOperations[] = {
    {"Rwtest", "lto2", "", "rwtest;-ts:3;"},
    {"Ctest", "lto2", "", "ctest;-ts:3;"},
    {"Retension", "travan20g", "", "retension;"},
    {"Selftest", "lto2", "", "etest;"},
    {"Logpages", "dds4", "", "logpages;"},
    {"Eeprom", "lto2", "", "eeprom;-f:$/ee.bin;"},
    {"Cmemory", "lto2", "", "cmemory;-f:$/cm.bin;"},
    {"Trace", "lto2", "", "trace;-f:$/trace.bin;"},
    {"Compstatus", "lto2", "", "compstatus;"},
    {"Get", "lto1", "", "get;-speed;-compdefault;-load;"},
    {"Set", "lto1", "", "set;-speed:12;-compdefault:off;-load:hold;"},
    {"Park", "lto1", "medium = absent\n", "park;"},
    {"Upgrade", "dat72", "", "upgrade;-f:$/xa070000.bin;"},
};

struct Outcome {
    Lines lines;
    bool result = false;
    std::string attentionLeft;  // "06/AA/QQ" a TEST UNIT READY meets after the run, or empty
};

void PrintTo(const AttentionKind& kind, std::ostream* out) { *out << kind.name; }
void PrintTo(const OperationCase& operation, std::ostream* out) { *out << operation.command; }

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
                         testing::Combine(testing::ValuesIn(kKinds), testing::ValuesIn(kOperations)),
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
