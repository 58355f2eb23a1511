/*
 * Checks the command table against drive families and drive records. It tests which families each
 * command word serves, that only show lacks an operation group, that any row limited by family
 * carries a FamilyNotServed refusal, and that FindRefusal picks the first refusal that applies to
 * a configured TapeDevice. Row looks a row up by its word. ServedFamilies walks the traits table,
 * so expected lists are compared in that table's order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/CommandTable.h"
#include "devices/TapeDevice.h"
#include "family/FamilyTraits.h"

namespace {

using Families = std::vector<DriveFamily>;

// A linear search with strcmp. A word missing from the table throws, and gtest reports the throw
// as a failure of the calling test.
const CommandRow& Row(const char* word)
{
    for (const CommandRow& row : CommandRows()) {
        if (std::strcmp(row.word, word) == 0) {
            return row;
        }
    }
    throw std::runtime_error(std::string("no row for ") + word);
}

// Builds the served list in kDriveFamilyTraits order. The checks compare it with vector equality,
// so the expected lists below must follow that order.
Families ServedFamilies(const CommandRow& row)
{
    Families served;
    for (const DriveFamilyTraits& traits : kDriveFamilyTraits) {
        if (ServesFamily(row, traits.family)) {
            served.push_back(traits.family);
        }
    }
    return served;
}

// The ten families in the order ServedFamilies yields them for a row that serves every family.
const Families kAll = {DriveFamily::Travan8G, DriveFamily::Travan20G, DriveFamily::Travan40, DriveFamily::Dds3,
                       DriveFamily::Dds4,     DriveFamily::Dat72,     DriveFamily::Lto1,     DriveFamily::Lto2,
                       DriveFamily::LtoLoader, DriveFamily::Lto2Loader};
// kAll without its last two entries, the two loader families.
const Families kDrives(kAll.begin(), kAll.end() - 2);
const Families kLto = {DriveFamily::Lto1, DriveFamily::Lto2};

// None is checked on its own because it never appears in a served list; no word serves it.
TEST(CommandTable, EachWordServesItsFamilies)
{
    struct Case {
        const char* word;
        Families served;
    };
    const Case cases[] = {
        {"rwtest", kDrives},
        {"ctest", kDrives},
        {"upgrade",
         {DriveFamily::Travan40, DriveFamily::Dds3, DriveFamily::Dds4, DriveFamily::Dat72, DriveFamily::Lto1,
          DriveFamily::Lto2}},
        {"trace", {DriveFamily::Dds4, DriveFamily::Dat72, DriveFamily::Lto1, DriveFamily::Lto2}},
        {"etest",
         {DriveFamily::Travan40, DriveFamily::Dds4, DriveFamily::Dat72, DriveFamily::Lto1, DriveFamily::Lto2,
          DriveFamily::LtoLoader, DriveFamily::Lto2Loader}},
        {"park", kLto},
        {"unpark", kLto},
        {"set", kLto},
        {"get", kLto},
        {"eeprom", kLto},
        {"cmemory", kLto},
        // Served by every family; the drive record's capability decides.
        {"retension", kAll},
        {"enablecomp", kAll},
        {"disablecomp", kAll},
        {"compstatus", kAll},
        {"logpages", kAll},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ServedFamilies(Row(c.word)), c.served) << c.word;
        EXPECT_FALSE(ServesFamily(Row(c.word), DriveFamily::None)) << c.word;
    }
}

// Only show may lack an operation group. Any row that serves fewer than all ten families must
// carry a FamilyNotServed refusal, so that an unserved family gets a message.
TEST(CommandTable, EveryOperationHasAGroupAndEveryFamilyLimitARefusal)
{
    for (const CommandRow& row : CommandRows()) {
        SCOPED_TRACE(row.word);
        // Compares two booleans, so this holds exactly when the group is None for show and set for
        // every other word.
        EXPECT_EQ(row.Group() == OperationGroupId::None, row.code == CommandCode::Show);
        if (ServedFamilies(row) != kAll) {
            bool refusesUnserved = false;
            for (const CommandRefusal& refusal : row.refusals) {
                refusesUnserved = refusesUnserved || refusal.when == RefusedWhen::FamilyNotServed;
            }
            EXPECT_TRUE(refusesUnserved);
        }
    }
}

// The first refusal that applies is the one written.
TEST(CommandTable, PicksTheRefusalThatAppliesFirst)
{
    // firstLine is the expected first line of the chosen refusal, and afterOpening is its expected
    // flag.
    struct Case {
        const char* word;
        DriveFamily family;
        bool canRetension;
        bool hasCompression;
        const char* firstLine;  // null: served
        bool afterOpening;
    };
    // The same word can give different refusals on different families. For example, upgrade on
    // Lto2Loader gives a " " line with afterOpening false, while on Travan8G it gives a named
    // message with afterOpening true. retension on Dds4 with canRetension false gives the
    // capability message.
    const Case cases[] = {
        {"upgrade", DriveFamily::Lto2Loader, false, false, " ", false},
        {"upgrade", DriveFamily::Travan8G, true, true, "Firmware Upgrade not supported with this device type.", true},
        {"upgrade", DriveFamily::Dds3, false, false, nullptr, false},
        {"trace", DriveFamily::LtoLoader, false, false, "This command is not available for use with this device.",
         true},
        {"trace", DriveFamily::Dds3, false, false, " ", true},
        {"rwtest", DriveFamily::LtoLoader, true, true, "This command is not available for use with this device.",
         true},
        {"retension", DriveFamily::Travan20G, true, false, nullptr, false},
        {"retension", DriveFamily::Dds4, false, true, "Retension capability not available with this device.", true},
        {"compstatus", DriveFamily::Lto1, true, false, "Compression not available with this device.", true},
        {"enablecomp", DriveFamily::Dds4, false, true, nullptr, false},
        {"etest", DriveFamily::Dds3, true, true, "Resident device test not supported with this device type.", true},
        {"logpages", DriveFamily::None, false, false, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + std::to_string(int(c.family)));
        TapeDevice drive;
        drive.SetFamily(c.family);
        // The second and third arguments come from the row. The first stays true in every case.
        drive.SetCapabilities(true, c.canRetension, c.hasCompression);
        const CommandRefusal* refusal = FindRefusal(Row(c.word), drive);
        if (c.firstLine == nullptr) {
            EXPECT_EQ(refusal, nullptr);
            continue;
        }
        ASSERT_NE(refusal, nullptr);
        // Guards the call to front() on the line below against an empty list.
        ASSERT_FALSE(refusal->lines.empty());
        EXPECT_STREQ(refusal->lines.front(), c.firstLine);
        EXPECT_EQ(refusal->afterOpening, c.afterOpening);
    }
}

}  // namespace
