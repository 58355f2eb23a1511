// The verdict of the tape tests: each family's limit for a test size and the
// counters it reads, from log pages built here.
#include <cstring>

#include "drive/ErrorRateEvaluator.h"
#include "operations_fixture.h"

namespace operations_test {
namespace {

struct Parameter {
    std::uint16_t code;
    std::uint32_t value;
};

// Builds a page of kPageLength zero bytes with the page code in byte 0 and parameters from byte 4.
// Each parameter takes 8 bytes: a big-endian 2-byte code, a zero byte, length 4, then the
// big-endian 4-byte value. For example, {{0, 1}, {1, 99}} fills bytes 4 to 19.
std::vector<std::uint8_t> LogPage(std::uint8_t page, std::initializer_list<Parameter> parameters)
{
    std::vector<std::uint8_t> data(ErrorRateEvaluator::kPageLength, 0);
    data[0] = page;
    std::size_t at = 4;
    for (const Parameter& p : parameters) {
        const std::uint8_t bytes[8] = {std::uint8_t(p.code >> 8), std::uint8_t(p.code), 0, 4,
                                       std::uint8_t(p.value >> 24), std::uint8_t(p.value >> 16),
                                       std::uint8_t(p.value >> 8), std::uint8_t(p.value)};
        std::memcpy(data.data() + at, bytes, sizeof bytes);
        at += sizeof bytes;
    }
    // The page length counts the bytes after the 4-byte header, 16 for two parameters. Only its
    // low byte is written, so byte 2 stays zero.
    data[3] = std::uint8_t(at - 4);
    return data;
}

struct VerdictCase {
    const char* name;
    DriveFamily family;
    std::uint32_t sizeMb;
    std::vector<std::uint8_t> pageA;
    std::vector<std::uint8_t> pageB;
    bool passes;
    const char* line;
};

class Verdicts : public OperationsTest {};

TEST_F(Verdicts, EachFamilyJudgesItsOwnCounters)
{
    // Travan40 reads a percentage: its counters total 100 in each row, so 1 and 2 errors read as
    // 1.000% and 2.000% against 1.250%. An empty page reads 0.000% and passes. The count families
    // pass at the limit (65 of 65) and fail one over. Both Dat72 rows fit 3447 errors per MB: 20 ×
    // 3447 = 68940, and 268435455 × 3447 = 925297013385, beyond 32 bits. Dds3 allows 46960 at 20
    // MB. LTO allows none and adds parameter 6 from both pages, 2 + 3 = 5.
    const VerdictCase cases[] = {
        {"Travan40OnePercent", DriveFamily::Travan40, 5, LogPage(3, {{0, 1}, {1, 99}}), {}, true,
         "Max allowed error rate: 1.250%.  Actual error rate: 1.000%."},
        {"Travan40TwoPercent", DriveFamily::Travan40, 5, LogPage(3, {{0, 2}, {1, 98}}), {}, false,
         "Max allowed error rate: 1.250%.  Actual error rate: 2.000%."},
        {"Travan40NothingMoved", DriveFamily::Travan40, 5, LogPage(3, {}), {}, true,
         "Max allowed error rate: 1.250%.  Actual error rate: 0.000%."},
        {"Travan8GAtTheLimit", DriveFamily::Travan8G, 5, LogPage(3, {{0, 60}, {1, 5}}), {}, true,
         "Max allowed errors: 65.  Actual errors: 65."},
        {"Travan20GOverTheLimit", DriveFamily::Travan20G, 5, LogPage(3, {{0, 60}, {1, 6}}), {}, false,
         "Max allowed errors: 65.  Actual errors: 66."},
        {"Dat72Default", DriveFamily::Dat72, 20, LogPage(3, {{0x8008, 0}}), {}, true,
         "Max allowed errors: 68940.  Actual errors: 0."},
        {"Dds3OverTheLimit", DriveFamily::Dds3, 20, LogPage(3, {{0x8008, 46961}}), {}, false,
         "Max allowed errors: 46960.  Actual errors: 46961."},
        {"LtoOneReadError", DriveFamily::Lto1, 200, LogPage(2, {}), LogPage(3, {{6, 1}}), false,
         "Max allowed errors: 0.  Actual errors: 1."},
        {"LtoWriteAndReadAdd", DriveFamily::Lto2, 200, LogPage(2, {{6, 2}}), LogPage(3, {{6, 3}}), false,
         "Max allowed errors: 0.  Actual errors: 5."},
        {"LargestSizeDoesNotWrap", DriveFamily::Dat72, 0x0FFFFFFF, LogPage(3, {{0x8008, 1}}), {}, true,
         "Max allowed errors: 925297013385.  Actual errors: 1."},
    };
    // The evaluator needs a started application for its command set and engine. The family being
    // judged is passed in each call, not taken from the emulated unit.
    Start(SingleUnit("dds4"));
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.name);
        list_.lines.clear();
        // A new evaluator per row keeps one row's limit out of the next.
        ErrorRateEvaluator evaluator(application_->CommandSet(), Engine());
        evaluator.SetLimit(c.family, c.sizeMb);
        // Rows with no second page pass null, and those families read only the first page.
        EXPECT_EQ(evaluator.Evaluate(c.family, true, c.pageA.data(), c.pageB.empty() ? nullptr : c.pageB.data()),
                  c.passes);
        EXPECT_EQ(list_.lines, Lines{c.line});
        list_.lines.clear();
        // Without the report flag the same pages are judged again, but no line is written.
        evaluator.Evaluate(c.family, false, c.pageA.data(), c.pageB.empty() ? nullptr : c.pageB.data());
        EXPECT_TRUE(list_.lines.empty()) << "no line without the report flag";
    }
}

TEST_F(Verdicts, FamiliesOutsideTheTapeDrivesAlwaysFail)
{
    Start(SingleUnit("dds4"));
    ErrorRateEvaluator evaluator(application_->CommandSet(), Engine());
    const auto page = LogPage(3, {});
    // These families fail even with empty pages, and they write no line although the report flag
    // is set.
    for (DriveFamily family : {DriveFamily::None, DriveFamily::LtoLoader, DriveFamily::Lto2Loader}) {
        evaluator.SetLimit(family, 5);
        EXPECT_FALSE(evaluator.Evaluate(family, true, page.data(), page.data()));
    }
    EXPECT_TRUE(list_.lines.empty());
}

}  // namespace
}  // namespace operations_test
