// The pattern language under its three option sets.
#include <string>

#include "fimbrel_test_support.h"
#include "profile/pattern.h"

namespace {

// TEXT, HEX and FILESET select pmatch, pmatch_hex and pmatch_file; run() below does the dispatch.
enum option_set { TEXT, HEX, FILESET };

struct pattern_case {
    std::string pattern;
    std::string text;
    option_set set;
    int expected;          // alternatives that match, or -1
    int program_error;     // expected with -1
};

int run(const pattern_case& c)
{
    switch (c.set) {
    case TEXT:
        return pmatch(c.pattern.c_str(), c.text.c_str());
    case HEX:
        return pmatch_hex(c.pattern.c_str(), c.text.c_str());
    default:
        return pmatch_file(c.pattern.c_str(), c.text.c_str());
    }
}

std::string repeat(const std::string& part, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

// "{{{a,x},x},x}...": every level offers one more way to read "x".
std::string nested(int depth)
{
    std::string p = "a";
    // Each level adds one more "x" alternative, so nested(30) matches "x" 30 times and "a" once.
    for (int i = 0; i < depth; ++i)
        p = "{" + p + ",x}";
    return p;
}

// A result counts the matching alternatives, so "{a,b,a}" gives 2 for "a". Braces without a comma
// are literal, and "[!a]" has no negation. HEX ignores letter case, FILESET also treats '\\' and
// '/' alike, and ';' splits lists only in FILESET. 20 groups of "{a,a}" give 2^20, and 40 groups
// stop at 2147483647. With "*{a,b}" twelve times against "ab" twenty times, only the last group is
// fixed (to b), which gives 2^11 = 2048. Each list part may have 511 characters.
const pattern_case pattern_cases[] = {
    // Braces: alternatives, literal groups, errors.
    {"{Tape,Changer}:BELMARK*", "Changer:BELMARK ULTRIUM", TEXT, 1, 0},
    {"Tape:{BELMARK}*", "Tape:BELMARK  ULT", TEXT, 0, 0},
    {"Tape:{BELMARK}*", "Tape:{BELMARK} x", TEXT, 1, 0},
    {"a{b,c", "ab", TEXT, -1, PE_UNBALANCED_BRACE},
    {"a{b{c}", "ab{c}", TEXT, -1, PE_UNBALANCED_BRACE},
    {"a{b", "a{b", TEXT, 1, 0},
    {"{a,b,a}", "a", TEXT, 2, 0},
    {"{a,b}{c,d}", "bd", TEXT, 1, 0},
    {"{a,b}{c,d}", "bc", TEXT, 1, 0},
    {"{x{1,2},y}", "x2", TEXT, 1, 0},
    {"{x{1,2},y}", "y", TEXT, 1, 0},
    {"{lit}{a,b}", "{lit}b", TEXT, 1, 0},
    {"`{a,b}", "{a,b}", TEXT, 1, 0},
    {"[{,]x", ",x", TEXT, 1, 0},
    {"{a,}z", "z", TEXT, 1, 0},
    // Classes.
    {"[]x", "[]x", TEXT, 1, 0},
    {"[a-]", "a", TEXT, 1, 0},
    {"[a-]", "-", TEXT, 1, 0},
    {"[a-]", "b", TEXT, 0, 0},
    {"[!a]", "!", TEXT, 1, 0},
    {"[!a]", "a", TEXT, 1, 0},
    {"[!a]", "b", TEXT, 0, 0},
    {"ULT358[23]*", "ULT3583-TL", TEXT, 1, 0},
    {"ULT358[23]*", "ULT3581-TL", TEXT, 0, 0},
    {"[0-9][0-9]", "42", TEXT, 1, 0},
    {"[0-9]", "a", TEXT, 0, 0},
    {"[ab", "[ab", TEXT, 1, 0},
    {"[A-F]", "c", HEX, 1, 0},
    {"[A-F]", "c", TEXT, 0, 0},
    // Wildcards and escapes.
    {"`*", "*", TEXT, 1, 0},
    {"`*", "x", TEXT, 0, 0},
    {"`?", "?", TEXT, 1, 0},
    {"`?", "a", TEXT, 0, 0},
    {"*", "", TEXT, 1, 0},
    {"**a", "bba", TEXT, 1, 0},
    {"?", "", TEXT, 0, 0},
    {"??", "abc", TEXT, 0, 0},
    {"a*b*c", "aXbYc", TEXT, 1, 0},
    {"a*b", "ab", TEXT, 1, 0},
    {"a*b", "abc", TEXT, 0, 0},
    {"*b", "abab", TEXT, 1, 0},
    {"", "", TEXT, 1, 0},
    {"", "a", TEXT, 0, 0},
    {"a`", "a`", TEXT, 1, 0},
    // Keys of literal characters and '?' only: whole text, position by position.
    {"Tape:BELMARK ????", "Tape:BELMARK QDK", TEXT, 0, 0},
    {"Tape:BELMARK ???", "Tape:BELMARK QDK5", TEXT, 0, 0},
    {"Tape:BELMARK ???", "Tape:BELMARK QDK", TEXT, 1, 0},
    {"a}b,c]", "a}b,c]", TEXT, 1, 0},
    {"a?C", "AbC", HEX, 1, 0},
    {"a?c", "abd", HEX, 0, 0},
    // Case and separators.
    {"abc", "ABC", TEXT, 0, 0},
    {"abc", "ABC", HEX, 1, 0},
    {"1F*", "1F0312", HEX, 1, 0},
    {"1f*", "1F0312", HEX, 1, 0},
    {"fw\\a.bin", "fw/a.bin", FILESET, 1, 0},
    {"fw\\a.bin", "fw/a.bin", HEX, 0, 0},
    {"FW/*.BIN", "fw\\x.bin", FILESET, 1, 0},
    // Lists belong to the file set only.
    {"a;b", "b", FILESET, 1, 0},
    {"a;b", "b", TEXT, 0, 0},
    {"a;b", "a;b", TEXT, 1, 0},
    {"*;*.bin", "x.bin", FILESET, 2, 0},
    {"a`;b", "a;b", FILESET, 1, 0},
    {"*.{bin,hex};*.img", "fw.hex", FILESET, 1, 0},
    {"x;{a,b", "x", FILESET, -1, PE_UNBALANCED_BRACE},
    // Deep braces and many stars: counted without trying each expansion.
    {repeat("{a,b}", 24), repeat("ab", 12), TEXT, 1, 0},
    {repeat("{a,b}", 24) + "c", repeat("a", 24), TEXT, 0, 0},
    {repeat("{a,a}", 20), repeat("a", 20), TEXT, 1 << 20, 0},
    {repeat("{a,a}", 40), repeat("a", 40), TEXT, 2147483647, 0},
    {repeat("*{a,b}", 12), repeat("ab", 20), TEXT, 2048, 0},   // the last letter chosen must be b
    {repeat("{a,b}", 20) + ";*", repeat("ba", 10), FILESET, 2, 0},
    {repeat("{A,b}", 20), repeat("a", 20), HEX, 1, 0},
    {nested(30), "x", TEXT, 30, 0},
    {nested(30), "a", TEXT, 1, 0},
    {repeat("*a", 30) + "b", repeat("a", 200), TEXT, 0, 0},
    {repeat("*a", 30) + "*", repeat("a", 200), TEXT, 1, 0},
    {repeat("{a,b}", 24) + "{c,", "ab", TEXT, -1, PE_UNBALANCED_BRACE},
    // Length limit per list part.
    {std::string(511, 'a'), std::string(511, 'a'), TEXT, 1, 0},
    {std::string(512, 'a'), std::string(512, 'a'), TEXT, -1, PE_PATTERN_TOO_LONG},
    {std::string(300, 'a') + ";" + std::string(300, 'b'), std::string(300, 'b'), FILESET, 1, 0},
};

class PatternTest : public FimbrelTest, public ::testing::WithParamInterface<pattern_case> {};

TEST_P(PatternTest, MatchesAsTheLanguageSays)
{
    const pattern_case& c = GetParam();
    // The error code is cleared so that a code left over from an earlier case cannot satisfy the
    // check below.
    last_error.program_error = 0;
    EXPECT_EQ(run(c), c.expected) << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
    // The program error is compared only when -1 is expected, because successful matches are not
    // required to touch last_error.
    if (c.expected < 0) {
        EXPECT_EQ(last_error.program_error, c.program_error);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PatternTest, ::testing::ValuesIn(pattern_cases));

// The expansion hands every combination to the action, first group slowest.
TEST_F(FimbrelTest, BraceExpansionOrder)
{
    std::string seen;
    auto collect = [](const char* expanded, void* context) {
        *static_cast<std::string*>(context) += std::string(expanded) + "|";
        return 1;
    };
    // The return value 4 equals the number of expansions passed to the action. The last group
    // varies fastest.
    EXPECT_EQ(pattern_expand("{a,b}-{1,2}", PO_TEXT, collect, &seen), 4);
    EXPECT_EQ(seen, "a-1|a-2|b-1|b-2|");
}

TEST_F(FimbrelTest, NegativeActionStopsExpansion)
{
    int calls = 0;
    auto failing = [](const char*, void* context) {
        ++*static_cast<int*>(context);
        return -1;
    };
    // The first negative return from the action ends the expansion at once, and pattern_expand
    // returns -1, so the action runs only once.
    EXPECT_EQ(pattern_expand("{a,b,c}", PO_TEXT, failing, &calls), -1);
    EXPECT_EQ(calls, 1);
}

}  // namespace
