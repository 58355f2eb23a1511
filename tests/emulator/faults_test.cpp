// Scripted faults: parsing the script and striking the commands it names.
#include "emulator_support.h"

namespace emu::test {
namespace {

struct FaultText {
    const char* text;
    bool valid;
    int opcode;
    FaultRule::Effect effect;
    int times;
    int after;
};

TEST(FaultScriptText, ParsesCommandsEffectsAndCounts)
{
    using E = FaultRule::Effect;
    const FaultText cases[] = {
        {"write sense 03/0C/00", true, 0x0A, E::Sense, 1, 0},
        {"0A sense 3/c/0 times 3 after 100", true, 0x0A, E::Sense, 3, 100},
        {"test-unit-ready busy times always", true, 0x00, E::Status, -1, 0},
        {"any status 18", true, -1, E::Status, 1, 0},
        {"inquiry host 11 times 2", true, 0x12, E::HostStatus, 2, 0},
        {"read transport", true, 0x08, E::Transport, 1, 0},
        {"write-buffer sense 05/26/00", true, 0x3B, E::Sense, 1, 0},
        {"teleport sense 03/00/00", false, 0, E::Sense, 0, 0},
        {"write", false, 0, E::Sense, 0, 0},
        {"write sense 03-0C-00", false, 0, E::Sense, 0, 0},
        {"write sense 03/0C", false, 0, E::Sense, 0, 0},
        {"write status 00", false, 0, E::Sense, 0, 0},
        {"write host", false, 0, E::Sense, 0, 0},
        {"write busy times 0", false, 0, E::Sense, 0, 0},
        {"write busy often", false, 0, E::Sense, 0, 0},
        {"write explode", false, 0, E::Sense, 0, 0},
    };
    for (const auto& c : cases) {
        std::string error;
        auto rule = parseFault(c.text, &error);
        ASSERT_EQ(rule.has_value(), c.valid) << c.text << ": " << error;
        if (!rule) {
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(rule->opcode, c.opcode) << c.text;
        EXPECT_EQ(rule->effect, c.effect) << c.text;
        EXPECT_EQ(rule->times, c.times) << c.text;
        EXPECT_EQ(rule->after, c.after) << c.text;
    }
    EXPECT_EQ(parseFault("write sense 03/0C/00", nullptr)->sense.asc, 0x0C);
}

class Faults : public ClockFixture {};

FaultRule rule(const char* text)
{
    std::string error;
    auto r = parseFault(text, &error);
    EXPECT_TRUE(r) << error;
    return *r;
}

TEST_F(Faults, AFaultStrikesItsCommandTheGivenNumberOfTimesAfterTheGivenPasses)
{
    DeviceConfig config;
    config.faults = {rule("write sense 03/0C/00 times 2 after 1")};
    auto d = makeDevice("dds4", config);
    std::vector<std::uint8_t> block(10);
    EXPECT_TRUE(noData(*d, testUnitReady()).good()) << "other commands are untouched";
    EXPECT_TRUE(dataOut(*d, transfer(0x0A, false, 10), block).good());
    EXPECT_EQ(dataOut(*d, transfer(0x0A, false, 10), block).senseText(), "03/0C/00");
    EXPECT_EQ(dataOut(*d, transfer(0x0A, false, 10), block).senseText(), "03/0C/00");
    EXPECT_TRUE(dataOut(*d, transfer(0x0A, false, 10), block).good());
    noData(*d, rewind());
    EXPECT_TRUE(dataIn(*d, transfer(0x08, false, 10), 10).good());
    EXPECT_TRUE(dataIn(*d, transfer(0x08, false, 10), 10).good()) << "failed writes wrote nothing";
    EXPECT_EQ(dataIn(*d, transfer(0x08, false, 10), 10).senseText(), "08/00/05");
}

TEST_F(Faults, StatusHostAndTransportFaults)
{
    auto d = makeDevice("lto2");
    d->addFault(rule("test-unit-ready busy"));
    auto busy = noData(*d, testUnitReady());
    EXPECT_EQ(busy.result.status, 0x08);
    EXPECT_TRUE(busy.result.sense.empty());

    d->addFault(rule("inquiry host 11"));
    auto host = dataIn(*d, inquiry(64), 64);
    EXPECT_TRUE(host.result.transportError);
    EXPECT_EQ(host.result.hostStatus, 0x11);
    EXPECT_EQ(host.result.residual, 64u) << "nothing moved";

    d->addFault(rule("any transport"));
    EXPECT_TRUE(noData(*d, rewind()).result.transportError);
    EXPECT_TRUE(noData(*d, testUnitReady()).good());
}

TEST_F(Faults, AlwaysFaultsNeverRunOut)
{
    auto d = makeDevice("lto1");
    d->addFault(rule("log-sense sense 05/24/00 times always"));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(dataIn(*d, logSense(0x03, 255), 255).senseText(), "05/24/00");
}

TEST_F(Faults, BecomingReadyLastsTheGivenTime)
{
    DeviceConfig config;
    config.becomingReadyMs = 5000;
    auto d = makeDevice("dat72", config);
    EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "02/04/01");
    EXPECT_TRUE(dataIn(*d, inquiry(64), 64).good());
    auto sense = dataIn(*d, {0x03, 0, 0, 0, 18, 0}, 18);
    ASSERT_TRUE(sense.good());
    EXPECT_EQ(sense.data[2], 0x02);
    EXPECT_EQ(sense.data[12], 0x04);
    clock.advance(5000);
    EXPECT_TRUE(noData(*d, testUnitReady()).good());
}

}  // namespace
}  // namespace emu::test
