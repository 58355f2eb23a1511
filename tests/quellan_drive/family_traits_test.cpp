// The family rows: complete enough that a new row cannot half-offer an
// operation, and a value without a row offers nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "devices/DeviceCaption.h"
#include "devices/TapeDevice.h"
#include "family/FamilyTraits.h"

namespace {

// Each row must name a distinct real family, and the lookup must give back that very row.
TEST(FamilyTraitsTable, OneNamedRowWithAPagePerFamily)
{
    std::set<DriveFamily> seen;
    for (const DriveFamilyTraits& row : kDriveFamilyTraits) {
        SCOPED_TRACE(row.name);
        EXPECT_NE(row.family, DriveFamily::None);
        EXPECT_TRUE(seen.insert(row.family).second) << "two rows for one family";
        EXPECT_GT(std::strlen(row.name), 0u);
        EXPECT_NE(row.page, FamilyPage::None);
        EXPECT_GT(std::strlen(row.caption), 0u);
        // Compares addresses, so FindFamilyTraits has to return a pointer into kDriveFamilyTraits
        // itself.
        EXPECT_EQ(FindFamilyTraits(row.family), &row);
    }
}

TEST(FamilyTraitsTable, RowsThatOfferAnOperationSayHowItRuns)
{
    for (const DriveFamilyTraits& row : kDriveFamilyTraits) {
        SCOPED_TRACE(row.name);
        // A null imageExtension means the row offers no firmware image; once it is set, every
        // image field has to be filled.
        if (row.imageExtension != nullptr) {
            EXPECT_EQ(std::strlen(row.imageExtension), 3u);
            EXPECT_GT(std::strlen(row.imageSecondChars), 0u);
            EXPECT_NE(row.imageVersion, ImageVersion::None);
        }
        if (row.hasTrace) {
            // A nonzero revisionStart in the first sizedTraceFrom entry marks that some revisions
            // take a sized trace.
            const bool sizedSometimes = row.sizedTraceFrom[0].revisionStart != '\0';
            EXPECT_TRUE(row.sizedTraceAlways || sizedSometimes || row.fixedTraceFallback);
        }
        if (row.errorCount == ErrorCount::Rate) {
            EXPECT_GT(row.maximumErrorRate, 0.0);
        } else if (row.errorCount != ErrorCount::None && row.errorCount != ErrorCount::LtoReadWrite) {
            EXPECT_GT(row.errorsPerMb, 0);
        }
        if (row.isLoader) {
            EXPECT_EQ(row.errorCount, ErrorCount::None) << "a loader writes no test tape";
            EXPECT_EQ(row.imageExtension, nullptr) << "loaders upgrade through their own utility";
        }
        if (row.serialSource == SerialSource::InquiryPage) {
            EXPECT_GT(row.serialLength, 0);
        }
        if (row.hasDriveSettings) {
            // set -speed:0 asks for the drive's default on every family that has settings.
            ASSERT_FALSE(row.speeds.empty());
            EXPECT_EQ(row.speeds[0].value, 0);
            EXPECT_EQ(row.speeds[0].field, 0);
        }
        std::set<int> values;
        std::set<int> fields;
        for (const SpeedChoice& choice : row.speeds) {
            EXPECT_TRUE(values.insert(choice.value).second) << "speed " << choice.value << " twice";
            EXPECT_TRUE(fields.insert(choice.field).second) << "speed field " << choice.field << " twice";
            // The range 0 to 7 keeps bit 3 clear.
            EXPECT_TRUE(choice.field >= 0 && choice.field <= 0x07)
                << "a field with bit 3 set reads back as no speed: " << choice.field;
        }
        if (!row.longRestartMarks.empty()) {
            // Checked only when long restart marks exist.
            EXPECT_GT(row.longRestartMs, row.restartMs);
        }
    }
}

TEST(FamilyTraitsTable, AValueWithoutARowOffersNothing)
{
    // None of these values has a row; FamilyTraitsOf must still return a row, one that offers
    // nothing.
    for (const int value : {0, -1, 11, 99}) {
        SCOPED_TRACE(value);
        const auto family = static_cast<DriveFamily>(value);
        const DriveFamilyTraits& row = FamilyTraitsOf(family);
        EXPECT_FALSE(IsKnownFamily(family));
        EXPECT_FALSE(IsLoaderFamily(family));
        EXPECT_EQ(row.page, FamilyPage::None);
        EXPECT_EQ(row.imageExtension, nullptr);
        EXPECT_EQ(row.errorCount, ErrorCount::None);
        EXPECT_FALSE(row.hasTrace || row.hasSelfTest || row.showsSerial);
        EXPECT_FALSE(row.parksArm || row.hasDriveSettings || row.senseWithVendorBytes || row.slowTrace);
        EXPECT_TRUE(row.speeds.empty() && row.longRestartMarks.empty());
        EXPECT_EQ(row.eepromBytes, 0);

        TapeDevice device;
        device.SetFamily(family);
        // A serial is set, so an empty serial text afterwards shows that the family kept it out.
        device.SetSerial("HU1");
        EXPECT_STREQ(TabCaption(device).CStr(), "");
        TextBuffer connection;
        TextBuffer identity;
        TextBuffer serial;
        // Only the serial output is checked here.
        device.Describe(2, connection, identity, serial);
        EXPECT_TRUE(serial.IsEmpty());
    }
}

}  // namespace
