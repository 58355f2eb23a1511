// findunique over a real directory tree.
#include <string>

#include "fimbrel_test_support.h"
#include "profile/findfile.h"
#include "profile/pattern.h"

namespace {

// Writes eight files, including two fw.img files of the same name under sub1/x and sub2/x and one
// dot file. It then moves into the scratch directory so relative patterns resolve there, and the
// base TearDown restores the old directory.
class FindUniqueTest : public FimbrelTest {
protected:
    void SetUp() override
    {
        FimbrelTest::SetUp();
        for (const char* name : {"fw/a.bin", "fw/c.dat", "b.hex", "sub1/x/fw.img", "sub2/x/fw.img",
                                 "sub2/x/other.img", ".hidden.bin", "plain.txt"})
            write(name, "data");
        std::filesystem::current_path(dir);
    }
};

struct find_case {
    const char* pattern;
    int count;
    const char* first;   // expected found path (the pattern itself when nothing matched)
};

class FindUniqueCases : public FindUniqueTest, public ::testing::WithParamInterface<find_case> {};

TEST_P(FindUniqueCases, CountsAndFirstMatch)
{
    const auto& c = GetParam();
    char found[PATH_SIZE];
    // findunique returns how many paths matched and writes the first one into found; when nothing
    // matches, found holds the pattern unchanged.
    EXPECT_EQ(findunique(c.pattern, found), c.count) << c.pattern;
    EXPECT_STREQ(found, c.first);
}

const find_case find_cases[] = {
    {"fw/*.bin;*.hex", 2, "fw/a.bin"},
    {"fw/a.bin", 1, "fw/a.bin"},
    {"FW/A.BIN", 1, "fw/a.bin"},
    {"fw\\a.bin", 1, "fw/a.bin"},
    {"./fw/a.bin", 1, "./fw/a.bin"},
    {"fw/*", 2, "fw/a.bin"},
    {"sub*/x/fw.img", 2, "sub1/x/fw.img"},
    {"sub?/x/*.img", 3, "sub1/x/fw.img"},
    {"{sub2,fw}/*", 3, "sub2/x"},
    {"*.bin", 0, "*.bin"},
    {".*.bin", 1, ".hidden.bin"},
    {"*/x", 2, "sub1/x"},
    {"nothere/*.bin", 0, "nothere/*.bin"},
    {"fw", 1, "fw"},
    {"fw/a.bin;fw/a.bin", 2, "fw/a.bin"},
    {"plain.{txt,bin}", 1, "plain.txt"},
};
INSTANTIATE_TEST_SUITE_P(Cases, FindUniqueCases, ::testing::ValuesIn(find_cases));

// From inside fw, a ../ prefix is kept as written and backslashes come back as slashes; an
// absolute pattern yields absolute paths.
TEST_F(FindUniqueTest, ParentAndAbsolutePrefixes)
{
    char found[PATH_SIZE];
    std::filesystem::current_path(dir / "fw");
    EXPECT_EQ(findunique("../b.hex", found), 1);
    EXPECT_STREQ(found, "../b.hex");
    EXPECT_EQ(findunique("..\\sub1\\x\\*", found), 1);
    EXPECT_STREQ(found, "../sub1/x/fw.img");
    std::string absolute = path("sub2/x/*.img");
    EXPECT_EQ(findunique(absolute.c_str(), found), 2);
    EXPECT_EQ(std::string(found), path("sub2/x/fw.img"));
}

TEST_F(FindUniqueTest, PatternErrorsAreReported)
{
    char found[PATH_SIZE];
    // An unclosed brace is a pattern error: the result is -1, and the cause is left in last_error.
    EXPECT_EQ(findunique("fw/{a,b", found), -1);
    EXPECT_EQ(last_error.program_error, PE_UNBALANCED_BRACE);
}

}  // namespace
