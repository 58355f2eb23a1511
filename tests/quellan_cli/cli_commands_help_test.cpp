// 'quellan-cli help commands' against the parser it documents, and the line
// that says which part of an invalid command is wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/CommandParser.h"
#include "app/CommandTable.h"
#include "cli/CliOptions.h"
#include "family/FamilyTraits.h"

namespace {

// Fresh tokens and flags for each call, so nothing set by one parse carries into the next.
bool Parses(const std::string& text, ParsedCommand& parsed)
{
    CommandTokens tokens;
    PersistentFlags flags;
    return ParseCommandText(text.c_str(), tokens, parsed, flags);
}

TEST(CommandHelpTest, EveryCommandWordIsListedWithAnExampleTheParserTakes)
{
    const std::string help = CommandHelpText();
    for (const CommandRow& row : CommandRows()) {
        // Each command word must stand alone on its own line, indented two spaces.
        EXPECT_NE(help.find("\n  " + std::string(row.word) + "\n"), std::string::npos) << row.word;
        ParsedCommand parsed;
        EXPECT_TRUE(Parses(row.example, parsed)) << row.example;
        EXPECT_EQ(parsed.code, row.code) << row.example;
    }
}

TEST(CommandHelpTest, EveryOptionTheParserKnowsIsListedAndItsSampleParses)
{
    const std::string help = CommandHelpText();
    for (const OptionHelp& option : OptionHelpRows()) {
        EXPECT_NE(help.find("\n  " + std::string(option.sample) + "\n"), std::string::npos) << option.sample;
        ParsedCommand parsed;
        // The option is tried on logpages, and the sample must end with ';' like any option.
        EXPECT_TRUE(Parses(std::string("logpages;") + option.sample + ";", parsed)) << option.sample;
    }
    for (const std::string& form : OptionForms()) {
        // A form ending in ':' takes a value, so a sample such as "-ts:N" matches it by starting
        // with the form and being longer; other forms must equal a sample exactly.
        const bool takesValue = form.back() == ':';
        const bool listed = std::any_of(OptionHelpRows().begin(), OptionHelpRows().end(), [&](const OptionHelp& o) {
            const std::string sample = o.sample;
            return takesValue ? sample.size() > form.size() && sample.compare(0, form.size(), form) == 0
                              : sample == form;
        });
        EXPECT_TRUE(listed) << form;
    }
}

TEST(CommandHelpTest, TheLimitsOfTheOptionsAreStated)
{
    const std::string help = CommandHelpText();
    std::string unwrapped;  // the help's sentences before they are cut into lines
    for (const CommandRow& row : CommandRows()) {
        // The usage lines and meanings are joined with spaces, so a limit split across two wrapped
        // lines of the help is still found.
        unwrapped += UsageText(row) + " ";
    }
    for (const OptionHelp& option : OptionHelpRows()) {
        unwrapped += std::string(option.meaning) + " ";
    }
    for (const char* limit : {"-ts:N", "268435455", "-speed:N", "LTO1: 0, 8, 10, 12, 14, 16", "-compdefault:scsi|on|off",
                              "-load:on|hold|off", "-f:FILE", "-fr", "-oem", "1023 characters"}) {
        EXPECT_NE(unwrapped.find(limit), std::string::npos) << limit;
    }
    std::size_t lineStart = 0;
    while (lineStart < help.size()) {
        const std::size_t lineEnd = help.find('\n', lineStart);
        // Every line of the help, measured up to its '\n', is at most 78 characters.
        EXPECT_LE(lineEnd - lineStart, 78u) << help.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
    }
}

TEST(CommandHelpTest, EachUpgradableFamilysImageNameRuleIsStatedWithAnExample)
{
    const std::string help = CommandHelpText();
    // The sentence is wrapped right after "two".
    EXPECT_NE(help.find("two\ncharacters before the '.' are the OEM code"), std::string::npos) << help;
    for (const DriveFamilyTraits& row : kDriveFamilyTraits) {
        // Only families with an image extension are checked.
        if (row.imageExtension != nullptr) {
            const std::size_t rule = help.find(std::string("  ") + row.name + ": NAME." + row.imageExtension);
            ASSERT_NE(rule, std::string::npos) << row.name;
            // The example must come after its rule and before the options section; a missing
            // example makes find give npos, and the check fails.
            EXPECT_LT(help.find(std::string("e.g. ") + row.imageExample, rule), help.find("\nOptions:"))
                << row.name;
        }
    }
}

TEST(CommandHelpTest, AnInvalidCommandNamesItsInvalidPart)
{
    struct Case {
        const char* text;
        const char* why;
    };
    // An empty reason marks a valid command, and a space inside an option's text makes the whole
    // "-ts:20 -fr" one bad value rather than two options.
    const Case cases[] = {
        {"rwtest;-ts:20;", ""},
        {"", "The command is empty."},
        {"RWTEST;", "\"RWTEST\" is not a command word."},
        {"set;", "\"set\" needs at least one option."},
        {"rwtest;-ts:1x;", "\"-ts:1x\" has a value the option does not take."},
        {"set;-speed:;", "\"-speed:\" needs a value after the colon."},
        {"rwtest;-fr;-force;", "\"-force\" is not an option."},
        {"rwtest;-ts:20 -fr;", "\"-ts:20 -fr\" has a value the option does not take."},
        {"logpages;-id:1::2;", "\"-id:1::2\" has a value the option does not take."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DescribeInvalidCommand(c.text), c.why) << c.text;
    }
}

}  // namespace
