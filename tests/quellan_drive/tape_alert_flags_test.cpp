// The TapeAlert table: flags are found by number, so a row out of place would
// give a set flag another flag's name and severity, and health's exit status
// follows the severity.
#include <gtest/gtest.h>

#include <cstring>

#include "drive/TapeAlertFlags.h"

namespace {

TEST(TapeAlertFlags, EveryNumberFindsItsOwnRowAndEveryRowSaysWhatToDo)
{
    for (int number = 1; number <= kTapeAlertFlagCount; ++number) {
        const TapeAlertFlag* flag = FindTapeAlertFlag(number);
        ASSERT_NE(flag, nullptr) << number;
        EXPECT_EQ(flag->number, number);
        EXPECT_GT(std::strlen(flag->action), 0u) << number;
    }
    EXPECT_EQ(FindTapeAlertFlag(0), nullptr);
    EXPECT_EQ(FindTapeAlertFlag(kTapeAlertFlagCount + 1), nullptr);
}

struct StandardFlag {
    int number;
    const char* name;
    AlertSeverity severity;
    bool cleaning;
};

// Flags whose severity decides a monitoring check's outcome.
const StandardFlag kStandardFlags[] = {
    {3, "Hard error", AlertSeverity::Warning, false},
    {4, "Media", AlertSeverity::Critical, false},
    {11, "Cleaning media", AlertSeverity::Information, false},
    {19, "Nearing media life", AlertSeverity::Information, false},
    {20, "Clean now", AlertSeverity::Critical, true},
    {21, "Clean periodic", AlertSeverity::Warning, true},
    {22, "Expired cleaning media", AlertSeverity::Critical, false},
    {38, "Predictive failure", AlertSeverity::Critical, false},
    {50, "Lost statistics", AlertSeverity::Warning, false},
    {60, "WORM medium - overwrite attempted", AlertSeverity::Warning, false},
    {45, "", AlertSeverity::Warning, false},  // obsolete: still reported, as a warning
    {64, "", AlertSeverity::Warning, false},  // reserved
};

TEST(TapeAlertFlags, StandardNamesSeveritiesAndCleaningRequests)
{
    for (const StandardFlag& expected : kStandardFlags) {
        const TapeAlertFlag* flag = FindTapeAlertFlag(expected.number);
        ASSERT_NE(flag, nullptr) << expected.number;
        EXPECT_STREQ(flag->name, expected.name) << expected.number;
        EXPECT_EQ(flag->severity, expected.severity) << expected.number;
        EXPECT_EQ(AsksForCleaning(expected.number), expected.cleaning) << expected.number;
    }
}

}  // namespace
