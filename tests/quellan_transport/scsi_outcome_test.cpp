// The one reading of sense data and how a failed request is sorted.
#include <gtest/gtest.h>

#include <vector>

#include "transport/ScsiOutcome.h"

namespace {

// Builds 18 bytes: 0x70 in byte 0, the given byte 2, the ASC at 12, the ASCQ at 13, and marker
// values at 16 and 17 so the decoder's vendor fields can be told apart from zero.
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

// A byte-2 value, with the key and the three flags it should split into.
struct DecodeCase {
    const char* what;
    std::uint8_t byte2;
    std::uint8_t key;
    bool filemark;
    bool endOfMedium;
    bool illegalLength;
};

// The key is the low four bits of byte 2 and the flags are its top three bits. 0x4D gives key 0x0D
// with only end of medium set; 0xE2 gives key 0x02 with all three flags set.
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
        // ASC 0x11 and ASCQ 0x02 are fixed for every case, so only byte 2 changes across the
        // table.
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

// With a length of 13, the ASC at index 12 is still read, but the ASCQ at 13 and the vendor bytes
// read as zero.
TEST(DecodeSense, BytesBeyondTheDataReadAsZero)
{
    const auto bytes = Sense(0x03, 0x11, 0x02);
    const SenseFields shortSense = DecodeSense(bytes.data(), 13);
    EXPECT_EQ(shortSense.key, 0x03);
    EXPECT_EQ(shortSense.asc, 0x11);
    EXPECT_EQ(shortSense.ascq, 0x00);
    EXPECT_EQ(shortSense.vendor16, 0x00);
    // A null pointer decodes to flagsAndKey 0, even with a length of 32.
    EXPECT_EQ(DecodeSense(nullptr, 32).flagsAndKey, 0x00);
}

struct SenseCategoryCase {
    const char* what;
    std::uint8_t byte2;
    std::uint8_t asc;
    std::uint8_t ascq;
    SenseCategory category;
};

// Key 0 is None, even with a filemark. Under key 2, ASC 0x04 with ASCQ 0x01 is becoming ready, ASC
// 0x3A with any ASCQ is no medium, and everything else is not ready. Keys 3 and 4 are medium or
// hardware errors whatever the ASC and flags. 0x4D decodes as key 0x0D and falls into Other.
const SenseCategoryCase kCategoryCases[] = {
    {"no sense", 0x00, 0x00, 0x00, SenseCategory::None},
    {"filemark without a key", 0x80, 0x00, 0x01, SenseCategory::None},
    {"recovered error", 0x01, 0x17, 0x00, SenseCategory::Other},
    {"becoming ready", 0x02, 0x04, 0x01, SenseCategory::BecomingReady},
    {"not ready, manual intervention", 0x02, 0x04, 0x03, SenseCategory::NotReady},
    {"not ready, cause not reportable", 0x02, 0x04, 0x00, SenseCategory::NotReady},
    {"not ready for another reason", 0x02, 0x30, 0x00, SenseCategory::NotReady},
    {"no medium", 0x02, 0x3A, 0x00, SenseCategory::NoMedium},
    {"no medium, any qualifier", 0x02, 0x3A, 0x03, SenseCategory::NoMedium},
    {"ready code under another key", 0x04, 0x04, 0x01, SenseCategory::MediumOrHardwareError},
    {"medium error", 0x03, 0x11, 0x00, SenseCategory::MediumOrHardwareError},
    {"medium error at a filemark", 0x83, 0x11, 0x00, SenseCategory::MediumOrHardwareError},
    {"hardware error", 0x04, 0x44, 0x00, SenseCategory::MediumOrHardwareError},
    {"illegal request", 0x05, 0x24, 0x00, SenseCategory::IllegalRequest},
    {"unit attention", 0x06, 0x29, 0x00, SenseCategory::UnitAttention},
    {"data protect", 0x07, 0x27, 0x00, SenseCategory::Other},
    {"blank check", 0x08, 0x00, 0x05, SenseCategory::Other},
    {"vendor specific", 0x09, 0x80, 0x00, SenseCategory::Other},
    {"aborted command", 0x0B, 0x47, 0x00, SenseCategory::Aborted},
    {"volume overflow at end of medium", 0x4D, 0x00, 0x02, SenseCategory::Other},
};

TEST(DecodeSense, SortsTheSenseIntoItsCategory)
{
    for (const SenseCategoryCase& c : kCategoryCases) {
        const auto bytes = Sense(c.byte2, c.asc, c.ascq);
        EXPECT_EQ(DecodeSense(bytes.data(), int(bytes.size())).category, c.category) << c.what;
        // The same bytes passed through Failed must give the same category through SenseKind.
        const ScsiOutcome failed = ScsiOutcome::Failed(ScsiOutcome::kStatusCheckCondition, bytes.data(),
                                                       int(bytes.size()));
        EXPECT_EQ(failed.SenseKind(), c.category) << c.what;
    }
}

TEST(ScsiOutcome, OutcomesWithoutSenseHaveNoCategory)
{
    // With no sense bytes, every kind of outcome reports the category None.
    EXPECT_EQ(ScsiOutcome::Good().SenseKind(), SenseCategory::None);
    EXPECT_EQ(ScsiOutcome::NotDelivered().SenseKind(), SenseCategory::None);
    EXPECT_EQ(ScsiOutcome::Failed(0x08, nullptr, 0).SenseKind(), SenseCategory::None);
}

// A NotDelivered outcome can still carry sense, and that sense decodes. The category stays
// NotDelivered and the outcome is not a success.
TEST(ScsiOutcome, ANotDeliveredRequestKeepsTheSenseItCameBackWith)
{
    const auto bytes = Sense(0x02, 0x3A, 0x00);
    const ScsiOutcome outcome = ScsiOutcome::NotDelivered(bytes.data(), int(bytes.size()));
    EXPECT_FALSE(outcome);
    EXPECT_EQ(outcome.Category(), ScsiCategory::NotDelivered);
    EXPECT_EQ(outcome.SenseKind(), SenseCategory::NoMedium);
}

// Having sense makes the outcome a CheckCondition even when the status passed is 0x00. Status()
// returns the status exactly as it was passed.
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

// Of the 40 bytes, only kSenseCapacity are kept. The last kept byte comes from the input, and the
// key still decodes from byte 2.
TEST(ScsiOutcome, KeepsNoMoreSenseThanItHoldsRoom)
{
    std::vector<std::uint8_t> bytes(40, 0x33);
    bytes[2] = 0x03;
    const ScsiOutcome outcome = ScsiOutcome::Failed(0x02, bytes.data(), int(bytes.size()));
    EXPECT_EQ(outcome.SenseBytes()[ScsiOutcome::kSenseCapacity - 1], 0x33);
    EXPECT_EQ(outcome.Sense().key, 0x03);
}

}  // namespace
