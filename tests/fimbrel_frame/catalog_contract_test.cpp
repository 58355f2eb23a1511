// The shipped catalog holds a text for every declared message, and each
// format takes the inserts its declaration names, in their order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "frame_fixture.h"
#include "report/messages.h"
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

// Runs of numbers whose texts take no inserts.
struct plain_run {
    unsigned long first, last;
};

// Runs stored by their number and read in file order: device types,
// firmware states, update outcomes.
const plain_run consecutive_runs[] = {{MSG_DEVICE_TYPE_FIRST, MSG_DEVICE_TYPE_DEFAULT},
                                      {MSG_FW_STATE_NAME_FIRST, MSG_FW_STATE_NAME_FIRST + 9},
                                      {MSG_OUTCOME_NAME_FIRST, MSG_OUTCOME_NAME_FIRST + 4}};

class catalog_contract_test : public frame_test {};

TEST_F(catalog_contract_test, EveryMessageTakesItsInsertsInOrder)
{
    msg_load(FIMBREL_CATALOG);
    for (const msg_declaration& d : msg_declarations) {
        char buffer[MSG_TEXT_SIZE];
        const char* text = msg_find_text_into(d.number, buffer, sizeof buffer);
        ASSERT_NE(text, nullptr) << d.name;
        EXPECT_TRUE(msg_text_fits(text, d.inserts, nullptr, 0)) << d.name;
        EXPECT_EQ(conversions(text), d.inserts) << d.name << ": " << text;
    }
}

TEST(message_declarations, NumbersAscendAndEachInsertKindIsKnown)
{
    unsigned long previous = 0;
    for (const msg_declaration& d : msg_declarations) {
        EXPECT_GT(d.number, previous) << d.name << ": declared once, in number order";
        previous = d.number;
        std::string kinds = d.inserts;
        std::size_t start = 0;
        while (!kinds.empty() && start <= kinds.size()) {
            std::size_t end = kinds.find(' ', start);
            std::string kind = kinds.substr(start, end == std::string::npos ? std::string::npos : end - start);
            EXPECT_TRUE(kind == "s" || kind == "d" || kind == "u" || kind == "x" || kind == "c" || kind == "ld" ||
                        kind == "lx")
                << d.name << ": " << kind;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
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
    ASSERT_NE(msg_find(MSG_HELP_FIRST), nullptr);
    unsigned long previous = MSG_HELP_FIRST;
    int help_lines = 1;
    unsigned long help_number = 0;
    while (msg_next(MSG_HELP_END, &help_number)) {
        EXPECT_GT(help_number, previous);
        previous = help_number;
        ++help_lines;
    }
    EXPECT_GT(help_lines, 20);

    // The bus menu: its items, the preselected one last.
    unsigned long number = 0;
    ASSERT_NE(msg_find(MSG_BUS_MENU_FIRST), nullptr);
    ASSERT_NE(msg_next(MSG_BUS_MENU_END, &number), nullptr);
    EXPECT_EQ(number, MSG_BUS_MENU_SCSI);
    ASSERT_NE(msg_next(MSG_BUS_MENU_END, &number), nullptr);
    EXPECT_EQ(number, MSG_BUS_MENU_ALL);
    EXPECT_EQ(msg_next(MSG_BUS_MENU_END, &number), nullptr);

    for (unsigned long n = 0x2100; n <= 0x23FF; ++n) {
        if (const char* text = msg_find(n)) {
            EXPECT_LE(std::strlen(text), 79u) << std::hex << n;
        }
    }
}

}  // namespace

namespace {

std::string catalog_text(unsigned long number)
{
    char buffer[MSG_TEXT_SIZE];
    const char* text = msg_find_text_into(number, buffer, sizeof buffer);
    return text ? text : "";
}

}  // namespace

// The autoupdate device screen keeps an outcome text to 18 characters and a
// line to 76: the catalog's layout must leave room in both for the whole
// outcome word, the whole state name and a 13-character address.
TEST_F(catalog_contract_test, AutoupdateDeviceLinesKeepEveryWordWhole)
{
    msg_load(FIMBREL_CATALOG);
    const char* const address = "Scsi:12:0/7.3";
    const std::string outcome_format = catalog_text(MSG_AUTO_OUTCOME);
    const std::string line_format = catalog_text(MSG_AUTO_LINE_OUTCOME);
    const std::string plain_format = catalog_text(MSG_AUTO_LINE);
    for (unsigned long outcome = 1; outcome <= 4; ++outcome) {
        const std::string name = catalog_text(MSG_OUTCOME_NAME_FIRST + outcome);
        char outcome_text[19];
        std::snprintf(outcome_text, sizeof outcome_text, outcome_format.c_str(), "1380", "1390", name.c_str());
        char line[77];
        std::snprintf(line, sizeof line, line_format.c_str(), 12, address, "ORVANDEL", "Ultrium-2 SCSI  ", "1380",
                      catalog_text(MSG_FW_STATE_NAME_FIRST + 9).c_str(), outcome_text);
        EXPECT_NE(std::string(outcome_text).find(name), std::string::npos) << outcome_text;
        EXPECT_NE(std::string(line).find(outcome_text), std::string::npos) << line;
        EXPECT_NE(std::string(line).find(address), std::string::npos) << line;
    }
    for (unsigned long state = 0; state <= 9; ++state) {
        const std::string name = catalog_text(MSG_FW_STATE_NAME_FIRST + state);
        char line[77];
        std::snprintf(line, sizeof line, plain_format.c_str(), 12, address, "ORVANDEL", "Ultrium-2 SCSI  ", "1380",
                      name.c_str());
        EXPECT_NE(std::string(line).find(std::string(address) + " "), std::string::npos) << line;
        EXPECT_EQ(std::string(line).substr(std::strlen(line) - name.size()), name) << line;
    }
}
