// The outcome of a command: how far it got and what the sense says.
#include <gtest/gtest.h>

#include <cstring>

#include "report/report.h"
#include "report/scsi_outcome.h"

namespace {

// Status and sense byte 2, ASC and ASCQ are the input; the other fields are the expected decode.
// When with_sense is false, no buffer is passed at all.
struct outcome_case {
    const char* name;
    unsigned status;
    unsigned char byte2, asc, ascq;
    bool with_sense;
    scsi_category category;
    unsigned key;
    bool filemark, eom, ili, empty;
};

// Byte 2 holds flag bits above the key in its low four bits: 0x80 filemark, 0x40 end of medium,
// 0x20 incorrect length. The 0x10 bit sets no flag, but it still makes the sense non-empty.
const outcome_case cases[] = {
    {"good", 0x00, 0, 0, 0, false, scsi_category::good, 0, false, false, false, false},
    {"busy", 0x08, 0, 0, 0, false, scsi_category::status, 0, false, false, false, false},
    {"no sense data", 0x02, 0, 0, 0, false, scsi_category::check_condition, 0, false, false, false, false},
    {"no sense at all", 0x02, 0x00, 0, 0, true, scsi_category::check_condition, 0, false, false, false, true},
    {"filemark only", 0x02, 0x80, 0, 0, true, scsi_category::check_condition, 0, true, false, false, false},
    {"end of medium", 0x02, 0x40, 0, 2, true, scsi_category::check_condition, 0, false, true, false, false},
    {"short block", 0x02, 0x20, 0, 0, true, scsi_category::check_condition, 0, false, false, true, false},
    {"reserved bit", 0x02, 0x10, 0, 0, true, scsi_category::check_condition, 0, false, false, false, false},
    {"not ready", 0x02, 0x02, 0x04, 0x01, true, scsi_category::check_condition, 2, false, false, false, false},
    {"unit attention", 0x02, 0x06, 0x29, 0, true, scsi_category::check_condition, 6, false, false, false, false},
};

TEST(scsi_outcome, StatusAndSenseDecodeIntoOneValue)
{
    for (const outcome_case& c : cases) {
        unsigned char sense[SENSE_BYTES] = {0x70};
        sense[2] = c.byte2;
        // Byte 7 gives 10 additional bytes after the 8-byte header, so a kept sense has 8 + 10 =
        // 18 bytes.
        sense[7] = 10;
        sense[12] = c.asc;
        sense[13] = c.ascq;
        scsi_outcome o = scsi_outcome_of(c.status, c.with_sense ? sense : nullptr);
        EXPECT_EQ(o.category, c.category) << c.name;
        EXPECT_EQ(o.status, c.status) << c.name;
        // Sense is kept only when a buffer is given and the status is 0x02 (check condition).
        EXPECT_EQ(o.has_sense, c.with_sense && c.status == 0x02) << c.name;
        EXPECT_EQ(o.sense_key, c.key) << c.name;
        // ASC and ASCQ read as zero when no buffer is given.
        EXPECT_EQ(o.asc, c.with_sense ? c.asc : 0u) << c.name;
        EXPECT_EQ(o.ascq, c.with_sense ? c.ascq : 0u) << c.name;
        EXPECT_EQ(o.filemark, c.filemark) << c.name;
        EXPECT_EQ(o.end_of_medium, c.eom) << c.name;
        EXPECT_EQ(o.incorrect_length, c.ili) << c.name;
        // Only the case with byte 2, ASC and ASCQ all zero counts as empty sense.
        EXPECT_EQ(o.sense_is_empty(), c.empty) << c.name;
        EXPECT_EQ(o.sense_length, o.has_sense ? 18u : 0u) << c.name;
    }
}

TEST(scsi_outcome, SenseWithoutResponseCodeIsUnfilled)
{
    unsigned char sense[SENSE_BYTES] = {};
    // A buffer counts as filled once byte 0 or byte 1 is nonzero.
    sense[2] = 0x02;  // a key alone does not make it filled
    EXPECT_TRUE(scsi_sense_unfilled(sense));
    sense[0] = 0x70;
    EXPECT_FALSE(scsi_sense_unfilled(sense));
    sense[0] = 0;
    sense[1] = 0x01;
    EXPECT_FALSE(scsi_sense_unfilled(sense));
}

TEST(scsi_outcome, LastFailureKeepsNeverReachedApartFromCheckCondition)
{
    // An all-zero last_error decodes as good.
    std::memset(&last_error, 0, sizeof last_error);
    EXPECT_EQ(last_scsi_outcome().category, scsi_category::good);
    // Every kind other than EK_SCSI failed before any status existed, so it gives not_reached
    // rather than a check condition.
    for (unsigned kind : {EK_ERRNO, EK_OSERROR, EK_PROGRAM, EK_DRIVER, EK_HOST}) {
        last_error.kind = kind;
        EXPECT_EQ(last_scsi_outcome().category, scsi_category::not_reached) << kind;
    }
    last_error.kind = EK_SCSI;
    last_error.scsi_status = 0x02;
    // Byte 0 is left zero here, yet the key and ASC still decode from last_error.
    last_error.sense[2] = 0x05;
    last_error.sense[12] = 0x24;
    scsi_outcome o = last_scsi_outcome();
    EXPECT_EQ(o.category, scsi_category::check_condition);
    EXPECT_EQ(o.sense_key, 5u);
    EXPECT_EQ(o.asc, 0x24u);
    // last_error is shared, so it is cleared before later tests read it.
    std::memset(&last_error, 0, sizeof last_error);
}

}  // namespace
