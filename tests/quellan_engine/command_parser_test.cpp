/*
 * Checks how command text becomes a ParsedCommand, through ParseCommandText and SplitCommand. A
 * table of ParseCase rows drives one fixture: each row is parsed, and the return value and every
 * compared ParsedCommand field are checked against the row. Separate tests cover the device-option
 * fields, the PersistentFlags that carry over between parses, and token splitting on its own. The
 * fixture keeps a CommandTokens buffer, a ParsedCommand and a PersistentFlags object.
 * StartsEveryParseFromScratch parses a busy command into those same objects before each row's
 * parse, so any field that leaked from one parse to the next would show up.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/CommandParser.h"

namespace {

// The expected outcome of one command string; fields not named keep the
// values every parse starts from.
struct ParseCase {
    // Becomes the suffix of each generated test name through the lambda at the end of the
    // instantiation, so gtest needs it to be unique and made only of letters, digits and
    // underscores.
    const char* name;
    std::string text;
    // The expected return of ParseCommandText. Failing rows still give a code, because the command
    // word is recorded before a bad option stops the parse.
    bool valid;
    // The defaults from here down are the values a fresh parse leaves: code None, size 0, -1 for
    // each signed setting not given, false for every flag and an empty file name. A row that omits
    // a field therefore asserts that the field stayed at its start value.
    CommandCode code = CommandCode::None;
    std::uint32_t testSizeMb = 0;
    std::int32_t speedValue = -1;
    std::int32_t compressionMode = -1;
    std::int32_t loadMode = -1;
    bool showSpeed = false;
    bool showCompressionMode = false;
    bool showLoadMode = false;
    bool retensionOnLoad = false;
    // Compared with the parsed outputFile after that is turned into a std::string, so an empty
    // string here means the parsed name starts with its terminator.
    std::string outputFile = "";
};

// Failure messages name the command string rather than dumping the row's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text.substr(0, 80) << '"'; }

// Joins count copies of piece, and gives an empty string when count is zero or less. The rows use
// it to build token lists of an exact length.
std::string Repeat(const std::string& piece, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i) {
        result += piece;
    }
    return result;
}

// gtest builds a new fixture object for each test, so every row starts with new tokens, command
// and flags.
class ParseCommandTest : public testing::TestWithParam<ParseCase> {
protected:
    std::unique_ptr<CommandTokens> tokens = std::make_unique<CommandTokens>();
    ParsedCommand command;
    PersistentFlags flags;

    // Parses the current row's text into the fixture's objects, then compares the result field by
    // field. deviceIndex, anyDeviceId and deviceId are not compared here; RecordsDeviceOptions
    // covers them.
    void ParseAndCheck();
};

void ParseCommandTest::ParseAndCheck()
{
    const ParseCase& c = GetParam();
    // The pointer from c_str() stays valid for the whole call, because the row lives as long as
    // GetParam's reference.
    EXPECT_EQ(ParseCommandText(c.text.c_str(), *tokens, command, flags), c.valid);
    // EXPECT rather than ASSERT, so a single run reports every field that differs from the row.
    EXPECT_EQ(command.code, c.code);
    EXPECT_EQ(command.testSizeMb, c.testSizeMb);
    EXPECT_EQ(command.speedValue, c.speedValue);
    EXPECT_EQ(command.compressionMode, c.compressionMode);
    EXPECT_EQ(command.loadMode, c.loadMode);
    EXPECT_EQ(command.showSpeed, c.showSpeed);
    EXPECT_EQ(command.showCompressionMode, c.showCompressionMode);
    EXPECT_EQ(command.showLoadMode, c.showLoadMode);
    EXPECT_EQ(command.retensionOnLoad, c.retensionOnLoad);
    EXPECT_EQ(std::string(command.outputFile), c.outputFile);
}

// Runs once for each row of the Grammar instantiation below.
TEST_P(ParseCommandTest, GivesValidityAndFields) { ParseAndCheck(); }

// A short alias that keeps the many read-write-test rows on one or two lines.
constexpr auto Rw = CommandCode::ReadWriteTest;

// Each row gives a command string and only the fields that differ from the start values. Worked
// limits: "show;" plus 63 "-nr;" plus "-bogus;" makes 65 tokens, so the bad one is never read,
// while 62 copies make it the 64th and it fails. 4294967295 is the largest -ts value that passes
// and one more fails, and 2147483648 is one past the largest -speed. A token of only spaces ends
// the list, so later options, good or bad, are skipped. A token closed by ";" is trimmed, but an
// unterminated last token keeps its spaces and fails.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ParseCommandTest,
    testing::Values(
        // Command words.
        ParseCase{.name = "RwtestAlone", .text = "rwtest", .valid = true, .code = Rw},
        ParseCase{.name = "ShowAlone", .text = "show;", .valid = true, .code = CommandCode::Show},
        ParseCase{.name = "UpperCaseWord", .text = "RWTEST;", .valid = false},
        ParseCase{.name = "UnknownWord", .text = "format;", .valid = false},
        ParseCase{.name = "Empty", .text = "", .valid = false},
        ParseCase{.name = "OnlySeparators", .text = ";;;", .valid = false},
        ParseCase{.name = "SetAlone", .text = "set;", .valid = false},
        ParseCase{.name = "GetAlone", .text = "get", .valid = false},
        ParseCase{.name = "LeadingSpaceWithoutSeparator", .text = " rwtest", .valid = false},
        ParseCase{.name = "LeadingSeparatorSkipped", .text = ";;rwtest;", .valid = true, .code = Rw},
        ParseCase{.name = "CompletedWordIsTrimmed", .text = "  logpages  ;", .valid = true,
                  .code = CommandCode::LogPages},
        // Splitting.
        ParseCase{.name = "SpaceInsideToken", .text = "rwtest;-ts:20 -fr;", .valid = false, .code = Rw},
        ParseCase{.name = "TokensTrimmed", .text = "rwtest; -ts:20 ; -fr ;", .valid = true, .code = Rw,
                  .testSizeMb = 20, .retensionOnLoad = true},
        ParseCase{.name = "BlankTokenEndsList", .text = "rwtest;   ;-ts:20;", .valid = true, .code = Rw},
        ParseCase{.name = "BlankTokenHidesBadOption", .text = "rwtest; ;-bogus;", .valid = true, .code = Rw},
        ParseCase{.name = "LastTokenKeepsSpace", .text = "rwtest;-ts:20 ", .valid = false, .code = Rw},
        ParseCase{.name = "LastTokenWithoutSeparator", .text = "rwtest;-ts:20", .valid = true, .code = Rw,
                  .testSizeMb = 20},
        ParseCase{.name = "LineBreakCutsCommand", .text = "rwtest;-ts:20;\r\n-fr;", .valid = true, .code = Rw,
                  .testSizeMb = 20},
        ParseCase{.name = "TabCutsCommand", .text = "rwtest;-ts:5\t;-bogus;", .valid = true, .code = Rw,
                  .testSizeMb = 5},
        // 64 tokens at most: the 65th is never looked at.
        ParseCase{.name = "SixtyFifthTokenIgnored", .text = "show;" + Repeat("-nr;", 63) + "-bogus;", .valid = true,
                  .code = CommandCode::Show},
        ParseCase{.name = "SixtyFourthTokenChecked", .text = "show;" + Repeat("-nr;", 62) + "-bogus;",
                  .valid = false, .code = CommandCode::Show},
        // Test size.
        ParseCase{.name = "TsWithoutValue", .text = "rwtest;-ts:;", .valid = false, .code = Rw},
        ParseCase{.name = "TsNotDigits", .text = "rwtest;-ts:1x;", .valid = false, .code = Rw},
        ParseCase{.name = "TsZero", .text = "rwtest;-ts:0;", .valid = true, .code = Rw},
        ParseCase{.name = "TsNegative", .text = "rwtest;-ts:-5;", .valid = false, .code = Rw},
        ParseCase{.name = "TsLargest", .text = "rwtest;-ts:4294967295;", .valid = true, .code = Rw,
                  .testSizeMb = 4294967295u},
        ParseCase{.name = "TsOverflow", .text = "rwtest;-ts:4294967296;", .valid = false, .code = Rw},
        ParseCase{.name = "LastOptionWins", .text = "rwtest;-ts:5;-ts:7;", .valid = true, .code = Rw,
                  .testSizeMb = 7},
        ParseCase{.name = "UnusedOptionAccepted", .text = "logpages;-ts:5;-fr;", .valid = true,
                  .code = CommandCode::LogPages, .testSizeMb = 5, .retensionOnLoad = true},
        // Settings.
        ParseCase{.name = "SpeedWithoutValue", .text = "set;-speed:;", .valid = false, .code = CommandCode::Set},
        ParseCase{.name = "SpeedNotDigits", .text = "set;-speed:abc;", .valid = false, .code = CommandCode::Set},
        ParseCase{.name = "SpeedAnyNumber", .text = "set;-speed:99;", .valid = true, .code = CommandCode::Set,
                  .speedValue = 99},
        ParseCase{.name = "SpeedOverflow", .text = "set;-speed:2147483648;", .valid = false,
                  .code = CommandCode::Set},
        ParseCase{.name = "ShowAllSettings", .text = "get;-speed;-compdefault;-load;", .valid = true,
                  .code = CommandCode::Get, .showSpeed = true, .showCompressionMode = true, .showLoadMode = true},
        ParseCase{.name = "CompressionScsi", .text = "set;-compdefault:scsi;", .valid = true,
                  .code = CommandCode::Set, .compressionMode = 0},
        ParseCase{.name = "CompressionOn", .text = "set;-compdefault:on;", .valid = true, .code = CommandCode::Set,
                  .compressionMode = 1},
        ParseCase{.name = "CompressionOff", .text = "set;-compdefault:off;", .valid = true,
                  .code = CommandCode::Set, .compressionMode = 2},
        ParseCase{.name = "CompressionUnknown", .text = "set;-compdefault:auto;", .valid = false,
                  .code = CommandCode::Set},
        ParseCase{.name = "CompressionCaseSensitive", .text = "set;-compdefault:ON;", .valid = false,
                  .code = CommandCode::Set},
        ParseCase{.name = "LoadOn", .text = "set;-load:on;", .valid = true, .code = CommandCode::Set, .loadMode = 0},
        ParseCase{.name = "LoadHold", .text = "set;-load:hold;", .valid = true, .code = CommandCode::Set,
                  .loadMode = 1},
        ParseCase{.name = "LoadOff", .text = "set;-speed:3;-load:off", .valid = true, .code = CommandCode::Set,
                  .speedValue = 3, .loadMode = 2},
        ParseCase{.name = "LoadWithoutValue", .text = "set;-load:;", .valid = false, .code = CommandCode::Set},
        // Device options: checked, then ignored.
        ParseCase{.name = "IdFourFields", .text = "rwtest;-id:1:2:3:4;", .valid = true, .code = Rw},
        ParseCase{.name = "IdOneField", .text = "rwtest;-id:7;", .valid = true, .code = Rw},
        ParseCase{.name = "IdFiveFields", .text = "rwtest;-id:1:2:3:4:5;", .valid = false, .code = Rw},
        ParseCase{.name = "IdEmptyField", .text = "rwtest;-id:1::2;", .valid = false, .code = Rw},
        ParseCase{.name = "IdTrailingColon", .text = "rwtest;-id:1:;", .valid = false, .code = Rw},
        ParseCase{.name = "IdLetters", .text = "rwtest;-id:1:a;", .valid = false, .code = Rw},
        ParseCase{.name = "IdAny", .text = "rwtest;-id:x;", .valid = true, .code = Rw},
        ParseCase{.name = "IdWithoutValue", .text = "rwtest;-id:;", .valid = false, .code = Rw},
        ParseCase{.name = "GetByIndex", .text = "rwtest;-getByIndex:2;", .valid = true, .code = Rw},
        ParseCase{.name = "GetByIndexUnchecked", .text = "rwtest;-getByIndex:abc;", .valid = true, .code = Rw},
        ParseCase{.name = "GetByIndexWithoutValue", .text = "rwtest;-getByIndex:;", .valid = false, .code = Rw},
        ParseCase{.name = "Serial", .text = "rwtest;-sn:HX123;", .valid = true, .code = Rw},
        ParseCase{.name = "SerialWithoutValue", .text = "rwtest;-sn:;", .valid = false, .code = Rw},
        ParseCase{.name = "NoVersionMayBeEmpty", .text = "rwtest;-nov:;", .valid = true, .code = Rw},
        ParseCase{.name = "NoRewind", .text = "rwtest;-nr;", .valid = true, .code = Rw},
        ParseCase{.name = "NrWithSuffix", .text = "rwtest;-nrx;", .valid = false, .code = Rw},
        ParseCase{.name = "Other", .text = "rwtest;-o:x;", .valid = true, .code = Rw},
        ParseCase{.name = "OtherWithoutValue", .text = "rwtest;-o:;", .valid = false, .code = Rw},
        ParseCase{.name = "UnknownOption", .text = "rwtest;-bogus;", .valid = false, .code = Rw},
        // Files.
        ParseCase{.name = "FirmwareFile", .text = "upgrade;-f:c:\\fw\\a8xy.bin;", .valid = true,
                  .code = CommandCode::Upgrade, .outputFile = "c:\\fw\\a8xy.bin"},
        ParseCase{.name = "FileWithoutName", .text = "eeprom;-f:;", .valid = false, .code = CommandCode::Eeprom},
        ParseCase{.name = "OneCharacterFile", .text = "eeprom;-f:x;", .valid = true, .code = CommandCode::Eeprom,
                  .outputFile = "x"},
        ParseCase{.name = "RetensionNotAFile", .text = "rwtest;-fr;", .valid = true, .code = Rw,
                  .retensionOnLoad = true},
        ParseCase{.name = "ControllerFile", .text = "upgrade;-fcontroller:c.bin;", .valid = true,
                  .code = CommandCode::Upgrade},
        ParseCase{.name = "RobotFile", .text = "upgrade;-frobot:r.bin;", .valid = true, .code = CommandCode::Upgrade},
        ParseCase{.name = "RobotWithoutName", .text = "upgrade;-frobot:;", .valid = false,
                  .code = CommandCode::Upgrade},
        ParseCase{.name = "LongestFileName", .text = "eeprom;-f:" + std::string(1023, 'n') + ";", .valid = true,
                  .code = CommandCode::Eeprom, .outputFile = std::string(1023, 'n')},
        ParseCase{.name = "FileNameTooLong", .text = "eeprom;-f:" + std::string(1024, 'n') + ";", .valid = false,
                  .code = CommandCode::Eeprom},
        ParseCase{.name = "SerialTooLong", .text = "rwtest;-sn:" + std::string(1024, 's') + ";", .valid = false,
                  .code = Rw}),
    [](const testing::TestParamInfo<ParseCase>& row) { return std::string(row.param.name); });

// Runs once per row as well. It first fills every compared field with a non-default value: speed
// 4, compression 1, load 1, size 9, retension on, file old.bin, and all three show flags. It then
// checks the row's parse with the same objects, so a row whose defaults still hold proves that
// nothing carried over.
TEST_P(ParseCommandTest, StartsEveryParseFromScratch)
{
    // A previous command's values never leak into the next one.
    ASSERT_TRUE(ParseCommandText("set;-speed:4;-compdefault:on;-load:hold;-ts:9;-fr;-f:old.bin;-speed;-compdefault;-load",
                                 *tokens, command, flags));
    // command and tokens still hold the busy parse from above when the row's text is parsed into
    // them.
    ParseAndCheck();
}

// The expected device fields after one parse. Each of the four deviceId slots is -1 when that
// field was not given.
struct DeviceOptionCase {
    const char* text;
    std::int32_t deviceIndex;
    bool anyDeviceId;
    std::int32_t deviceId[4];
};

// The rows show that -getByIndex takes only the leading digits: "3x" gives 3 and "abc" gives 0.
// Too many digits stop at 2147483647, and the parse still succeeds. -id:x sets anyDeviceId.
// -id:1:0:5 fills the first three slots and leaves the fourth at -1. Without -getByIndex the index
// is -1.
TEST(ParseCommandDeviceOptions, RecordsDeviceOptions)
{
    const DeviceOptionCase cases[] = {
        {"rwtest;-getByIndex:12;", 12, false, {-1, -1, -1, -1}},
        {"rwtest;-getByIndex:3x;", 3, false, {-1, -1, -1, -1}},
        {"rwtest;-getByIndex:abc;", 0, false, {-1, -1, -1, -1}},
        {"rwtest;-getByIndex:99999999999;", 2147483647, false, {-1, -1, -1, -1}},
        {"rwtest;-id:x;", -1, true, {-1, -1, -1, -1}},
        {"rwtest;-id:1:0:5;", -1, false, {1, 0, 5, -1}},
    };
    // The tokens buffer and flags are shared by all the cases, so each parse has to reset whatever
    // it reads from them.
    auto tokens = std::make_unique<CommandTokens>();
    PersistentFlags flags;
    for (const DeviceOptionCase& c : cases) {
        // A new command object for each case, although the parse resets its fields anyway.
        ParsedCommand command;
        ASSERT_TRUE(ParseCommandText(c.text, *tokens, command, flags)) << c.text;
        EXPECT_EQ(command.deviceIndex, c.deviceIndex) << c.text;
        EXPECT_EQ(command.anyDeviceId, c.anyDeviceId) << c.text;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(command.deviceId[i], c.deviceId[i]) << c.text << " field " << i;
        }
    }
}

// -e, -i and -oem set errorReport, ignoreVersion and oemOverride in PersistentFlags, not in the
// ParsedCommand. A later parse keeps them, and no command shown here clears them.
TEST(ParseCommandFlags, PersistentFlagsOutliveTheCommandThatSetThem)
{
    auto tokens = std::make_unique<CommandTokens>();
    PersistentFlags flags;
    ParsedCommand command;

    ASSERT_TRUE(ParseCommandText("rwtest;-e;-fr;", *tokens, command, flags));
    EXPECT_TRUE(flags.errorReport);
    EXPECT_FALSE(flags.ignoreVersion);
    EXPECT_FALSE(flags.oemOverride);

    ASSERT_TRUE(ParseCommandText("upgrade;-i;-oem;", *tokens, command, flags));
    // -fr is not in this command, so retensionOnLoad is back to false even though the first parse
    // set it.
    EXPECT_FALSE(command.retensionOnLoad);  // per command
    EXPECT_TRUE(flags.errorReport);          // persistent
    EXPECT_TRUE(flags.ignoreVersion);
    EXPECT_TRUE(flags.oemOverride);

    // A command with no flag tokens leaves all three flags as they were.
    ASSERT_TRUE(ParseCommandText("rwtest;", *tokens, command, flags));
    EXPECT_TRUE(flags.errorReport);
    EXPECT_TRUE(flags.ignoreVersion);
    EXPECT_TRUE(flags.oemOverride);
}

// Flags take effect one by one as tokens are read from left to right. The parse returns false at
// the first bad token, so -e before it sticks and -oem after it is never reached.
TEST(ParseCommandFlags, FlagBeforeABadTokenStillTakesEffect)
{
    auto tokens = std::make_unique<CommandTokens>();
    PersistentFlags flags;
    ParsedCommand command;
    EXPECT_FALSE(ParseCommandText("rwtest;-e;-bogus;-oem;", *tokens, command, flags));
    EXPECT_TRUE(flags.errorReport);
    EXPECT_FALSE(flags.oemOverride);  // parsing stopped at -bogus
}

// Splitting rules shown by the cases. Empty tokens between separators are skipped ("a;;b;" gives a
// and b). A token of only spaces stops the list ("a;  ;b;" gives only a). A line break ends the
// text ("a;b\nc;d" gives a and b). A terminated token is trimmed, while the last unterminated one
// keeps its leading space (" b").
TEST(SplitCommandTest, CountsLeadingNonEmptyTokens)
{
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"a;b;c", {"a", "b", "c"}},
        {"a;;b;", {"a", "b"}},
        {"  a  ; b", {"a", " b"}},
        {"a;  ;b;", {"a"}},
        {"a;b\nc;d", {"a", "b"}},
        {"", {}},
    };
    // One buffer is reused for every case, so each SplitCommand call must reset count itself.
    auto tokens = std::make_unique<CommandTokens>();
    for (const Case& c : cases) {
        SplitCommand(c.text, *tokens);
        // ASSERT, so that the loop below never reads slots beyond the reported count.
        ASSERT_EQ(tokens->count, static_cast<int>(c.tokens.size())) << c.text;
        for (std::size_t i = 0; i < c.tokens.size(); ++i) {
            EXPECT_EQ(std::string(tokens->slots[i].CStr()), c.tokens[i]) << c.text;
        }
    }
}

// 70 separated tokens are more than the limit, so count stops at kMaxTokens, which the grammar
// rows show to be 64.
TEST(SplitCommandTest, StopsAfterSixtyFourTokens)
{
    auto tokens = std::make_unique<CommandTokens>();
    SplitCommand((Repeat("t;", 70)).c_str(), *tokens);
    EXPECT_EQ(tokens->count, CommandTokens::kMaxTokens);
}

}  // namespace
