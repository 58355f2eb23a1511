// The one reading of sense data and how a failed request is sorted.
#include <gtest/gtest.h>

#include <vector>

#include "transport/ScsiOutcome.h"

namespace {

std::vector<std::uint8_t> Sense(std::uint8_t byte2, std::uint8_t asc, std::uint8_t ascq)
{
    std::vector<std::uint8_t> sense(18, 0);
    sense[0] = 0x70;
    sense[2] = byte2;
    sense[12] = asc;
    sense[13] = ascq;
    sense[16] = 0x5A;
    sense[17] = 0xA5;
    return sense;
}

struct DecodeCase {
    const char* what;
    std::uint8_t byte2;
    std::uint8_t key;
    bool filemark;
    bool endOfMedium;
    bool illegalLength;
};

const DecodeCase kDecodeCases[] = {
    {"medium error", 0x03, 0x03, false, false, false},
    {"filemark with no key", 0x80, 0x00, true, false, false},
    {"end of medium with a key", 0x4D, 0x0D, false, true, false},
    {"illegal length", 0x20, 0x00, false, false, true},
    {"every flag", 0xE2, 0x02, true, true, true},
};

TEST(DecodeSense, SplitsByteTwoIntoKeyAndFlags)
{
    for (const DecodeCase& c : kDecodeCases) {
        const auto bytes = Sense(c.byte2, 0x11, 0x02);
        const SenseFields fields = DecodeSense(bytes.data(), int(bytes.size()));
        EXPECT_EQ(fields.flagsAndKey, c.byte2) << c.what;
        EXPECT_EQ(fields.key, c.key) << c.what;
        EXPECT_EQ(fields.filemark, c.filemark) << c.what;
        EXPECT_EQ(fields.endOfMedium, c.endOfMedium) << c.what;
        EXPECT_EQ(fields.illegalLength, c.illegalLength) << c.what;
        EXPECT_EQ(fields.asc, 0x11) << c.what;
        EXPECT_EQ(fields.ascq, 0x02) << c.what;
        EXPECT_EQ(fields.vendor16, 0x5A) << c.what;
        EXPECT_EQ(fields.vendor17, 0xA5) << c.what;
    }
}

TEST(DecodeSense, BytesBeyondTheDataReadAsZero)
{
    const auto bytes = Sense(0x03, 0x11, 0x02);
    const SenseFields shortSense = DecodeSense(bytes.data(), 13);
    EXPECT_EQ(shortSense.key, 0x03);
    EXPECT_EQ(shortSense.asc, 0x11);
    EXPECT_EQ(shortSense.ascq, 0x00);
    EXPECT_EQ(shortSense.vendor16, 0x00);
    EXPECT_EQ(DecodeSense(nullptr, 32).flagsAndKey, 0x00);
}

TEST(ScsiOutcome, AFailureWithSenseIsACheckConditionWhateverTheReportedStatus)
{
    const auto bytes = Sense(0x04, 0x44, 0x00);
    for (std::uint8_t status : {std::uint8_t(0x00), std::uint8_t(0x02)}) {
        const ScsiOutcome outcome = ScsiOutcome::Failed(status, bytes.data(), int(bytes.size()));
        EXPECT_FALSE(outcome.Ok());
        EXPECT_EQ(outcome.Category(), ScsiCategory::CheckCondition);
        EXPECT_EQ(outcome.Status(), status);
        EXPECT_EQ(outcome.Sense().asc, 0x44);
    }
}

TEST(ScsiOutcome, AStatusWithoutSenseStandsOnItsOwn)
{
    const ScsiOutcome busy = ScsiOutcome::Failed(0x08, nullptr, 0);
    EXPECT_EQ(busy.Category(), ScsiCategory::OtherStatus);
    EXPECT_EQ(busy.Status(), 0x08);
    EXPECT_FALSE(static_cast<bool>(busy));
    EXPECT_TRUE(static_cast<bool>(ScsiOutcome::Good()));
    EXPECT_EQ(ScsiOutcome::NotDelivered().Category(), ScsiCategory::NotDelivered);
}

TEST(ScsiOutcome, KeepsNoMoreSenseThanItHoldsRoom)
{
    std::vector<std::uint8_t> bytes(40, 0x33);
    bytes[2] = 0x03;
    const ScsiOutcome outcome = ScsiOutcome::Failed(0x02, bytes.data(), int(bytes.size()));
    EXPECT_EQ(outcome.SenseBytes()[ScsiOutcome::kSenseCapacity - 1], 0x33);
    EXPECT_EQ(outcome.Sense().key, 0x03);
}

}  // namespace
