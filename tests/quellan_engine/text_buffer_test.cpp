/*
 * Pins TextBuffer's rules with table-driven cases. It holds at most 4094 characters. Assigning or
 * appending a C string stops at the first control character (such as tab, CR, LF or DEL) but keeps
 * bytes above 127, while AppendChar and AppendBuffer keep control characters. An append that does
 * not fit changes nothing. Reads outside the buffer give 'X', searches that miss give -1, and
 * Equals and Differs normalise their arguments the same way before comparing with case.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "util/TextBuffer.h"

namespace {

// The cast is needed because std::string takes its count as size_t.
std::string Repeat(char ch, int count) { return std::string(static_cast<std::size_t>(count), ch); }

// One row: start from a text, apply an operation, expect the resulting text.
struct EditCase {
    const char* name;
    std::string start;
    std::function<void(TextBuffer&)> edit;
    std::string expected;
};

class TextBufferEditTest : public testing::TestWithParam<EditCase> {};

TEST_P(TextBufferEditTest, GivesExpectedText)
{
    TextBuffer buffer(GetParam().start.c_str());
    GetParam().edit(buffer);
    EXPECT_EQ(std::string(buffer.CStr()), GetParam().expected);
    // Length is checked too, so a counter out of step with the stored text is caught.
    EXPECT_EQ(buffer.Length(), static_cast<int>(GetParam().expected.size()));
}

// Each row is named by its name field through the generator at the end. Worked limits: 4093 plus
// "xy" would make 4095, so nothing changes, while plus "x" fills to exactly 4094. Likewise 4000
// plus 95 is 4095 and is refused whole. The own-tail and self-append rows need the source read
// before the buffer is overwritten.
INSTANTIATE_TEST_SUITE_P(
    Rules, TextBufferEditTest,
    testing::Values(
        EditCase{"AssignDropsTrailingCrLf", "", [](TextBuffer& b) { b.Assign("rwtest;-ts:20;\r\n"); }, "rwtest;-ts:20;"},
        EditCase{"AssignCutsAtTab", "", [](TextBuffer& b) { b.Assign("left\tright"); }, "left"},
        EditCase{"AssignCutsAtDel", "", [](TextBuffer& b) { b.Assign("ab\x7f" "cd"); }, "ab"},
        EditCase{"AssignKeepsHighBytes", "", [](TextBuffer& b) { b.Assign("caf\xc3\xa9"); }, "caf\xc3\xa9"},
        EditCase{"AssignLongKeeps4094", "", [](TextBuffer& b) { b.Assign(Repeat('a', 5000).c_str()); },
                 Repeat('a', 4094)},
        EditCase{"AssignNullClears", "old", [](TextBuffer& b) { b.Assign(static_cast<const char*>(nullptr)); }, ""},
        EditCase{"AssignOwnTail", "abcdef", [](TextBuffer& b) { b.Assign(b.CStr() + 2); }, "cdef"},
        EditCase{"AppendOwnText", "abc", [](TextBuffer& b) { b.Append(b.CStr()); }, "abcabc"},
        EditCase{"AssignCharacter", "old", [](TextBuffer& b) { b.Assign('Z'); }, "Z"},
        EditCase{"AppendTwoOnto4093ChangesNothing", Repeat('a', 4093), [](TextBuffer& b) { b.Append("xy"); },
                 Repeat('a', 4093)},
        EditCase{"AppendOneOnto4093Fills", Repeat('a', 4093), [](TextBuffer& b) { b.Append("x"); },
                 Repeat('a', 4093) + "x"},
        EditCase{"AppendCutsAtControl", "abc", [](TextBuffer& b) { b.Append("de\nfg"); }, "abcde"},
        EditCase{"AppendCharOn4094ChangesNothing", Repeat('a', 4094), [](TextBuffer& b) { b.AppendChar('x'); },
                 Repeat('a', 4094)},
        EditCase{"AppendCharKeepsControl", "ab", [](TextBuffer& b) { b.AppendChar('\t'); }, "ab\t"},
        EditCase{"AppendBufferKeepsControl", "ab",
                 [](TextBuffer& b) {
                     // Built with AppendChar because constructing from "\tc" would stop at the tab
                     // and leave the buffer empty.
                     TextBuffer other;
                     other.AppendChar('\t');
                     other.AppendChar('c');
                     b.AppendBuffer(other);
                 },
                 "ab\tc"},
        EditCase{"AppendBufferTooLongChangesNothing", Repeat('a', 4000),
                 [](TextBuffer& b) { b.AppendBuffer(TextBuffer(Repeat('b', 95).c_str())); }, Repeat('a', 4000)},
        EditCase{"AppendBufferToItself", "abc", [](TextBuffer& b) { b.AppendBuffer(b); }, "abcabc"},
        EditCase{"ClearEmpties", "abc", [](TextBuffer& b) { b.Clear(); }, ""},
        EditCase{"ToUpper", "Dds4 (dat)", [](TextBuffer& b) { b.ToUpper(); }, "DDS4 (DAT)"},
        EditCase{"ToLower", "Dds4 (DAT)", [](TextBuffer& b) { b.ToLower(); }, "dds4 (dat)"},
        EditCase{"TrimLeftOnlySpaces", "  \tab  ", [](TextBuffer& b) { b.TrimLeft(); }, ""},
        EditCase{"TrimBothEnds", "   ab c  ", [](TextBuffer& b) { b.Trim(); }, "ab c"},
        EditCase{"TrimRight", "ab  ", [](TextBuffer& b) { b.TrimRight(); }, "ab"},
        EditCase{"TrimAllSpaces", "    ", [](TextBuffer& b) { b.Trim(); }, ""},
        EditCase{"SetCharAtInside", "abc", [](TextBuffer& b) { b.SetCharAt(1, 'X'); }, "aXc"},
        EditCase{"SetCharAtOutsideIgnored", "abc",
                 [](TextBuffer& b) {
                     // Both indices are outside the buffer, -1 below it and 4095 past its last
                     // slot, so both writes are dropped.
                     b.SetCharAt(-1, 'X');
                     b.SetCharAt(4095, 'X');
                 },
                 "abc"},
        EditCase{"FormatNumbers", "old", [](TextBuffer& b) { b.Format("%02X/%d", 0x3A, 7); }, "3A/7"},
        EditCase{"FormatByte", "old", [](TextBuffer& b) { b.Format("%02X", static_cast<unsigned char>(2)); }, "02"},
        EditCase{"SubstringMiddle", "DDS4 (DAT)", [](TextBuffer& b) { b = b.Substring(6, 3); }, "DAT"},
        EditCase{"SubstringToEnd", "DDS4 (DAT)", [](TextBuffer& b) { b = b.Substring(5, -1); }, "(DAT)"},
        EditCase{"SubstringPastEndIsEmpty", "abc", [](TextBuffer& b) { b = b.Substring(3, 1); }, ""},
        EditCase{"SubstringCountBeyondEnd", "abc", [](TextBuffer& b) { b = b.Substring(1, 10); }, "bc"},
        EditCase{"Left", "abcdef", [](TextBuffer& b) { b = b.Left(2); }, "ab"},
        EditCase{"RightTooLongIsEmpty", "abc", [](TextBuffer& b) { b = b.Right(5); }, ""},
        EditCase{"RightWhole", "abc", [](TextBuffer& b) { b = b.Right(3); }, "abc"},
        EditCase{"RightPart", "abcdef", [](TextBuffer& b) { b = b.Right(2); }, "ef"},
        EditCase{"ConcatAppendsOther", "", [](TextBuffer& b) { b = TextBuffer::Concat("ab", TextBuffer("cd")); },
                 "abcd"}),
    [](const testing::TestParamInfo<EditCase>& row) { return std::string(row.param.name); });

// start -1 means search the whole text; otherwise Find looks from start onward and ReverseFind
// from start backward.
struct SearchCase {
    const char* text;
    const char* wanted;
    int start;
    int forward;   // Find
    int backward;  // ReverseFind
};

class TextBufferSearchTest : public testing::TestWithParam<SearchCase> {};

TEST_P(TextBufferSearchTest, FindsExpectedPositions)
{
    const TextBuffer buffer(GetParam().text);
    EXPECT_EQ(buffer.Find(GetParam().wanted, GetParam().start), GetParam().forward);
    EXPECT_EQ(buffer.ReverseFind(GetParam().wanted, GetParam().start), GetParam().backward);
}

// In "DDS4 (DAT)", "DAT" begins at 6. From start 7 only the backward search finds it; from 5 only
// the forward one does, because a backward match must begin at or before start. In "a-b-c", start
// 2 gives 3 forward and 1 backward. A start of 5 (the length) or -2 finds nothing, so only -1
// means no bound. A pattern longer than the text and an empty text also give -1.
INSTANTIATE_TEST_SUITE_P(Rules, TextBufferSearchTest,
                         testing::Values(SearchCase{"DDS4 (DAT)", "DAT", -1, 6, 6},
                                         SearchCase{"DDS4 (DAT)", "DAT", 7, -1, 6},
                                         SearchCase{"DDS4 (DAT)", "DAT", 5, 6, -1},
                                         SearchCase{"DDS4 (DAT)", "dat", -1, -1, -1},
                                         SearchCase{"a-b-c", "-", -1, 1, 3},
                                         SearchCase{"a-b-c", "-", 2, 3, 1},
                                         SearchCase{"a-b-c", "-", 5, -1, -1},
                                         SearchCase{"a-b-c", "-", -2, -1, -1},
                                         SearchCase{"abc", "abcd", -1, -1, -1},
                                         SearchCase{"", "a", -1, -1, -1}));

TEST(TextBufferTest, ReverseFindOfOneCharacter)
{
    // The backslashes sit at 2 and 5. Searching backward from 4 skips the one at 5.
    const TextBuffer path("c:\\fw\\a8xy.bin");
    EXPECT_EQ(path.ReverseFind('\\'), 5);
    EXPECT_EQ(path.ReverseFind('\\', 4), 2);
    EXPECT_EQ(path.ReverseFind('/'), -1);
}

TEST(TextBufferTest, CharAtGivesXOutsideAndNulPastText)
{
    // Storage covers indices 0 to 4094: inside it, positions past the text read as NUL; at 4095,
    // 5000 or -1 the read gives 'X'.
    const TextBuffer buffer("abc");
    EXPECT_EQ(buffer.CharAt(-1), 'X');
    EXPECT_EQ(buffer.CharAt(5000), 'X');
    EXPECT_EQ(buffer.CharAt(4095), 'X');
    EXPECT_EQ(buffer.CharAt(2), 'c');
    EXPECT_EQ(buffer.CharAt(3), '\0');
    EXPECT_EQ(buffer.CharAt(4094), '\0');
}

TEST(TextBufferTest, ComparisonsNormaliseAndAreCaseSensitive)
{
    // Equals normalises its argument like Assign, so a trailing CR LF is ignored and a
    // 5000-character string compares as its first 4094. Differs is true exactly when the
    // normalised texts differ, case included.
    const TextBuffer upper("RWTEST");
    EXPECT_FALSE(upper.Equals("rwtest"));
    EXPECT_TRUE(upper.Equals("RWTEST"));
    EXPECT_TRUE(upper.Equals("RWTEST\r\n"));
    EXPECT_FALSE(upper.Equals("RWTES"));
    EXPECT_TRUE(TextBuffer::Differs("rwtest", "RWTEST"));
    EXPECT_FALSE(TextBuffer::Differs("show\n", "show"));
    EXPECT_FALSE(TextBuffer::Differs(Repeat('a', 5000).c_str(), Repeat('a', 4094).c_str()));

    // A control character stored by AppendChar does not count in a comparison.
    TextBuffer withTab("ab");
    withTab.AppendChar('\t');
    EXPECT_TRUE(withTab.Equals("ab"));
}

TEST(TextBufferTest, CopyIsIndependent)
{
    // The copy and the assignment both hold their own characters, so changing one leaves the other
    // as it was.
    TextBuffer original("abc");
    TextBuffer copy(original);
    copy.SetCharAt(0, 'z');
    EXPECT_STREQ(original.CStr(), "abc");
    EXPECT_STREQ(copy.CStr(), "zbc");
    original = copy;
    EXPECT_STREQ(original.CStr(), "zbc");
}

}  // namespace
