// The profile reader: locating the file, lines, sections, keys, the value
// syntax, numbers and the load-time checks.
#include <string>
#include <vector>

#include "fimbrel_test_support.h"
#include "profile/devsection.h"
#include "profile/profile.h"

namespace {

// RAW reads with prof_string, VALUE and VALUE_KEEP with prof_value (resolving or keeping escapes),
// LIST with prof_list and NUMBER with prof_number.
enum lookup_kind { RAW, VALUE, VALUE_KEEP, LIST, NUMBER };

struct value_case {
    const char* name;
    std::string profile;   // the [Dev] section's lines
    const char* key;
    lookup_kind kind;
    std::string expected;  // LIST: items joined by '|'; NUMBER: decimal
};

std::string lookup(const value_case& c)
{
    char buffer[256];
    switch (c.kind) {
    case RAW:
        // prof_string returns the text after '=' with its blanks kept, or the default when the key
        // is missing.
        prof_string("Dev", c.key, "<default>", buffer, sizeof buffer, prof_path());
        return buffer;
    case VALUE:
    case VALUE_KEEP:
        prof_value(c.kind == VALUE_KEEP, c.key, buffer, sizeof buffer);
        return buffer;
    case LIST: {
        char* items[8];
        // prof_list returns the number of items, and each items[i] points into buffer.
        int n = prof_list(0, c.key, items, 8, buffer, sizeof buffer);
        std::string joined = std::to_string(n) + ":";
        for (int i = 0; i < n; ++i)
            joined += std::string(i ? "|" : "") + items[i];
        return joined;
    }
    default:
        // The default -99 comes back whenever the value is missing or does not parse as a number.
        return std::to_string(prof_number(c.key, -99));
    }
}

class ProfileValueTest : public FimbrelTest, public ::testing::WithParamInterface<value_case> {};

TEST_P(ProfileValueTest, ReadsAsTheSyntaxSays)
{
    const auto& c = GetParam();
    // Every profile carries the required [fimbrel] magic line, and it is followed by an [Other]
    // section that also has Key and X. A look-up that strayed out of [Dev] would therefore return
    // "other".
    use_profile("[fimbrel]\nmagic=0x5400\n[Dev]\n" + c.profile + "[Other]\nKey=other\nX=other\n");
    prof_section("Dev");
    EXPECT_EQ(lookup(c), c.expected);
}

const std::string long_tail = std::string(123, 'v');

// Key names ignore letter case. An unquoted comma ends the value, while quotes keep commas, and
// the quoted and unquoted parts join into one item. A line is cut after 127 characters ("Key="
// plus 123 'v'), and the rest, "X=tail", is read as a line of its own. Numbers take hex, octal,
// binary and a sign, and only the first list item is read.
const value_case value_cases[] = {
    {"RawKeepsBlanks", "Key =  value  \n", "Key", RAW, "  value  "},
    {"ValueTrimsBlanks", "  Key  =  value  \n", "key", VALUE, "value"},
    {"MissingKeyGivesDefault", "Other=1\n", "Key", RAW, "<default>"},
    {"MissingValueIsEmpty", "Other=1\n", "Key", VALUE, ""},
    {"KeyFromOtherSectionNotSeen", "Y=1\n", "X", VALUE, ""},
    {"CommentIsNoKey", ";Key=1\n", "Key", VALUE, ""},
    {"LineStartingWithEqualsIgnored", "=Key=1\n", "Key", VALUE, ""},
    {"LineWithoutEqualsIgnored", "Key\nKey2=2\n", "Key2", VALUE, "2"},
    {"FirstKeyLineWins", "Key=1\nKey=2\n", "Key", VALUE, "1"},
    {"CrLfLines", "Key=abc\r\n", "Key", RAW, "abc"},
    {"UnquotedBraceListSplits", "Key=8:{A,B}*\n", "Key", VALUE, "8:{A"},
    {"QuotedBraceListWhole", "Key=\"8:{A,B}*\"\n", "Key", VALUE, "8:{A,B}*"},
    {"PartsJoinIntoOneItem", "Key=abc\"def, g\"h , next\n", "Key", VALUE, "abcdef, gh"},
    {"UnterminatedQuoteRunsToEnd", "Key=\"a, b\n", "Key", VALUE, "a, b"},
    {"EscapesResolved", "Key=a``b`c\n", "Key", VALUE, "a`bc"},
    {"EscapesKept", "Key=a``b`c\n", "Key", VALUE_KEEP, "a``b`c"},
    {"BackquoteDoesNotProtectComma", "Key=a`,b\n", "Key", LIST, "2:a`|b"},
    {"ListItems", "Key= Rewind , Unload,NoOp\n", "Key", LIST, "3:Rewind|Unload|NoOp"},
    {"ListTrailingComma", "Key=a,\n", "Key", LIST, "2:a|"},
    {"EmptyValueIsOneEmptyItem", "Key=\n", "Key", LIST, "1:"},
    {"MissingKeyHasNoItems", "", "Key", LIST, "0:"},
    {"LongLineCutAt127", "Key=" + long_tail + "X=tail\n", "Key", RAW, long_tail},
    {"LongLineRestIsALine", "Key=" + long_tail + "X=tail\n", "X", VALUE, "tail"},
    {"NumberHex", "N=0x1F\n", "N", NUMBER, "31"},
    {"NumberOctal", "N=017\n", "N", NUMBER, "15"},
    {"NumberBinary", "N=0b101\n", "N", NUMBER, "5"},
    {"NumberSigned", "N=-25\n", "N", NUMBER, "-25"},
    {"NumberPlus", "N=+7\n", "N", NUMBER, "7"},
    {"NumberTrailingBlanks", "N= 21504   \n", "N", NUMBER, "21504"},
    {"NumberFirstItem", "N=12,13\n", "N", NUMBER, "12"},
    {"NumberGarbage", "N=12a\n", "N", NUMBER, "-99"},
    {"NumberBadOctal", "N=09\n", "N", NUMBER, "-99"},
    {"NumberOverflow", "N=99999999999\n", "N", NUMBER, "-99"},
    {"NumberEmpty", "N=\n", "N", NUMBER, "-99"},
    {"NumberMissing", "", "N", NUMBER, "-99"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProfileValueTest, ::testing::ValuesIn(value_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(FimbrelTest, SectionsAndKeysFoundInAnyOrder)
{
    use_profile("[fimbrel]\nmagic=0x5400\n[A]\nk1=a1\nk2=a2\n[b]\nk1=b1\nk2=b2\n[C]\nk1=c1\n");
    // Sections and keys are found in any order and whatever their letter case. A missing section
    // or key gives an empty value.
    const char* order[][3] = {{"B", "k2", "b2"}, {"B", "K1", "b1"}, {"a", "k2", "a2"}, {"a", "k1", "a1"},
                              {"c", "k1", "c1"}, {"A", "k1", "a1"}, {"c", "k2", ""},   {"B", "k2", "b2"},
                              {"missing", "k1", ""}, {"C", "k1", "c1"}};
    for (const auto& step : order) {
        prof_section(step[0]);
        char value[64];
        prof_value(0, step[1], value, sizeof value);
        EXPECT_STREQ(value, step[2]) << step[0] << "/" << step[1];
    }
}

TEST_F(FimbrelTest, TheProfileIsReadOnceAndARepeatedNameIsFoundAtItsFirstPlace)
{
    use_profile("[fimbrel]\nmagic=0x5400\n[A]\nk=first\nk=second\nother=o\n[B]\nk=b\n[a]\nk=again\n");
    prof_section("A");
    char value[64];
    for (int i = 0; i < 3; ++i) {
        prof_value(0, "k", value, sizeof value);
        EXPECT_STREQ(value, "first") << "look-up " << i;
        prof_value(0, "other", value, sizeof value);
        EXPECT_STREQ(value, "o");
    }
    prof_section("B");
    prof_value(0, "k", value, sizeof value);
    EXPECT_STREQ(value, "b");
    prof_section("a");
    prof_value(0, "k", value, sizeof value);
    // The later [a] section is never reached, because section names ignore letter case and the
    // first [A] wins, just as the first "k=" line does.
    EXPECT_STREQ(value, "first") << "section names differ only in case";

    // Changing the file under the running program changes nothing until the next run.
    write("fimbrel.ini", "[fimbrel]\nmagic=0x5400\n[A]\nk=changed\n");
    prof_section("A");
    prof_value(0, "k", value, sizeof value);
    // The file is read once and kept; only prof_reset makes the next look-up read it again.
    EXPECT_STREQ(value, "first");
    prof_reset();
    prof_section("A");
    prof_value(0, "k", value, sizeof value);
    EXPECT_STREQ(value, "changed");
}

TEST_F(FimbrelTest, SectionSwitchReturnsPrevious)
{
    use_profile("[fimbrel]\nmagic=0x5400\n");
    // prof_section returns the previous section, which starts as "fimbrel". A null name leaves the
    // current section unchanged and only reports it.
    EXPECT_STREQ(prof_section("Dev"), "fimbrel");
    EXPECT_STREQ(prof_section(nullptr), "Dev");
    EXPECT_STREQ(prof_section("fimbrel"), "Dev");
}

TEST_F(FimbrelTest, LongSectionNamesAreFound)
{
    std::string name(70, 's');
    use_profile("[fimbrel]\nmagic=0x5400\n[" + name + "]\nk=long\n[x]\nk=x\n");
    prof_section(name.c_str());
    char value[64];
    prof_value(0, "k", value, sizeof value);
    EXPECT_STREQ(value, "long");
    // The second look-up checks that a 70-character name is still found after the first look-up.
    prof_value(0, "k", value, sizeof value);
    EXPECT_STREQ(value, "long");
}

TEST_F(FimbrelTest, KeyNamesOfASection)
{
    use_profile("[fimbrel]\nmagic=0x5400\n[Dev]\nAlpha=1\n;Hidden=2\nBeta = 3\n[Next]\nGamma=4\n");
    char names[64];
    // A null key lists the section's key names, each ended by a zero byte, without comment lines;
    // the return value is the number of bytes written.
    int n = prof_string("Dev", nullptr, "", names, sizeof names, prof_path());
    EXPECT_EQ(std::string(names, std::size_t(n)), std::string("Alpha\0Beta\0", 11));
    // A small buffer keeps whole names only while three bytes remain.
    char small[8];
    n = prof_string("Dev", nullptr, "", small, sizeof small, prof_path());
    // After "Alpha\0" only 2 of the 8 bytes remain, so "Beta" is left out.
    EXPECT_EQ(std::string(small, std::size_t(n)), std::string("Alpha\0", 6));
}

// ---- Locating the profile ----------------------------------------------------

TEST_F(FimbrelTest, ProfileFoundInCurrentThenFirmwareThenProgramDirectory)
{
    write("cwd/fimbrel.ini", "[fimbrel]\n");
    write("fw/fimbrel.ini", "[fimbrel]\n");
    write("bin/fimbrel.ini", "[fimbrel]\n");
    std::snprintf(tool_frame.exe_path, sizeof tool_frame.exe_path, "%s", path("bin/fimbrel").c_str());
    std::snprintf(tool_options.firmware_dir, sizeof tool_options.firmware_dir, "%s", path("fw").c_str());

    std::filesystem::current_path(dir / "cwd");
    // A profile found in the current directory is returned as a bare file name, while the firmware
    // and program directories give full paths.
    EXPECT_STREQ(prof_path(), "fimbrel.ini");

    // prof_reset forgets the path found, so that the next prof_path searches again in the same
    // order.
    prof_reset();
    std::filesystem::remove(dir / "cwd/fimbrel.ini");
    EXPECT_EQ(std::string(prof_path()), path("fw/fimbrel.ini"));

    prof_reset();
    std::filesystem::remove(dir / "fw/fimbrel.ini");
    EXPECT_EQ(std::string(prof_path()), path("bin/fimbrel.ini"));
}

TEST_F(FimbrelTest, ProfileMissingOrAmbiguousIsFatal)
{
    std::filesystem::current_path(dir);
    // A profile option with a wildcard must match exactly one file: none gives PE_NO_FILE, and two
    // give PE_SEVERAL.
    copy_profile_option(path("none*.ini"));
    EXPECT_EQ(exit_code_of([] { prof_path(); }), EXIT_ERROR);
    EXPECT_EQ(last_error.program_error, PE_NO_FILE);
    EXPECT_NE(exit_output.find("none*.ini\":notfound"), std::string::npos) << exit_output;

    prof_reset();
    write("one.ini", "");
    write("two.ini", "");
    copy_profile_option(path("*.ini"));
    EXPECT_EQ(exit_code_of([] { prof_path(); }), EXIT_ERROR);
    EXPECT_EQ(last_error.program_error, PE_SEVERAL);

    prof_reset();
    tool_options.profile_file[0] = '\0';
    EXPECT_EQ(exit_code_of([] { prof_path(); }), EXIT_ERROR);
    // With the option empty and no fimbrel.ini in any searched place, the error names the default
    // file.
    EXPECT_EQ(exit_output, squeeze("fimbrel error: \"fimbrel.ini\": not found"));
}

// ---- Load-time checks ---------------------------------------------------------

struct magic_case {
    const char* line;
    const char* got;   // nullptr = accepted
};

class MagicTest : public FimbrelTest, public ::testing::WithParamInterface<magic_case> {};

TEST_P(MagicTest, OnlyTheRightMagicLoads)
{
    const auto& c = GetParam();
    use_profile(std::string("[fimbrel]\n") + c.line + "\n");
    // exit_code_of returns -1 when the call does not end the program, which here means the magic
    // was accepted.
    int code = exit_code_of([] { prof_preload(); });
    if (c.got == nullptr) {
        EXPECT_EQ(code, -1);
        return;
    }
    EXPECT_EQ(code, EXIT_ERROR);
    EXPECT_EQ(exit_output, squeeze("\"" + path("fimbrel.ini") +
                                   "\": [fimbrel]: Bad or missing magic number: Need magic=0x5400: Got " + c.got));
}

const magic_case magic_cases[] = {
    {"magic=0x5400", nullptr}, {"MAGIC = 21504   ", nullptr}, {"magic=052000", nullptr},
    {"magic=5400", "0x1518"},  {"other=1", "<none>"},          {"magic=abc", "0xffffffff"},
    {"magic=0x5401", "0x5401"},
};
INSTANTIATE_TEST_SUITE_P(Cases, MagicTest, ::testing::ValuesIn(magic_cases));

std::vector<std::string> section_names()
{
    std::vector<std::string> names;
    // Device sections are kept as a list linked through next, in the order of the devices keys.
    for (devsection* s = devsection_list; s; s = s->next)
        names.emplace_back(s->name);
    return names;
}

const char* const tape_std = "InquiryStd=Tape:BELMARK ????????????????????\n";

TEST_F(FimbrelTest, DeviceListFollowsNumberedKeysUntilEnd)
{
    // The devices keys are taken in number order whatever their order in the file. The empty
    // devices01 is skipped, EndOfDevices ends the list, and devices04 is never read.
    use_profile(std::string("[fimbrel]\nmagic=0x5400\ndevices03=EndOfDevices\ndevices02=Second\n"
                            "devices00=First\ndevices01=\ndevices04=Never\n[First]\n") +
                tape_std + "[Second]\n" + tape_std);
    ASSERT_EQ(exit_code_of([] { prof_preload(); }), -1) << exit_output;
    EXPECT_EQ(section_names(), (std::vector<std::string>{"First", "Second"}));
    EXPECT_STREQ(devsection_list->inquiry_std, "Tape:BELMARK ????????????????????");
    // After the load, the current section is "fimbrel" again.
    EXPECT_STREQ(prof_section(nullptr), "fimbrel");
}

TEST_F(FimbrelTest, DeviceListRunsToNinetyNine)
{
    // Numbers may skip values up to 99, and the backquote is removed from "`Esc" before the
    // section is looked up.
    use_profile(std::string("[fimbrel]\nmagic=0x5400\ndevices99=Last\ndevices05=`Esc\n[Last]\n") + tape_std +
                "[Esc]\n" + tape_std);
    ASSERT_EQ(exit_code_of([] { prof_preload(); }), -1) << exit_output;
    EXPECT_EQ(section_names(), (std::vector<std::string>{"Esc", "Last"}));
}

TEST_F(FimbrelTest, MalformedInquiryStdStopsTheLoad)
{
    use_profile("[fimbrel]\nmagic=0x5400\ndevices00=Bad\n[Bad]\nInquiryStd=Tape:SHORT*\n");
    EXPECT_EQ(exit_code_of([] { prof_preload(); }), EXIT_ERROR);
    EXPECT_EQ(exit_output,
              squeeze(path("fimbrel.ini") + ": [Bad]: InquiryStd \"Tape:SHORT*\": Pattern length 5: Expected 28"));

    prof_reset();
    use_profile("[fimbrel]\nmagic=0x5400\ndevices00=Missing\n");
    EXPECT_EQ(exit_code_of([] { prof_preload(); }), EXIT_ERROR);
    // A listed section that does not exist has an empty InquiryStd, and that fails as an unknown
    // device type.
    EXPECT_EQ(exit_output, squeeze(path("fimbrel.ini") + ": [Missing]: InquiryStd \"\": unknown device type"));
}

TEST_F(FimbrelTest, DumpWritesIdentificationKeysToTheLog)
{
    std::string log = start_log();
    use_profile(std::string("[fimbrel]\nmagic=0x5400\ndevices00=Dev\n[Dev]\n") + tape_std +
                "VpdHex=\"0x80:4:{41,42}*\"\nDescription=not dumped\nInquiryStdAscii=8:B`*\n");
    ASSERT_EQ(exit_code_of([] { prof_preload(); }), -1) << exit_output;
    std::string text = log_text();
    EXPECT_NE(text.find("Inifname: \"" + path("fimbrel.ini") + "\"\n"), std::string::npos) << text;
    // The dump logs the profile path, then each device section's identification keys in file
    // order, each with its value quoted.
    EXPECT_NE(text.find("[Dev]\n   InquiryStd=\"Tape:BELMARK ????????????????????\"\n"
                        "   VpdHex=\"0x80:4:{41,42}*\"\n   InquiryStdAscii=\"8:B`*\"\n"),
              std::string::npos)
        << text;
    // Keys that do not identify a device, such as Description, are left out of the dump.
    EXPECT_EQ(text.find("Description"), std::string::npos);
}

}  // namespace
