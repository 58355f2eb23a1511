// Scripted faults: parsing the script and striking the commands it names.
#include "emulator_support.h"

#include <functional>

namespace emu::test {
namespace {

// One parse expectation; opcode, effect, times and after are checked only when valid is true.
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
    // Valid rows name commands by word or hex opcode, any as -1, sense as three slash-separated
    // hex fields of any width, times always as -1, with defaults of one strike and no passes
    // skipped; invalid rows cover an unknown command, no effect, wrong separators, too few fields,
    // status 00, host without a value, zero or non-numeric times, an unknown effect and attention
    // given three fields.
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
        {"any attention 2A/01 after 3", true, -1, E::UnitAttention, 1, 3},
        {"report-luns busy", true, 0xA0, E::Status, 1, 0},
        {"any attention 06/2A/01", false, 0, E::Sense, 0, 0},
    };
    for (const auto& c : cases) {
        std::string error;
        auto rule = parseFault(c.text, &error);
        // A rejected text must also explain itself through the error string.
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
    // The parsed sense fields are stored as well, the middle one becoming asc; a null error
    // pointer is accepted.
    EXPECT_EQ(parseFault("write sense 03/0C/00", nullptr)->sense.asc, 0x0C);
}

class Faults : public ClockFixture {};

// Parses a text the test expects to be valid, reporting the parser's error otherwise.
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
    // after 1 lets the first write pass, times 2 strikes the next two, then writes pass again.
    config.faults = {rule("write sense 03/0C/00 times 2 after 1")};
    auto d = makeDevice("dds4", config);
    std::vector<std::uint8_t> block(10);
    EXPECT_TRUE(noData(*d, testUnitReady()).good()) << "other commands are untouched";
    EXPECT_TRUE(dataOut(*d, transfer(0x0A, false, 10), block).good());
    EXPECT_EQ(dataOut(*d, transfer(0x0A, false, 10), block).senseText(), "03/0C/00");
    EXPECT_EQ(dataOut(*d, transfer(0x0A, false, 10), block).senseText(), "03/0C/00");
    EXPECT_TRUE(dataOut(*d, transfer(0x0A, false, 10), block).good());
    // The rewind's reply is not checked; it only positions the reads.
    noData(*d, rewind());
    EXPECT_TRUE(dataIn(*d, transfer(0x08, false, 10), 10).good());
    EXPECT_TRUE(dataIn(*d, transfer(0x08, false, 10), 10).good()) << "failed writes wrote nothing";
    // A third read finds nothing more written, which proves the two struck writes stored nothing.
    EXPECT_EQ(dataIn(*d, transfer(0x08, false, 10), 10).senseText(), "08/00/05");
}

TEST_F(Faults, StatusHostAndTransportFaults)
{
    auto d = makeDevice("lto2");
    d->addFault(rule("test-unit-ready busy"));
    auto busy = noData(*d, testUnitReady());
    // A busy status fault sets status 0x08 and no sense data.
    EXPECT_EQ(busy.result.status, 0x08);
    EXPECT_TRUE(busy.result.sense.empty());

    d->addFault(rule("inquiry host 11"));
    auto host = dataIn(*d, inquiry(64), 64);
    // A host fault marks the reply as a transport error with the given host status, and the
    // residual covers the whole allocation, so dataIn returns an empty buffer.
    EXPECT_TRUE(host.result.transportError);
    EXPECT_EQ(host.result.hostStatus, 0x11);
    EXPECT_EQ(host.result.residual, 64u) << "nothing moved";

    // Each earlier fault struck once and is used up, so the any-command transport fault takes the
    // rewind and the next TEST UNIT READY is good.
    d->addFault(rule("any transport"));
    EXPECT_TRUE(noData(*d, rewind()).result.transportError);
    EXPECT_TRUE(noData(*d, testUnitReady()).good());
}

TEST_F(Faults, AlwaysFaultsNeverRunOut)
{
    auto d = makeDevice("lto1");
    // times always never runs down, so all twenty reads fail the same way.
    d->addFault(rule("log-sense sense 05/24/00 times always"));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(dataIn(*d, logSense(0x03, 255), 255).senseText(), "05/24/00");
}

// REPORT LUNS with room for the header and a handful of LUNs.
std::vector<std::uint8_t> reportLuns(std::uint32_t n = 64) { return {0xA0, 0, 0, 0, 0, 0, 0, 0, 0, std::uint8_t(n), 0, 0}; }
std::vector<std::uint8_t> requestSense() { return {0x03, 0, 0, 0, 18, 0}; }

// How an attention arises, the sense it should carry, and the following TEST UNIT READY's answer,
// compared with 00/FF/FF when that answer must be good.
struct AttentionEvent {
    const char* what;
    std::function<void(Device&, ManualClock&)> cause;
    const char* attention;
    const char* afterwards;  // TEST UNIT READY once the attention has been reported
};

TEST_F(Faults, UnitAttentionGoesToTheFirstCommandThatReportsOne)
{
    const AttentionEvent events[] = {
        {"firmware activation",
         [](Device& d, ManualClock& clock) {
             ASSERT_TRUE(dataOut(d, writeBuffer(0x05, 0, 8192), firmwareImage("LTO2", "1390", 8192)).good());
             // Advancing the clock by the personality's restart time lets the activation complete,
             // leaving the attention pending.
             clock.advance(d.personality().firmware.restartMs);
         },
         "06/29/00", "02/3A/00"},
        {"cartridge inserted",
         [](Device& d, ManualClock&) {
             // Removing and reloading the medium raises the insertion attention.
             d.setMedium(MediumState::Absent);
             d.setMedium(MediumState::Loaded);
         },
         "06/28/00", "00/FF/FF"},
        {"another initiator changed mode parameters",
         [](Device& d, ManualClock&) { d.addFault(*parseFault("any attention 2A/01", nullptr)); }, "06/2A/01",
         "00/FF/FF"},
    };
    for (const auto& e : events) {
        auto d = makeDevice("lto2");
        e.cause(*d, clock);
        // INQUIRY, REPORT LUNS and REQUEST SENSE pass while an attention is pending and leave it
        // in place; the first TEST UNIT READY takes it.
        for (const auto& passing : {inquiry(64), reportLuns(), requestSense()}) {
            auto r = dataIn(*d, passing, 64);
            EXPECT_TRUE(r.good()) << e.what << ": opcode " << int(passing[0]) << " " << r.senseText();
        }
        EXPECT_EQ(noData(*d, testUnitReady()).senseText(), e.attention) << e.what;
        auto next = noData(*d, testUnitReady());
        // A good reply maps to 00/FF/FF so good and failing answers compare through one string.
        EXPECT_EQ(next.good() ? "00/FF/FF" : next.senseText(), e.afterwards) << e.what << ": reported once";
    }
}

TEST_F(Faults, PowerOnAttentionOutranksOthersAndIsASetting)
{
    DeviceConfig config;
    // With this setting the power-on attention is reported instead of the insertion attention from
    // the eject and reload, and once reported the insertion one is gone too.
    config.attentionAtPowerOn = true;
    auto d = makeDevice("dds4", config);
    d->setMedium(MediumState::Ejected);
    d->setMedium(MediumState::Loaded);
    EXPECT_EQ(dataIn(*d, modeSense(0x0F, 255), 255).senseText(), "06/29/00") << "any command but the three";
    EXPECT_TRUE(dataIn(*d, modeSense(0x0F, 255), 255).good()) << "the reset covers the insertion";

    auto quiet = makeDevice("dds4");
    EXPECT_TRUE(noData(*quiet, testUnitReady()).good()) << "off unless asked for";
    auto scripted = makeDevice("dds4");
    scripted->addFault(*parseFault("any attention 2A/01 after 1", nullptr));
    EXPECT_TRUE(dataIn(*scripted, inquiry(36), 36).good());
    // after 1 lets one counted command pass; neither INQUIRY counts, so the rewind is the second
    // counted command and is struck.
    EXPECT_TRUE(noData(*scripted, testUnitReady()).good()) << "the first counted command passes";
    EXPECT_TRUE(dataIn(*scripted, inquiry(36), 36).good()) << "inquiry is not counted";
    EXPECT_EQ(noData(*scripted, rewind()).senseText(), "06/2A/01");
}

TEST_F(Faults, ReportLunsListsTheTargetsLogicalUnits)
{
    auto d = makeDevice("ltoloader");
    auto alone = dataIn(*d, reportLuns(), 64);
    ASSERT_TRUE(alone.good()) << alone.senseText();
    // With no LUNs set the list holds only LUN 0: list length 8 in bytes 0 to 3, four reserved
    // bytes, then one all-zero eight-byte entry.
    EXPECT_EQ(alone.data, (std::vector<std::uint8_t>{0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    d->setTargetLuns({0, 1, 300});
    auto three = dataIn(*d, reportLuns(), 64);
    // Three LUNs give 24 list bytes after the 8-byte header, 32 in all; entry n starts at 8 + 8n,
    // so LUN 1 sits at byte 17 and LUN 300 at 24.
    ASSERT_EQ(three.data.size(), 32u);
    EXPECT_EQ(three.data[3], 24);
    EXPECT_EQ(three.data[16 + 1], 1);
    // LUN 300 does not fit a byte, so its entry uses flat space addressing: 0x40 ORed with 300 >>
    // 8 = 1 gives 0x41, followed by the low byte 300 & 0xFF = 44.
    EXPECT_EQ(three.data[24], 0x41) << "flat space addressing above 255";
    EXPECT_EQ(three.data[25], 300 & 0xFF);
    // An allocation of 8 holds only the header and is rejected; byte 2 set to 3 is rejected too.
    EXPECT_EQ(dataIn(*d, reportLuns(8), 8).senseText(), "05/24/00") << "no room for one LUN";
    EXPECT_EQ(dataIn(*d, {0xA0, 0, 3, 0, 0, 0, 0, 0, 0, 64, 0, 0}, 64).senseText(), "05/24/00") << "select report";

    DeviceConfig slow;
    slow.becomingReadyMs = 5000;
    // REPORT LUNS is answered even before the drive is ready.
    EXPECT_TRUE(dataIn(*makeDevice("lto1", slow), reportLuns(), 64).good()) << "answers while becoming ready";
}

TEST_F(Faults, BecomingReadyLastsTheGivenTime)
{
    DeviceConfig config;
    config.becomingReadyMs = 5000;
    auto d = makeDevice("dat72", config);
    // Until 5000 ms pass TEST UNIT READY fails while INQUIRY still answers, and REQUEST SENSE
    // returns the same sense as data, key in byte 2 and asc in byte 12.
    EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "02/04/01");
    EXPECT_TRUE(dataIn(*d, inquiry(64), 64).good());
    auto sense = dataIn(*d, {0x03, 0, 0, 0, 18, 0}, 18);
    ASSERT_TRUE(sense.good());
    EXPECT_EQ(sense.data[2], 0x02);
    EXPECT_EQ(sense.data[12], 0x04);
    // Advancing exactly the configured time is enough to be ready.
    clock.advance(5000);
    EXPECT_TRUE(noData(*d, testUnitReady()).good());
}

}  // namespace
}  // namespace emu::test
