// The shipped catalog holds a text for every message the tool asks for, and
// each format takes the inserts the callers pass, in their order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame_fixture.h"
#include "report/msg.h"

namespace {

// Conversions of a printf format, e.g. "%-3d %s %.4s" gives "d s s".
std::string conversions(const char* format)
{
    std::string out;
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p && std::strchr("-+ #0123456789.", *p))
            ++p;
        std::string length;
        while (*p == 'l' || *p == 'h')
            length += *p++;
        if (!out.empty())
            out += ' ';
        out += length + *p;
    }
    return out;
}

struct contract {
    unsigned long number;
    const char* inserts;   // conversions in order; "" for none
};

// Runs of numbers whose texts take no inserts.
struct plain_run {
    unsigned long first, last;
};

const contract formats[] = {
    {0x0020, ""},
    {0x1410, ""}, {0x1500, "s"}, {0x1501, ""},
    {0x2041, "s"}, {0x2042, "d s"}, {0x2043, "u s"}, {0x2044, "x s"}, {0x2045, "x s"},
    {0x2046, "x"}, {0x2047, ""}, {0x2048, "x s x x"},
    {0x3000, "s"}, {0x3010, "s"}, {0x3020, "s"}, {0x3021, "s"}, {0x3023, "s"}, {0x3032, "s"},
    {0x3033, "s"}, {0x3034, "s"}, {0x3035, "s"}, {0x3036, "s"}, {0x3040, "s"}, {0x3050, "s"},
    {0x3051, "s"}, {0x3053, "s"}, {0x3060, "s"}, {0x3061, "s s c"}, {0x3062, "s s c"},
    {0x3063, "s s c"}, {0x3065, "s"}, {0x3066, "s s"}, {0x3071, "s s"},
    {0x3410, ""}, {0x3460, ""}, {0x3470, ""}, {0x3480, ""},
    {0x4310, ""}, {0x4311, "d s s s s"}, {0x4312, ""}, {0x4315, ""}, {0x4316, ""}, {0x4325, "s"},
    {0x4362, ""},
    {0x4410, "d"}, {0x4420, ""}, {0x4421, ""}, {0x4440, "d s s"}, {0x4442, "d d s"},
    {0x4450, "d d d"}, {0x4451, "d d d d"}, {0x4454, "s"}, {0x4456, ""}, {0x4458, "s s s s"},
    {0x4460, ""},
    {0x5100, ""}, {0x5110, ""}, {0x5111, ""}, {0x5130, ""}, {0x5210, "s"}, {0x5310, ""},
    {0x5320, ""}, {0x5321, ""}, {0x5322, ""}, {0x5325, "d s s s"}, {0x5326, ""},
    {0x5340, "d s s s s"}, {0x5350, ""}, {0x5360, "s"}, {0x5365, "s"}, {0x5390, ""}, {0x5400, "s"},
    {0x5420, "s s"}, {0x5430, ""}, {0x5435, ""}, {0x5440, ""}, {0x5450, ""}, {0x5455, ""},
    {0x5480, ""}, {0x5490, "d"}, {0x5500, ""}, {0x5520, "s"}, {0x5530, ""}, {0x5540, ""},
    {0x6131, ""}, {0x6132, ""}, {0x6133, ""}, {0x6141, "d"}, {0x6143, ""}, {0x6150, "d"},
    {0x6160, ""}, {0x6210, ""}, {0x6211, ""}, {0x6215, ""}, {0x6221, ""}, {0x6222, ""},
    {0x6260, "s s s"}, {0x6270, "d s s s s s s"}, {0x6271, "d s s s s s"},
    {0x6810, ""}, {0x6811, ""}, {0x6819, ""}, {0x6820, ""}, {0x6860, "d s s s s s s"},
    {0x8010, "s"}, {0x8113, ""}, {0x8115, "s"}, {0x8130, "s s s"}, {0x8140, "s s"},
    {0x8142, "s s"}, {0x8150, "s ld s"}, {0x8160, "s ld s"}, {0x8170, "s"}, {0x8180, "s ld"},
    {0x8190, "s ld ld"}, {0x8200, "ld"}, {0x8210, ""}, {0x8220, ""}, {0x8270, ""},
    {0x8272, "s s"}, {0x8276, "s s"}, {0x8310, "s"}, {0x8320, "s s"}, {0x8330, ""}, {0x8340, ""},
    {0x8350, ""}, {0x8410, "s s"}, {0x8510, "s"}, {0x8520, "s"}, {0x8530, "s"}, {0x8540, ""},
    {0x8563, "s"}, {0x8565, "s ld x lx ld s"}, {0x8570, "s ld x lx ld s"}, {0x8580, "s s s"},
    {0x8590, "s s s"},
};

// Countdown lines and the autoupdate summaries shown as countdown lines
// take the seconds left.
const unsigned long countdown_lines[] = {0x6111, 0x6112, 0x6113, 0x6114, 0x6115,
                                         0x6116, 0x6117, 0x6118, 0x6119, 0x6120};

// Runs stored by their number and read in file order: device types,
// firmware states, update outcomes.
const plain_run consecutive_runs[] = {{0x2000, 0x2020}, {0x2400, 0x2409}, {0x2500, 0x2504}};

class catalog_contract_test : public frame_test {};

TEST_F(catalog_contract_test, EveryMessageTakesItsInsertsInOrder)
{
    msg_load(FIMBREL_CATALOG);
    for (const contract& c : formats) {
        const char* text = msg_find(c.number);
        ASSERT_NE(text, nullptr) << std::hex << c.number;
        EXPECT_EQ(conversions(text), c.inserts) << std::hex << c.number << ": " << text;
    }
    for (unsigned long n : countdown_lines) {
        const char* text = msg_find(n);
        ASSERT_NE(text, nullptr) << std::hex << n;
        EXPECT_EQ(conversions(text), "d") << std::hex << n;
    }
}

TEST_F(catalog_contract_test, RunsAreConsecutiveAndDetailTextsShort)
{
    msg_load(FIMBREL_CATALOG);
    for (const plain_run& run : consecutive_runs) {
        ASSERT_NE(msg_find(run.first), nullptr) << std::hex << run.first;
        unsigned long number = 0;
        for (unsigned long n = run.first + 1; n <= run.last; ++n) {
            ASSERT_NE(msg_next(0x100000, &number), nullptr) << std::hex << n;
            EXPECT_EQ(number, n) << "the run continues in file order";
        }
    }
    // Help lines: ascending in file order up to the end of their range.
    ASSERT_NE(msg_find(0x1502), nullptr);
    unsigned long previous = 0x1502;
    int help_lines = 1;
    unsigned long help_number = 0;
    while (msg_next(0x1600, &help_number)) {
        EXPECT_GT(help_number, previous);
        previous = help_number;
        ++help_lines;
    }
    EXPECT_GT(help_lines, 20);

    // The bus menu: its items, the preselected one last.
    unsigned long number = 0;
    ASSERT_NE(msg_find(0x5121), nullptr);
    ASSERT_NE(msg_next(0x5130, &number), nullptr);
    EXPECT_EQ(number, 0x5122u);
    ASSERT_NE(msg_next(0x5130, &number), nullptr);
    EXPECT_EQ(number, 0x512Fu);
    EXPECT_EQ(msg_next(0x5130, &number), nullptr);

    for (unsigned long n = 0x2100; n <= 0x23FF; ++n) {
        if (const char* text = msg_find(n)) {
            EXPECT_LE(std::strlen(text), 79u) << std::hex << n;
        }
    }
}

}  // namespace
